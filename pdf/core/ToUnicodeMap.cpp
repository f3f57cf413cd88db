/*
 * Builds code-to-Unicode maps and answers lookups. Each map keeps direct_, a table indexed by code
 * that holds one value (0 means no value there), and multi_ for codes with several values. Storing
 * a code in one of the two clears it from the other. CMap text is read token by token. usecmap
 * names are followed into further files through the settings object, and bfchar and bfrange
 * entries go through AddMapping, which widens the table with Grow. Maps start with one reference
 * and are deleted on the last Release. The cache holds one reference per occupied slot and gives
 * the caller another on Find.
 */
#include "pdf/core/ToUnicodeMap.h"

#include <cstdio>
#include <cstring>

#include "pdf/core/FileUtil.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/RunContext.h"

namespace {

// ToUnicode files that name others by usecmap nest at most this deep; a file
// that names itself, directly or through others, stops there.
constexpr int kMaxUseCMapDepth = 8;

// Returns -1 for any character that is not a hexadecimal digit. ParseHexPrefix uses this to end
// its run of digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// n hexadecimal digits (1 to 8) as one value.
bool ParseHex(const char* s, int n, uint32_t* value) {
    // Zero digits are refused, so "<>" is not a code. More than 8 digits would not fit in 32 bits.
    if (n < 1 || n > 8) return false;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        int d = HexDigit(s[i]);
        if (d < 0) return false;
        // Each digit shifts the value left by one nibble: "1F" gives 0x1F.
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

// A hexadecimal number at the start of text after blanks, as far as the
// digits go (at most 8 are read).
bool ParseHexPrefix(const char* s, uint32_t* value) {
    while (*s == ' ' || *s == '\t') ++s;
    int n = 0;
    while (n < 8 && HexDigit(s[n]) >= 0) ++n;
    return ParseHex(s, n, value);
}

// A token of the form <hex digits>.
bool IsHexToken(const char* tok, int len) {
    // Only the brackets are checked here. The digits between them are checked later by ParseHex.
    return len >= 2 && tok[0] == '<' && tok[len - 1] == '>';
}

bool HexToken(const char* tok, int len, uint32_t* value) {
    // The digits between the brackets number len - 2.
    return IsHexToken(tok, len) && ParseHex(tok + 1, len - 2, value);
}

}  // namespace

ToUnicodeMap* ToUnicodeMap::Make8Bit(const uint32_t* values) {
    auto* map = new ToUnicodeMap();
    // values must hold 256 entries, one for each 8-bit code.
    map->direct_.assign(values, values + 256);
    return map;
}

ToUnicodeMap* ToUnicodeMap::MakeIdentity() {
    auto* map = new ToUnicodeMap();
    // An identity map has no table: MapToUnicode returns the code itself, and ParseCMapText and
    // SetMapping leave the map unchanged.
    map->identity_ = true;
    return map;
}

ToUnicodeMap* ToUnicodeMap::ParseCidToUnicodeFile(const char* fileName, const char* collection) {
    std::FILE* f = OpenFileUtf8(fileName, "rb");
    if (!f) {
        ReportLibraryError(errSyntaxError, -1, "Couldn't open cidToUnicode file '{0:t}'", fileName);
        return nullptr;
    }
    auto* map = new ToUnicodeMap();
    map->tag_ = collection;
    std::vector<uint32_t> values;
    values.reserve(32768);
    char line[64];
    // Line n fills index n-1. Reading stops at kMaxCode entries, so a long file cannot make the
    // table larger than the direct bound.
    while (values.size() < kMaxCode && ReadFileLine(line, sizeof line, f)) {
        uint32_t v = 0;
        if (!ParseHexPrefix(line, &v)) {
            ReportLibraryError(errSyntaxWarning, -1,
                               "Bad line ({0:d}) in cidToUnicode file '{1:t}'",
                               static_cast<int>(values.size() + 1), fileName);
            // A bad line still takes its slot, as 0 (no value), so the lines after it keep their
            // CID numbers.
            v = 0;
        }
        values.push_back(v);
    }
    std::fclose(f);
    map->direct_ = std::move(values);
    return map;
}

ToUnicodeMap* ToUnicodeMap::ParseUnicodeToUnicodeFile(const char* fileName) {
    std::FILE* f = OpenFileUtf8(fileName, "rb");
    if (!f) {
        ReportLibraryError(errSyntaxError, -1, "Couldn't open unicodeToUnicode file '{0:t}'",
                           fileName);
        return nullptr;
    }
    auto* map = new ToUnicodeMap();
    map->tag_ = fileName;
    // The table starts at 4096 entries and is doubled as codes need it. It is trimmed at the end.
    std::vector<uint32_t> table(4096, 0);
    uint32_t length = 0;
    char line[256];
    int lineNum = 0;
    while (ReadFileLine(line, sizeof line, f)) {
        ++lineNum;
        const char* seps = " \t\r\n";
        char* save = nullptr;
        char* word = strtok_r(line, seps, &save);
        uint32_t code = 0;
        // The first word is the source code in hexadecimal and must be below kMaxCode. The words
        // after it are its values.
        bool bad = !word || !ParseHex(word, static_cast<int>(std::strlen(word)), &code) ||
                   code >= kMaxCode;
        uint32_t values[kMaxValues];
        int n = 0;
        if (!bad) {
            // At most kMaxValues values are read. Any further words on the line are ignored.
            while (n < kMaxValues && (word = strtok_r(nullptr, seps, &save))) {
                if (!ParseHex(word, static_cast<int>(std::strlen(word)), &values[n])) {
                    bad = true;
                    break;
                }
                ++n;
            }
            if (n == 0) bad = true;
        }
        if (bad) {
            ReportLibraryError(errSyntaxWarning, -1,
                               "Bad line ({0:d}) in unicodeToUnicode file '{1:t}'", lineNum,
                               fileName);
            // A line whose later word is bad keeps the values read before that word. A line with
            // no values at all is skipped.
            if (n == 0) continue;
        }
        while (code >= table.size()) table.resize(table.size() * 2, 0);
        // A later line for the same code replaces the earlier one. A single value clears any
        // multi_ entry, and several values zero the direct slot.
        if (n == 1) {
            table[code] = values[0];
            map->multi_.erase(code);
        } else {
            table[code] = 0;
            Multi m{};
            std::memcpy(m.values, values, sizeof(uint32_t) * static_cast<size_t>(n));
            m.count = n;
            map->multi_[code] = m;
        }
        if (code + 1 > length) length = code + 1;
    }
    std::fclose(f);
    // The table is cut to one past the highest code seen. A file with no good lines leaves it
    // empty, so every lookup returns 0.
    table.resize(length);
    map->direct_ = std::move(table);
    return map;
}

ToUnicodeMap* ToUnicodeMap::ParseToUnicodeCMap(const unsigned char* data, long long length,
                                               int codeBits) {
    auto* map = new ToUnicodeMap();
    // 256 zero entries keep every 8-bit code inside the table, even when the CMap maps nothing.
    map->direct_.assign(256, 0);
    map->MergeToUnicodeCMap(data, length, codeBits);
    return map;
}

void ToUnicodeMap::MergeToUnicodeCMap(const unsigned char* data, long long length, int codeBits) {
    MemoryCharSource src{data, length, 0};
    ParseCMapText(&MemoryCharSource::Read, &src, codeBits, 0);
}

void ToUnicodeMap::ParseCMapText(CharSourceFunc source, void* data, int codeBits, int depth) {
    // An identity map ignores CMap text, including any usecmap.
    if (identity_) return;
    // maxCode only decides the "Invalid entry" warnings. Storage is limited by kMaxCode in Grow.
    const uint32_t maxCode = codeBits == 8 ? 0xFFu : codeBits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    PostScriptTokenizer tok(source, data);
    char prev[256], t1[256], t2[256], t3[256];
    int pn = 0, n1 = 0, n2 = 0, n3 = 0;
    prev[0] = 0;
    while (tok.NextToken(t1, sizeof t1, &n1)) {
        // In "/Name usecmap" the name is the token before the operator, held in prev, with its
        // slash skipped.
        if (!std::strcmp(t1, "usecmap") && prev[0] == '/') {
            // The top-level call has depth 0. A file that names itself therefore stops after
            // kMaxUseCMapDepth nested reads.
            if (depth >= kMaxUseCMapDepth) {
                ReportLibraryError(errSyntaxError, -1,
                                   "Too many nested usecmap in ToUnicode CMap for '{0:t}'",
                                   prev + 1);
            } else {
                ByteString name(prev + 1);
                const LibrarySettings* settings = RunLibrarySettings();
                std::FILE* f = settings ? settings->OpenToUnicodeFile(&name) : nullptr;
                if (f) {
                    // The named file is parsed into this map at this point, so entries later in
                    // this text replace its entries for the same codes.
                    ParseCMapText(&FileCharSourceRead, f, codeBits, depth + 1);
                    std::fclose(f);
                } else {
                    ReportLibraryError(errSyntaxError, -1,
                                       "Couldn't find ToUnicode CMap file for '{0:t}'", prev + 1);
                }
            }
            if (!tok.NextToken(prev, sizeof prev, &pn)) break;
            continue;
        }
        if (!std::strcmp(t1, "beginbfchar")) {
            for (;;) {
                // Each bfchar entry is a pair: a source code, then a destination hex string.
                if (!tok.NextToken(t1, sizeof t1, &n1) || !std::strcmp(t1, "endbfchar")) break;
                if (!tok.NextToken(t2, sizeof t2, &n2) || !std::strcmp(t2, "endbfchar")) {
                    ReportLibraryError(errSyntaxWarning, -1,
                                       "Illegal entry in bfchar block in ToUnicode CMap");
                    break;
                }
                uint32_t code;
                // A malformed pair is reported and skipped, and the block goes on. The
                // destination's digits are checked in AddMapping.
                if (!IsHexToken(t2, n2) || !HexToken(t1, n1, &code)) {
                    ReportLibraryError(errSyntaxWarning, -1,
                                       "Illegal entry in bfchar block in ToUnicode CMap");
                    continue;
                }
                // A code too wide for codeBits is only reported. It is still stored when it is
                // below kMaxCode.
                if (code > maxCode) {
                    ReportLibraryError(errSyntaxWarning, -1,
                                       "Invalid entry in bfchar block in ToUnicode CMap");
                }
                AddMapping(code, t2 + 1, n2 - 2, 0);
            }
            // prev is set to the closing keyword, so a token from inside the block cannot be taken
            // as a usecmap name.
            std::strcpy(prev, "endbfchar");
            continue;
        }
        if (!std::strcmp(t1, "beginbfrange")) {
            for (;;) {
                if (!tok.NextToken(t1, sizeof t1, &n1) || !std::strcmp(t1, "endbfrange")) break;
                // Each bfrange entry is a triple: first code, last code, and either one
                // destination string or an array of strings.
                if (!tok.NextToken(t2, sizeof t2, &n2) || !std::strcmp(t2, "endbfrange") ||
                    !tok.NextToken(t3, sizeof t3, &n3) || !std::strcmp(t3, "endbfrange")) {
                    ReportLibraryError(errSyntaxWarning, -1,
                                       "Illegal entry in bfrange block in ToUnicode CMap");
                    break;
                }
                uint32_t first, last;
                if (!HexToken(t1, n1, &first) || !HexToken(t2, n2, &last)) {
                    ReportLibraryError(errSyntaxWarning, -1,
                                       "Illegal entry in bfrange block in ToUnicode CMap");
                    continue;
                }
                if (first > maxCode || last > maxCode) {
                    ReportLibraryError(errSyntaxWarning, -1,
                                       "Invalid entry in bfrange block in ToUnicode CMap");
                }
                // Codes past the table bound are dropped, and the loop counter
                // is 64-bit so that a range ending at 0xFFFFFFFF ends.
                uint64_t end = last;
                if (end >= kMaxCode) end = kMaxCode - 1;
                // Array form: the items go to first, first+1 and so on. Items past end are still
                // read, so the tokenizer reaches "]".
                if (!std::strcmp(t3, "[")) {
                    uint64_t code = first;
                    while (tok.NextToken(t3, sizeof t3, &n3) && std::strcmp(t3, "]")) {
                        if (code <= end) {
                            if (IsHexToken(t3, n3)) {
                                AddMapping(static_cast<uint32_t>(code), t3 + 1, n3 - 2, 0);
                            } else {
                                ReportLibraryError(
                                    errSyntaxWarning, -1,
                                    "Illegal entry in bfrange block in ToUnicode CMap");
                            }
                        }
                        ++code;
                    }
                } else if (IsHexToken(t3, n3)) {
                    // Growing once to end avoids repeated resizing. For example, <0100> <01FF>
                    // widens the table to 0x200 entries.
                    if (first <= end) Grow(static_cast<uint32_t>(end));
                    for (uint64_t code = first; code <= end; ++code) {
                        // Each code's destination is the string plus code - first. With
                        // destination <0041>, the code first+2 maps to 0x43.
                        if (!AddMapping(static_cast<uint32_t>(code), t3 + 1, n3 - 2,
                                        static_cast<uint32_t>(code - first))) {
                            break;  // reported once for the range
                        }
                    }
                } else {
                    ReportLibraryError(errSyntaxWarning, -1,
                                       "Illegal entry in bfrange block in ToUnicode CMap");
                }
            }
            std::strcpy(prev, "endbfrange");
            continue;
        }
        std::memcpy(prev, t1, static_cast<size_t>(n1) + 1);
    }
}

// Rounds the size up to the next multiple of 256 above code: code 300 gives 512, and code 255
// gives 256.
bool ToUnicodeMap::Grow(uint32_t code) {
    if (code >= kMaxCode) return false;
    if (code >= direct_.size()) direct_.resize((code + 256u) & ~255u, 0);
    return true;
}

bool ToUnicodeMap::AddMapping(uint32_t code, const char* hex, int digits, uint32_t offset) {
    if (!Grow(code)) {
        ReportLibraryError(errSyntaxWarning, -1, "Illegal entry in ToUnicode CMap");
        return false;
    }
    // Up to 4 digits make one value: "00E9" with offset 2 stores 0xEB.
    if (digits <= 4) {
        uint32_t v;
        if (!ParseHex(hex, digits, &v)) {
            ReportLibraryError(errSyntaxWarning, -1, "Illegal entry in ToUnicode CMap");
            return false;
        }
        direct_[code] = v + offset;
        multi_.erase(code);
        return true;
    }
    // The cap counts distinct codes. Replacing the values of a code already in multi_ is allowed
    // when the cap is reached.
    if (multi_.size() >= kMaxMultiEntries && multi_.find(code) == multi_.end()) {
        ReportLibraryError(errSyntaxWarning, -1, "Illegal entry in ToUnicode CMap");
        return false;
    }
    Multi m{};
    // Each group of 4 digits is one value: "00660069" gives 0x66 and 0x69. Leftover digits and
    // groups past kMaxValues are dropped.
    m.count = digits / 4 > kMaxValues ? kMaxValues : digits / 4;
    for (int i = 0; i < m.count; ++i) {
        if (!ParseHex(hex + 4 * i, 4, &m.values[i])) {
            ReportLibraryError(errSyntaxWarning, -1, "Illegal entry in ToUnicode CMap");
            return false;
        }
    }
    // The range offset is added to the last value only. count is at least 1 here, because digits >
    // 4.
    m.values[m.count - 1] += offset;
    direct_[code] = 0;
    multi_[code] = m;
    return true;
}

void ToUnicodeMap::SetMapping(uint32_t code, const uint32_t* values, int count) {
    // SetMapping never grows the table, so codes at or past GetLength() are ignored. So is a count
    // below 1.
    if (identity_ || code >= direct_.size() || count < 1) return;
    if (count > 1 && multi_.size() >= kMaxMultiEntries && multi_.find(code) == multi_.end()) return;
    if (count == 1) {
        direct_[code] = values[0];
        multi_.erase(code);
        return;
    }
    Multi m{};
    m.count = count > kMaxValues ? kMaxValues : count;
    std::memcpy(m.values, values, sizeof(uint32_t) * static_cast<size_t>(m.count));
    direct_[code] = 0;
    multi_[code] = m;
}

int ToUnicodeMap::MapToUnicode(uint32_t code, uint32_t* values, int capacity) const {
    if (capacity < 1) return 0;
    if (identity_) {
        values[0] = code;
        return 1;
    }
    if (code >= direct_.size()) return 0;
    // A nonzero direct value answers first. A zero sends the lookup to multi_.
    if (direct_[code]) {
        values[0] = direct_[code];
        return 1;
    }
    auto it = multi_.find(code);
    if (it == multi_.end()) return 0;
    // The values are cut to capacity, and the count returned is what was written.
    int n = it->second.count < capacity ? it->second.count : capacity;
    for (int i = 0; i < n; ++i) values[i] = it->second.values[i];
    return n;
}

void ToUnicodeMap::AddRef() {
    refCount_.fetch_add(1, std::memory_order_relaxed);
}

void ToUnicodeMap::Release() {
    // acq_rel ordering makes the thread that deletes the map see every other thread's writes to
    // it.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

ToUnicodeMapCache::~ToUnicodeMapCache() {
    for (ToUnicodeMap*& m : slots_) {
        // Each occupied slot owns one reference, which is dropped here.
        if (m) m->Release();
        m = nullptr;
    }
}

ToUnicodeMap* ToUnicodeMapCache::Find(const std::string& tag) {
    for (int i = 0; i < kSlots; ++i) {
        ToUnicodeMap* m = slots_[i];
        if (m && m->GetTag() == tag) {
            // Move to front: the slots before i shift down one, so finding C in [A,B,C,D] gives
            // [C,A,B,D].
            for (int j = i; j > 0; --j) slots_[j] = slots_[j - 1];
            slots_[0] = m;
            m->AddRef();
            return m;
        }
    }
    return nullptr;
}

void ToUnicodeMapCache::Add(ToUnicodeMap* map) {
    // The reference of the last slot is released before the shift overwrites that slot.
    if (slots_[kSlots - 1]) slots_[kSlots - 1]->Release();
    for (int j = kSlots - 1; j > 0; --j) slots_[j] = slots_[j - 1];
    slots_[0] = map;
    map->AddRef();
}

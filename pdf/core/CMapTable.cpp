/*
 * Maps the byte codes of CID-keyed text to CIDs. A CMap is a tree of 256-entry tables stored end
 * to end in tables_: table 0 is indexed by the first byte, and each entry either holds a CID or
 * names the sub-table for the next byte. Parsing CMap text (from a file found through the
 * settings, a PDF stream or memory) grows the tree: codespacerange opens sub-table paths, cidchar
 * and cidrange fill leaves, and usecmap merges another CMap. GetCid walks the tree byte by byte.
 * CMaps are reference counted, and CMapTableCache keeps the most recently used ones at the front
 * of a short list.
 */
#include "pdf/core/CMapTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/Stream.h"

namespace {

// CMaps that name others (usecmap, UseCMap) nest at most this deep; the CMaps
// being built on this thread are remembered so that a cycle ends at once.
constexpr int kMaxUseDepth = 8;
// Keys (collection, a newline, then the name) of the CMap files being parsed on this thread,
// innermost last.
thread_local std::vector<std::string> tBuilding;
// Nesting depth of the CMap streams being parsed on this thread.
thread_local int tStreamDepth = 0;

// The calling thread's run's bound on a CMap's sub-tables.
int MaxSubTables() {
    const RunContext* run = CurrentRunContext();
    const int limit = run ? run->cMapSubTableLimit : 0;
    // A run limit counts only when it is positive and below kMaxSubTables; 0 or a larger value
    // gives kMaxSubTables.
    return limit > 0 && limit < CMapTable::kMaxSubTables ? limit : CMapTable::kMaxSubTables;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A <hex> token of 1 to 4 bytes: the value and the byte count.
bool HexCode(const char* tok, int len, uint32_t* value, int* bytes) {
    // The length counts the brackets, so "<8140>" has length 6, four digits, value 0x8140 and 2
    // bytes. Odd digit counts and more than 8 digits are refused.
    if (len < 4 || (len & 1) || tok[0] != '<' || tok[len - 1] != '>') return false;
    int digits = len - 2;
    if (digits > 8) return false;
    uint32_t v = 0;
    for (int i = 1; i <= digits; ++i) {
        int d = HexDigit(tok[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    *bytes = digits / 2;
    return true;
}

uint32_t DecimalCid(const char* tok) {
    char* end = nullptr;
    // Text that does not start with digits gives 0, and values above 32 bits are clamped to
    // 0xFFFFFFFF.
    unsigned long long v = std::strtoull(tok, &end, 10);
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Keeps a key on tBuilding for the guard's lifetime, so the key is popped even when parsing
// throws.
struct BuildGuard {
    explicit BuildGuard(const std::string& key) { tBuilding.push_back(key); }
    ~BuildGuard() { tBuilding.pop_back(); }
};

}  // namespace

CMapTable::CMapTable(const std::string& collection, const std::string& name)
    : collection_(collection), name_(name) {}

// Appends a 256-entry sub-table and answers its index, or -1 once MaxSubTables is reached, which
// is reported once per CMap. The resize may move tables_, so callers index it afresh after each
// call instead of keeping references.
int CMapTable::NewTable() {
    int count = static_cast<int>(tables_.size() / 256);
    if (count >= MaxSubTables()) {
        if (!tooLargeReported_) {
            ReportLibraryError(errSyntaxError, -1, "CMap '{0:t}' is too large", name_.c_str());
            tooLargeReported_ = true;
        }
        return -1;
    }
    tables_.resize(tables_.size() + 256);
    return count;
}

CMapTable* CMapTable::ParseByName(CMapTableCache* cache, const std::string& collection,
                                  const std::string& name) {
    std::string key = collection + "\n" + name;
    // A key already being built on this thread means a usecmap cycle, and eight nested builds are
    // refused the same way.
    if (std::find(tBuilding.begin(), tBuilding.end(), key) != tBuilding.end() ||
        static_cast<int>(tBuilding.size()) >= kMaxUseDepth) {
        ReportLibraryError(errSyntaxError, -1, "Loop in usecmap of CMap '{0:t}'", name.c_str());
        return nullptr;
    }
    std::FILE* f = nullptr;
    // The file lookup uses the cache's settings when the cache has them, otherwise the calling
    // run's settings.
    const LibrarySettings* settings =
        cache && cache->Files() ? cache->Files() : RunLibrarySettings();
    if (settings) {
        ByteString c(collection.c_str()), n(name.c_str());
        f = settings->OpenCMapFile(&c, &n);
    }
    if (f) {
        // The guard stays in place while the text is parsed, so a usecmap inside it that leads
        // back to this CMap is caught. Table 0 is created first because every entry hangs from it.
        BuildGuard guard(key);
        auto* cmap = new CMapTable(collection, name);
        cmap->NewTable();
        cmap->ParseText(cache, &FileCharSourceRead, f);
        std::fclose(f);
        return cmap;
    }
    // With no file, the Identity names give a CMap without tables. GetCid then reads two-byte
    // codes as their own CIDs, and Identity-V selects vertical writing.
    if (name == "Identity" || name == "Identity-H" || name == "Identity-V") {
        auto* cmap = new CMapTable(collection, name);
        cmap->identity_ = true;
        cmap->writingMode_ = name == "Identity-V" ? 1 : 0;
        return cmap;
    }
    ReportLibraryError(errSyntaxError, -1, "Couldn't find '{0:t}' CMap file for '{1:t}' collection",
                       name.c_str(), collection.c_str());
    return nullptr;
}

CMapTable* CMapTable::ParseStream(CMapTableCache* cache, const std::string& collection,
                                  Stream* stream) {
    auto* cmap = new CMapTable(collection, std::string());
    cmap->NewTable();
    // Past the depth limit the stream is not read, and a CMap with only an empty root table is
    // returned.
    if (tStreamDepth >= kMaxUseDepth) {
        ReportLibraryError(errSyntaxError, -1, "Loop in UseCMap of CMap stream");
        return cmap;
    }
    ++tStreamDepth;
    PdfObject use;
    PdfDict* dict = stream->getStreamDict();
    if (dict) dict->Lookup("UseCMap", &use);
    // The CMap named by UseCMap is merged before this stream's text is read, so the stream's
    // cidchar and cidrange entries replace merged values for the same codes. The reference from
    // ParseFontEncoding is released once the merge is done.
    if (!use.IsNull() && !use.IsNone()) {
        if (CMapTable* other = ParseFontEncoding(nullptr, collection, &use)) {
            cmap->UseCMap(other);
            other->Release();
        }
    }
    use.Free();
    // The stream is rewound before reading and closed afterwards.
    stream->reset();
    struct Src {
        static int Read(void* s) { return static_cast<Stream*>(s)->readByte(); }
    };
    cmap->ParseText(cache, &Src::Read, stream);
    stream->close();
    --tStreamDepth;
    return cmap;
}

CMapTable* CMapTable::ParseText(const std::string& collection, const unsigned char* data,
                                long long length) {
    auto* cmap = new CMapTable(collection, std::string());
    cmap->NewTable();
    // Reads the memory block from its start. With no cache, usecmap goes through the run's
    // settings.
    MemoryCharSource src{data, length, 0};
    cmap->ParseText(nullptr, &MemoryCharSource::Read, &src);
    return cmap;
}

CMapTable* CMapTable::ParseFontEncoding(CMapTableCache* cache, const std::string& collection,
                                        PdfObject* encoding) {
    // A name is resolved through the run's settings when they exist, otherwise parsed from its
    // file without a cache. A stream is parsed as a CMap stream, and anything else is refused.
    if (encoding->IsName()) {
        const LibrarySettings* settings = RunLibrarySettings();
        CMapTable* cmap = settings ? settings->GetCMap(collection, encoding->GetName())
                                   : ParseByName(nullptr, collection, encoding->GetName());
        if (!cmap) {
            ReportLibraryError(errSyntaxError, -1,
                               "Unknown CMap '{0:t}' for character collection '{1:t}'",
                               encoding->GetName(), collection.c_str());
        }
        return cmap;
    }
    if (encoding->IsStream()) return ParseStream(cache, collection, encoding->GetStream());
    ReportLibraryError(errSyntaxError, -1, "Invalid Encoding in Type 0 font");
    return nullptr;
}

void CMapTable::ParseText(CMapTableCache* cache, CharSourceFunc source, void* data) {
    PostScriptTokenizer tok(source, data);
    char prev[256], t1[256], t2[256], t3[256];
    int n1 = 0, n2 = 0, n3 = 0;
    // prev keeps the token before t1: "/Name usecmap" merges the named CMap, and "/WMode n" sets
    // the writing mode.
    prev[0] = 0;
    while (tok.NextToken(t1, sizeof t1, &n1)) {
        if (!std::strcmp(t1, "usecmap") && prev[0] == '/') {
            CMapTable* other = nullptr;
            // With a cache, the used CMap comes from the cache, otherwise from the run's settings.
            // The reference received is released after merging.
            if (cache) {
                other = cache->Get(collection_, prev + 1);
            } else if (const LibrarySettings* settings = RunLibrarySettings()) {
                other = settings->GetCMap(collection_, prev + 1);
            }
            if (other) {
                UseCMap(other);
                other->Release();
            }
        } else if (!std::strcmp(prev, "/WMode")) {
            writingMode_ = std::atoi(t1);
        } else if (!std::strcmp(t1, "begincodespacerange")) {
            for (;;) {
                if (!tok.NextToken(t1, sizeof t1, &n1) || !std::strcmp(t1, "endcodespacerange"))
                    break;
                if (!tok.NextToken(t2, sizeof t2, &n2) || !std::strcmp(t2, "endcodespacerange")) {
                    ReportLibraryError(errSyntaxError, -1,
                                       "Illegal entry in codespacerange block in CMap");
                    break;
                }
                uint32_t start, end;
                int b1, b2;
                // Start and end must be tokens of equal length, that is, of the same byte count.
                if (n1 == n2 && HexCode(t1, n1, &start, &b1) && HexCode(t2, n2, &end, &b2) &&
                    !tables_.empty()) {
                    AddCodeSpace(0, start, end, b1);
                }
            }
            // After each block, t1 is set to the block's end keyword, so the block's last operand
            // never becomes prev for the next token.
            std::strcpy(t1, "endcodespacerange");
        } else if (!std::strcmp(t1, "begincidchar")) {
            for (;;) {
                if (!tok.NextToken(t1, sizeof t1, &n1) || !std::strcmp(t1, "endcidchar")) break;
                if (!tok.NextToken(t2, sizeof t2, &n2) || !std::strcmp(t2, "endcidchar")) {
                    ReportLibraryError(errSyntaxError, -1,
                                       "Illegal entry in cidchar block in CMap");
                    break;
                }
                uint32_t code;
                int bytes;
                // A bad code skips only this pair, and the block goes on.
                if (!HexCode(t1, n1, &code, &bytes)) {
                    ReportLibraryError(errSyntaxError, -1,
                                       "Illegal entry in cidchar block in CMap");
                    continue;
                }
                AddCids(code, code, bytes, DecimalCid(t2));
            }
            std::strcpy(t1, "endcidchar");
        } else if (!std::strcmp(t1, "begincidrange")) {
            for (;;) {
                if (!tok.NextToken(t1, sizeof t1, &n1) || !std::strcmp(t1, "endcidrange")) break;
                if (!tok.NextToken(t2, sizeof t2, &n2) || !std::strcmp(t2, "endcidrange") ||
                    !tok.NextToken(t3, sizeof t3, &n3) || !std::strcmp(t3, "endcidrange")) {
                    ReportLibraryError(errSyntaxError, -1,
                                       "Illegal entry in cidrange block in CMap");
                    break;
                }
                uint32_t start, end;
                int b1, b2;
                // Unequal lengths or bad codes skip the entry without a report.
                if (n1 == n2 && HexCode(t1, n1, &start, &b1) && HexCode(t2, n2, &end, &b2)) {
                    AddCids(start, end, b1, DecimalCid(t3));
                }
            }
            std::strcpy(t1, "endcidrange");
        }
        std::strcpy(prev, t1);
    }
}

// Opens the sub-table path for a code range. For each leading byte from start's to end's, the
// entry becomes (or stays) a sub-table, and the rest of the range recurses one byte shorter.
// One-byte ranges need nothing, since they are leaves of the table reached. For <8140> <9FFC> with
// 2 bytes: shift 8, lo 0x81 and hi 0x9F, so those 31 lead bytes each get a sub-table.
void CMapTable::AddCodeSpace(int table, uint32_t start, uint32_t end, int bytes) {
    if (bytes < 2) return;
    int shift = 8 * (bytes - 1);
    uint32_t lo = (start >> shift) & 0xFF, hi = (end >> shift) & 0xFF;
    uint32_t mask = (1u << shift) - 1;
    for (uint32_t b = lo; b <= hi; ++b) {
        size_t at = static_cast<size_t>(table) * 256 + b;
        if (!tables_[at].isTable) {
            int sub = NewTable();
            // At the sub-table limit the rest of the range is left out.
            if (sub < 0) return;
            tables_[at].isTable = true;
            tables_[at].value = static_cast<uint32_t>(sub);
        }
        AddCodeSpace(static_cast<int>(tables_[at].value), start & mask, end & mask, bytes - 1);
    }
}

// Follows the leading bytes of start through existing sub-tables, then gives the last-byte range
// consecutive CIDs; only the last byte varies, and end's other bytes are not read. For <8140>
// <8142> with CID 633, entries 0x40 to 0x42 of the sub-table for 0x81 get 633, 634 and 635.
void CMapTable::AddCids(uint32_t start, uint32_t end, int bytes, uint32_t firstCid) {
    if (tables_.empty()) return;
    size_t table = 0;
    for (int i = bytes - 1; i >= 1; --i) {
        uint32_t b = (start >> (8 * i)) & 0xFF;
        const Entry& e = tables_[table * 256 + b];
        // A path not opened by a codespacerange drops the whole range with a report.
        if (!e.isTable) {
            ReportLibraryError(errSyntaxError, -1,
                               "Invalid CID ({0:x} - {1:x} [{2:d} bytes]) in CMap", start, end,
                               bytes);
            return;
        }
        table = e.value;
    }
    uint32_t lo = start & 0xFF, hi = end & 0xFF;
    for (uint32_t b = lo; b <= hi; ++b) {
        Entry& e = tables_[table * 256 + b];
        // Entries that are sub-tables keep them, and the clash is reported.
        if (e.isTable) {
            ReportLibraryError(errSyntaxError, -1,
                               "Invalid CID ({0:x} - {1:x} [{2:d} bytes]) in CMap", start, end,
                               bytes);
        } else {
            e.value = firstCid + (b - lo);
        }
    }
}

void CMapTable::UseCMap(CMapTable* other) {
    // The identity flag is taken over, and the tables are merged only when both sides have any.
    identity_ = other->identity_;
    if (!other->tables_.empty() && !tables_.empty()) Merge(0, other, 0);
}

// Copies src's table srcTable into this CMap's table dst recursively, opening sub-tables here as
// needed. A src leaf overwrites a leaf here, while a src leaf over a sub-table is reported and the
// sub-table is kept. Reaching the sub-table limit stops filling the current table.
void CMapTable::Merge(int dst, const CMapTable* src, int srcTable) {
    for (int i = 0; i < 256; ++i) {
        const Entry s = src->tables_[static_cast<size_t>(srcTable) * 256 + static_cast<size_t>(i)];
        size_t at = static_cast<size_t>(dst) * 256 + static_cast<size_t>(i);
        if (s.isTable) {
            if (!tables_[at].isTable) {
                int sub = NewTable();
                if (sub < 0) return;
                tables_[at].isTable = true;
                tables_[at].value = static_cast<uint32_t>(sub);
            }
            Merge(static_cast<int>(tables_[at].value), src, static_cast<int>(s.value));
        } else if (tables_[at].isTable) {
            ReportLibraryError(errSyntaxError, -1, "Collision in usecmap");
        } else {
            tables_[at].value = s.value;
        }
    }
}

// Walks up to four bytes from table 0. The first leaf ends the walk and gives the bytes read as a
// big-endian code, together with their count. For bytes 81 40, where the sub-table for 0x81 holds
// 633 at 0x40, the answer is 633 with code 0x8140 and used 2.
uint32_t CMapTable::GetCid(const char* s, int len, uint32_t* code, int* used) const {
    const auto* b = reinterpret_cast<const unsigned char*>(s);
    // Empty input consumes nothing and maps to CID 0.
    if (len <= 0) {
        *code = 0;
        *used = 0;
        return 0;
    }
    if (!tables_.empty()) {
        size_t table = 0;
        uint32_t c = 0;
        for (int i = 0; i < len && i < 4; ++i) {
            c = (c << 8) | b[i];
            const Entry& e = tables_[table * 256 + b[i]];
            if (!e.isTable) {
                *code = c;
                *used = i + 1;
                return e.value;
            }
            table = e.value;
        }
    }
    // When no leaf was reached, identity CMaps take two bytes as their own CID; otherwise one byte
    // is consumed and CID 0 is returned.
    if (identity_ && len >= 2) {
        *code = (static_cast<uint32_t>(b[0]) << 8) | b[1];
        *used = 2;
        return *code;
    }
    *code = b[0];
    *used = 1;
    return 0;
}

void CMapTable::AddRef() {
    // A relaxed increment is enough, because only a holder of a reference raises the count.
    refCount_.fetch_add(1, std::memory_order_relaxed);
}

void CMapTable::Release() {
    // The acquire-release decrement lets the thread that drops the last reference see all earlier
    // writes before it deletes.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Releases the reference held for each slot.
CMapTableCache::~CMapTableCache() {
    for (CMapTable*& c : slots_) {
        if (c) c->Release();
        c = nullptr;
    }
}

CMapTable* CMapTableCache::Get(const std::string& collection, const std::string& name) {
    // A hit moves the entry to the front and gives the caller a new reference, which the caller
    // releases.
    for (int i = 0; i < kSlots; ++i) {
        CMapTable* c = slots_[i];
        if (c && c->GetCollection() == collection && c->GetName() == name) {
            for (int j = i; j > 0; --j) slots_[j] = slots_[j - 1];
            slots_[0] = c;
            c->AddRef();
            return c;
        }
    }
    // A miss parses the CMap with this cache, so its usecmap lookups come back here. It then
    // releases the last slot's CMap, shifts the others down and stores the new CMap first. The
    // slot keeps the parsed reference, and AddRef gives the caller its own.
    CMapTable* c = CMapTable::ParseByName(this, collection, name);
    if (!c) return nullptr;
    if (slots_[kSlots - 1]) slots_[kSlots - 1]->Release();
    for (int j = kSlots - 1; j > 0; --j) slots_[j] = slots_[j - 1];
    slots_[0] = c;
    c->AddRef();
    return c;
}

/*
 * Extracts a Type 1 font's name, FontMatrix and encoding by scanning the text at the start of the
 * program, after the constructor has joined any 0x80-headed segments into one buffer. Parse runs
 * once, on the first GetName or GetEncoding call, over at most 100 lines, and stops early when a
 * name and an encoding are both found. The encoding is either the standard table or a 256-entry
 * table built from dup lines. That table's pointers refer to strings in ownedNames_, so both live
 * as long as the object.
 */
#include "pdf/graphics/FoFiType1.h"

#include <charconv>
#include <cstring>

#include "pdf/core/StandardFontData.h"

namespace {

constexpr int kMaxLines = 100;
constexpr int kMaxEncodingLines = 300;
constexpr int kMaxLineCopy = 255;

bool StartsWith(const unsigned char* p, int n, const char* text) {
    int len = static_cast<int>(std::strlen(text));
    return n >= len && !std::memcmp(p, text, static_cast<size_t>(len));
}

// The end of the line starting at pos (before its CR or LF) and the start of
// the next line (after CR, LF or CR LF).
void LineBounds(const unsigned char* d, int length, int pos, int* end, int* next) {
    // Example: for "ab\r\ncd" and pos 0, end is 2 and next is 4; a lone CR or a lone LF is skipped
    // by itself.
    int i = pos;
    while (i < length && d[i] != '\r' && d[i] != '\n') ++i;
    *end = i;
    if (i < length && d[i] == '\r') ++i;
    // A LF is taken only straight after the line's end or after the CR just consumed.
    if (i < length && d[i] == '\n' && (i == *end || d[i - 1] == '\r')) ++i;
    *next = i;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

FoFiType1::FoFiType1(const unsigned char* data, int length, bool owns)
    : FoFiBase(data, length, owns) {
    UndoPfb();
}

std::unique_ptr<FoFiType1> FoFiType1::Make(const unsigned char* data, int length) {
    return std::unique_ptr<FoFiType1>(new FoFiType1(data, length, false));
}

std::unique_ptr<FoFiType1> FoFiType1::Load(const char* path) {
    int length = 0;
    unsigned char* data = ReadFile(path, &length);
    if (!data) return nullptr;
    return std::unique_ptr<FoFiType1>(new FoFiType1(data, length, true));
}

void FoFiType1::UndoPfb() {
    const unsigned char* d = GetData();
    const int length = GetLength();
    // Data whose first byte is not 0x80 is left as is.
    if (length < 1 || d[0] != 0x80) return;
    auto* joined = new unsigned char[static_cast<size_t>(length)];
    int64_t pos = 0;
    int out = 0;
    bool ok = true;
    // Each segment is a 6-byte header (0x80, a type byte of 1 or 2, a 4-byte little-endian length)
    // followed by its bytes; any other header, a short tail or an overlong length ends the join.
    while (pos + 6 <= length && d[pos] == 0x80 && (d[pos + 1] == 1 || d[pos + 1] == 2)) {
        int64_t seg = GetU32LE(pos + 2, &ok);
        // The length check keeps every copy inside both buffers, so out never exceeds length and
        // joined is big enough.
        if (!ok || seg > length - pos - 6) break;
        std::memcpy(joined + out, d + pos + 6, static_cast<size_t>(seg));
        out += static_cast<int>(seg);
        pos += 6 + seg;
    }
    // The old buffer is freed if owned and joined taken over, even when no segment was read and
    // out is 0.
    ReplaceData(joined, out);
}

const char* FoFiType1::GetName() {
    Parse();
    return hasName_ ? name_.c_str() : nullptr;
}

const char* const* FoFiType1::GetEncoding() {
    Parse();
    return encoding_;
}

void FoFiType1::Parse() {
    if (parsed_) return;
    parsed_ = true;
    const unsigned char* d = GetData();
    const int length = GetLength();
    bool matrixSeen = false;
    int pos = 0;
    // The loop ends after 100 lines, at the end of the data, or once both a name and an encoding
    // are known.
    for (int line = 0; line < kMaxLines && pos < length && !(hasName_ && encoding_); ++line) {
        int end, next;
        LineBounds(d, length, pos, &end, &next);
        const unsigned char* p = d + pos;
        int n = end - pos;
        if (!matrixSeen && StartsWith(p, n, "/FontMatrix")) {
            matrixSeen = true;
            // At most 255 bytes of the line are looked at; the offset 11 skips /FontMatrix itself.
            int m = n > kMaxLineCopy ? kMaxLineCopy : n;
            const char* s = reinterpret_cast<const char*>(p) + 11;
            const char* e = reinterpret_cast<const char*>(p) + m;
            const char* open = static_cast<const char*>(std::memchr(s, '[', size_t(e - s)));
            if (open) {
                const char* q = open + 1;
                double vals[6];
                int count = 0;
                while (count < 6 && q < e && *q != ']') {
                    while (q < e && IsBlank(*q)) ++q;
                    if (q >= e || *q == ']') break;
                    auto res = std::from_chars(q, e, vals[count]);
                    if (res.ec != std::errc()) break;
                    ++count;
                    q = res.ptr;
                }
                // Only parsed entries are written, so [0.001 0 0 0.001 0 0] sets all six while a
                // short list leaves the rest of fontMatrix_ unchanged.
                for (int i = 0; i < count; ++i) fontMatrix_[i] = vals[i];
            }
        }
        if (!hasName_ && StartsWith(p, n, "/FontName")) {
            int m = n > kMaxLineCopy ? kMaxLineCopy : n;
            // 9 skips /FontName; the name runs from after the next slash to the next blank or line
            // break, e.g. "/FontName /Foo def" gives Foo.
            int i = 9;
            while (i < m && p[i] != '/') ++i;
            if (i < m) {
                int s = ++i;
                while (i < m && p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') ++i;
                name_.assign(reinterpret_cast<const char*>(p + s), size_t(i - s));
                hasName_ = true;
            }
        } else if (!encoding_ && StartsWith(p, n, "/Encoding StandardEncoding def")) {
            encoding_ = kStandardEncoding;
        } else if (!encoding_ && StartsWith(p, n, "/Encoding 256 array")) {
            // Every code starts with an empty name and a null pointer; pointers are set afterwards
            // only for names ParseEncodingLines filled in, so unused codes stay null.
            ownedNames_.assign(256, std::string());
            ownedEncoding_.assign(256, nullptr);
            encoding_ = ownedEncoding_.data();
            // Scanning resumes after the last encoding line read.
            next = ParseEncodingLines(next);
            for (int c = 0; c < 256; ++c) {
                if (!ownedNames_[size_t(c)].empty())
                    ownedEncoding_[size_t(c)] = ownedNames_[size_t(c)].c_str();
            }
        }
        pos = next;
    }
}

int FoFiType1::ParseEncodingLines(int pos) {
    const unsigned char* d = GetData();
    const int length = GetLength();
    for (int j = 0; j < kMaxEncodingLines && pos < length; ++j) {
        int end, next;
        LineBounds(d, length, pos, &end, &next);
        if (next >= length) break;  // the last line of the program is not read
        char line[kMaxLineCopy + 1];
        // Lines longer than 255 bytes are cut, and the copy is NUL-terminated for the string
        // functions below.
        int n = end - pos > kMaxLineCopy ? kMaxLineCopy : end - pos;
        std::memcpy(line, d + pos, static_cast<size_t>(n));
        line[n] = 0;
        const char* p = line;
        while (IsBlank(*p)) ++p;
        pos = next;
        if (!std::strncmp(p, "dup", 3)) {
            ParseDupLine(p);
            continue;
        }
        // "... def" as the second word ends the encoding.
        const char* q = p;
        while (*q && !IsBlank(*q)) ++q;
        while (IsBlank(*q)) ++q;
        // Example: "readonly def" ends the encoding, but a line consisting of def alone does not,
        // since def must be the second word.
        if (!std::strncmp(q, "def", 3) && (q[3] == 0 || IsBlank(q[3]))) break;
    }
    return pos;
}

void FoFiType1::ParseDupLine(const char* p) {
    for (;;) {
        while (IsBlank(*p)) ++p;
        // Each pass consumes one "dup code /name put" group, so a line may hold several; anything
        // else ends the line.
        if (std::strncmp(p, "dup", 3) || !IsBlank(p[3])) return;
        p += 3;
        while (IsBlank(*p)) ++p;
        // Codes outside 0 to 255, however many digits they have, store nothing.
        long long code = 0;
        int base = 10;
        // An 8# prefix reads the code in octal, e.g. 8#101 is 65; the digits 8 and 9 are not
        // accepted then.
        if (p[0] == '8' && p[1] == '#') {
            base = 8;
            p += 2;
        }
        const char* digits = p;
        while (*p >= '0' && *p < '0' + base) {
            // Accumulation stops growing at 100000, so long digit runs cannot overflow.
            if (code < 100000) code = code * base + (*p - '0');
            ++p;
        }
        if (p == digits || !IsBlank(*p)) return;
        while (IsBlank(*p)) ++p;
        if (*p != '/') return;
        const char* name = ++p;
        while (*p && !IsBlank(*p)) ++p;
        std::string glyph(name, size_t(p - name));
        while (IsBlank(*p)) ++p;
        if (std::strncmp(p, "put", 3)) return;
        p += 3;
        // A later dup for the same code replaces the earlier name.
        if (code >= 0 && code <= 255) ownedNames_[size_t(code)] = glyph;
    }
}

/*
 * Builds JBIG2 Huffman tables and decodes integers with them. Each line gives a base value, a
 * prefix length, a count of range bits and a kind. The constructor drops lines with no prefix,
 * sorts the rest stably by length and assigns canonical codes. For each length it records the
 * first code, the code count and the first line, so Decode can test each bit length in constant
 * time. Decode reads one bit at a time until the code falls in a length's range, then reads the
 * range bits. The fifteen standard tables are built once, on the first call to JBIG2StandardTable.
 */
#include "pdf/graphics/JBIG2Huffman.h"

#include <algorithm>

namespace {

// One table line as listed in kTables, without its code, which the table constructor assigns.
struct Line {
    int32_t val;
    uint32_t prefixLen;
    uint32_t rangeLen;
    JBIG2LineKind kind;
};

constexpr JBIG2LineKind N = jbig2LineNormal;
constexpr JBIG2LineKind L = jbig2LineLower;
constexpr JBIG2LineKind O = jbig2LineOOB;

// Lines in the order of the standard: value ranges, lower range, upper range, out of band.
const std::vector<Line> kTables[15] = {
    // B.1
    {{0, 1, 4, N}, {16, 2, 8, N}, {272, 3, 16, N}, {65808, 3, 32, N}},
    // B.2
    {{0, 1, 0, N},
     {1, 2, 0, N},
     {2, 3, 0, N},
     {3, 4, 3, N},
     {11, 5, 6, N},
     {75, 6, 32, N},
     {0, 6, 0, O}},
    // B.3
    {{-256, 8, 8, N},
     {0, 1, 0, N},
     {1, 2, 0, N},
     {2, 3, 0, N},
     {3, 4, 3, N},
     {11, 5, 6, N},
     {-257, 8, 32, L},
     {75, 7, 32, N},
     {0, 6, 0, O}},
    // B.4
    {{1, 1, 0, N}, {2, 2, 0, N}, {3, 3, 0, N}, {4, 4, 3, N}, {12, 5, 6, N}, {76, 5, 32, N}},
    // B.5
    {{-255, 7, 8, N},
     {1, 1, 0, N},
     {2, 2, 0, N},
     {3, 3, 0, N},
     {4, 4, 3, N},
     {12, 5, 6, N},
     {-256, 7, 32, L},
     {76, 6, 32, N}},
    // B.6
    {{-2048, 5, 10, N},
     {-1024, 4, 9, N},
     {-512, 4, 8, N},
     {-256, 4, 7, N},
     {-128, 5, 6, N},
     {-64, 5, 5, N},
     {-32, 4, 5, N},
     {0, 2, 7, N},
     {128, 3, 7, N},
     {256, 3, 8, N},
     {512, 4, 9, N},
     {1024, 4, 10, N},
     {-2049, 6, 32, L},
     {2048, 6, 32, N}},
    // B.7
    {{-1024, 4, 9, N},
     {-512, 3, 8, N},
     {-256, 4, 7, N},
     {-128, 5, 6, N},
     {-64, 5, 5, N},
     {-32, 4, 5, N},
     {0, 4, 5, N},
     {32, 5, 5, N},
     {64, 5, 6, N},
     {128, 4, 7, N},
     {256, 3, 8, N},
     {512, 3, 9, N},
     {1024, 3, 10, N},
     {-1025, 5, 32, L},
     {2048, 5, 32, N}},
    // B.8
    {{-15, 8, 3, N}, {-7, 9, 1, N},  {-5, 8, 1, N},   {-3, 9, 0, N},   {-2, 7, 0, N},
     {-1, 4, 0, N},  {0, 2, 1, N},   {2, 5, 0, N},    {3, 6, 0, N},    {4, 3, 4, N},
     {20, 6, 1, N},  {22, 4, 4, N},  {38, 4, 5, N},   {70, 5, 6, N},   {134, 5, 7, N},
     {262, 6, 7, N}, {390, 7, 8, N}, {646, 6, 10, N}, {-16, 9, 32, L}, {1670, 9, 32, N},
     {0, 2, 0, O}},
    // B.9
    {{-31, 8, 4, N},   {-15, 9, 2, N}, {-11, 8, 2, N}, {-7, 9, 1, N},    {-5, 7, 1, N},
     {-3, 4, 1, N},    {-1, 3, 1, N},  {1, 3, 1, N},   {3, 5, 1, N},     {5, 6, 1, N},
     {7, 3, 5, N},     {39, 6, 2, N},  {43, 4, 5, N},  {75, 4, 6, N},    {139, 5, 7, N},
     {267, 5, 8, N},   {523, 6, 8, N}, {779, 7, 9, N}, {1291, 6, 11, N}, {-32, 9, 32, L},
     {3339, 9, 32, N}, {0, 2, 0, O}},
    // B.10
    {{-21, 7, 4, N}, {-5, 8, 0, N},    {-4, 7, 0, N},    {-3, 5, 0, N},   {-2, 2, 2, N},
     {2, 5, 0, N},   {3, 6, 0, N},     {4, 7, 0, N},     {5, 8, 0, N},    {6, 2, 6, N},
     {70, 5, 5, N},  {102, 6, 5, N},   {134, 6, 6, N},   {198, 6, 7, N},  {326, 6, 8, N},
     {582, 6, 9, N}, {1094, 6, 10, N}, {2118, 7, 11, N}, {-22, 8, 32, L}, {4166, 8, 32, N},
     {0, 2, 0, O}},
    // B.11
    {{1, 1, 0, N},
     {2, 2, 1, N},
     {4, 4, 0, N},
     {5, 4, 1, N},
     {7, 5, 1, N},
     {9, 5, 2, N},
     {13, 6, 2, N},
     {17, 7, 2, N},
     {21, 7, 3, N},
     {29, 7, 4, N},
     {45, 7, 5, N},
     {77, 7, 6, N},
     {141, 7, 32, N}},
    // B.12
    {{1, 1, 0, N},
     {2, 2, 0, N},
     {3, 3, 1, N},
     {5, 5, 0, N},
     {6, 5, 1, N},
     {8, 6, 1, N},
     {10, 7, 0, N},
     {11, 7, 1, N},
     {13, 7, 2, N},
     {17, 7, 3, N},
     {25, 7, 4, N},
     {41, 8, 5, N},
     {73, 8, 32, N}},
    // B.13
    {{1, 1, 0, N},
     {2, 3, 0, N},
     {3, 4, 0, N},
     {4, 5, 0, N},
     {5, 4, 1, N},
     {7, 3, 3, N},
     {15, 6, 1, N},
     {17, 6, 2, N},
     {21, 6, 3, N},
     {29, 6, 4, N},
     {45, 6, 5, N},
     {77, 7, 6, N},
     {141, 7, 32, N}},
    // B.14
    {{-2, 3, 0, N}, {-1, 3, 0, N}, {0, 1, 0, N}, {1, 3, 0, N}, {2, 3, 0, N}},
    // B.15
    {{-24, 7, 4, N},
     {-8, 6, 2, N},
     {-4, 5, 1, N},
     {-2, 4, 0, N},
     {-1, 3, 0, N},
     {0, 1, 0, N},
     {1, 3, 0, N},
     {2, 4, 0, N},
     {3, 5, 1, N},
     {5, 6, 2, N},
     {9, 7, 4, N},
     {-25, 7, 32, L},
     {25, 7, 32, N}},
};

// Converts every listed line with a code of 0; JBIG2HuffmanTable's constructor computes the real
// codes.
struct StandardTables {
    std::vector<JBIG2HuffmanTable> tables;
    StandardTables() {
        for (const auto& t : kTables) {
            std::vector<JBIG2HuffmanLine> lines;
            for (const Line& l : t) lines.push_back({l.val, l.prefixLen, l.rangeLen, l.kind, 0});
            tables.emplace_back(std::move(lines));
        }
    }
};

}  // namespace

JBIG2HuffmanTable::JBIG2HuffmanTable(std::vector<JBIG2HuffmanLine> lines) {
    std::vector<JBIG2HuffmanLine> used;
    for (const JBIG2HuffmanLine& l : lines) {
        // A line of prefix length 0 can never be matched, so it takes no part in code assignment.
        if (l.prefixLen == 0) continue;
        // A code longer than 32 bits would not fit a uint32_t. A rejected table keeps lines_
        // empty, so each Decode on it returns false.
        if (l.prefixLen > 32 || (l.kind == jbig2LineNormal && l.rangeLen > 32)) return;
        used.push_back(l);
    }
    // The stable sort keeps the listed order among lines of equal length, and the canonical codes
    // depend on that order.
    std::stable_sort(used.begin(), used.end(),
                     [](const JBIG2HuffmanLine& a, const JBIG2HuffmanLine& b) {
                         return a.prefixLen < b.prefixLen;
                     });
    // Canonical codes: each next code is the previous one + 1, shifted by the
    // growth of the prefix length; a code that outgrows its length means the
    // lengths give no prefix code.
    uint64_t code = 0;
    uint32_t len = 0;
    for (size_t i = 0; i < used.size(); ++i) {
        if (i > 0) ++code;
        // Example B.1: lengths 1, 2, 3 and 3 give codes 0, 10, 110 and 111. A fifth length-3 line
        // would give 1000, which fails the check below.
        code <<= used[i].prefixLen - len;
        len = used[i].prefixLen;
        if (code >> len) return;
        used[i].code = static_cast<uint32_t>(code);
        // Codes of one length are consecutive, so that length's first code, first line index and
        // count locate every line of that length.
        if (count_[len]++ == 0) {
            firstCode_[len] = used[i].code;
            firstLine_[len] = static_cast<uint32_t>(i);
        }
    }
    lines_ = std::move(used);
}

bool JBIG2HuffmanTable::Decode(JBIG2BitReader* reader, int32_t* value, bool* oob) const {
    *oob = false;
    if (lines_.empty()) return false;
    // lines_ is sorted by prefix length, so the last line holds the longest prefix.
    const uint32_t maxLen = lines_.back().prefixLen;
    uint32_t code = 0;
    for (uint32_t len = 1; len <= maxLen; ++len) {
        code = (code << 1) | static_cast<uint32_t>(reader->ReadBit());
        if (reader->Ended()) return false;
        // The subtraction runs only once code is at least firstCode_[len], so the unsigned
        // difference cannot wrap.
        if (count_[len] == 0 || code < firstCode_[len] || code - firstCode_[len] >= count_[len])
            continue;
        // Example B.1: bits 1, 1, 0 give code 6 at length 3. firstCode_[3] is 6 and firstLine_[3]
        // is 2, so line {272, 3, 16} is chosen and 16 range bits are added to 272.
        const JBIG2HuffmanLine& l = lines_[firstLine_[len] + (code - firstCode_[len])];
        if (l.kind == jbig2LineOOB) {
            *oob = true;
            return false;
        }
        int64_t v;
        if (l.kind == jbig2LineLower) {
            // A lower-range line counts down from its value by a 32-bit offset, e.g. from −257 in
            // B.3.
            v = static_cast<int64_t>(l.val) - reader->ReadBits(32);
        } else {
            v = static_cast<int64_t>(l.val) +
                (l.rangeLen ? reader->ReadBits(static_cast<int>(l.rangeLen)) : 0);
        }
        if (reader->Ended()) return false;
        // The sum is formed in 64 bits and clamped, since a base such as 65808 plus 32 range bits
        // can exceed INT32_MAX.
        v = std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX);
        *value = static_cast<int32_t>(v);
        return true;
    }
    return false;
}

const JBIG2HuffmanTable& JBIG2StandardTable(int n) {
    static const StandardTables tables;
    // Out-of-range numbers fall to the nearest table, 1 or 15. The function-local static is
    // initialised once, on the first call.
    return tables.tables[static_cast<size_t>(std::min(std::max(n, 1), 15) - 1)];
}

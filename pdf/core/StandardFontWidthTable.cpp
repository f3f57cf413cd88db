/*
 * Builds a chained hash table by glyph name over each standard font's constant width entries, and
 * keeps all the tables in one static set built on first use, which ForFont indexes and Init builds
 * early.
 */
#include "pdf/core/StandardFontWidthTable.h"

#include <cstring>

unsigned StandardFontWidthTable::Hash(const char* name) {
    unsigned h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        // Unsigned arithmetic wraps: "AB" hashes to 65 * 17 + 66 = 1171, bucket 171 with 200
        // glyphs.
        h = h * 17u + *p;
    }
    return h;
}

StandardFontWidthTable::StandardFontWidthTable(const StandardFontMetrics& font)
    : entries_(font.widths),
      heads_(static_cast<size_t>(font.glyphCount), -1),
      next_(static_cast<size_t>(font.glyphCount), -1) {
    for (int i = 0; i < font.glyphCount; ++i) {
        unsigned h = Hash(entries_[i].name) % static_cast<unsigned>(font.glyphCount);
        // Entries are pushed onto their chain's front, so a duplicated name answers with its last
        // width.
        next_[static_cast<size_t>(i)] = heads_[h];
        heads_[h] = i;
    }
}

bool StandardFontWidthTable::GetWidth(const char* name, unsigned short* width) const {
    // A font without glyphs has no buckets; returning here avoids a modulo by zero.
    if (heads_.empty() || !name) return false;
    unsigned h = Hash(name) % static_cast<unsigned>(heads_.size());
    for (int i = heads_[h]; i >= 0; i = next_[static_cast<size_t>(i)]) {
        if (!std::strcmp(entries_[i].name, name)) {
            *width = entries_[i].width;
            return true;
        }
    }
    return false;
}

namespace {
struct AllTables {
    std::vector<StandardFontWidthTable> tables;
    AllTables() {
        tables.reserve(kStandardFontCount);
        for (const StandardFontMetrics& m : kStandardFontMetrics) tables.emplace_back(m);
    }
};
const AllTables& Tables() {
    // The function-local static is built once, on first use, even when several threads call.
    static const AllTables all;
    return all;
}
}  // namespace

const StandardFontWidthTable& StandardFontWidthTable::ForFont(int i) {
    return Tables().tables[static_cast<size_t>(i)];
}

int StandardFontWidthTable::FindFont(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < kStandardFontCount; ++i) {
        if (!std::strcmp(kStandardFontMetrics[i].name, name)) return i;
    }
    return -1;
}

void StandardFontTables::Init() {
    (void)Tables();
}

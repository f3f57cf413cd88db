// Glyph widths of one of the 14 standard fonts by glyph name: a chained hash
// table over the generated constant entries (StandardFontData.h).
#pragma once

#include <vector>

#include "pdf/core/StandardFontData.h"

class StandardFontWidthTable {
public:
    explicit StandardFontWidthTable(const StandardFontMetrics& font);

    // The width of name in 1/1000 em; false when the font has no such glyph.
    bool GetWidth(const char* name, unsigned short* width) const;
    int GetSize() const { return static_cast<int>(heads_.size()); }

    // The table of standard font i (0 to kStandardFontCount - 1), built once for
    // the process and read only afterwards.
    static const StandardFontWidthTable& ForFont(int i);
    // The standard font named name (byte compare); -1 when none.
    static int FindFont(const char* name);

    // The name hash shared with the glyph-name map: h = h * 17 + byte.
    static unsigned Hash(const char* name);

private:
    const StandardGlyphWidth* entries_;
    std::vector<int> heads_;  // chain heads by hash, -1 for none
    std::vector<int> next_;   // next entry of each entry's chain
};

// Builds the 14 width tables (the settings object calls it at construction so
// that the first font does not pay for it).
namespace StandardFontTables {
void Init();
}

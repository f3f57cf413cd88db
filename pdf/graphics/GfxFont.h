// Fonts as the text operators need them: how many bytes each character code
// takes and how far it advances. Glyph programs, encodings to Unicode and the
// full metrics come with the font loader; this is the least the interpreter
// needs to keep text positions right.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/PdfObject.h"

class CrossRefTable;
class PdfDict;

class GfxFont {
public:
    ~GfxFont();
    GfxFont(const GfxFont&) = delete;
    GfxFont& operator=(const GfxFont&) = delete;

    // A font from its dictionary; null when fontDict is not a dictionary.
    static std::unique_ptr<GfxFont> Make(CrossRefTable* table, const char* tag, PdfRef id,
                                         PdfDict* fontDict);

    const std::string& GetTag() const { return tag_; }
    PdfRef GetId() const { return id_; }
    bool IsOk() const { return true; }
    bool IsComposite() const { return composite_; }
    int GetWritingMode() const { return 0; }
    bool IsType3() const { return type3_; }
    // Glyph space to text space (Type 3 fonts have their own).
    const double* GetFontMatrix() const { return fontMatrix_; }

    // Decodes the code at s (n bytes left); answers the bytes used (at least 1
    // when n > 0). The advance is in text space units per unit of font size.
    int DecodeNextChar(const char* s, int n, uint32_t* code, uint32_t* unicode, int unicodeSize,
                       int* unicodeCount, double* dx, double* dy, double* originX,
                       double* originY) const;

    // Type 3: the glyph procedure of a code (a stream object into out, which
    // must hold nothing) and the font's Resources dictionary (or null).
    bool GetCharProc(uint32_t code, PdfObject* out) const;
    PdfDict* GetResources() const { return resources_.GetDict(); }

private:
    GfxFont() = default;

    std::string tag_;
    PdfRef id_ = {0, 0};
    bool composite_ = false;
    bool type3_ = false;
    double fontMatrix_[6] = {0.001, 0, 0, 0.001, 0, 0};
    std::vector<double> widths_;  // simple fonts: by code, in glyph units
    int firstChar_ = 0;
    double missingWidth_ = 0;
    double defaultWidth_ = 1000;           // composite fonts
    std::vector<std::string> glyphNames_;  // Type 3: by code, from /Differences
    PdfObject charProcs_;
    PdfObject resources_;
};

// The fonts of one Font resource dictionary, each built the first time it is
// asked for.
class FontDictionary {
public:
    // ref: the Font dictionary's own reference, when it had one.
    FontDictionary(CrossRefTable* table, const PdfRef* ref, PdfDict* fonts);
    ~FontDictionary();
    FontDictionary(const FontDictionary&) = delete;
    FontDictionary& operator=(const FontDictionary&) = delete;

    // The font of the entry tag; null when there is none or it is not a font.
    GfxFont* Lookup(const char* tag);

private:
    CrossRefTable* table_;
    int refNum_;
    PdfDict* fonts_;
    std::vector<std::pair<std::string, std::unique_ptr<GfxFont>>> built_;
};

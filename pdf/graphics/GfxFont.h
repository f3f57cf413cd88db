// Fonts as the text operators need them: the font dictionary and descriptor,
// the kind of the embedded program, encodings, Unicode values, widths and, for
// composite fonts, the CMap and the CID metrics. Glyph outlines are not read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/PdfObject.h"

class CMapTable;
class CrossRefTable;
class LibrarySettings;
struct StandardFontMetrics;
class PdfDict;
class ToUnicodeMap;

// Fixed numbering: later steps compare and change it.
enum FontProgramKind : int {
    fontUnknownType = 0,
    fontType1 = 1,
    fontType1C = 2,
    fontType1COT = 3,
    fontType3 = 4,
    fontTrueType = 5,
    fontTrueTypeOT = 6,
    fontCIDType0 = 7,
    fontCIDType0C = 8,
    fontCIDType0COT = 9,
    fontCIDType2 = 10,
    fontCIDType2OT = 11,
};

class GfxFont {
public:
    // Descriptor flags.
    static constexpr int kFixedWidth = 1, kSerif = 2, kItalic = 0x40, kForceBold = 0x40000;

    // A new font from its dictionary (null when fontDict is null); the caller
    // checks IsOk.
    static std::unique_ptr<GfxFont> Make(CrossRefTable* table, const char* tag, PdfRef id,
                                         PdfDict* fontDict);
    virtual ~GfxFont();
    GfxFont(const GfxFont&) = delete;
    GfxFont& operator=(const GfxFont&) = delete;

    virtual bool IsComposite() const = 0;
    // 0 horizontal, 1 vertical.
    virtual int GetWritingMode() const = 0;
    // Decodes the code at s (n > 0 bytes left): the code, up to unicodeSize
    // Unicode values, the advance and the origin displacement (text space per
    // unit of font size). Answers the bytes used (at least 1).
    virtual int DecodeNextChar(const char* s, int n, uint32_t* code, uint32_t* unicode,
                               int unicodeSize, int* unicodeCount, double* dx, double* dy,
                               double* originX, double* originY) const = 0;

    const std::string& GetTag() const { return tag_; }
    PdfRef GetId() const { return id_; }
    bool HasName() const { return hasName_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetDeclaredName() const { return declaredName_; }
    FontProgramKind GetKind() const { return kind_; }
    bool IsType3() const { return kind_ == fontType3; }
    int GetFlags() const { return flags_; }
    const std::string& GetEmbeddedFontName() const { return embeddedName_; }
    PdfRef GetEmbeddedFontRef() const { return embeddedRef_; }
    bool HasEmbeddedFont() const { return embeddedRef_.num >= 0; }
    const std::string& GetExternalFontFile() const { return externalFile_; }
    const double* GetFontMatrix() const { return fontMatrix_; }
    const double* GetFontBox() const { return fontBox_; }
    double GetMissingWidth() const { return missingWidth_; }
    double GetAscent() const { return ascent_; }
    double GetDescent() const { return descent_; }
    bool IsOk() const { return ok_; }

    // The decoded bytes of the embedded program; empty (and the font forgets its
    // program) when the reference is not a stream.
    std::vector<unsigned char> ReadEmbeddedFontFile(CrossRefTable* table);

protected:
    GfxFont(const char* tag, PdfRef id, const PdfObject& baseFont, FontProgramKind kind);

    void ReadFontDescriptor(PdfDict* fontDict);
    // The format of the embedded program (FontFileFormat), or -1 when it could
    // not be read as a stream.
    int IdentifyEmbeddedFont(CrossRefTable* table);
    void FindExternalFontFile();
    // The font's ToUnicode stream merged into existing (returned), or parsed into
    // a new map; null when there is no ToUnicode stream.
    ToUnicodeMap* ReadToUnicode(PdfDict* fontDict, int codeBits, ToUnicodeMap* existing);
    void KindMismatch(FontProgramKind newKind);

    std::string tag_;
    PdfRef id_;
    bool hasName_ = false;
    std::string name_;
    std::string declaredName_;
    FontProgramKind kind_;
    int flags_ = kSerif;
    std::string embeddedName_;
    PdfRef embeddedRef_ = {-1, 0};
    std::string externalFile_;
    double fontMatrix_[6] = {1, 0, 0, 1, 0, 0};
    double fontBox_[4] = {0, 0, 0, 0};
    double missingWidth_ = 0;
    double ascent_ = 0.95;
    double descent_ = -0.35;
    bool ok_ = false;
};

// Simple fonts: Type 1, Type 1C, Type 3 and TrueType, one byte per code.
class Gfx8BitFont : public GfxFont {
public:
    Gfx8BitFont(CrossRefTable* table, const char* tag, PdfRef id, const PdfObject& baseFont,
                FontProgramKind kind, PdfDict* fontDict);
    ~Gfx8BitFont() override;

    bool IsComposite() const override { return false; }
    int GetWritingMode() const override { return 0; }
    int DecodeNextChar(const char* s, int n, uint32_t* code, uint32_t* unicode, int unicodeSize,
                       int* unicodeCount, double* dx, double* dy, double* originX,
                       double* originY) const override;

    // The glyph name of a code; null when none.
    const char* GetGlyphName(int code) const;
    double GetWidth(int code) const { return code >= 0 && code < 256 ? widths_[code] : 0; }
    const ToUnicodeMap* GetToUnicode() const { return toUnicode_; }

    // Type 3: the CharProcs entry named by the code's glyph name (fetched into
    // out); false with a null object when there is none.
    bool GetCharProc(uint32_t code, PdfObject* out) const;
    PdfDict* GetResources() const { return resources_.GetDict(); }

private:
    struct FontProgram;

    void ResolveStandardFontAlias();
    void SetStandardMetrics(const StandardFontMetrics& std);
    void CheckEmbeddedFontKind(CrossRefTable* table);
    void ReadFontMatrix(PdfDict* dict);
    void ReadType3Entries(PdfDict* dict);
    const char* const* LoadProgramEncoding(CrossRefTable* table, FontProgram* program);
    void ReadEncoding(CrossRefTable* table, PdfDict* dict, const StandardFontMetrics* std);
    void ApplyDifferences(const PdfObject& differences);
    void BuildToUnicode(PdfDict* dict);
    void RemapUnicodeForFont(const LibrarySettings* settings);
    void ReadWidths(PdfDict* dict, int stdIndex);

    std::string encoding_[256];  // empty for no name
    ToUnicodeMap* toUnicode_ = nullptr;
    double widths_[256] = {};
    PdfObject charProcs_;
    PdfObject resources_;
};

// Type 0 fonts: a CMap cuts codes and CIDs, widths and vertical metrics by CID.
class GfxCIDFont : public GfxFont {
public:
    struct WidthException {
        int32_t first, last;
        double width;
    };
    struct VerticalMetrics {
        int32_t first, last;
        double height, vx, vy;
    };

    GfxCIDFont(CrossRefTable* table, const char* tag, PdfRef id, const PdfObject& baseFont,
               PdfDict* fontDict);
    ~GfxCIDFont() override;

    bool IsComposite() const override { return true; }
    int GetWritingMode() const override;
    int DecodeNextChar(const char* s, int n, uint32_t* code, uint32_t* unicode, int unicodeSize,
                       int* unicodeCount, double* dx, double* dy, double* originX,
                       double* originY) const override;

    const CMapTable* GetCMap() const { return cMap_; }
    const ToUnicodeMap* GetToUnicode() const { return toUnicode_; }
    const std::vector<uint16_t>& GetCidToGid() const { return cidToGid_; }
    double GetDefaultWidth() const { return defaultWidth_; }
    const std::vector<WidthException>& GetWidthExceptions() const { return widths_; }
    const std::vector<VerticalMetrics>& GetVerticalMetrics() const { return vertical_; }

private:
    void IdentifyEmbedded(CrossRefTable* table);
    void ReadWidths(PdfDict* desc);
    void ReadVerticalMetrics(PdfDict* desc);

    CMapTable* cMap_ = nullptr;
    ToUnicodeMap* toUnicode_ = nullptr;
    bool mapByCode_ = true;
    double defaultWidth_ = 1.0;
    double defaultHeight_ = -1.0;
    double defaultVy_ = 0.88;
    std::vector<WidthException> widths_;
    std::vector<VerticalMetrics> vertical_;
    std::vector<uint16_t> cidToGid_;
    bool hasCidToGid_ = false;
};

// The fonts of one Font resource dictionary by tag. Fonts are built the first
// time their tag is asked for; the answer is the same as if every entry had
// been built in the dictionary's order.
class FontDictionary {
public:
    // ref: the resource dictionary's reference, or null.
    FontDictionary(CrossRefTable* table, const PdfRef* ref, PdfDict* fonts);
    ~FontDictionary();
    FontDictionary(const FontDictionary&) = delete;
    FontDictionary& operator=(const FontDictionary&) = delete;

    // The first font whose tag is tag; null when none, or when it failed.
    GfxFont* Lookup(const char* tag);

private:
    struct Slot {
        std::string tag;
        bool built = false;
        std::unique_ptr<GfxFont> font;
    };
    void Build(int i);

    CrossRefTable* table_;
    int refNum_;
    PdfDict* fonts_;
    std::vector<Slot> slots_;
};

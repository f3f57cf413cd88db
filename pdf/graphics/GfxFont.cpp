/*
 * Builds font objects from a PDF font dictionary and keeps a page's font resources. GfxFont::Make
 * dispatches on /Subtype: Type0 goes to GfxCIDFont, and every other subtype, unknown ones
 * included, becomes a Gfx8BitFont. The Gfx8BitFont constructor runs a fixed chain of steps in
 * order: standard-name alias, standard metrics, font descriptor, embedded-program check, external
 * file lookup, font matrix, Type 3 entries, encoding, Unicode map, widths. Each step reads fields
 * (name_, kind_, embeddedRef_, encoding_, flags_) that earlier steps set. FontDictionary records
 * each resource's tag up front, builds the font on the first Lookup of that tag, and caches the
 * result.
 */
#include "pdf/graphics/GfxFont.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/StandardFontData.h"
#include "pdf/core/StandardFontWidthTable.h"
#include "pdf/core/Stream.h"
#include "pdf/core/ToUnicodeMap.h"
#include "pdf/graphics/FoFiType1.h"
#include "pdf/graphics/FoFiType1C.h"
#include "pdf/graphics/FontFileIdentifier.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// One row of the alias table: the squeezed name a PDF uses, and the standard font name it stands
// for.
struct FontAlias {
    const char* alias;
    const char* name;
};

// Names that stand for a standard font, compared with the BaseFont name after
// every blank has been removed from it.
const FontAlias kStandardFontAliases[] = {
    {"Arial", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial-Bold", "Helvetica-Bold"},
    {"Arial-BoldItalic", "Helvetica-BoldOblique"},
    {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"Arial-Italic", "Helvetica-Oblique"},
    {"Arial-ItalicMT", "Helvetica-Oblique"},
    {"ArialMT", "Helvetica"},
    {"Courier,Bold", "Courier-Bold"},
    {"Courier,BoldItalic", "Courier-BoldOblique"},
    {"Courier,Italic", "Courier-Oblique"},
    {"CourierNew", "Courier"},
    {"CourierNew,Bold", "Courier-Bold"},
    {"CourierNew,BoldItalic", "Courier-BoldOblique"},
    {"CourierNew,Italic", "Courier-Oblique"},
    {"CourierNew-Bold", "Courier-Bold"},
    {"CourierNew-BoldItalic", "Courier-BoldOblique"},
    {"CourierNew-Italic", "Courier-Oblique"},
    {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"},
    {"CourierNewPS-BoldMT", "Courier-Bold"},
    {"CourierNewPS-ItalicMT", "Courier-Oblique"},
    {"CourierNewPSMT", "Courier"},
    {"Helvetica,Bold", "Helvetica-Bold"},
    {"Helvetica,BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica,Italic", "Helvetica-Oblique"},
    {"Helvetica-BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica-Italic", "Helvetica-Oblique"},
    {"Symbol,Bold", "Symbol"},
    {"Symbol,BoldItalic", "Symbol"},
    {"Symbol,Italic", "Symbol"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman-Bold", "Times-Bold"},
    {"TimesNewRoman-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman-Italic", "Times-Italic"},
    {"TimesNewRomanPS", "Times-Roman"},
    {"TimesNewRomanPS-Bold", "Times-Bold"},
    {"TimesNewRomanPS-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldMT", "Times-Bold"},
    {"TimesNewRomanPS-Italic", "Times-Italic"},
    {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"TimesNewRomanPSMT,Bold", "Times-Bold"},
    {"TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT,Italic", "Times-Italic"},
};

// By (fixed pitch ? 0 : serif ? 8 : 4) + (force bold ? 2 : 0) + (italic ? 1 : 0).
const char* const kStandardFontSubstitutes[12] = {
    "Courier",     "Courier-Oblique",   "Courier-Bold",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Italic",      "Times-Bold",     "Times-BoldItalic",
};

// Both extension lists end with nullptr, which is how a list is terminated when passed to
// FindFontFile.
const char* const kType1Extensions[] = {".pfa", ".pfb", ".ps", "", nullptr};
const char* const kTrueTypeExtensions[] = {".ttf", nullptr};

// Embedded programs are read into memory up to this size.
constexpr int64_t kMaxEmbeddedFontSize = INT_MAX - 4096;
// ToUnicode streams are read up to this size (far beyond any real one).
constexpr int64_t kMaxToUnicodeSize = 64 << 20;

// Lets FontFileIdentifier::IdentifyStream pull bytes through a plain function pointer. The context
// pointer must be a Stream*.
int StreamByte(void* s) {
    return static_cast<Stream*>(s)->readByte();
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsHexLetter(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Accumulates digits of the given base from the start of s and stops at the first character that
// is not a digit of that base. For example, "1F" in base 16 gives 31, and "" gives 0. It returns
// -1 as soon as the value passes 0x10FFFF, so long names cannot overflow v.
long ParseNumber(const char* s, int base) {
    long v = 0;
    for (; *s; ++s) {
        // OR-ing 0x20 lowercases an ASCII letter, so 'A' and 'a' both give 10.
        int d = IsDigit(*s) ? *s - '0' : (*s | 0x20) - 'a' + 10;
        if (d < 0 || d >= base) break;
        v = v * base + d;
        if (v > 0x10FFFF) return -1;
    }
    return v;
}

}  // namespace

// ----------------------------------------------------------------------------
// GfxFont

std::unique_ptr<GfxFont> GfxFont::Make(CrossRefTable* table, const char* tag, PdfRef id,
                                       PdfDict* dict) {
    // A missing dictionary yields no font at all. Every other input yields some font object.
    if (!dict) return nullptr;
    ScopedObject baseFont, subtype;
    dict->Lookup("BaseFont", baseFont.get());
    dict->Lookup("Subtype", subtype.get());
    // An unknown subtype is reported but still built as an 8-bit font of kind fontUnknownType.
    FontProgramKind kind = fontUnknownType;
    if (subtype->IsName("Type1") || subtype->IsName("MMType1")) {
        kind = fontType1;
    } else if (subtype->IsName("Type1C")) {
        kind = fontType1C;
    } else if (subtype->IsName("Type3")) {
        kind = fontType3;
    } else if (subtype->IsName("TrueType")) {
        kind = fontTrueType;
    } else if (subtype->IsName("Type0")) {
        // Type0 fonts are composite and take the CID path, keeping the declared BaseFont.
        return std::unique_ptr<GfxFont>(new GfxCIDFont(table, tag, id, *baseFont.get(), dict));
    } else {
        ReportLibraryError(errSyntaxError, -1, "Unknown font type: '{0:s}'",
                           subtype->IsName() ? subtype->GetName() : "???");
    }
    return std::unique_ptr<GfxFont>(new Gfx8BitFont(table, tag, id, *baseFont.get(), kind, dict));
}

// A null tag is stored as "". name_ and declaredName_ both start as the BaseFont name, but only
// name_ may later be rewritten by alias resolution.
GfxFont::GfxFont(const char* tag, PdfRef id, const PdfObject& baseFont, FontProgramKind kind)
    : tag_(tag ? tag : ""), id_(id), kind_(kind) {
    if (baseFont.IsName()) {
        hasName_ = true;
        name_ = declaredName_ = baseFont.GetName();
    }
}

GfxFont::~GfxFont() = default;

// The mismatch is only a warning. The embedded program's kind replaces the declared one, and later
// steps act on the new kind.
void GfxFont::KindMismatch(FontProgramKind newKind) {
    ReportLibraryError(errSyntaxWarning, -1, "Mismatch between font type and embedded font file");
    kind_ = newKind;
}

// The defaults are reset first (serif flag, embeddedRef_.num -1 meaning no program, zero missing
// width). A font without a descriptor dictionary therefore keeps exactly these.
void GfxFont::ReadFontDescriptor(PdfDict* fontDict) {
    flags_ = kSerif;
    embeddedRef_ = {-1, 0};
    missingWidth_ = 0;
    ScopedObject desc;
    fontDict->Lookup("FontDescriptor", desc.get());
    PdfDict* fd = desc->GetDict();
    if (!fd) return;
    const bool composite = IsComposite();
    ScopedObject o;
    if (fd->Lookup("Flags", o.Reset())->IsInt()) flags_ = o->GetInt();
    if (fd->Lookup("FontName", o.Reset())->IsName()) embeddedName_ = o->GetName();

    // LookupNoFetch returns the reference itself, which is all that is stored. The num < 0 checks
    // make the first of FontFile, FontFile2 and FontFile3 that is present win.
    if (fd->LookupNoFetch("FontFile", o.Reset())->IsRef()) {
        embeddedRef_ = o->GetRef();
        if (kind_ != fontType1) KindMismatch(composite ? fontCIDType0 : fontType1);
    }
    if (embeddedRef_.num < 0 && fd->LookupNoFetch("FontFile2", o.Reset())->IsRef()) {
        embeddedRef_ = o->GetRef();
        if (kind_ != fontTrueType && kind_ != fontCIDType2) {
            KindMismatch(composite ? fontCIDType2 : fontTrueType);
        }
    }
    // FontFile3 has no fixed format. Its kind comes from the Subtype of the stream's own
    // dictionary, so this is the only case that fetches the stream.
    if (embeddedRef_.num < 0 && fd->LookupNoFetch("FontFile3", o.Reset())->IsRef()) {
        PdfRef ref = o->GetRef();
        ScopedObject str, sub;
        fd->Lookup("FontFile3", str.get());
        if (str->IsStream()) {
            PdfDict* sd = str->StreamGetDict();
            if (sd) sd->Lookup("Subtype", sub.get());
            if (sub->IsName("Type1")) {
                embeddedRef_ = ref;
                if (kind_ != fontType1) KindMismatch(composite ? fontCIDType0 : fontType1);
            } else if (sub->IsName("Type1C")) {
                embeddedRef_ = ref;
                // A simple Type 1 font with a CFF program becomes Type1C without a warning.
                if (kind_ == fontType1 || kind_ == fontType1C) {
                    kind_ = fontType1C;
                } else {
                    KindMismatch(composite ? fontCIDType0C : fontType1C);
                }
            } else if (sub->IsName("TrueType")) {
                embeddedRef_ = ref;
                if (kind_ != fontTrueType) KindMismatch(composite ? fontCIDType2 : fontTrueType);
            } else if (sub->IsName("CIDFontType0C")) {
                embeddedRef_ = ref;
                if (kind_ == fontCIDType0) {
                    kind_ = fontCIDType0C;
                } else {
                    KindMismatch(composite ? fontCIDType0C : fontType1C);
                }
            } else if (sub->IsName("OpenType")) {
                embeddedRef_ = ref;
                // An OpenType program upgrades each declared kind to its OpenType form. Any other
                // kind keeps both its kind and the program reference, with only a warning.
                if (kind_ == fontTrueType) {
                    kind_ = fontTrueTypeOT;
                } else if (kind_ == fontType1) {
                    kind_ = fontType1COT;
                } else if (kind_ == fontCIDType0) {
                    kind_ = fontCIDType0COT;
                } else if (kind_ == fontCIDType2) {
                    kind_ = fontCIDType2OT;
                } else {
                    ReportLibraryError(errSyntaxWarning, -1,
                                       "Mismatch between font type and embedded font file");
                }
            } else {
                ReportLibraryError(errSyntaxError, -1, "Unknown embedded font type '{0:s}'",
                                   sub->IsName() ? sub->GetName() : "???");
            }
        }
    }
    if (fd->Lookup("MissingWidth", o.Reset())->IsNumber()) missingWidth_ = o->GetNumber();
    if (fd->Lookup("Ascent", o.Reset())->IsNumber()) {
        // Descriptor metrics are in thousandths of text space, so 880 becomes 0.88. A zero value
        // keeps the previous ascent, for example the standard metrics.
        double t = 0.001 * o->GetNumber();
        if (t != 0) ascent_ = t;
    }
    if (fd->Lookup("Descent", o.Reset())->IsNumber()) {
        double t = 0.001 * o->GetNumber();
        if (t != 0) descent_ = t;
        // Descent is forced negative, so a descriptor value of 250 ends up as -0.25.
        if (descent_ > 0) descent_ = -descent_;
    }
    // Only numeric entries among the first four replace fontBox_. A short or mixed array leaves
    // the other corners as they were.
    if (fd->Lookup("FontBBox", o.Reset())->IsArray()) {
        for (int i = 0; i < 4 && i < o->ArrayGetLength(); ++i) {
            ScopedObject v;
            if (o->ArrayGet(i, v.get())->IsNumber()) fontBox_[i] = 0.001 * v->GetNumber();
        }
    }
}

// Returns a FontFileIdentifier format code, or -1 when there is no table or the reference does not
// fetch a stream. The stream is reset before sniffing and closed afterwards.
int GfxFont::IdentifyEmbeddedFont(CrossRefTable* table) {
    ScopedObject str;
    if (!table || !table->Fetch(embeddedRef_.num, embeddedRef_.gen, str.get())->IsStream()) {
        return -1;
    }
    Stream* s = str->GetStream();
    s->reset();
    int format = FontFileIdentifier::IdentifyStream(&StreamByte, s);
    s->close();
    return format;
}

// Reads the whole program in 4096-byte blocks. When the reference is not a stream, embeddedRef_ is
// cleared, so later steps see no embedded program.
std::vector<unsigned char> GfxFont::ReadEmbeddedFontFile(CrossRefTable* table) {
    std::vector<unsigned char> buf;
    ScopedObject str;
    if (!table || !table->Fetch(embeddedRef_.num, embeddedRef_.gen, str.get())->IsStream()) {
        ReportLibraryError(errSyntaxError, -1, "Embedded font file is not a stream");
        embeddedRef_ = {-1, 0};
        return buf;
    }
    Stream* s = str->GetStream();
    s->reset();
    uint8_t block[4096];
    for (;;) {
        int n = s->ReadBlock(block, sizeof block);
        if (n <= 0) break;
        // An oversized program stops the reading but returns the bytes read so far, not an empty
        // buffer.
        if (static_cast<int64_t>(buf.size()) + n > kMaxEmbeddedFontSize) {
            ReportLibraryError(errSyntaxError, -1, "Embedded font file is too large");
            break;
        }
        buf.insert(buf.end(), block, block + n);
    }
    s->close();
    return buf;
}

// Only Type 1 and TrueType fonts with a name look for a file on disk. Because the alias has
// already been resolved, "Arial" is looked up as "Helvetica".
void GfxFont::FindExternalFontFile() {
    const LibrarySettings* settings = RunLibrarySettings();
    if (!hasName_ || !settings) return;
    const char* const* ext = nullptr;
    if (kind_ == fontType1) ext = kType1Extensions;
    if (kind_ == fontTrueType) ext = kTrueTypeExtensions;
    if (!ext) return;
    ByteString name(name_.c_str());
    std::unique_ptr<ByteString> path(settings->FindFontFile(&name, ext));
    if (path) externalFile_.assign(path->GetCString(), size_t(path->GetLength()));
}

// Returns null when there is no ToUnicode stream. Otherwise the CMap text is merged into existing,
// which is returned, or parsed into a new map.
ToUnicodeMap* GfxFont::ReadToUnicode(PdfDict* fontDict, int codeBits, ToUnicodeMap* existing) {
    ScopedObject str;
    if (!fontDict->Lookup("ToUnicode", str.get())->IsStream()) return nullptr;
    Stream* s = str->GetStream();
    std::vector<unsigned char> text;
    s->reset();
    uint8_t block[4096];
    for (;;) {
        int n = s->ReadBlock(block, sizeof block);
        // Reading ends at end of stream or before the block that would pass 64 MiB, keeping only
        // the whole blocks read before it.
        if (n <= 0 || static_cast<int64_t>(text.size()) + n > kMaxToUnicodeSize) break;
        text.insert(text.end(), block, block + n);
    }
    s->close();
    if (existing) {
        existing->MergeToUnicodeCMap(text.data(), static_cast<long long>(text.size()), codeBits);
        return existing;
    }
    return ToUnicodeMap::ParseToUnicodeCMap(text.data(), static_cast<long long>(text.size()),
                                            codeBits);
}

// ----------------------------------------------------------------------------
// Gfx8BitFont

// The parsed Type 1 or CFF program, kept with its bytes while its encoding's names are copied.
struct Gfx8BitFont::FontProgram {
    // bytes is declared first, so it is destroyed after t1 and t1c (members are destroyed in
    // reverse order).
    std::vector<unsigned char> bytes;
    std::unique_ptr<FoFiType1> t1;
    std::unique_ptr<FoFiType1C> t1c;
};

namespace {

// Unicode from the glyph names; names the table does not know may still be read as numbers
// (hexadecimal, decimal or uniXXXX), or, as the settings ask, map each code to itself.
void MapGlyphNamesToUnicode(const std::string (&encoding)[256], const LibrarySettings* settings,
                            uint32_t (&toUnicode)[256]) {
    // The first pass maps names through the settings' table and notes whether any name was
    // unknown. It also notes whether any unknown name looks hexadecimal; that one flag decides for
    // the whole font whether the second pass reads numeric names as hex or decimal.
    bool missing = false, hexNamed = false;
    for (int c = 0; c < 256; ++c) {
        const std::string& n = encoding[c];
        if (n.empty()) continue;
        int u = settings ? settings->MapNameToUnicode(n.c_str()) : 0;
        toUnicode[c] = static_cast<uint32_t>(u);
        if (u == 0 && n != ".notdef") {
            missing = true;
            // Hex-looking means a letter followed by two hex digits, or just two hex digits, with
            // at least one hex letter among them, such as "gA3" or "1f". Digits alone, as in "65",
            // do not count.
            if ((n.size() == 3 && IsLetter(n[0]) && IsHex(n[1]) && IsHex(n[2]) &&
                 (IsHexLetter(n[1]) || IsHexLetter(n[2]))) ||
                (n.size() == 2 && IsHex(n[0]) && IsHex(n[1]) &&
                 (IsHexLetter(n[0]) || IsHexLetter(n[1])))) {
                hexNamed = true;
            }
        }
    }
    // Nothing more is done when every name was known or there are no settings. toUnicode keeps the
    // first pass's values.
    if (!missing || !settings) return;
    if (settings->GetMapNumericCharNames()) {
        for (int c = 0; c < 256; ++c) {
            const std::string& n = encoding[c];
            if (n.empty() || toUnicode[c] || n == ".notdef") continue;
            const char* s = n.c_str();
            const size_t len = n.size();
            long v = -1;
            // Branches are tried in order. With hexNamed, "g41" reads as 0x41 = 65. Without it,
            // "65" reads as 65 and "g65" as 65. "ab123" skips two characters and reads 123, and
            // "uni0041" reads as 0x41 whatever hexNamed is.
            if (hexNamed && len == 3 && IsLetter(s[0]) && IsHex(s[1]) && IsHex(s[2])) {
                v = ParseNumber(s + 1, 16);
            } else if (hexNamed && len == 2 && IsHex(s[0]) && IsHex(s[1])) {
                v = ParseNumber(s, 16);
            } else if (!hexNamed && len >= 2 && len <= 4 && IsDigit(s[0]) && IsDigit(s[1])) {
                v = ParseNumber(s, 10);
            } else if (len >= 3 && len <= 5 && IsDigit(s[1]) && IsDigit(s[2])) {
                v = ParseNumber(s + 1, 10);
            } else if (len >= 4 && len <= 6 && IsDigit(s[2]) && IsDigit(s[3])) {
                v = ParseNumber(s + 2, 10);
            } else if (len == 7 && !std::strncmp(s, "uni", 3) && IsHex(s[3]) && IsHex(s[4]) &&
                       IsHex(s[5]) && IsHex(s[6])) {
                v = ParseNumber(s + 3, 16);
            }
            // Only results within 0..0xFFFF are kept. A failed or too-large parse (-1) leaves the
            // code unmapped.
            if (v >= 0 && v <= 0xFFFF) toUnicode[c] = static_cast<uint32_t>(v);
        }
    } else if (settings->GetMapUnknownCharNames()) {
        for (int c = 0; c < 256; ++c) {
            if (!toUnicode[c]) toUnicode[c] = static_cast<uint32_t>(c);
        }
    }
}

}  // namespace

Gfx8BitFont::Gfx8BitFont(CrossRefTable* table, const char* tag, PdfRef id,
                         const PdfObject& baseFont, FontProgramKind kind, PdfDict* dict)
    : GfxFont(tag, id, baseFont, kind) {
    charProcs_.InitNull();
    resources_.InitNull();

    // A BaseFont that names one of the 14 standard fonts lends its metrics, its encoding and its
    // widths; a standard font without a program keeps the standard metrics whatever the
    // descriptor says.
    ResolveStandardFontAlias();
    // The lookup follows ResolveStandardFontAlias, so an alias such as "Arial" finds the Helvetica
    // entry.
    const int stdIndex = hasName_ ? StandardFontWidthTable::FindFont(name_.c_str()) : -1;
    const StandardFontMetrics* std = stdIndex >= 0 ? &kStandardFontMetrics[stdIndex] : nullptr;
    if (std) SetStandardMetrics(*std);
    ReadFontDescriptor(dict);
    // Needs the embeddedRef_ that ReadFontDescriptor just set. It may change kind_ before the
    // kind-dependent steps below run.
    if (HasEmbeddedFont()) CheckEmbeddedFontKind(table);
    if (std && !HasEmbeddedFont()) SetStandardMetrics(*std);

    // Runs after the kind is settled because only final Type 1 and TrueType kinds search for an
    // external file.
    FindExternalFontFile();
    // Must come before ReadWidths, which scales Type 3 widths by fontMatrix_[0].
    ReadFontMatrix(dict);
    if (kind_ == fontType3) ReadType3Entries(dict);
    // encoding_ must be complete before BuildToUnicode and ReadWidths, which both read glyph names
    // from it.
    ReadEncoding(table, dict, std);
    BuildToUnicode(dict);
    ReadWidths(dict, stdIndex);
    // Set whatever the steps above reported, so Lookup keeps the font even after warnings.
    ok_ = true;
}

// Maps an alias of a standard font name (such as Arial or TimesNewRoman, blanks ignored) to the
// standard name.
void Gfx8BitFont::ResolveStandardFontAlias() {
    if (!hasName_) return;
    std::string squeezed;
    // Blanks are dropped before the comparison, so "Times New Roman" matches "TimesNewRoman" and
    // becomes "Times-Roman". The match is exact and case-sensitive, and the first match wins.
    for (char c : name_) {
        if (c != ' ') squeezed += c;
    }
    for (const FontAlias& a : kStandardFontAliases) {
        if (squeezed == a.alias) {
            name_ = a.name;
            break;
        }
    }
}

// The standard tables use thousandths, so an ascent of 718 becomes 0.718.
void Gfx8BitFont::SetStandardMetrics(const StandardFontMetrics& std) {
    ascent_ = 0.001 * std.ascent;
    descent_ = 0.001 * std.descent;
    for (int i = 0; i < 4; ++i) fontBox_[i] = 0.001 * std.box[i];
}

// The embedded program's real format may correct the kind the font dictionary declares.
void Gfx8BitFont::CheckEmbeddedFontKind(CrossRefTable* table) {
    // For example, a font declared TrueType whose bytes are identified as PFB becomes fontType1
    // with a warning. An unrecognised format only warns and keeps the declared kind.
    int format = IdentifyEmbeddedFont(table);
    FontProgramKind found = kind_;
    bool known = true;
    switch (format) {
        case kFontType1Pfa:
        case kFontType1Pfb:
            found = fontType1;
            break;
        case kFontCff8Bit:
            found = fontType1C;
            break;
        case kFontTrueType:
        case kFontTrueTypeCollection:
            found = fontTrueType;
            break;
        case kFontOpenTypeCff8Bit:
            found = fontType1COT;
            break;
        default:
            known = false;
            break;
    }
    if (!known) {
        ReportLibraryError(errSyntaxWarning, -1, "Embedded font file may be invalid");
    } else if (found != kind_) {
        KindMismatch(found);
    }
}

void Gfx8BitFont::ReadFontMatrix(PdfDict* dict) {
    ScopedObject o;
    if (dict->Lookup("FontMatrix", o.get())->IsArray()) {
        for (int i = 0; i < 6 && i < o->ArrayGetLength(); ++i) {
            ScopedObject v;
            if (o->ArrayGet(i, v.get())->IsNumber()) fontMatrix_[i] = v->GetNumber();
        }
    }
}

// A Type 3 font's glyph box (unscaled), glyph procedures and resources.
void Gfx8BitFont::ReadType3Entries(PdfDict* dict) {
    // A Type 3 box is stored unscaled, unlike the descriptor's, and replaces whatever the
    // descriptor gave.
    ScopedObject o;
    if (dict->Lookup("FontBBox", o.get())->IsArray()) {
        for (int i = 0; i < 4 && i < o->ArrayGetLength(); ++i) {
            ScopedObject v;
            if (o->ArrayGet(i, v.get())->IsNumber()) fontBox_[i] = v->GetNumber();
        }
    }
    dict->Lookup("CharProcs", &charProcs_);
    // A CharProcs entry that is not a dictionary is reset to null, so GetCharProc then returns
    // false for every code.
    if (!charProcs_.IsDict()) {
        ReportLibraryError(errSyntaxError, -1,
                           "Missing or invalid CharProcs dictionary in Type 3 font");
        charProcs_.Free();
        charProcs_.InitNull();
    }
    dict->Lookup("Resources", &resources_);
    // A missing or non-dictionary Resources entry is simply reset to null, without a message.
    if (!resources_.IsDict()) {
        resources_.Free();
        resources_.InitNull();
    }
}

// A Type 1 or CFF program (external or embedded) gives its own font name and its built-in
// encoding, which stays valid while the program is kept; null when there is no such program.
const char* const* Gfx8BitFont::LoadProgramEncoding(CrossRefTable* table, FontProgram* program) {
    // An external file takes precedence: the embedded bytes are read only when no external file
    // was found.
    if (kind_ != fontType1 && kind_ != fontType1C) return nullptr;
    if (externalFile_.empty() && !HasEmbeddedFont()) return nullptr;
    if (externalFile_.empty()) program->bytes = ReadEmbeddedFontFile(table);
    const auto* data = program->bytes.data();
    const int len = static_cast<int>(program->bytes.size());
    const char* progName = nullptr;
    const char* const* progEnc = nullptr;
    if (kind_ == fontType1) {
        program->t1 = externalFile_.empty()
                          ? (HasEmbeddedFont() ? FoFiType1::Make(data, len) : nullptr)
                          : FoFiType1::Load(externalFile_.c_str());
        if (!program->t1) return nullptr;
        progName = program->t1->GetName();
        progEnc = program->t1->GetEncoding();
    } else {
        program->t1c = externalFile_.empty()
                           ? (HasEmbeddedFont() ? FoFiType1C::Make(data, len) : nullptr)
                           : FoFiType1C::Load(externalFile_.c_str());
        if (!program->t1c) return nullptr;
        progName = program->t1c->GetName();
        progEnc = program->t1c->GetEncoding();
    }
    // The program's own name, when it has one, replaces the descriptor's FontName.
    if (progName) embeddedName_ = progName;
    return progEnc;
}

// The code table: a base encoding, then /Differences over it. The base is the one /Encoding
// names (alone or as /BaseEncoding), else the font program's built-in one, else a standard
// font's own when nothing is embedded, WinAnsi for TrueType, else Standard.
void Gfx8BitFont::ReadEncoding(CrossRefTable* table, PdfDict* dict,
                               const StandardFontMetrics* std) {
    // base points into a static table or into the program, so it is only read while program is
    // alive in this function.
    const char* const* base = nullptr;
    ScopedObject enc;
    dict->Lookup("Encoding", enc.get());
    ScopedObject baseName;
    if (enc->IsName()) {
        enc->Copy(baseName.get());
    } else if (enc->IsDict()) {
        enc->DictLookup("BaseEncoding", baseName.get());
    }
    // Any other name, or none, leaves base null so the fallbacks below decide.
    if (baseName->IsName("MacRomanEncoding")) {
        base = kMacRomanEncoding;
    } else if (baseName->IsName("MacExpertEncoding")) {
        base = kMacExpertEncoding;
    } else if (baseName->IsName("WinAnsiEncoding")) {
        base = kWinAnsiEncoding;
    }

    // The program is read even when /Encoding named a base, for its font name.
    FontProgram program;
    const char* const* progEnc = LoadProgramEncoding(table, &program);
    bool baseFromProgram = false;
    // If the parsed program has no encoding, base stays null and the defaults below still apply.
    if (!base && (program.t1 || program.t1c)) {
        base = progEnc;
        baseFromProgram = true;
    }
    if (!base) {
        if (std && !HasEmbeddedFont()) {
            base = std->encoding;
        } else if (kind_ == fontTrueType) {
            base = kWinAnsiEncoding;
        } else {
            base = kStandardEncoding;
        }
    }
    // Codes the base leaves null keep an empty name, which later steps treat as unnamed.
    for (int c = 0; c < 256; ++c) {
        if (base[c]) encoding_[c] = base[c];
    }
    // A CFF program's encoding leaves no code unnamed that StandardEncoding names.
    if (kind_ == fontType1C && baseFromProgram) {
        for (int c = 0; c < 256; ++c) {
            if (encoding_[c].empty() && kStandardEncoding[c]) encoding_[c] = kStandardEncoding[c];
        }
    }

    ScopedObject diffs;
    // /Differences is honoured only in the dictionary form of /Encoding.
    if (enc->IsDict() && enc->DictLookup("Differences", diffs.get())->IsArray()) {
        ApplyDifferences(*diffs.get());
    }
}

// /Differences names codes over the base, from a running code that integers set.
void Gfx8BitFont::ApplyDifferences(const PdfObject& differences) {
    // Each integer sets the running code, and each name fills the current code and advances it.
    // For example, [32 /space /exclam 65 /A] names 32, 33 and 65. Codes outside 0..255 are skipped
    // but still advance the count.
    long long code = 0;
    for (int i = 0; i < differences.ArrayGetLength(); ++i) {
        ScopedObject item;
        differences.ArrayGet(i, item.get());
        if (item->IsInt()) {
            code = item->GetInt();
        } else if (item->IsName()) {
            if (code >= 0 && code < 256) encoding_[code] = item->GetName();
            ++code;
        } else {
            ReportLibraryError(errSyntaxError, -1,
                               "Wrong type in font encoding resource differences ({0:s})",
                               item->KindName());
        }
    }
}

// The code-to-Unicode map from the glyph names, with the /ToUnicode stream's entries over it.
void Gfx8BitFont::BuildToUnicode(PdfDict* dict) {
    // The name-based table is built first, and ToUnicode then merges into it. The return value of
    // ReadToUnicode can be ignored because merging returns the same map.
    const LibrarySettings* settings = RunLibrarySettings();
    uint32_t toUnicode[256] = {};
    MapGlyphNamesToUnicode(encoding_, settings, toUnicode);
    toUnicode_ = ToUnicodeMap::Make8Bit(toUnicode);
    ReadToUnicode(dict, 8, toUnicode_);
    if (hasName_ && settings) RemapUnicodeForFont(settings);
}

// Passes the map through the settings' Unicode-to-Unicode map for this font name, if any.
void Gfx8BitFont::RemapUnicodeForFont(const LibrarySettings* settings) {
    // Only the first Unicode value of each code is passed through u2u. Codes whose value u2u does
    // not map are left out of the new map. Both the old map and u2u are released at the end.
    ToUnicodeMap* u2u = settings->GetUnicodeToUnicode(name_);
    if (!u2u) return;
    uint32_t zero[256] = {};
    ToUnicodeMap* remapped = ToUnicodeMap::Make8Bit(zero);
    for (uint32_t c = 0; c < 256; ++c) {
        uint32_t u[ToUnicodeMap::kMaxValues];
        if (toUnicode_->MapToUnicode(c, u, ToUnicodeMap::kMaxValues) < 1) continue;
        uint32_t out[ToUnicodeMap::kMaxValues];
        int n = u2u->MapToUnicode(u[0], out, ToUnicodeMap::kMaxValues);
        if (n > 0) remapped->SetMapping(c, out, n);
    }
    toUnicode_->Release();
    toUnicode_ = remapped;
    u2u->Release();
}

// Widths: /Widths over FirstChar..LastChar (the font is fixed-pitch while all are equal), else
// the standard font's, else those of the standard font its flags suggest; codes left out take
// the missing width.
void Gfx8BitFont::ReadWidths(PdfDict* dict, int stdIndex) {
    // Every code starts at the missing width, so codes outside FirstChar..LastChar keep it.
    for (double& w : widths_) w = 0.001 * missingWidth_;
    ScopedObject o;
    int firstChar = 0, lastChar = 255;
    if (dict->Lookup("FirstChar", o.Reset())->IsInt()) firstChar = o->GetInt();
    // A FirstChar or LastChar outside 0..255 falls back to 0 or 255 rather than failing.
    if (firstChar < 0 || firstChar > 255) firstChar = 0;
    if (dict->Lookup("LastChar", o.Reset())->IsInt()) lastChar = o->GetInt();
    if (lastChar < 0 || lastChar > 255) lastChar = 255;
    // Type 3 widths are in glyph space, so they are scaled by fontMatrix_[0]. A width of 500 with
    // a matrix entry of 0.001 gives 0.5. Other fonts always use 0.001.
    const double scale = kind_ == fontType3 ? fontMatrix_[0] : 0.001;
    ScopedObject widths;
    if (dict->Lookup("Widths", widths.get())->IsArray()) {
        // The font is assumed fixed-pitch until a width differs from widths_[firstChar] by more
        // than 0.00001.
        flags_ |= kFixedWidth;
        const int n = widths->ArrayGetLength();
        // A short array pulls LastChar in: FirstChar 32 with 10 entries gives LastChar 41.
        if (n < lastChar - firstChar + 1) lastChar = firstChar + n - 1;
        for (int c = firstChar; c <= lastChar; ++c) {
            ScopedObject w;
            if (!widths->ArrayGet(c - firstChar, w.get())->IsNumber()) continue;
            double v = w->GetNumber() * scale;
            if (!std::isfinite(v)) v = 0;
            widths_[c] = v;
            if (std::fabs(v - widths_[firstChar]) > 0.00001) flags_ &= ~kFixedWidth;
        }
        // A /Widths array excludes the standard tables entirely, even for codes it does not cover.
        return;
    }
    int index = stdIndex;
    if (index < 0) {
        // For example, a serif italic font that is not bold gives 8 + 0 + 1 = 9, which is
        // "Times-Italic". The kFixedWidth bit checked here comes only from the descriptor's Flags,
        // since this branch runs only when there is no /Widths array.
        int sub = ((flags_ & kFixedWidth) ? 0
                   : (flags_ & kSerif)    ? 8
                                          : 4) +
                  ((flags_ & kForceBold) ? 2 : 0) + ((flags_ & kItalic) ? 1 : 0);
        index = StandardFontWidthTable::FindFont(kStandardFontSubstitutes[sub]);
    }
    const StandardFontWidthTable& table = StandardFontWidthTable::ForFont(index);
    unsigned short w;
    // Code 32 takes the space width even when the encoding gives it another name or none.
    if (table.GetWidth("space", &w)) widths_[32] = 0.001 * w;
    for (int c = 0; c < 256; ++c) {
        // Codes whose glyph name the table lacks keep the missing width.
        if (!encoding_[c].empty() && table.GetWidth(encoding_[c].c_str(), &w)) {
            widths_[c] = 0.001 * w;
        }
    }
}

Gfx8BitFont::~Gfx8BitFont() {
    // The Unicode map is reference-counted, so it is released rather than deleted.
    if (toUnicode_) toUnicode_->Release();
    charProcs_.Free();
    resources_.Free();
}

const char* Gfx8BitFont::GetGlyphName(int code) const {
    if (code < 0 || code > 255 || encoding_[code].empty()) return nullptr;
    return encoding_[code].c_str();
}

int Gfx8BitFont::DecodeNextChar(const char* s, int n, uint32_t* code, uint32_t* unicode,
                                int unicodeSize, int* unicodeCount, double* dx, double* dy,
                                double* originX, double* originY) const {
    *dy = *originX = *originY = 0;
    // With no bytes left, the caller still gets a consumed length of 1, with code 0 and no
    // advance.
    if (n <= 0) {
        *code = 0;
        *unicodeCount = 0;
        *dx = 0;
        return 1;
    }
    // Every code of a simple font is exactly one byte, so the return value is always 1.
    const uint32_t c = static_cast<unsigned char>(s[0]);
    *code = c;
    *unicodeCount = toUnicode_ ? toUnicode_->MapToUnicode(c, unicode, unicodeSize) : 0;
    *dx = widths_[c];
    return 1;
}

bool Gfx8BitFont::GetCharProc(uint32_t code, PdfObject* out) const {
    PdfDict* procs = charProcs_.GetDict();
    // Returns false with a null object when there is no CharProcs dictionary, the code is above
    // 255, or the code has no glyph name.
    if (!procs || code > 255 || encoding_[code].empty()) {
        out->InitNull();
        return false;
    }
    procs->Lookup(encoding_[code].c_str(), out);
    return !out->IsNull();
}

// ----------------------------------------------------------------------------
// FontDictionary

FontDictionary::FontDictionary(CrossRefTable* table, const PdfRef* ref, PdfDict* fonts)
    : table_(table), refNum_(ref ? ref->num : 999999), fonts_(fonts) {
    // Without a resource dictionary the list stays empty and every Lookup returns null.
    if (!fonts_) return;
    // Takes a shared reference, which the destructor gives back with DecRef.
    fonts_->IncRef();
    slots_.resize(static_cast<size_t>(fonts_->GetLength()));
    for (int i = 0; i < fonts_->GetLength(); ++i) {
        const char* key = fonts_->KeyAt(i);
        slots_[size_t(i)].tag = key ? key : "";
    }
}

FontDictionary::~FontDictionary() {
    // The fonts are destroyed before the dictionary they came from is released.
    slots_.clear();
    if (fonts_ && fonts_->DecRef() == 0) delete fonts_;
}

void FontDictionary::Build(int i) {
    Slot& slot = slots_[size_t(i)];
    // Marking the slot first means a failed build is never retried; the slot simply keeps a null
    // font.
    slot.built = true;
    ScopedObject raw, value;
    fonts_->ValueAtNoFetch(i, raw.get());
    if (raw->IsRef()) {
        if (table_) table_->Fetch(raw->GetRefNum(), raw->GetRefGen(), value.get());
    } else {
        raw->Copy(value.get());
    }
    if (!value->IsDict()) {
        ReportLibraryError(errSyntaxError, -1, "font resource is not a dictionary");
        return;
    }
    // A font written inline has no reference, so it gets a made-up id of {slot index, 100000 +
    // refNum_}. For example, slot 3 of the dictionary with reference number 12 gets {3, 100012}.
    PdfRef id = raw->IsRef() ? raw->GetRef() : PdfRef{i, 100000 + refNum_};
    std::unique_ptr<GfxFont> font = GfxFont::Make(table_, slot.tag.c_str(), id, value->GetDict());
    // Fonts that are not ok are dropped, leaving the slot null.
    if (font && font->IsOk()) slot.font = std::move(font);
}

// A linear search in which the first slot with an equal tag wins. Null means an unknown tag or a
// font that failed to build.
GfxFont* FontDictionary::Lookup(const char* tag) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].tag != tag) continue;
        if (!slots_[i].built) Build(static_cast<int>(i));
        return slots_[i].font.get();
    }
    return nullptr;
}

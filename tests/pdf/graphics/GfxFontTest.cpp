// Fonts: the kind of a font from its dictionary and embedded program, base
// encodings with Differences, Unicode values, widths from Widths arrays and
// the standard fonts, Type 0 fonts with CMaps, W and W2 arrays, and the font
// dictionary's slots.
#include "pdf/graphics/GfxFont.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CffTestSupport.h"
#include "InterpTestSupport.h"
#include "TestObjects.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/ScopedObject.h"
#include "tests/support/KompaxTest.h"

namespace {

// A PDF whose objects 4, 5, ... are given; fonts are made from object 4.
class FontPdf {
public:
    // The three fixed objects take numbers 1 to 3 (catalog, page tree, page), so the first given
    // string becomes object 4, the next 5, and so on; every "5 0 R" or "6 0 R" in the tests
    // depends on this order.
    explicit FontPdf(const std::vector<std::string>& objects) {
        std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
        all.insert(all.end(), objects.begin(), objects.end());
        pdf_ = std::make_unique<MemoryPdf>(all);
    }
    // Fetches object num at generation 0 and passes its dictionary to GfxFont::Make, with the same
    // number as the font's ref and "F1" as its tag; the result is returned unchecked, so callers
    // test it and IsOk themselves.
    std::unique_ptr<GfxFont> Font(int num = 4) {
        ScopedObject dict;
        pdf_->Doc()->GetXRef()->Fetch(num, 0, dict.get());
        return GfxFont::Make(pdf_->Doc()->GetXRef(), "F1", PdfRef{num, 0}, dict->GetDict());
    }
    // Exposes the document's cross-reference table so a test can build other objects, such as a
    // FontDictionary, over the same objects.
    CrossRefTable* Table() { return pdf_->Doc()->GetXRef(); }

private:
    std::unique_ptr<MemoryPdf> pdf_;
};

// A run whose settings read no file.
class Fonts : public ::testing::Test {
protected:
    // The settings path does not exist, so no settings file is read and the defaults apply; the
    // settings are given to run_ before the scope makes run_ current for the test.
    void SetUp() override {
        settings_ = std::make_unique<LibrarySettings>("/nonexistent/kompax-settings");
        run_.UseSettings(settings_.get());
        scope_ = std::make_unique<RunContextScope>(&run_);
    }
    // Reverse of SetUp: the scope that made run_ current ends before the settings run_ points at
    // are destroyed.
    void TearDown() override {
        scope_.reset();
        settings_.reset();
    }
    // Also the value tests put back into run_.settings after swapping in settings of their own.
    std::unique_ptr<LibrarySettings> settings_;
    RunContext run_;
    std::unique_ptr<RunContextScope> scope_;
};

// Decodes only the first character of bytes and returns its Unicode values as decimal numbers
// joined by spaces, at most 8 of them: two values 102 and 105 give "102 105", and none gives an
// empty string; the code and displacements are dropped.
std::string U(const GfxFont& f, const std::string& bytes) {
    uint32_t code, u[8];
    int n;
    double dx, dy, ox, oy;
    f.DecodeNextChar(bytes.data(), static_cast<int>(bytes.size()), &code, u, 8, &n, &dx, &dy, &ox,
                     &oy);
    std::string s;
    // The separator goes only before the second and later values, so one value has no spaces.
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(u[i]);
    return s;
}

// What one DecodeNextChar call yields besides the Unicode values: the character code, how many
// bytes it consumed, the advance dx and dy, and the vertical origin ox and oy.
struct Decoded {
    uint32_t code;
    int used;
    double dx, dy, ox, oy;
};
// Like U, but keeps the code, the byte count and the displacements; the value-initialized d leaves
// any field the call does not set at 0.
Decoded Decode(const GfxFont& f, const std::string& bytes) {
    Decoded d{};
    uint32_t u[8];
    int n;
    d.used = f.DecodeNextChar(bytes.data(), static_cast<int>(bytes.size()), &d.code, u, 8, &n,
                              &d.dx, &d.dy, &d.ox, &d.oy);
    return d;
}

}  // namespace

// Each case builds a font (object 4), a descriptor (5) and a program stream (6), and expects the
// kind to follow the program rather than the Subtype. For example, Subtype TrueType with a Type 1
// program under FontFile gives fontType1 and one mismatch message, while "garbage" under FontFile
// stays fontType1 and only warns that the file may be invalid.
TEST_F(Fonts, KindFollowsTheEmbeddedProgram) {
    const std::string pfa = "%!PS-AdobeFont-1.0: X\n/FontName /X def\n";
    // The explicit length 6 keeps the embedded zero bytes, which a plain string literal would cut
    // off at the first one.
    const std::string ttf = std::string("\0\x01\0\0\0\x01", 6) + std::string(20, '\0');
    struct Case {
        std::string subtype, key, fileDict, program;
        FontProgramKind kind;
        int mismatches;
        std::string other;
    } cases[] = {
        {"TrueType", "FontFile", "", pfa, fontType1, 1, ""},
        {"Type1", "FontFile2", "", ttf, fontTrueType, 1, ""},
        {"Type1", "FontFile", "", "garbage", fontType1, 0, "Embedded font file may be invalid"},
        {"Type1", "FontFile3", "/Subtype /TrueType", ttf, fontTrueType, 1, ""},
        // OpenType by its Subtype, but the program is plain TrueType.
        {"TrueType", "FontFile3", "/Subtype /OpenType", ttf, fontTrueType, 1, ""},
        {"Type1", "FontFile3", "/Subtype /Foo", pfa, fontType1, 0,
         "Unknown embedded font type 'Foo'"},
        {"Bogus", "", "", "", fontUnknownType, 0, "Unknown font type: 'Bogus'"},
    };
    for (const Case& c : cases) {
        // With no key the font names no descriptor, so only the Subtype decides the kind, as in
        // the Bogus case.
        std::string desc = c.key.empty() ? "" : "/FontDescriptor 5 0 R";
        // The descriptor and stream exist in every case; with no key the file goes under /None, an
        // entry that names no font file.
        FontPdf pdf({"<< /Type /Font /Subtype /" + c.subtype + " /BaseFont /X " + desc + " >>",
                     "<< /Type /FontDescriptor /FontName /X /Flags 32 /" +
                         (c.key.empty() ? std::string("None") : c.key) + " 6 0 R >>",
                     MemoryPdf::StreamObj(c.fileDict, c.program)});
        // Declared before the font is made, so the messages from building the font are collected.
        ErrorCapture errors;
        auto font = pdf.Font();
        ASSERT_TRUE(font && font->IsOk());
        EXPECT_EQ(font->GetKind(), c.kind) << c.subtype << " " << c.key << " " << c.fileDict;
        // Counts exact matches, so a message repeated twice or reworded breaks the expected count.
        int mismatches = 0;
        for (const auto& m : errors.Messages()) {
            mismatches += m == "Mismatch between font type and embedded font file";
        }
        EXPECT_EQ(mismatches, c.mismatches) << c.subtype << " " << c.key;
        if (!c.other.empty()) {
            EXPECT_TRUE(errors.Has(c.other)) << c.other;
        }
    }
}

TEST_F(Fonts, Type1CProgramWithTheExpertEncoding) {
    // A CFF program with the predefined Expert charset and encoding: its
    // encoding is the base, codes it leaves unnamed take StandardEncoding's
    // names, and a base encoding named by the dictionary wins.
    cfftest::CffSpec spec;
    // In CFF, an offset of 1 for the charset or the encoding selects the predefined Expert table
    // instead of one stored in the data.
    spec.charsetOffset = 1;
    spec.encodingOffset = 1;
    cfftest::Bytes cff = cfftest::MakeCff(spec);
    const std::string program(cff.begin(), cff.end());
    // One run with no Encoding entry, where the CFF encoding is the base, and one where the
    // dictionary's WinAnsiEncoding replaces it.
    for (const std::string encoding : {"", "/Encoding /WinAnsiEncoding"}) {
        FontPdf pdf({"<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 5 0 R " +
                         encoding + " >>",
                     "<< /Type /FontDescriptor /FontName /X /Flags 32 /FontFile3 6 0 R >>",
                     MemoryPdf::StreamObj("/Subtype /Type1C", program)});
        ErrorCapture errors;
        auto font = pdf.Font();
        ASSERT_TRUE(font && font->IsOk());
        EXPECT_EQ(font->GetKind(), fontType1C);
        // The streamed part is evaluated only when the expectation fails, so front() is reached
        // only when the list is not empty.
        EXPECT_TRUE(errors.Messages().empty()) << errors.Messages().front();
        // The name comes from the CFF program built by MakeCff, not from the dictionary's /X.
        EXPECT_EQ(font->GetEmbeddedFontName(), "TestFont");
        auto* f = static_cast<Gfx8BitFont*>(font.get());
        if (encoding.empty()) {
            EXPECT_STREQ(f->GetGlyphName(0x61), "Asmall");
            EXPECT_STREQ(f->GetGlyphName(0xBC), "onequarter");
            EXPECT_STREQ(f->GetGlyphName(0x23), "numbersign");  // filled from StandardEncoding
            EXPECT_STREQ(f->GetGlyphName(0x48), "H");
            // onequarter at code 0xBC resolves to the Unicode value 188, which is 0xBC.
            EXPECT_EQ(U(*f, "\xBC"), "188");
            EXPECT_EQ(U(*f, "a"), "63329");  // U+F761, the name table's value of Asmall
        } else {
            // With WinAnsiEncoding named, 0x61 is a and 0x80 is Euro, and the Expert names are
            // gone.
            EXPECT_STREQ(f->GetGlyphName(0x61), "a");
            EXPECT_STREQ(f->GetGlyphName(0x80), "Euro");
        }
    }
}

// MacExpertEncoding named by the dictionary is the base encoding, for a
// standard font as for a TrueType one, and under Differences.
TEST_F(Fonts, MacExpertEncodingIsABaseEncoding) {
    struct Case {
        const char* dict;
        int code;
        const char* name;  // null: no name
    };
    // The named base encoding replaces the standard font's own encoding entirely, so Helvetica has
    // no name at 0x41. Differences change only the codes they list: 65 becomes A, while 0x2C keeps
    // comma from MacExpert.
    const Case cases[] = {
        {"/Subtype /Type1 /BaseFont /Helvetica /Encoding /MacExpertEncoding", 0x21, "exclamsmall"},
        {"/Subtype /Type1 /BaseFont /Helvetica /Encoding /MacExpertEncoding", 0x61, "Asmall"},
        {"/Subtype /Type1 /BaseFont /Helvetica /Encoding /MacExpertEncoding", 0x41, nullptr},
        {"/Subtype /TrueType /BaseFont /X /Encoding /MacExpertEncoding", 0x56, "ff"},
        {"/Subtype /TrueType /BaseFont /X /Encoding /MacExpertEncoding", 0x80, nullptr},
        {"/Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding /MacExpertEncoding "
         "/Differences [65 /A] >>",
         0x41, "A"},
        {"/Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding /MacExpertEncoding "
         "/Differences [65 /A] >>",
         0x2C, "comma"},
    };
    // SCOPED_TRACE tags each failure with the dictionary and code it came from.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dict) + " code " + std::to_string(c.code));
        // A single object with no descriptor, so the base encoding comes only from the dictionary.
        FontPdf pdf({std::string("<< /Type /Font ") + c.dict + " >>"});
        auto font = pdf.Font();
        ASSERT_TRUE(font && font->IsOk());
        auto* f = static_cast<Gfx8BitFont*>(font.get());
        if (c.name) {
            EXPECT_STREQ(f->GetGlyphName(c.code), c.name);
        } else {
            EXPECT_EQ(f->GetGlyphName(c.code), nullptr);
        }
    }
}

// A number in Differences sets the next code, and each name fills that code and moves on. Here 65
// /Euro /G3A fills 65 and 66; 300 /x /y aims past 255 and stores nothing, so 67 keeps WinAnsi's C;
// 68 /uni20AC /Cdieresis123 fills 68 and 69, then (str) is reported without using up a code, so
// /3A lands on 70.
TEST_F(Fonts, EncodingDifferencesAndUnicode) {
    FontPdf pdf(
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << "
         "/BaseEncoding /WinAnsiEncoding /Differences [65 /Euro /G3A 300 /x /y "
         "68 /uni20AC /Cdieresis123 (str) /3A] >> >>"});
    ErrorCapture errors;
    auto font = pdf.Font();
    auto* f = static_cast<Gfx8BitFont*>(font.get());
    EXPECT_STREQ(f->GetGlyphName(65), "Euro");
    EXPECT_STREQ(f->GetGlyphName(66), "G3A");
    EXPECT_STREQ(f->GetGlyphName(67), "C");  // 300 stored nothing, /x and /y did not land here
    EXPECT_STREQ(f->GetGlyphName(68), "uni20AC");
    EXPECT_STREQ(f->GetGlyphName(69), "Cdieresis123");
    EXPECT_STREQ(f->GetGlyphName(70), "3A");
    EXPECT_STREQ(f->GetGlyphName(0x80), "Euro");  // WinAnsi
    EXPECT_TRUE(errors.Has("Wrong type in font encoding resource differences (string)"));
    // Euro resolves to 8364, which is 0x20AC.
    EXPECT_EQ(U(*f, "A"), "8364");
    EXPECT_EQ(U(*f, "B"), "58");  // hex-named font: G3A is 0x3A
    // uniXXXX names give their hex value, so uni20AC is also 8364.
    EXPECT_EQ(U(*f, "D"), "8364");
    EXPECT_EQ(U(*f, "E"), "");  // not read
    // A bare hex name of two digits gives its value too: 3A is 58.
    EXPECT_EQ(U(*f, "F"), "58");
    // Widths of the standard font by glyph name: Euro 556, C 722.
    EXPECT_DOUBLE_EQ(f->GetWidth(65), 0.556);
    EXPECT_DOUBLE_EQ(f->GetWidth(67), 0.722);
}

// The bfchar entry maps code 0x41 to the two UTF-16 units 0066 and 0069, which gives "102 105".
// Code B is not in the CMap, so its glyph name B gives 66.
TEST_F(Fonts, ToUnicodeStreamWinsOverGlyphNames) {
    FontPdf pdf({"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /ToUnicode 5 0 R >>",
                 MemoryPdf::StreamObj("", "beginbfchar <41> <00660069> endbfchar")});
    auto font = pdf.Font();
    EXPECT_EQ(U(*font, "A"), "102 105");
    EXPECT_EQ(U(*font, "B"), "66");
}

// Arial,Bold takes Helvetica-Bold's widths, with A at 0.722. In Times#20New#20Roman, #20 is the
// PDF name escape for a space, and the name resolves to Times-Roman. With Widths [500 600] from
// code 65, B is 0.6 and C, inside LastChar but past the array, is 0. The Unknown font's descriptor
// has Flags 33, which sets the FixedPitch bit, so it gets Courier's 0.6 while keeping its own
// name.
TEST_F(Fonts, WidthsAliasesAndSubstitutes) {
    struct Case {
        std::string dict;
        int code;
        double width;
        std::string name;
    } cases[] = {
        {"/BaseFont /Arial,Bold", 'A', 0.722, "Helvetica-Bold"},
        {"/BaseFont /Times#20New#20Roman", ' ', 0.25, "Times-Roman"},
        {"/BaseFont /Helvetica /FirstChar 65 /LastChar 70 /Widths [500 600]", 'B', 0.6,
         "Helvetica"},
        {"/BaseFont /Helvetica /FirstChar 65 /LastChar 70 /Widths [500 600]", 'C', 0, "Helvetica"},
        {"/BaseFont /Helvetica /FirstChar 300 /Widths [500]", 0, 0.5, "Helvetica"},
        {"/BaseFont /Unknown /FontDescriptor 5 0 R", 'A', 0.6, "Unknown"},  // fixed pitch: Courier
    };
    for (const Case& c : cases) {
        // Every case carries descriptor object 5, but only the Unknown case refers to it.
        FontPdf pdf({"<< /Type /Font /Subtype /Type1 " + c.dict + " >>",
                     "<< /Type /FontDescriptor /Flags 33 /MissingWidth 0 >>"});
        auto font = pdf.Font();
        auto* f = static_cast<Gfx8BitFont*>(font.get());
        EXPECT_NEAR(f->GetWidth(c.code), c.width, 1e-9) << c.dict;
        EXPECT_EQ(f->GetName(), c.name);
    }
    // The declared name stays as written, while the metrics are Helvetica-Bold's: ascent 0.718 and
    // a font box top of 0.962.
    FontPdf bold({"<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>"});
    auto f = bold.Font();
    EXPECT_EQ(f->GetDeclaredName(), "Arial,Bold");
    EXPECT_DOUBLE_EQ(f->GetAscent(), 0.718);
    EXPECT_DOUBLE_EQ(f->GetFontBox()[3], 0.962);
    // A standard font keeps its own encoding; another TrueType font without
    // an encoding defaults to WinAnsi.
    EXPECT_EQ(static_cast<Gfx8BitFont*>(f.get())->GetGlyphName(0x80), nullptr);
    // MyFont is no standard font and has no Encoding, so WinAnsi is used and 0x80 is Euro.
    FontPdf tt({"<< /Type /Font /Subtype /TrueType /BaseFont /MyFont >>"});
    auto g = tt.Font();
    EXPECT_STREQ(static_cast<Gfx8BitFont*>(g.get())->GetGlyphName(0x80), "Euro");
}

TEST_F(Fonts, Type3FontsKeepTheirGlyphProcedures) {
    // Widths are scaled by FontMatrix, so 250 × 0.002 gives 0.5, while FontBBox is returned
    // unscaled with a top of 700. Code b has a name from Differences but no CharProcs entry.
    FontPdf pdf(
        {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.002 0 0 "
         "0.002 0 0] /FirstChar 97 /LastChar 97 /Widths [250] /Encoding << /Differences "
         "[97 /a 98 /b] >> /CharProcs << /a 5 0 R >> >>",
         MemoryPdf::StreamObj("", "250 0 d0")});
    auto font = pdf.Font();
    auto* f = static_cast<Gfx8BitFont*>(font.get());
    EXPECT_DOUBLE_EQ(f->GetWidth(97), 0.5);
    EXPECT_DOUBLE_EQ(f->GetFontBox()[3], 700);
    ScopedObject a, b;
    EXPECT_TRUE(f->GetCharProc('a', a.get()));
    EXPECT_TRUE(a->IsStream());
    EXPECT_FALSE(f->GetCharProc('b', b.get()));
    // CharProcs is an integer here; the font is still ok, and the problem is only reported.
    FontPdf bad({"<< /Type /Font /Subtype /Type3 /CharProcs 5 >>"});
    ErrorCapture errors;
    EXPECT_TRUE(bad.Font()->IsOk());
    EXPECT_TRUE(errors.Has("Missing or invalid CharProcs dictionary in Type 3 font"));
}

TEST_F(Fonts, CompositeWidthsAndCodes) {
    // With Identity-H, two bytes form each code. W gives CIDs 1 and 2 the widths 500 and 600, the
    // range 10 to 20 the width 700, and CID 258 the width 450; any other CID gets DW 800. The
    // CIDToGIDMap stream holds 16-bit entries.
    FontPdf pdf(
        {"<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H "
         "/DescendantFonts [5 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /C /CIDSystemInfo << /Registry "
         "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 800 /W [1 [500 600] 10 20 700 "
         "258 [450]] /CIDToGIDMap 6 0 R >>",
         MemoryPdf::StreamObj("", std::string("\0\0\0\x05\0\x07", 6))});
    auto font = pdf.Font();
    ASSERT_TRUE(font && font->IsOk());
    auto* f = static_cast<GfxCIDFont*>(font.get());
    EXPECT_EQ(f->GetWritingMode(), 0);
    // Bytes 01 02 form CID 258 (1 × 256 + 2), and its W width of 450 gives 0.45.
    Decoded d = Decode(*f, std::string("\x01\x02", 2));
    EXPECT_EQ(d.code, 258u);
    EXPECT_EQ(d.used, 2);
    EXPECT_DOUBLE_EQ(d.dx, 0.45);
    EXPECT_DOUBLE_EQ(Decode(*f, std::string("\0\x02", 2)).dx, 0.6);
    // 0x0F is 15, inside the 10 to 20 range, so it gets 0.7; CID 3 is in no W entry and gets DW's
    // 0.8.
    EXPECT_DOUBLE_EQ(Decode(*f, std::string("\0\x0F", 2)).dx, 0.7);
    EXPECT_DOUBLE_EQ(Decode(*f, std::string("\0\x03", 2)).dx, 0.8);
    EXPECT_EQ(f->GetCidToGid(), (std::vector<uint16_t>{0, 5, 7}));
    EXPECT_EQ(U(*f, std::string("\0\x41", 2)), "65");  // Adobe-Identity: by CID
}

// The CID-to-glyph map is read for TrueType descendants and for CID CFF in an
// OpenType wrapper, and left alone (no message for a bad entry either) for the
// other kinds.
TEST_F(Fonts, CidToGidMapIsReadForItsFontKinds) {
    struct Case {
        const char* descendant;
        FontProgramKind kind;
        bool read;
    };
    // Object 6 is the map, object 7 a FontFile3 with Subtype OpenType, and object 8 one with
    // Subtype CIDFontType0C; neither 7 nor 8 holds a real program. The map stream has seven bytes,
    // but it yields three entries, so the odd last byte adds nothing.
    const Case cases[] = {
        {"/Subtype /CIDFontType2", fontCIDType2, true},
        {"/Subtype /CIDFontType0 /FontDescriptor << /FontFile3 7 0 R >>", fontCIDType0COT, true},
        {"/Subtype /CIDFontType0", fontCIDType0, false},
        {"/Subtype /CIDFontType0 /FontDescriptor << /FontFile3 8 0 R >>", fontCIDType0C, false},
        {"/Subtype /CIDFontType2 /FontDescriptor << /FontFile3 7 0 R >>", fontCIDType2OT, false},
    };
    for (const Case& c : cases) {
        for (const char* map : {"6 0 R", "5"}) {
            SCOPED_TRACE(std::string(c.descendant) + " /CIDToGIDMap " + map);
            // 6: the map, 7 and 8: font programs the identification does not
            // know (it leaves the kind as the FontFile3 subtype made it).
            FontPdf pdf(
                {"<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H "
                 "/DescendantFonts [5 0 R] >>",
                 std::string("<< /Type /Font ") + c.descendant +
                     " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> "
                     "/CIDToGIDMap " +
                     map + " >>",
                 MemoryPdf::StreamObj("", std::string("\0\0\0\x05\0\x07\x01", 7)),
                 MemoryPdf::StreamObj("/Subtype /OpenType", "not a font"),
                 MemoryPdf::StreamObj("/Subtype /CIDFontType0C", "not a font")});
            ErrorCapture errors;
            auto font = pdf.Font();
            ASSERT_TRUE(font && font->IsOk());
            EXPECT_EQ(font->GetKind(), c.kind);
            auto* f = static_cast<GfxCIDFont*>(font.get());
            // The bad entry is the integer 5, which is no stream; "6 0 R" refers to the map
            // stream.
            const bool bad = map[0] == '5';
            // The message is expected only for kinds that read the map, and only when the entry is
            // bad.
            EXPECT_EQ(errors.Has("Invalid CIDToGIDMap entry in CID font"), c.read && bad);
            // Kinds that do not read the map keep an empty table, as do readers when the entry is
            // bad.
            EXPECT_EQ(f->GetCidToGid(),
                      (c.read && !bad ? std::vector<uint16_t>{0, 5, 7} : std::vector<uint16_t>{}));
        }
    }
}

TEST_F(Fonts, CompositeFontFailuresAndFallbacks) {
    struct Case {
        std::string type0, descendant;
        bool ok;
        std::string message;
    } cases[] = {
        {"", "/Subtype /CIDFontType0", false, "Missing Encoding entry in Type 0 font"},
        {"/Encoding /Identity-H", "/Subtype /CIDFontType1", false,
         "Unknown Type 0 descendant font type 'CIDFontType1'"},
        {"/Encoding /Identity-H", "/Subtype /CIDFontType0 /CIDSystemInfo 5", false,
         "Missing CIDSystemInfo dictionary in Type 0 descendant font"},
        {"/Encoding /Nope-H", "/Subtype /CIDFontType0", false,
         "Unknown CMap 'Nope-H' for character collection 'Adobe-Japan1'"},
        {"/Encoding /Identity-V", "/Subtype /CIDFontType0 /W [1 2] /DW 500.5", true,
         "Bad widths array in Type 0 font"},
        {"/Encoding /Identity-H", "/Subtype /CIDFontType0 /W2 [1 x]", true,
         "Bad widths (W2) array in Type 0 font"},
    };
    for (const Case& c : cases) {
        std::string desc = "<< /Type /Font " + c.descendant;
        // A descendant with no CIDSystemInfo of its own gets Adobe-Japan1, and with the default
        // settings that collection is unknown.
        if (c.descendant.find("CIDSystemInfo") == std::string::npos) {
            desc += " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >>";
        }
        FontPdf pdf({"<< /Type /Font /Subtype /Type0 " + c.type0 + " /DescendantFonts [5 0 R] >>",
                     desc + " >>"});
        ErrorCapture errors;
        auto font = pdf.Font();
        // A bad W or W2 array is reported, but the font stays ok; a missing Encoding, an unknown
        // descendant type, a missing CIDSystemInfo or an unknown CMap each make the font not ok.
        EXPECT_EQ(font->IsOk(), c.ok) << c.message;
        EXPECT_TRUE(errors.Has(c.message)) << c.message;
        if (c.ok) {
            // The fonts that load still report that no collection data was found.
            EXPECT_TRUE(errors.Has("Unknown character collection 'Adobe-Japan1'"));
        }
    }
    // Vertical writing without W2, and a real DW ignored.
    FontPdf v({"<< /Type /Font /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [5 0 R] >>",
               "<< /Type /Font /Subtype /CIDFontType0 /DW 500.5 /CIDSystemInfo << /Registry "
               "(Adobe) /Ordering (Identity) >> /W2 [5 [-900 300 800]] >>"});
    // With the real DW ignored, the horizontal width is 1000, and ox is half of it, 0.5. CID 1 has
    // no W2 entry, so it takes dy -1.0 and oy 0.88, matching PDF's default DW2 of [880 -1000]. CID
    // 5's W2 entry gives dy -0.9 and origin (0.3, 0.8).
    auto font = v.Font();
    ASSERT_TRUE(font->IsOk());
    EXPECT_EQ(font->GetWritingMode(), 1);
    Decoded d = Decode(*font, std::string("\0\x01", 2));
    EXPECT_DOUBLE_EQ(d.dx, 0);
    EXPECT_DOUBLE_EQ(d.dy, -1.0);
    EXPECT_DOUBLE_EQ(d.ox, 0.5);
    EXPECT_DOUBLE_EQ(d.oy, 0.88);
    d = Decode(*font, std::string("\0\x05", 2));
    EXPECT_DOUBLE_EQ(d.dy, -0.9);
    EXPECT_DOUBLE_EQ(d.ox, 0.3);
    EXPECT_DOUBLE_EQ(d.oy, 0.8);
}

TEST_F(Fonts, CompositeCMapStreamAndUnknownCollectionWithUnknownNamesMapped) {
    // The CMap stream uses Identity-H, then sets a one-byte code space from 00 to 7F and maps
    // codes 41 to 42 onto CIDs starting at 700.
    FontPdf pdf({"<< /Type /Font /Subtype /Type0 /Encoding 6 0 R /DescendantFonts [5 0 R] >>",
                 "<< /Type /Font /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) "
                 "/Ordering (Korea1) >> >>",
                 MemoryPdf::StreamObj("/Type /CMap /UseCMap /Identity-H",
                                      "begincodespacerange <00> <7F> endcodespacerange "
                                      "begincidrange <41> <42> 700 endcidrange")});
    std::unique_ptr<GfxFont> font;
    {
        // Scoped to the first font, so only that font's messages are checked.
        ErrorCapture errors;
        font = pdf.Font();
        EXPECT_TRUE(errors.Has("Unknown character collection 'Adobe-Korea1'"));
    }
    ASSERT_TRUE(font->IsOk());
    // B is 0x42, one past 0x41, so it maps to CID 701 and uses one byte of the input. Korea1 is
    // unknown, so it has no Unicode value.
    Decoded d = Decode(*font, "B");
    EXPECT_EQ(d.code, 701u);
    EXPECT_EQ(d.used, 1);
    EXPECT_EQ(U(*font, "B"), "");
    // Collects the second font's messages, which this test does not check.
    ErrorCapture quiet;
    FontPdf again(
        {"<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [5 0 R] "
         ">>",
         "<< /Type /Font /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (Korea1) >> >>"});
    // A settings file that turns on mapUnknownCharNames; run_.settings is swapped directly for the
    // rest of the test.
    std::string settingsFile = ::testing::TempDir() + "/kompax-fonts-unknown-names";
    {
        std::FILE* f = std::fopen(settingsFile.c_str(), "wb");
        std::fputs("mapUnknownCharNames yes\n", f);
        std::fclose(f);
    }
    LibrarySettings mapping(settingsFile.c_str());
    run_.settings = &mapping;
    auto f2 = again.Font();
    // With the mapping on, the Identity-H code 0x0102 gives CID 258 as its Unicode value, although
    // the collection is still unknown.
    EXPECT_EQ(U(*f2, std::string("\x01\x02", 2)), "258");
    // Put back before mapping, a local, is destroyed at the end of the test, so run_ never points
    // at freed settings.
    run_.settings = settings_.get();
    std::remove(settingsFile.c_str());
}

TEST_F(Fonts, FontDictionarySlots) {
    // Object 4 lists A twice; B is an integer, C refers to a Type 0 font with no descendants, and
    // D is an inline font dictionary.
    FontPdf pdf(
        {"<< /A 5 0 R /B 7 /C 6 0 R /D << /Type /Font /Subtype /Type1 /BaseFont /Courier "
         ">> /A 6 0 R >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         "<< /Type /Font /Subtype /Type0 /DescendantFonts [] >>"});
    ScopedObject dict;
    pdf.Table()->Fetch(4, 0, dict.get());
    PdfRef ref{4, 0};
    // Capture starts after construction, so the messages checked below come from the lookups.
    FontDictionary fonts(pdf.Table(), &ref, dict->GetDict());
    ErrorCapture errors;
    GfxFont* a = fonts.Lookup("A");
    ASSERT_TRUE(a);
    // Of the duplicate keys, the first A (5 0 R) is the one used.
    EXPECT_EQ(a->GetName(), "Helvetica");  // the first A
    EXPECT_EQ(a->GetId().num, 5);
    EXPECT_EQ(fonts.Lookup("B"), nullptr);
    EXPECT_TRUE(errors.Has("font resource is not a dictionary"));
    EXPECT_EQ(fonts.Lookup("C"), nullptr);  // a Type 0 font that is not ok
    GfxFont* d = fonts.Lookup("D");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetId().num, 3);
    EXPECT_EQ(d->GetId().gen, 100004);
    EXPECT_EQ(fonts.Lookup("E"), nullptr);
    // A second lookup of A returns the same object as the first.
    EXPECT_EQ(fonts.Lookup("A"), a);
}

namespace {

// Like FontPdf::Font, but with the tag "F", and it returns null when the object is not a
// dictionary.
std::unique_ptr<GfxFont> FixtureFont(PdfDocument* doc, int num) {
    ScopedObject dict;
    doc->GetXRef()->Fetch(num, 0, dict.get());
    if (!dict->IsDict()) return nullptr;
    return GfxFont::Make(doc->GetXRef(), "F", PdfRef{num, 0}, dict->GetDict());
}

// KOMPAX_FIXTURES_DIR comes from the build; the font fixtures sit in its fonts folder.
const std::string kFontFixtures = std::string(KOMPAX_FIXTURES_DIR) + "/fonts/";

}  // namespace

TEST_F(Fonts, GhostscriptEmbeddedType1CSubsets) {
    PdfDocument doc(new ByteString((kFontFixtures + "gs-embedded.pdf").c_str()), nullptr, nullptr);
    ASSERT_TRUE(doc.IsOk());
    ErrorCapture errors;
    // Object 7 is a Times subset held as FontFile3 of Subtype Type1C.
    auto times = FixtureFont(&doc, 7);
    ASSERT_TRUE(times && times->IsOk());
    EXPECT_EQ(times->GetKind(), fontType1C);  // FontFile3 /Type1C: no warning
    EXPECT_TRUE(errors.Messages().empty()) << errors.Messages().front();
    EXPECT_EQ(times->GetEmbeddedFontName(), "Times-Roman");  // the CFF program's name
    auto* t = static_cast<Gfx8BitFont*>(times.get());
    EXPECT_DOUBLE_EQ(t->GetWidth('H'), 0.722);
    EXPECT_DOUBLE_EQ(t->GetWidth('!'), 0);      // Widths says 0
    // 0x80 lies past LastChar, so it takes the descriptor's MissingWidth.
    EXPECT_DOUBLE_EQ(t->GetWidth(0x80), 0.25);  // past LastChar: MissingWidth
    EXPECT_EQ(U(*t, "H"), "72");
    EXPECT_STREQ(t->GetGlyphName(0x80), "Euro");  // WinAnsiEncoding from the dictionary
    // Object 11 is a second Type1C subset, Courier, where f is 0.6.
    auto courier = FixtureFont(&doc, 11);
    ASSERT_TRUE(courier);
    EXPECT_EQ(courier->GetKind(), fontType1C);
    EXPECT_DOUBLE_EQ(static_cast<Gfx8BitFont*>(courier.get())->GetWidth('f'), 0.6);
}

TEST_F(Fonts, MutoolStandardAndJapaneseFonts) {
    PdfDocument doc(new ByteString((kFontFixtures + "mutool-fonts.pdf").c_str()), nullptr, nullptr);
    ASSERT_TRUE(doc.IsOk());
    // Object 3 is a standard Times font, and object 4 is a Japanese Type 0 font whose CMap needs
    // files the default settings do not name.
    auto times = FixtureFont(&doc, 3);
    ASSERT_TRUE(times);
    auto* t = static_cast<Gfx8BitFont*>(times.get());
    EXPECT_DOUBLE_EQ(t->GetWidth('H'), 0.722);
    EXPECT_DOUBLE_EQ(t->GetWidth('e'), 0.444);
    EXPECT_DOUBLE_EQ(t->GetAscent(), 0.683);
    {
        ErrorCapture errors;
        auto ja = FixtureFont(&doc, 4);
        EXPECT_FALSE(ja->IsOk());
        EXPECT_TRUE(
            errors.Has("Unknown CMap 'UniJIS-UTF16-H' for character collection 'Adobe-Japan1'"));
    }
    // With Adobe's CMap and collection files (Debian's poppler-data) the font
    // loads: UTF-16 codes through a CMap with 2- and 4-byte code spaces.
    const std::string cmaps = "/usr/share/poppler/cMap/Adobe-Japan1";
    const std::string cids = "/usr/share/poppler/cidToUnicode/Adobe-Japan1";
    // The rest of the test needs both the CMap file and the collection's Unicode file.
    if (!std::ifstream(cmaps + "/UniJIS-UTF16-H") || !std::ifstream(cids)) {
        KOMPAX_SKIP_OR_FAIL("no Adobe-Japan1 CMap files");
    }
    std::string file = ::testing::TempDir() + "/kompax-fonts-japan1";
    // The ofstream is a temporary, so it is flushed and closed at the end of the statement, before
    // LibrarySettings reads the file.
    std::ofstream(file) << "cMapDir Adobe-Japan1 " << cmaps << "\ncidToUnicode Adobe-Japan1 "
                        << cids << "\n";
    LibrarySettings japan(file.c_str());
    run_.settings = &japan;
    auto ja = FixtureFont(&doc, 4);
    ASSERT_TRUE(ja && ja->IsOk());
    // Only the first two-byte code is consumed, 2 of the 4 bytes.
    Decoded d = Decode(*ja, "\x30\x42\x30\x44");
    EXPECT_EQ(d.used, 2);
    EXPECT_GT(d.code, 0u);
    // 0x3042 is 12354 and 0x3044 is 12356.
    EXPECT_EQ(U(*ja, "\x30\x42"), "12354");  // U+3042 through the collection map
    EXPECT_EQ(U(*ja, "\x30\x44"), "12356");
    // Put back before japan, a local, is destroyed.
    run_.settings = settings_.get();
    std::remove(file.c_str());
}

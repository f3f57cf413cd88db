// Font-program identification and the Type 1 and CFF parsers: formats by
// their first bytes, names and built-in encodings, and the bounds on counts,
// offsets and codes that a hostile program may give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CffTestSupport.h"
#include "pdf/graphics/FoFiType1.h"
#include "pdf/graphics/FoFiType1C.h"
#include "pdf/graphics/FontFileIdentifier.h"

namespace {

using namespace cfftest;

std::string Enc(const char* const* enc, int code) {
    return enc && enc[code] ? enc[code] : "-";
}

}  // namespace

TEST(FontFileIdentifier, FormatsByTheirFirstBytes) {
    struct Case {
        std::string bytes;
        FontFileFormat format;
    } cases[] = {
        {"%!PS-AdobeFont-1.0: Foo", kFontType1Pfa},
        {"%!FontType1-1.0: Foo", kFontType1Pfa},
        {std::string("\x80\x01\x10\0\0\0%!PS-AdobeFont-1.0", 24), kFontType1Pfb},
        // 15 bytes are too few for "%!PS-AdobeFont-1".
        {std::string("\x80\x01\x0F\0\0\0%!PS-AdobeFont-1.0", 24), kFontUnknown},
        {std::string("\x80\x01\x0B\0\0\0%!FontType1", 17), kFontType1Pfb},
        {std::string("\0\x01\0\0\0\x0A", 6), kFontTrueType},
        {"true....", kFontTrueType},
        {"ttcf....", kFontTrueTypeCollection},
        {"hello world", kFontUnknown},
        {"", kFontUnknown},
    };
    for (const Case& c : cases) {
        Bytes b = B(c.bytes);
        EXPECT_EQ(FontFileIdentifier::IdentifyBytes(b.data(), static_cast<int>(b.size())), c.format)
            << c.bytes;
    }
}

TEST(FontFileIdentifier, CffAndOpenTypeCff) {
    Bytes cff = MakeCff({});
    EXPECT_EQ(FontFileIdentifier::IdentifyBytes(cff.data(), int(cff.size())), kFontCff8Bit);
    CffSpec cid;
    cid.rosFirst = true;
    Bytes cidCff = MakeCff(cid);
    EXPECT_EQ(FontFileIdentifier::IdentifyBytes(cidCff.data(), int(cidCff.size())), kFontCffCid);
    Bytes junk = {' '};
    junk.insert(junk.end(), cff.begin(), cff.end());
    EXPECT_EQ(FontFileIdentifier::IdentifyBytes(junk.data(), int(junk.size())), kFontCff8Bit);
    // OpenType: a directory of two tables, "CFF " second.
    auto otf = [](const Bytes& table, uint32_t offset) {
        Bytes o = B("OTTO");
        Put16(&o, 2);
        for (int i = 0; i < 6; ++i) o.push_back(0);
        const char* tags[2] = {"head", "CFF "};
        for (int t = 0; t < 2; ++t) {
            o.insert(o.end(), tags[t], tags[t] + 4);
            for (int i = 0; i < 4; ++i) o.push_back(0);
            uint32_t off = t == 1 ? offset : 0;
            for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<unsigned char>(off >> s));
            for (int i = 0; i < 4; ++i) o.push_back(0);
        }
        o.insert(o.end(), table.begin(), table.end());
        return o;
    };
    Bytes o1 = otf(cff, 44);
    EXPECT_EQ(FontFileIdentifier::IdentifyBytes(o1.data(), int(o1.size())), kFontOpenTypeCff8Bit);
    Bytes o2 = otf(cidCff, 44);
    EXPECT_EQ(FontFileIdentifier::IdentifyBytes(o2.data(), int(o2.size())), kFontOpenTypeCffCid);
    Bytes o3 = otf(cff, 100000);  // past the end of the program
    EXPECT_EQ(FontFileIdentifier::IdentifyBytes(o3.data(), int(o3.size())), kFontUnknown);
    EXPECT_EQ(FontFileIdentifier::IdentifyStream(nullptr, nullptr), kFontError);
}

TEST(FoFiType1C, NameCharsetAndEncoding) {
    Bytes cff = MakeCff({});
    auto font = FoFiType1C::Make(cff.data(), int(cff.size()));
    ASSERT_TRUE(font);
    EXPECT_STREQ(font->GetName(), "TestFont");
    EXPECT_EQ(font->GetGlyphCount(), 4);
    const char* const* enc = font->GetEncoding();
    EXPECT_EQ(Enc(enc, 0x41), "A");
    EXPECT_EQ(Enc(enc, 0x42), "B");
    EXPECT_EQ(Enc(enc, 0x80), "custom");
    EXPECT_EQ(Enc(enc, 0x43), "-");
    // One leading byte of junk is passed over.
    Bytes junk = {' '};
    junk.insert(junk.end(), cff.begin(), cff.end());
    auto again = FoFiType1C::Make(junk.data(), int(junk.size()));
    ASSERT_TRUE(again);
    EXPECT_EQ(Enc(again->GetEncoding(), 0x80), "custom");
}

TEST(FoFiType1C, PredefinedExpertCharsetAndEncoding) {
    // Encoding offset 1 is the Expert encoding, whatever the glyphs: small
    // capitals at the lowercase letters, superiors at the capitals, old-style
    // figures at the digits, accented small capitals at the Latin-1 codes.
    CffSpec expert;
    expert.charsetOffset = 1;
    expert.encodingOffset = 1;
    Bytes cff = MakeCff(expert);
    auto font = FoFiType1C::Make(cff.data(), int(cff.size()));
    ASSERT_TRUE(font);
    const char* const* enc = font->GetEncoding();
    struct {
        int code;
        const char* name;
    } cases[] = {{0x20, "space"},      {0x21, "exclamsmall"},
                 {0x23, "-"},          {0x30, "zerooldstyle"},
                 {0x41, "asuperior"},  {0x49, "isuperior"},
                 {0x48, "-"},          {0x54, "tsuperior"},
                 {0x56, "ff"},         {0x61, "Asmall"},
                 {0x7A, "Zsmall"},     {0x7E, "Tildesmall"},
                 {0x7F, "-"},          {0xA1, "exclamdownsmall"},
                 {0xBC, "onequarter"}, {0xE0, "Agravesmall"},
                 {0xF7, "OEsmall"},    {0xFF, "Ydieresissmall"}};
    for (const auto& c : cases) EXPECT_EQ(Enc(enc, c.code), c.name) << c.code;
    // The standard encoding (offset 0) is shared too.
    CffSpec standard;
    standard.encodingOffset = 0;
    Bytes s = MakeCff(standard);
    auto sf = FoFiType1C::Make(s.data(), int(s.size()));
    ASSERT_TRUE(sf);
    EXPECT_EQ(Enc(sf->GetEncoding(), 0x61), "a");
    EXPECT_EQ(Enc(sf->GetEncoding(), 0x80), "-");
}

TEST(FoFiType1C, CountsAndOffsetsAreBounded) {
    // More encoded codes than glyphs: only glyphs below the count get codes.
    CffSpec more;
    more.glyphs = 3;
    more.encodingCodes = {0x41, 0x42, 0x43, 0x44, 0x45};
    auto a = FoFiType1C::Make(MakeCff(more).data(), int(MakeCff(more).size()));
    ASSERT_TRUE(a);
    EXPECT_EQ(Enc(a->GetEncoding(), 0x42), "B");
    EXPECT_EQ(Enc(a->GetEncoding(), 0x43), "-");
    // A predefined charset (ISOAdobe, 229 SIDs) with 300 glyphs: codes of
    // glyphs past the charset get no name and nothing is read past it.
    CffSpec iso;
    iso.glyphs = 300;
    iso.charsetOffset = 0;
    iso.encodingCodes.clear();
    for (int i = 1; i <= 255; ++i) iso.encodingCodes.push_back(i);
    Bytes isoCff = MakeCff(iso);
    auto b = FoFiType1C::Make(isoCff.data(), int(isoCff.size()));
    ASSERT_TRUE(b);
    EXPECT_EQ(Enc(b->GetEncoding(), 1), "space");
    EXPECT_EQ(Enc(b->GetEncoding(), 228), "zcaron");
    EXPECT_EQ(Enc(b->GetEncoding(), 229), "-");
    // No CharStrings: the program does not parse.
    CffSpec zero;
    zero.zeroCharStrings = true;
    Bytes z = MakeCff(zero);
    EXPECT_EQ(FoFiType1C::Make(z.data(), int(z.size())), nullptr);
    // Every truncation of a good program fails cleanly or parses.
    Bytes good = MakeCff({});
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        auto f = FoFiType1C::Make(cut.data(), int(cut.size()));
        if (f) {
            EXPECT_TRUE(f->GetName());
        }
    }
    // A CID-keyed program has no encoding.
    CffSpec cid;
    cid.rosFirst = true;
    Bytes c = MakeCff(cid);
    auto cf = FoFiType1C::Make(c.data(), int(c.size()));
    ASSERT_TRUE(cf);
    EXPECT_TRUE(cf->IsCidKeyed());
    EXPECT_EQ(cf->GetEncoding(), nullptr);
}

TEST(FoFiType1, NameEncodingAndMatrixOfAPfaText) {
    const std::string text =
        "%!PS-AdobeFont-1.0: Test 001\r\n"
        "/FontName /TestType1 def\r"
        "/FontMatrix [0.002 0 0 0.002 0 0] readonly def\n"
        "/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\n"
        "  dup 8#101 /A put dup 66 /B put\n"
        "dup 300 /big put\n"
        "dup 99999999999999999999 /huge put dup 67 /C put\n"
        "readonly def\n"
        "dup 68 /D put\n"
        "currentdict end\n";
    Bytes b = B(text);
    auto f = FoFiType1::Make(b.data(), int(b.size()));
    EXPECT_STREQ(f->GetName(), "TestType1");
    const char* const* enc = f->GetEncoding();
    EXPECT_EQ(Enc(enc, 65), "A");
    EXPECT_EQ(Enc(enc, 66), "B");
    // Codes outside 0 to 255, also one of twenty digits, store nothing.
    EXPECT_EQ(Enc(enc, 67), "C");
    for (int c = 0; c < 256; ++c) EXPECT_NE(Enc(enc, c), "huge");
    EXPECT_EQ(Enc(enc, 68), "-");  // after the encoding's def
    EXPECT_DOUBLE_EQ(f->GetFontMatrix()[0], 0.002);
    // The same as PFB segments.
    Bytes pfb = {0x80, 1};
    uint32_t n = static_cast<uint32_t>(b.size());
    for (int s = 0; s < 32; s += 8) pfb.push_back(static_cast<unsigned char>(n >> s));
    pfb.insert(pfb.end(), b.begin(), b.end());
    pfb.insert(pfb.end(), {0x80, 3});
    auto g = FoFiType1::Make(pfb.data(), int(pfb.size()));
    EXPECT_STREQ(g->GetName(), "TestType1");
    EXPECT_EQ(Enc(g->GetEncoding(), 65), "A");
}

TEST(FoFiType1, EncodingArrayOnTheLastLineAndStandardEncoding) {
    Bytes last = B("/FontName /X def\n/Encoding 256 array");
    auto f = FoFiType1::Make(last.data(), int(last.size()));
    ASSERT_NE(f->GetEncoding(), nullptr);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(Enc(f->GetEncoding(), c), "-");
    Bytes std = B("/Encoding StandardEncoding def\n");
    auto g = FoFiType1::Make(std.data(), int(std.size()));
    EXPECT_EQ(g->GetName(), nullptr);
    EXPECT_EQ(Enc(g->GetEncoding(), 0x27), "quoteright");
    auto none = FoFiType1::Load("/nonexistent/font.pfb");
    EXPECT_EQ(none, nullptr);
}

/*
 * Checks GfxColorSpace::Parse on names and arrays for each color space family, the messages it
 * reports when parsing fails, and conversions between gray, RGB and CMYK. Color components are
 * fixed-point values in which 65536 stands for 1.0, as DoubleToColorComponent and the expected
 * values show. The later tests cover ImageColorMap, which combines a bit depth, a Decode array and
 * a parsed color space into per-component lookup tables. It also builds a second table through the
 * base of an Indexed or Separation space, computed only on first request. Failures are checked
 * with ErrorCapture against the full list of messages.
 */
#include "pdf/graphics/GfxColorSpace.h"

#include <gtest/gtest.h>

#include <string>

#include "pdf/graphics/Function.h"
#include "pdf/graphics/ImageColorMap.h"
#include "tests/pdf/graphics/TestObjects.h"

namespace {

// Builds a hex string literal of n bytes counting up from value and wrapping past 255, so
// HexBytes(3, 254) gives <FEFF00>; buf holds two hex digits and the terminator.
std::string HexBytes(int n, int value) {
    std::string s = "<";
    char buf[3];
    for (int i = 0; i < n; ++i) {
        snprintf(buf, sizeof buf, "%02X", (value + i) & 0xff);
        s += buf;
    }
    return s + ">";
}

// One-input, one-output linear tint used wherever a Separation or DeviceN space needs a function.
const char kGrayToGray[] = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

TEST(GfxColorSpaceTest, AcceptsNamesAndArrays) {
    struct Case {
        std::string text;
        GfxColorSpaceMode mode;
        int comps;
    };
    // Abbreviated names such as /G, /RGB and /CMYK are accepted, /I is accepted as the first array
    // element, and extra entries after a device name are ignored. Pattern has no components of its
    // own. An Indexed table over DeviceRGB with hival 255 needs 3 × 256 = 768 bytes, which
    // HexBytes supplies.
    const Case cases[] = {
        {"/DeviceGray", csDeviceGray, 1},
        {"/G", csDeviceGray, 1},
        {"/RGB", csDeviceRGB, 3},
        {"/CMYK", csDeviceCMYK, 4},
        {"/Pattern", csPattern, 0},
        {"[/DeviceRGB /ignored 1 2]", csDeviceRGB, 3},
        {"[/CalGray << /WhitePoint [0.9 1 1.1] /Gamma 2.2 >>]", csCalGray, 1},
        {"[/CalRGB << /Matrix [1 2 3] >>]", csCalRGB, 3},
        {"[/Lab << /WhitePoint [0.95 1 1.09] /Range [-50 50 -60 60] >>]", csLab, 3},
        {"[/I /DeviceGray 1 <00FF>]", csIndexed, 1},
        {"[/Indexed /DeviceRGB 255 " + HexBytes(768, 0) + "]", csIndexed, 1},
        {std::string("[/Separation /Spot /DeviceGray ") + kGrayToGray + "]", csSeparation, 1},
        {std::string("[/DeviceN [/A /B /C] /DeviceGray ") + kGrayToGray + " << >>]", csDeviceN, 3},
        {"[/Pattern /DeviceRGB]", csPattern, 0},
        {"[/Pattern]", csPattern, 0},
    };
    ObjectPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCapture errors;
        auto cs = GfxColorSpace::Parse(pool.Parse(c.text), 0);
        ASSERT_TRUE(cs);
        EXPECT_EQ(cs->GetMode(), c.mode);
        EXPECT_EQ(cs->GetComponentCount(), c.comps);
        EXPECT_TRUE(errors.Messages().empty());
        // Copy must keep the mode, and the mode name looked up for the original and for the copy
        // must agree.
        auto copy = cs->Copy();
        EXPECT_EQ(copy->GetMode(), c.mode);
        EXPECT_STREQ(GfxColorSpace::GetModeName(cs->GetMode()),
                     GfxColorSpace::GetModeName(copy->GetMode()));
    }
}

TEST(GfxColorSpaceTest, RejectsWithMessages) {
    struct Case {
        std::string text;
        std::vector<std::string> messages;
    };
    // When a nested space fails, its own message comes first and the outer space adds a second.
    // /CalRGB and /I are refused as bare names. hival 256 is refused even with 771 = 3 × 257 bytes
    // present, and so is -1. hival 1 over DeviceRGB needs 6 bytes but only 3 are given.
    const Case cases[] = {
        {"/CalRGB", {"Bad color space 'CalRGB'"}},
        {"/I", {"Bad color space 'I'"}},
        {"[]", {"Bad color space"}},
        {"[1]", {"Bad color space"}},
        {"[/Foo]", {"Bad color space"}},
        {"42", {"Bad color space - expected name or array"}},
        {"[/CalGray 1]", {"Bad CalGray color space"}},
        {"[/CalRGB]", {"Bad CalRGB color space"}},
        {"[/Lab /X]", {"Bad Lab color space"}},
        {"[/ICCBased << /N 3 >>]", {"Bad ICCBased color space (stream)"}},
        {"[/Indexed /DeviceRGB 255]", {"Bad Indexed color space"}},
        {"[/Indexed /Foo 1 <00>]",
         {"Bad color space 'Foo'", "Bad Indexed color space (base color space)"}},
        {"[/Indexed /DeviceGray 1.5 <0000>]", {"Bad Indexed color space (hival)"}},
        {"[/Indexed /DeviceRGB 256 " + HexBytes(771, 0) + "]",
         {"Bad Indexed color space (invalid indexHigh value)"}},
        {"[/Indexed /DeviceGray -1 <00>]", {"Bad Indexed color space (invalid indexHigh value)"}},
        {"[/Indexed /DeviceRGB 1 <000000>]",
         {"Bad Indexed color space (lookup table string too short)"}},
        {"[/Indexed /DeviceRGB 1 /X]", {"Bad Indexed color space (lookup table)"}},
        {"[/Separation /A /DeviceGray]", {"Bad Separation color space"}},
        {std::string("[/Separation (A) /DeviceGray ") + kGrayToGray + "]",
         {"Bad Separation color space (name)"}},
        {std::string("[/Separation /A /Nope ") + kGrayToGray + "]",
         {"Bad color space 'Nope'", "Bad Separation color space (alternate color space)"}},
        {"[/Separation /A /DeviceGray 5]", {"Expected function dictionary or stream"}},
        {"[/DeviceN [/A] /DeviceGray]", {"Bad DeviceN color space"}},
        {std::string("[/DeviceN /A /DeviceGray ") + kGrayToGray + "]",
         {"Bad DeviceN color space (names)"}},
        {std::string("[/DeviceN [/A 1] /DeviceGray ") + kGrayToGray + "]",
         {"Bad DeviceN color space (names)"}},
        {std::string("[/DeviceN [/A] 7 ") + kGrayToGray + "]",
         {"Bad color space - expected name or array",
          "Bad DeviceN color space (alternate color space)"}},
        {"[/Pattern /DeviceRGB /DeviceGray]", {"Bad Pattern color space"}},
        {"[/Pattern /Nope]",
         {"Bad color space 'Nope'", "Bad Pattern color space (underlying color space)"}},
    };
    ObjectPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCapture errors;
        EXPECT_FALSE(GfxColorSpace::Parse(pool.Parse(c.text), 0));
        EXPECT_EQ(errors.Messages(), c.messages);
    }
}

TEST(GfxColorSpaceTest, NestingDepthIsNineLevels) {
    ObjectPool pool;
    auto wrap = [](int levels) {
        std::string s = "/DeviceGray";
        // Each wrap adds an Indexed space over the previous one. wrap(8) nests nine spaces
        // counting DeviceGray and parses; wrap(9) nests ten and fails, and only the first of its
        // messages is checked.
        for (int i = 0; i < levels; ++i) s = "[/Indexed " + s + " 0 <00>]";
        return s;
    };
    {
        ErrorCapture errors;
        EXPECT_TRUE(GfxColorSpace::Parse(pool.Parse(wrap(8)), 0));
        EXPECT_TRUE(errors.Messages().empty());
    }
    ErrorCapture errors;
    EXPECT_FALSE(GfxColorSpace::Parse(pool.Parse(wrap(9)), 0));
    ASSERT_FALSE(errors.Messages().empty());
    EXPECT_EQ(errors.Messages()[0], "Loop detected in color space objects");
}

TEST(GfxColorSpaceTest, IccBased) {
    ObjectPool pool;
    struct Case {
        std::string dict;
        bool ok;
        int comps;
        GfxColorSpaceMode alt;
        std::vector<std::string> messages;
    };
    // Without a usable alternate, N picks the alternate by component count: 1 gives gray, 3 RGB
    // and 4 CMYK, and this also applies when the named alternate fails to parse. N 2 is refused, N
    // 5 is kept as 4 components over DeviceCMYK with a warning, and zero, negative or non-integer
    // N fail.
    const Case cases[] = {
        {"/N 3", true, 3, csDeviceRGB, {}},
        {"/N 1", true, 1, csDeviceGray, {}},
        {"/N 4 /Alternate /DeviceCMYK", true, 4, csDeviceCMYK, {}},
        {"/N 3 /Alternate /Nope", true, 3, csDeviceRGB, {"Bad color space 'Nope'"}},
        {"/N 2", false, 0, csDeviceGray, {"Bad ICCBased color space - invalid N"}},
        {"/N 5", true, 4, csDeviceCMYK, {"ICCBased color space with too many (5 > 4) components"}},
        // No components: refused even with an alternate.
        {"/N 0 /Alternate /DeviceGray",
         false,
         0,
         csDeviceGray,
         {"Bad ICCBased color space - invalid N"}},
        {"/N -3 /Alternate /DeviceRGB",
         false,
         0,
         csDeviceGray,
         {"Bad ICCBased color space - invalid N"}},
        {"/N 3.0", false, 0, csDeviceGray, {"Bad ICCBased color space (N)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        // The ICCBased array is assembled by hand around the stream from ParseStream, and it is
        // freed after each case.
        PdfObject* str = pool.ParseStream(c.dict, "profile");
        PdfObject arr;
        arr.InitArray(nullptr);
        PdfObject name;
        name.InitName("ICCBased");
        arr.ArrayAdd(name);
        PdfObject item;
        str->Copy(&item);
        arr.ArrayAdd(item);
        ErrorCapture errors;
        auto cs = GfxColorSpace::Parse(&arr, 0);
        EXPECT_EQ(errors.Messages(), c.messages);
        ASSERT_EQ(static_cast<bool>(cs), c.ok);
        if (cs) {
            EXPECT_EQ(cs->GetComponentCount(), c.comps);
            auto* icc = static_cast<GfxICCBasedColorSpace*>(cs.get());
            EXPECT_EQ(icc->GetAlternate()->GetMode(), c.alt);
        }
        arr.Free();
    }
}

TEST(GfxColorSpaceTest, IccBasedRangeAndDefaultColor) {
    ObjectPool pool;
    PdfObject* str = pool.ParseStream("/N 3 /Range [0.5 1 -2 -1 -1 1]", "");
    PdfObject arr;
    arr.InitArray(nullptr);
    PdfObject name;
    name.InitName("ICCBased");
    arr.ArrayAdd(name);
    PdfObject item;
    str->Copy(&item);
    arr.ArrayAdd(item);
    auto cs = GfxColorSpace::Parse(&arr, 0);
    arr.Free();
    ASSERT_TRUE(cs);
    ColorValue c{};
    // The default color is 0 clamped into each Range pair: [0.5 1] gives 0.5 (32768), [-2 -1]
    // gives -1 (-65536), and [-1 1] keeps 0.
    cs->GetDefaultColor(&c);
    EXPECT_EQ(c.c[0], 32768);
    EXPECT_EQ(c.c[1], -65536);
    EXPECT_EQ(c.c[2], 0);
}

TEST(GfxColorSpaceTest, IndexedLookupAndClampedIndex) {
    ObjectPool pool;
    auto cs = GfxColorSpace::Parse(pool.Parse("[/Indexed /DeviceRGB 1 <FF0000 00FF00>]"), 0);
    ASSERT_TRUE(cs);
    auto* idx = static_cast<GfxIndexedColorSpace*>(cs.get());
    // hival 1 gives two entries; component 0 holds the index times 65536, so 65536 selects entry
    // 1, whose green is full.
    EXPECT_EQ(idx->GetIndexHigh(), 1);
    EXPECT_EQ(idx->GetBase()->GetMode(), csDeviceRGB);
    ColorValue c{}, base{};
    c.c[0] = 65536;  // index 1
    idx->MapColorToBase(c, &base);
    EXPECT_EQ(base.c[0], 0);
    EXPECT_EQ(base.c[1], 65536);
    // Indexes outside 0..indexHigh read the nearest entry, never past the table.
    c.c[0] = 200 * 65536;
    idx->MapColorToBase(c, &base);
    EXPECT_EQ(base.c[1], 65536);
    c.c[0] = -5 * 65536;
    idx->MapColorToBase(c, &base);
    EXPECT_EQ(base.c[0], 65536);
    RgbColor rgb;
    // GetRgb goes through the same clamped lookup, so index -5 gives entry 0: full red with zero
    // green.
    cs->GetRgb(c, &rgb);
    EXPECT_EQ(rgb.r, 65536);
    EXPECT_EQ(rgb.g, 0);
}

TEST(GfxColorSpaceTest, IndexedLookupFromStream) {
    ObjectPool pool;
    // The lookup table here is a stream. hival 2 over DeviceGray needs three bytes, exactly what
    // the stream holds, and entry 2 is its third byte.
    PdfObject* str = pool.ParseStream("", std::string("\x10\x20\x30", 3));
    PdfObject arr;
    arr.InitArray(nullptr);
    PdfObject o;
    arr.ArrayAdd(*o.InitName("Indexed"));
    arr.ArrayAdd(*PdfObject().InitName("DeviceGray"));
    arr.ArrayAdd(*PdfObject().InitInt(2));
    PdfObject s;
    str->Copy(&s);
    arr.ArrayAdd(s);
    auto cs = GfxColorSpace::Parse(&arr, 0);
    ASSERT_TRUE(cs);
    EXPECT_EQ(static_cast<GfxIndexedColorSpace*>(cs.get())->GetLookup()[2], 0x30);

    // A table that needs more bytes than the stream holds.
    PdfObject arr2;
    arr2.InitArray(nullptr);
    arr2.ArrayAdd(*PdfObject().InitName("Indexed"));
    arr2.ArrayAdd(*PdfObject().InitName("DeviceGray"));
    // hival 3 asks four bytes of the same three-byte stream.
    arr2.ArrayAdd(*PdfObject().InitInt(3));
    PdfObject s2;
    str->Copy(&s2);
    arr2.ArrayAdd(s2);
    ErrorCapture errors;
    EXPECT_FALSE(GfxColorSpace::Parse(&arr2, 0));
    EXPECT_EQ(errors.Messages(),
              std::vector<std::string>{"Bad Indexed color space (lookup table stream too short)"});
    arr.Free();
    arr2.Free();
}

TEST(GfxColorSpaceTest, SeparationAndDeviceNOverprintAndMarking) {
    ObjectPool pool;
    struct Case {
        std::string text;
        bool nonMarking;
        unsigned mask;
    };
    const std::string f = kGrayToGray;
    // Mask bits follow the process colorants: Cyan gives 1, Black 8, and Cyan with Magenta 3. Any
    // other colorant gives 15, as does None, which also makes a Separation non-marking. A DeviceN
    // of only None is non-marking, but None with Yellow still gives 15 rather than a single bit.
    const Case cases[] = {
        {"[/Separation /None /DeviceGray " + f + "]", true, 15},
        {"[/Separation /Cyan /DeviceGray " + f + "]", false, 1},
        {"[/Separation /Black /DeviceGray " + f + "]", false, 8},
        {"[/Separation /Spot /DeviceGray " + f + "]", false, 15},
        {"[/DeviceN [/Cyan /Spot] /DeviceGray " + f + "]", false, 15},
        {"[/DeviceN [/Cyan /Magenta] /DeviceGray " + f + "]", false, 3},
        {"[/DeviceN [/None /None] /DeviceGray " + f + "]", true, 15},
        {"[/DeviceN [/None /Yellow] /DeviceGray " + f + "]", false, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto cs = GfxColorSpace::Parse(pool.Parse(c.text), 0);
        ASSERT_TRUE(cs);
        EXPECT_EQ(cs->IsNonMarking(), c.nonMarking);
        EXPECT_EQ(cs->GetOverprintMask(), c.mask);
        EXPECT_EQ(cs->Copy()->GetOverprintMask(), c.mask);
    }
}

TEST(GfxColorSpaceTest, DeviceNWithTooManyNamesKeepsThirtyTwo) {
    std::string names;
    // Forty names, N0 to N39, eight past the 32-component limit.
    for (int i = 0; i < 40; ++i) names += " /N" + std::to_string(i);
    ObjectPool pool;
    ErrorCapture errors;
    auto cs = GfxColorSpace::Parse(
        pool.Parse("[/DeviceN [" + names + "] /DeviceGray " + kGrayToGray + "]"), 0);
    ASSERT_TRUE(cs);
    EXPECT_EQ(cs->GetComponentCount(), 32);
    EXPECT_EQ(errors.Messages(),
              std::vector<std::string>{"DeviceN color space with too many (40 > 32) components"});
    ColorValue c{};
    cs->GetDefaultColor(&c);
    // The default color puts 65536 in the last kept component, index 31, and the test expects it
    // to convert to gray 65536.
    EXPECT_EQ(c.c[31], 65536);
    ColorComponent gray;
    cs->GetGray(c, &gray);
    EXPECT_EQ(gray, 65536);
}

TEST(GfxColorSpaceTest, SeparationConvertsThroughTint) {
    ObjectPool pool;
    auto cs = GfxColorSpace::Parse(
        pool.Parse("[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                   "/C1 [0 0 0 1] /N 1 >>]"),
        0);
    ASSERT_TRUE(cs);
    ColorValue c{};
    cs->GetDefaultColor(&c);
    // The default tint is 1 (65536), which C1 maps to full black ink, so gray is 0; tint 0 maps to
    // C0, no ink at all, giving gray 65536.
    EXPECT_EQ(c.c[0], 65536);
    CmykColor cmyk;
    cs->GetCmyk(c, &cmyk);
    EXPECT_EQ(cmyk.k, 65536);
    ColorComponent gray;
    cs->GetGray(c, &gray);
    EXPECT_EQ(gray, 0);
    c.c[0] = 0;
    cs->GetGray(c, &gray);
    EXPECT_EQ(gray, 65536);
}

TEST(GfxColorSpaceTest, DeviceConversions) {
    GfxDeviceCMYKColorSpace cmykSpace;
    ColorValue c{};
    c.c[3] = 65536;
    RgbColor rgb;
    cmykSpace.GetRgb(c, &rgb);
    // Full black ink maps to small nonzero RGB values rather than 0.
    EXPECT_EQ(rgb.r, 8998);
    EXPECT_EQ(rgb.g, 7969);
    EXPECT_EQ(rgb.b, 8224);
    c.c[3] = 0;
    cmykSpace.GetRgb(c, &rgb);
    EXPECT_EQ(rgb.r, 65536);
    EXPECT_EQ(rgb.b, 65536);
    ColorComponent gray;
    cmykSpace.GetGray(c, &gray);
    EXPECT_EQ(gray, 65536);
    c.c[0] = c.c[1] = c.c[2] = c.c[3] = 70000;  // clipped
    CmykColor cmyk;
    cmykSpace.GetCmyk(c, &cmyk);
    // Components above 65536 are clipped, so cyan reads 65536 and gray from full CMYK is 0.
    EXPECT_EQ(cmyk.c, 65536);
    cmykSpace.GetGray(c, &gray);
    EXPECT_EQ(gray, 0);

    GfxDeviceRGBColorSpace rgbSpace;
    ColorValue white{};
    white.c[0] = white.c[1] = white.c[2] = 65536;
    rgbSpace.GetGray(white, &gray);
    EXPECT_EQ(gray, 65536);
    // White needs no ink; red maps to full magenta and yellow with no cyan or black.
    rgbSpace.GetCmyk(white, &cmyk);
    EXPECT_EQ(cmyk.c, 0);
    EXPECT_EQ(cmyk.m, 0);
    EXPECT_EQ(cmyk.y, 0);
    EXPECT_EQ(cmyk.k, 0);
    ColorValue red{};
    red.c[0] = 65536;
    rgbSpace.GetCmyk(red, &cmyk);
    EXPECT_EQ(cmyk.c, 0);
    EXPECT_EQ(cmyk.m, 65536);
    EXPECT_EQ(cmyk.y, 65536);
    EXPECT_EQ(cmyk.k, 0);
    rgbSpace.GetGray(red, &gray);
    EXPECT_EQ(gray, 19661);  // 0.3 × 65536 + 0.5, truncated

    GfxDeviceGrayColorSpace graySpace;
    ColorValue g{};
    g.c[0] = 16384;
    // Gray 16384 (0.25) becomes black ink 65536 − 16384 = 49152.
    graySpace.GetCmyk(g, &cmyk);
    EXPECT_EQ(cmyk.k, 49152);

    // A Pattern space with no underlying space gives full black in CMYK and zero red in RGB.
    GfxPatternColorSpace pat(nullptr);
    pat.GetCmyk(g, &cmyk);
    EXPECT_EQ(cmyk.c, 0);
    EXPECT_EQ(cmyk.k, 65536);
    pat.GetRgb(g, &rgb);
    EXPECT_EQ(rgb.r, 0);
}

TEST(GfxColorSpaceTest, LabWhiteIsWhite) {
    ObjectPool pool;
    auto cs = GfxColorSpace::Parse(pool.Parse("[/Lab << /WhitePoint [0.9505 1 1.089] >>]"), 0);
    ASSERT_TRUE(cs);
    ColorValue c{};
    // L 100 with zero a and b is white to within 300 of 65536; L 0 gives black.
    c.c[0] = 100 * 65536;
    RgbColor rgb;
    cs->GetRgb(c, &rgb);
    EXPECT_NEAR(rgb.r, 65536, 300);
    EXPECT_NEAR(rgb.g, 65536, 300);
    EXPECT_NEAR(rgb.b, 65536, 300);
    c.c[0] = 0;
    cs->GetRgb(c, &rgb);
    EXPECT_EQ(rgb.r, 0);
    double low[3], range[3];
    // With 255 as the maximum pixel value, the a and b components default to a low of -100 and a
    // span of 200, that is -100 to 100; the default color keeps a at 0.
    cs->GetDefaultRanges(low, range, 255);
    EXPECT_EQ(low[1], -100);
    EXPECT_EQ(range[1], 200);
    cs->GetDefaultColor(&c);
    EXPECT_EQ(c.c[1], 0);
}

TEST(ColorValueTest, ConversionClampsHugeAndNaN) {
    // 0.5 scales to 32768 and a tiny negative rounds to 0. Values beyond the int range saturate to
    // INT32_MAX or INT32_MIN, and NaN gives 0.
    EXPECT_EQ(DoubleToColorComponent(0.5), 32768);
    EXPECT_EQ(DoubleToColorComponent(-0.00001), 0);
    EXPECT_EQ(DoubleToColorComponent(1e300), INT32_MAX);
    EXPECT_EQ(DoubleToColorComponent(-1e300), INT32_MIN);
    EXPECT_EQ(DoubleToColorComponent(std::nan("")), 0);
}

// ---------------------------------------------------------------------------

std::unique_ptr<GfxColorSpace> ParseSpace(ObjectPool* pool, const std::string& text) {
    return GfxColorSpace::Parse(pool->Parse(text), 0);
}

TEST(ImageColorMapTest, BitsAndComponentCounts) {
    ObjectPool pool;
    PdfObject null;
    null.InitNull();
    struct Case {
        std::string space;
        int bits;
        bool ok;
        int comps;
    };
    // Bit depths from 1 to 16 are accepted, while 0, 17, 32 and -1 are refused.
    const Case cases[] = {
        {"/DeviceGray", 1, true, 1},   {"/DeviceRGB", 8, true, 3},
        {"/DeviceCMYK", 16, true, 4},  {"[/Indexed /DeviceRGB 0 <000000>]", 4, true, 1},
        {"/DeviceGray", 0, false, 0},  {"/DeviceGray", 17, false, 0},
        {"/DeviceGray", 32, false, 0}, {"/DeviceRGB", -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space + " " + std::to_string(c.bits));
        ImageColorMap map(c.bits, &null, ParseSpace(&pool, c.space));
        EXPECT_EQ(map.IsOk(), c.ok);
        if (c.ok) {
            EXPECT_EQ(map.GetBits(), c.bits);
            EXPECT_EQ(map.GetComponentCount(), c.comps);
        }
    }
}

TEST(ImageColorMapTest, DecodeArrays) {
    ObjectPool pool;
    {
        // Decode [1 0] inverts a 1-bit gray image: sample 0 reads 1.0 (65536) and sample 1 reads
        // 0.
        ImageColorMap map(1, pool.Parse("[1 0]"), ParseSpace(&pool, "/DeviceGray"));
        ASSERT_TRUE(map.IsOk());
        EXPECT_EQ(map.GetLookup(0)[0], 65536);
        EXPECT_EQ(map.GetLookup(0)[1], 0);
    }
    {
        ErrorCapture errors;
        // Eight Decode entries for three components: the extra pair is tolerated with one syntax
        // warning, and the map stays usable.
        ImageColorMap map(8, pool.Parse("[0 1 0 1 0 1 0 1]"), ParseSpace(&pool, "/DeviceRGB"));
        EXPECT_TRUE(map.IsOk());
        EXPECT_EQ(map.GetComponentCount(), 3);
        EXPECT_EQ(errors.Messages(), std::vector<std::string>{"Too many elements in Decode array"});
        EXPECT_EQ(errors.Categories()[0], errSyntaxWarning);
    }
    {
        ErrorCapture errors;
        // A non-number in Decode makes the map unusable without any message.
        ImageColorMap map(8, pool.Parse("[0 1 /X 1 0 1]"), ParseSpace(&pool, "/DeviceRGB"));
        EXPECT_FALSE(map.IsOk());
        EXPECT_TRUE(errors.Messages().empty());
    }
    {
        // Two pairs are too few for three components.
        ImageColorMap map(8, pool.Parse("[0 1 0 1]"), ParseSpace(&pool, "/DeviceRGB"));
        EXPECT_FALSE(map.IsOk());
    }
    {
        // A name in place of the Decode array is refused.
        ImageColorMap map(8, pool.Parse("/Decode"), ParseSpace(&pool, "/DeviceRGB"));
        EXPECT_FALSE(map.IsOk());
    }
    {
        // Huge decode values are clamped before becoming components.
        PdfObject decode;
        decode.InitArray(nullptr);
        decode.ArrayAdd(*PdfObject().InitReal(-1e300));
        decode.ArrayAdd(*PdfObject().InitReal(1e300));
        ImageColorMap map(8, &decode, ParseSpace(&pool, "/DeviceGray"));
        decode.Free();
        ASSERT_TRUE(map.IsOk());
        // 8-bit samples 0 and 255 decode to -1e300 and 1e300, which saturate to INT32_MIN and
        // INT32_MAX.
        EXPECT_EQ(map.GetLookup(0)[0], INT32_MIN);
        EXPECT_EQ(map.GetLookup(0)[255], INT32_MAX);
    }
}

TEST(ImageColorMapTest, IndexedSecondTable) {
    ObjectPool pool;
    PdfObject null;
    null.InitNull();
    // GetLookup2 gives one 256-entry table per base RGB component, built through the index table.
    // Samples above hival 1 clamp to entry 1, so every index from 1 to 255 gives red 65536 and
    // green 128/255.
    ImageColorMap map(8, &null, ParseSpace(&pool, "[/Indexed /DeviceRGB 1 <000000 FF8000>]"));
    ASSERT_TRUE(map.IsOk());
    ASSERT_EQ(map.GetComponentCount2(), 3);
    const ColorComponent* r = map.GetLookup2(0);
    const ColorComponent* g = map.GetLookup2(1);
    ASSERT_TRUE(r && g);
    EXPECT_EQ(r[0], 0);
    for (int i = 1; i < 256; ++i) {
        ASSERT_EQ(r[i], 65536) << i;
        ASSERT_EQ(g[i], DoubleToColorComponent(128 / 255.0)) << i;
    }
    unsigned sample = 200;
    RgbColor rgb;
    // Sample 200 goes through the same clamped index to entry 1, full red.
    map.GetRgb(&sample, &rgb);
    EXPECT_EQ(rgb.r, 65536);
}

TEST(ImageColorMapTest, SeparationSecondTableIsBuiltOnDemand) {
    ObjectPool pool;
    PdfObject null;
    null.InitNull();
    // For a 16-bit Separation over RGB, the second table has 65536 entries per base component.
    // Green follows C1's 0.5, so the largest sample, 65535, gives 32768.
    ImageColorMap map(16, &null,
                      ParseSpace(&pool,
                                 "[/Separation /S /DeviceRGB << /FunctionType 2 /Domain [0 1] "
                                 "/C0 [0 0 0] /C1 [1 0.5 0] /N 1 >>]"));
    ASSERT_TRUE(map.IsOk());
    EXPECT_EQ(map.GetComponentCount(), 1);
    EXPECT_EQ(map.GetComponentCount2(), 3);
    const ColorComponent* g = map.GetLookup2(1);
    ASSERT_TRUE(g);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[65535], 32768);
    // Index 3 is past the three RGB components and index 1 is past the single Separation
    // component, so both return null.
    EXPECT_FALSE(map.GetLookup2(3));
    EXPECT_FALSE(map.GetLookup(1));
}

// The second table of a 16-bit Separation image costs 65,536 tint
// evaluations; none may happen before a device asks for it.
TEST(ImageColorMapTest, TintTableIsNotBuiltUntilAsked) {
    ObjectPool pool;
    // The tint pops twice with a single input on the stack, so the message count tracks how often
    // it is evaluated.
    PdfObject* tint =
        pool.ParseStream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ pop pop 0 }");
    PdfObject space;
    space.InitArray(nullptr);
    space.ArrayAdd(*PdfObject().InitName("Separation"));
    space.ArrayAdd(*PdfObject().InitName("Spot"));
    space.ArrayAdd(*PdfObject().InitName("DeviceGray"));
    PdfObject t;
    tint->Copy(&t);
    space.ArrayAdd(t);
    PdfObject null;
    null.InitNull();
    ErrorCapture errors;
    {
        ImageColorMap map(16, &null, GfxColorSpace::Parse(&space, 0));
        ASSERT_TRUE(map.IsOk());
        EXPECT_EQ(map.GetBits(), 16);
        EXPECT_EQ(map.GetComponentCount(), 1);
        // Each evaluation of the tint reports one underflow.
        EXPECT_TRUE(errors.Messages().empty());
        ASSERT_TRUE(map.GetLookup2(0));
        // GetLookup2 evaluates the tint once for each of the 65536 16-bit samples.
        EXPECT_EQ(errors.Messages().size(), 65536u);
        // A second request reuses the table: the message count stays at 65536.
        map.GetLookup2(0);
        EXPECT_EQ(errors.Messages().size(), 65536u);
    }
    space.Free();
}

}  // namespace

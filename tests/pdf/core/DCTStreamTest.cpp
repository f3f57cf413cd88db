/*
 * Checks the JPEG decoder against reference images and against damaged input. Most tests go
 * through DCTStreamDecode, which wraps fixture bytes in a MemStream, builds a DCTStream and calls
 * reset before reading any header value. It then drains readByte, and reads Damage only after the
 * last byte. Pixel results are compared with djpeg or Ghostscript output within fixed tolerances.
 * The colour-transform and quality tests build altered JPEGs by patching marker segments found
 * with FindMarker, and the refusal tests expect exactly one matching ErrorCapture report, no
 * pixels and nonzero damage.
 */
#include "pdf/core/DCTStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "StreamTestSupport.h"
#include "pdf/core/MemStream.h"
#include "tests/support/KompaxTest.h"

namespace {

using streamtest::Bytes;
using streamtest::ErrorCapture;

Bytes DctFixture(const std::string& name) {
    return streamtest::ReadFixture("dct/" + name);
}

// A DCTStream over bytes that outlive it.
struct Decoded {
    Bytes pixels;
    int width = 0, height = 0, components = 0, quality = 0;
    unsigned damage = 0;
};

// A colorTransform of -1 is handed to the constructor as is; ColorTransformDecision shows it
// leaving the choice to the data, while 0 and 1 force it. A budget of 0 skips SetPixelBudget
// entirely. Width, height, components and quality are read right after reset, so reset must
// already have parsed the headers; on refused input they stay 0.
Decoded DCTStreamDecode(const Bytes& jpeg, int colorTransform = -1, uint64_t budget = 0) {
    auto* base = new MemStream(reinterpret_cast<const char*>(jpeg.data()), 0,
                               static_cast<uint32_t>(jpeg.size()), nullptr);
    DCTStream dct(base, colorTransform);
    if (budget) dct.SetPixelBudget(budget);
    dct.reset();
    Decoded d;
    d.width = dct.Width();
    d.height = dct.Height();
    d.components = dct.Components();
    d.quality = dct.jpegQuality();
    int c;
    while ((c = dct.readByte()) >= 0) d.pixels.push_back(static_cast<uint8_t>(c));
    // Damage is read after the last byte, so faults found late in the entropy data are counted
    // too.
    d.damage = dct.Damage();
    dct.close();
    return d;
}

struct Pnm {
    int width = 0, height = 0, channels = 0;
    Bytes data;
};

// Binary PGM/PPM as djpeg writes them.
Pnm ReadPnm(const Bytes& b) {
    Pnm p;
    // Only the first 32 bytes are scanned for the header, which is enough for the small fixtures
    // and the corpus images here; if the four fields are not all parsed, width stays 0 and callers
    // skip or fail on that.
    std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 32));
    int maxval = 0, consumed = 0;
    char kind = 0;
    if (std::sscanf(head.c_str(), "P%c %d %d %d%n", &kind, &p.width, &p.height, &maxval,
                    &consumed) != 4)
        return p;
    // P6 means three interleaved channels; any other kind is treated as one grey channel.
    p.channels = kind == '6' ? 3 : 1;
    // The +1 skips the single whitespace byte that ends the header after maxval, so data starts at
    // the first sample.
    p.data.assign(b.begin() + consumed + 1, b.end());
    return p;
}

int MaxDiff(const Bytes& a, const Bytes& b) {
    int m = 0;
    // Only the common prefix is compared; callers check the sizes separately with ASSERT_EQ before
    // relying on this.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

double MeanDiff(const Bytes& a, const Bytes& b) {
    double s = 0;
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) s += std::abs(int(a[i]) - int(b[i]));
    // Returns 0 for two empty buffers instead of dividing by zero.
    return n ? s / n : 0;
}

// Offset of the first marker m (0xFF m) after the SOI.
size_t FindMarker(const Bytes& b, uint8_t m, size_t from = 2) {
    // Starting at 2 skips the SOI; returns npos when the marker is absent, so callers that index
    // with the result assume the fixture has it.
    for (size_t i = from; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == m) return i;
    return std::string::npos;
}

// Our samples against djpeg -nosmooth (integer IDCT, upsampling by repetition):
// the two fixed-point IDCTs round differently, by at most a few levels.
constexpr int kTolerance = 3;
constexpr double kMeanTolerance = 0.15;

struct DjpegCase {
    const char* jpeg;
    const char* expected;
};

class DCTAgainstDjpeg : public testing::TestWithParam<DjpegCase> {};

// Each case decodes a fixture and compares it sample by sample with its PNM, requiring the same
// geometry, no error reports and no damage.
TEST_P(DCTAgainstDjpeg, PixelsMatchWithinTolerance) {
    ErrorCapture errors;
    Decoded d = DCTStreamDecode(DctFixture(GetParam().jpeg));
    Pnm want = ReadPnm(DctFixture(GetParam().expected));
    ASSERT_GT(want.width, 0);
    EXPECT_EQ(d.width, want.width);
    EXPECT_EQ(d.height, want.height);
    EXPECT_EQ(d.components, want.channels);
    ASSERT_EQ(d.pixels.size(), want.data.size());
    EXPECT_LE(MaxDiff(d.pixels, want.data), kTolerance);
    EXPECT_LE(MeanDiff(d.pixels, want.data), kMeanTolerance);
    EXPECT_TRUE(errors.reports().empty()) << errors.reports()[0].message;
    EXPECT_EQ(d.damage, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DCTAgainstDjpeg,
    testing::Values(DjpegCase{"b444.jpg", "b444.ppm"}, DjpegCase{"b422.jpg", "b422.ppm"},
                    DjpegCase{"b420.jpg", "b420.ppm"}, DjpegCase{"b440.jpg", "b440.ppm"},
                    DjpegCase{"b411.jpg", "b411.ppm"}, DjpegCase{"bmixed.jpg", "bmixed.ppm"},
                    DjpegCase{"gray.jpg", "gray.pgm"}, DjpegCase{"p420.jpg", "p420.ppm"},
                    DjpegCase{"pgray.jpg", "pgray.pgm"}, DjpegCase{"rst420.jpg", "rst420.ppm"},
                    DjpegCase{"prst444.jpg", "prst444.ppm"}, DjpegCase{"opt444.jpg", "opt444.ppm"},
                    DjpegCase{"rgb.jpg", "rgb.ppm"}, DjpegCase{"q3.jpg", "q3.ppm"},
                    DjpegCase{"seqscans.jpg", "seqscans.ppm"}),
    [](const testing::TestParamInfo<DjpegCase>& info) {
        // The test name is the JPEG name up to its first dot, e.g. b420.jpg gives b420.
        std::string n = info.param.jpeg;
        return n.substr(0, n.find('.'));
    });

// The expected .cmyk files are raw four-byte samples with no header, so only size and values are
// compared.
TEST(DCTStream, FourComponentsMatchGhostscript) {
    // ycck.jpg carries an Adobe marker asking for YCCK; cmyk.jpg asks for none.
    for (const char* name : {"ycck", "cmyk"}) {
        SCOPED_TRACE(name);
        Decoded d = DCTStreamDecode(DctFixture(std::string(name) + ".jpg"));
        Bytes want = DctFixture(std::string(name) + ".cmyk");
        EXPECT_EQ(d.components, 4);
        ASSERT_EQ(d.pixels.size(), want.size());
        EXPECT_LE(MaxDiff(d.pixels, want), kTolerance);
        EXPECT_LE(MeanDiff(d.pixels, want), kMeanTolerance);
    }
}

TEST(DCTStream, ReadBlockDeliversTheSameBytes) {
    Bytes jpeg = DctFixture("p420.jpg");
    Decoded one = DCTStreamDecode(jpeg);
    auto* base = new MemStream(reinterpret_cast<const char*>(jpeg.data()), 0,
                               static_cast<uint32_t>(jpeg.size()), nullptr);
    DCTStream dct(base);
    // Calling reset on the same stream a second time must rewind and decode again; reading 7 bytes
    // at a time makes ReadBlock calls straddle rows and MCU boundaries.
    for (int pass = 0; pass < 2; ++pass) {  // a second reset decodes again
        dct.reset();
        // Ten spare bytes let an overlong result show up as a size mismatch instead of a write
        // past the buffer.
        Bytes all(one.pixels.size() + 10);
        int got = 0, n;
        while ((n = dct.ReadBlock(all.data() + got, 7)) > 0) got += n;
        all.resize(got);
        EXPECT_EQ(all, one.pixels);
    }
}

// ---- colour transform decision ----

Bytes WithoutJfif(Bytes b) {
    // Turning the APP0 marker into APP1 hides the JFIF segment without changing any lengths.
    size_t i = FindMarker(b, 0xE0);
    b[i + 1] = 0xE1;  // any other APPn is skipped
    return b;
}

Bytes WithIds(Bytes b, uint8_t a, uint8_t c, uint8_t d) {
    size_t i = FindMarker(b, 0xC0);
    // In the SOF segment the component ids sit at offsets 10, 13 and 16: after the marker, length,
    // precision, height, width and count, each component takes three bytes.
    b[i + 10] = a;
    b[i + 13] = c;
    b[i + 16] = d;
    size_t s = FindMarker(b, 0xDA);
    // In the SOS segment the ids sit at 5, 7 and 9, each scan component taking two bytes after the
    // count at 4.
    b[s + 5] = a;
    b[s + 7] = c;
    b[s + 9] = d;
    return b;
}

Bytes WithAdobe(Bytes b, uint8_t transform) {
    // A 14-byte Adobe APP14 segment whose last byte is the transform flag, inserted right after
    // the SOI.
    const uint8_t seg[] = {0xFF, 0xEE, 0x00, 0x0E, 'A',  'd',  'o',  'b',
                           'e',  0x00, 0x64, 0x00, 0x00, 0x00, 0x00, transform};
    b.insert(b.begin() + 2, std::begin(seg), std::end(seg));
    return b;
}

TEST(DCTStream, ColorTransformDecision) {
    Bytes jpeg = DctFixture("b444.jpg");
    // The default decode serves as the transformed reference and parameter 0 as the raw one; the
    // two must differ for the cases below to tell them apart.
    Bytes transformed = DCTStreamDecode(jpeg).pixels;
    Bytes raw = DCTStreamDecode(jpeg, 0).pixels;
    ASSERT_FALSE(raw.empty());
    ASSERT_NE(raw, transformed);
    struct Case {
        const char* what;
        Bytes jpeg;
        bool transform;
    } cases[] = {
        {"JFIF, ids 1 2 3", jpeg, true},
        {"no JFIF, ids 1 2 3", WithoutJfif(jpeg), true},
        {"no JFIF, ids R G B", WithIds(WithoutJfif(jpeg), 82, 71, 66), false},
        {"JFIF, ids R G B", WithIds(jpeg, 82, 71, 66), true},
        {"Adobe 0 beside JFIF", WithAdobe(jpeg, 0), false},
        {"Adobe 1, ids R G B", WithAdobe(WithIds(WithoutJfif(jpeg), 82, 71, 66), 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DCTStreamDecode(c.jpeg).pixels, c.transform ? transformed : raw);
    }
    // The parameter decides when the data carries no Adobe marker.
    EXPECT_EQ(DCTStreamDecode(WithIds(WithoutJfif(jpeg), 82, 71, 66), 1).pixels, transformed);
}

// ---- quality estimate ----

std::vector<uint16_t> Scaled(int quality) {
    static const int luma[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                 58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                 22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                 77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                 103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    // The quality scaling used by cjpeg: quality 50 gives scale 100, leaving the table as is (16
    // stays (1600+50)/100 = 16); quality 75 gives scale 50, so 16 becomes 850/100 = 8; quality 10
    // gives scale 500, so 16 becomes 80.
    int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::vector<uint16_t> t(64);
    for (int k = 0; k < 64; ++k)
        t[k] = static_cast<uint16_t>(std::clamp((luma[k] * scale + 50) / 100, 1, 255));
    return t;
}

int Estimate(const std::vector<uint16_t>& t) {
    uint16_t tables[1][64];
    std::copy(t.begin(), t.end(), tables[0]);
    // One table is passed, so the estimate comes from it alone.
    return DCTStream::EstimateQuality(tables, 1);
}

TEST(DCTQuality, ExamplesOfTheScale) {
    EXPECT_EQ(Estimate(Scaled(50)), 50);
    EXPECT_EQ(Estimate(Scaled(75)), 75);
    // Quality 10 comes back as 13, so the estimate is not exact below 50.
    EXPECT_EQ(Estimate(Scaled(10)), 13);
    EXPECT_EQ(Estimate(std::vector<uint16_t>(64, 1)), 99);
    // An all-zero table lands above an all-ones one, and an all-65535 table below all-255, so the
    // scale runs from 0 to 100.
    EXPECT_EQ(Estimate(std::vector<uint16_t>(64, 0)), 100);
    EXPECT_EQ(Estimate(std::vector<uint16_t>(64, 255)), 10);
    EXPECT_EQ(Estimate(std::vector<uint16_t>(64, 65535)), 0);
}

// SOI, the given DQT segments (index, 64 values in zigzag order, 8-bit), EOI.
Bytes OnlyTables(const std::vector<std::pair<int, std::vector<uint16_t>>>& tables) {
    Bytes b = {0xFF, 0xD8};
    for (auto& t : tables) {
        // A length of 67 covers the two length bytes, the precision and index byte, and 64 values;
        // t.first goes into that byte whole, so indices up to 15 keep precision 0.
        b.insert(b.end(), {0xFF, 0xDB, 0x00, 67, static_cast<uint8_t>(t.first)});
        for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(t.second[i]));
    }
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

TEST(DCTQuality, ComesFromTheTablesAloneAndTheLastCountedTableWins) {
    ErrorCapture errors;
    // Values are position-independent here, so zigzag order does not matter.
    std::vector<uint16_t> ones(64, 1), coarse(64, 255);
    EXPECT_EQ(DCTStreamDecode(OnlyTables({{0, ones}, {1, coarse}})).quality, 10);
    // With both tables counted, the order alone flips the result between 10 and 99.
    EXPECT_EQ(DCTStreamDecode(OnlyTables({{0, coarse}, {1, ones}})).quality, 99);
    // A table defined out of order is not counted.
    EXPECT_EQ(DCTStreamDecode(OnlyTables({{1, ones}})).quality, 0);
    // Table selectors above 3 are refused.
    EXPECT_EQ(DCTStreamDecode(OnlyTables({{5, ones}})).quality, 0);
    // Only the index-5 table is reported; the out-of-order table is silently left uncounted.
    EXPECT_EQ(errors.Count("Bad DCT quantization table"), 1);
}

TEST(DCTQuality, CjpegGreyscaleFiles) {
    // Quality 100 makes a table of all 1s, which the scale puts at 99.
    for (int q = 50; q <= 100; ++q) {
        Decoded d = DCTStreamDecode(DctFixture("quality/q" + std::to_string(q) + ".jpg"));
        ASSERT_FALSE(d.pixels.empty()) << q;
        // cjpeg at quality 100 writes all 1s, the same table Estimate puts at 99 above.
        EXPECT_EQ(d.quality, q == 100 ? 99 : q);
    }
}

TEST(DCTQuality, AvailableAfterResetWithoutDecoding) {
    // A progressive file cut right after its first scan header: reset must
    // give the estimate without touching the entropy data.
    Bytes jpeg = DctFixture("p420.jpg");
    size_t sos = FindMarker(jpeg, 0xDA);
    // The cut keeps the SOS marker and its 12 header bytes (length, count, three component pairs,
    // spectral and approximation bytes), so the file ends exactly before the entropy data.
    jpeg.resize(sos + 2 + 12);
    ErrorCapture errors;
    auto* base = new MemStream(reinterpret_cast<const char*>(jpeg.data()), 0,
                               static_cast<uint32_t>(jpeg.size()), nullptr);
    DCTStream dct(base);
    dct.reset();
    EXPECT_EQ(dct.jpegQuality(), DCTStreamDecode(DctFixture("p420.jpg")).quality);
    // The reset on the cut file must give the same estimate as a full decode, with no error
    // reports.
    EXPECT_GT(dct.jpegQuality(), 60);
    EXPECT_TRUE(errors.reports().empty());
}

// ---- damaged and hostile data ----

struct RefusedCase {
    const char* what;
    std::string message;
    Bytes jpeg;
};

Bytes Patched(const char* name, uint8_t marker, size_t offset, std::vector<uint8_t> bytes) {
    Bytes b = DctFixture(name);
    size_t i = FindMarker(b, marker);
    for (size_t k = 0; k < bytes.size(); ++k) b[i + offset + k] = bytes[k];
    return b;
}

Bytes SecondFrame() {
    Bytes b = DctFixture("b444.jpg");
    size_t i = FindMarker(b, 0xC0);
    // The segment length field counts itself but not the marker, so 2 is added to copy the whole
    // SOF.
    size_t len = b[i + 2] * 256 + b[i + 3] + 2;
    Bytes seg(b.begin() + i, b.begin() + i + len);
    // seg[5] is the high byte of the height; the copy goes right after the first frame header.
    seg[5] = 0x10;  // a larger height
    b.insert(b.begin() + i + len, seg.begin(), seg.end());
    return b;
}

Bytes HuffmanTotalAbove256() {
    Bytes b = DctFixture("b444.jpg");
    size_t i = FindMarker(b, 0xC4);
    // The sixteen code-length counts follow the marker, length and class/index byte; 16 x 17 gives
    // 272 codes.
    for (int l = 0; l < 16; ++l) b[i + 5 + l] = 17;  // 272 codes
    return b;
}

TEST(DCTStream, RefusesWhatItCannotHold) {
    RefusedCase cases[] = {
        {"arithmetic", "Unknown DCT marker <c9>", DctFixture("arith.jpg")},
        {"12-bit", "Bad DCT precision 12", Patched("b444.jpg", 0xC0, 4, {12})},
        {"no components", "Bad number of components in DCT stream",
         Patched("b444.jpg", 0xC0, 9, {0})},
        {"horizontal factor 0", "Bad DCT sampling factors", Patched("b420.jpg", 0xC0, 11, {0x02})},
        {"vertical factor 0", "Bad DCT sampling factors", Patched("b420.jpg", 0xC0, 11, {0x20})},
        {"factor 5", "Bad DCT sampling factors", Patched("b420.jpg", 0xC0, 11, {0x51})},
        {"fractional ratio", "Bad DCT sampling factors",
         Patched("b420.jpg", 0xC0, 11, {0x32, 0x00, 0x02, 0x21})},
        {"quantisation selector 4", "Bad DCT quantization table",
         Patched("b444.jpg", 0xC0, 12, {4})},
        {"DQT index 4", "Bad DCT quantization table", Patched("b444.jpg", 0xDB, 4, {0x04})},
        {"DHT index 4", "Bad DCT Huffman table", Patched("b444.jpg", 0xC4, 4, {0x04})},
        {"scan selector 4", "Bad DCT Huffman table", Patched("b444.jpg", 0xDA, 6, {0x40})},
        {"Huffman total", "Bad DCT Huffman table", HuffmanTotalAbove256()},
        {"second frame header", "Bad DCT header: second frame header", SecondFrame()},
        {"unknown scan component", "Bad DCT component ID in scan info block",
         Patched("b444.jpg", 0xDA, 5, {9})},
        {"scan component twice", "Bad DCT component ID in scan info block",
         Patched("b444.jpg", 0xDA, 7, {1})},
        {"coefficients", "Bad DCT coefficient numbers in scan info block",
         Patched("p420.jpg", 0xDA, 11, {5, 4})},  // first scan: 3 components
        {"huge progressive", "Invalid image size in DCT stream",
         Patched("p420.jpg", 0xC2, 5, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"zero width", "Invalid image size in DCT stream", Patched("b444.jpg", 0xC0, 7, {0, 0})},
        {"restart length", "Bad DCT restart interval", Patched("rst420.jpg", 0xDD, 3, {5})},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorCapture errors;
        Decoded d = DCTStreamDecode(c.jpeg);
        // Every refusal must leave no pixels, zero width, exactly one matching report and nonzero
        // damage.
        EXPECT_TRUE(d.pixels.empty());
        EXPECT_EQ(d.width, 0);
        EXPECT_EQ(errors.Count(c.message), 1)
            << (errors.reports().empty() ? std::string("no report") : errors.reports()[0].message);
        EXPECT_NE(d.damage, 0u);
    }
}

TEST(DCTStream, FramePixelBudget) {
    ErrorCapture errors;
    // A budget of 1000 pixels is far below the progressive fixture's size, so the frame is refused
    // before decoding.
    Decoded d = DCTStreamDecode(DctFixture("p420.jpg"), -1, 1000);
    EXPECT_TRUE(d.pixels.empty());
    EXPECT_EQ(errors.Count("Invalid image size in DCT stream"), 1);
    EXPECT_TRUE(d.damage & kDamageLimit);
    // Row-by-row decoding needs no whole-image memory and ignores the budget.
    EXPECT_FALSE(DCTStreamDecode(DctFixture("b420.jpg"), -1, 1000).pixels.empty());
}

TEST(DCTStream, RestartMarkerOutOfSequenceEndsTheImage) {
    Bytes b = DctFixture("rst420.jpg");
    size_t sos = FindMarker(b, 0xDA);
    // Searching from the SOS skips any 0xD2 byte in the headers.
    size_t rst = FindMarker(b, 0xD2, sos);  // the third restart marker
    ASSERT_NE(rst, std::string::npos);
    // Restart markers cycle D0 to D7; renaming the third one to D5 breaks the expected order.
    b[rst + 1] = 0xD5;
    ErrorCapture errors;
    Decoded d = DCTStreamDecode(b);
    Decoded whole = DCTStreamDecode(DctFixture("rst420.jpg"));
    EXPECT_EQ(errors.Count("Bad DCT data: incorrect restart marker"), 1);
    // The fault is at the start of the second MCU row (3 MCUs a row, a marker
    // after each): that row is delivered grey, later rows are not.
    EXPECT_EQ(d.pixels.size(), size_t(32) * 45 * 3);
    EXPECT_TRUE(
        std::equal(whole.pixels.begin(), whole.pixels.begin() + 45 * 3 * 16, d.pixels.begin()));
    EXPECT_TRUE(d.damage & kDamageCorrupt);
}

TEST(DCTStream, MissingTrailerIsOnlyReported) {
    Bytes b = DctFixture("b444.jpg");
    // The two dropped bytes are the FF D9 trailer.
    b.resize(b.size() - 2);  // drop the EOI
    ErrorCapture errors;
    Decoded d = DCTStreamDecode(b);
    EXPECT_EQ(d.pixels, DCTStreamDecode(DctFixture("b444.jpg")).pixels);
    EXPECT_EQ(errors.Count("Bad DCT trailer"), 1);
}

TEST(DCTStream, TruncatedDataNeverReadsPastTheEnd) {
    for (const char* name : {"b420.jpg", "p420.jpg", "rst420.jpg", "prst444.jpg", "gray.jpg"}) {
        Bytes whole = DctFixture(name);
        // The output bound is that of a 45 by 37 three-component image: whatever the cut, the
        // decoder may deliver fewer bytes but never more.
        for (size_t cut = 0; cut < whole.size(); cut += 37) {
            ErrorCapture errors;
            Bytes b(whole.begin(), whole.begin() + cut);
            Decoded d = DCTStreamDecode(b);
            EXPECT_LE(d.pixels.size(), size_t(45) * 37 * 3) << name << " " << cut;
        }
    }
}

TEST(DCTStream, BuiltByTheFilterChain) {
    using streamtest::Chain;
    using streamtest::Dict;
    using streamtest::Int;
    Bytes jpeg = DctFixture("b444.jpg");
    // The filter chain must pick DCTStream for the DCTDecode name and give the same bytes as a
    // direct decode.
    Chain plain(jpeg, "DCTDecode");
    EXPECT_EQ(plain->getStreamKind(), kindDCT);
    EXPECT_EQ(plain.ReadAll(), DCTStreamDecode(jpeg).pixels);
    // The abbreviated name DCT is accepted too, and a ColorTransform of 0 in the dictionary given
    // to the chain has the same effect as parameter 0.
    Chain noTransform(jpeg, "DCT", Dict({{"ColorTransform", Int(0)}}));
    EXPECT_EQ(noTransform.ReadAll(), DCTStreamDecode(jpeg, 0).pixels);
}

TEST(DCTStream, FilterTexts) {
    auto* base = new MemStream("", 0, 0, nullptr);
    DCTStream dct(base);
    EXPECT_EQ(dct.getStreamKind(), kindDCT);
    std::unique_ptr<ByteString> names(dct.FilterNames());
    ASSERT_TRUE(names);
    EXPECT_STREQ(names->GetCString(), "DCTDecode");
    // A PostScript text is given for level 2 but none for level 1.
    std::unique_ptr<ByteString> ps(dct.psFilterText(2, ""));
    ASSERT_TRUE(ps);
    EXPECT_STREQ(ps->GetCString(), "<< >> /DCTDecode filter\n");
    EXPECT_EQ(dct.psFilterText(1, ""), nullptr);
    dct.reset();
    // An empty base gives end of data at once after reset.
    EXPECT_EQ(dct.readByte(), -1);
}

// The DCT images of the real-world corpus, against djpeg run on the same
// bytes. Only streams whose single filter is DCTDecode with a direct length
// are taken; skipped without the corpus or without djpeg.
TEST(DCTStream, CorpusImagesMatchDjpeg) {
    namespace fs = std::filesystem;
    fs::path corpus = KOMPAX_CORPUS_DIR;
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("djpeg");
    // The process id keeps the scratch directory apart from other concurrent runs.
    fs::path tmp = fs::temp_directory_path() / ("kompax-dct-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    int checked = 0;
    std::ifstream manifest(corpus / "MANIFEST.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
        // Manifest lines not mentioning dct are skipped; the file path is the first tab-separated
        // field.
        if (line.find("dct") == std::string::npos) continue;
        std::string path = line.substr(0, line.find('\t'));
        std::ifstream in(corpus / path, std::ios::binary);
        std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The dictionary of each /DCTDecode occurrence is taken as the text from the nearest
        // preceding << to the next stream keyword.
        for (size_t at = pdf.find("/DCTDecode"); at != std::string::npos;
             at = pdf.find("/DCTDecode", at + 1)) {
            size_t dictStart = pdf.rfind("<<", at);
            size_t streamKw = pdf.find("stream", at);
            if (dictStart == std::string::npos || streamKw == std::string::npos) continue;
            std::string dict = pdf.substr(dictStart, streamKw - dictStart);
            // Filter or Decode arrays mean several filters or a decode mapping, so such streams
            // are left out.
            if (dict.find("Decode [") != std::string::npos ||
                dict.find("Filter [") != std::string::npos ||
                dict.find("Filter[") != std::string::npos)
                continue;
            size_t len = dict.find("/Length ");
            if (len == std::string::npos) continue;
            long n = std::strtol(dict.c_str() + len + 8, nullptr, 10);
            std::string after = dict.substr(len + 8);
            size_t sp = after.find_first_not_of("0123456789");
            // A length given as an indirect reference with generation 0 cannot be read from the
            // text, so the stream is skipped.
            if (sp != std::string::npos && after.compare(sp, 4, " 0 R") == 0) continue;
            size_t data = streamKw + 6;
            // The stream data starts after the stream keyword and its CR, LF or CRLF.
            if (data < pdf.size() && pdf[data] == '\r') ++data;
            if (data < pdf.size() && pdf[data] == '\n') ++data;
            // Streams running past the file end or larger than 8 MiB are skipped.
            if (n <= 0 || data + n > pdf.size() || n > (8 << 20)) continue;
            Bytes jpeg(pdf.begin() + data, pdf.begin() + data + n);
            if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) continue;
            fs::path jf = tmp / "in.jpg", pf = tmp / "out.pnm";
            std::ofstream(jf, std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
            std::string cmd =
                "djpeg -nosmooth -pnm " + jf.string() + " > " + pf.string() + " 2>/dev/null";
            // A nonzero exit from djpeg skips the stream.
            if (std::system(cmd.c_str()) != 0) continue;  // CMYK and the like
            std::ifstream pin(pf, std::ios::binary);
            Bytes pnm((std::istreambuf_iterator<char>(pin)), std::istreambuf_iterator<char>());
            Pnm want = ReadPnm(pnm);
            if (want.width == 0) continue;
            ErrorCapture errors;
            Decoded d = DCTStreamDecode(jpeg);
            SCOPED_TRACE(path + " at " + std::to_string(data));
            // A different component count means the two decoders chose different colour handling,
            // so the image is not compared.
            if (d.components != want.channels) continue;  // Adobe RGB/YCC choices differ
            ASSERT_EQ(d.pixels.size(), want.data.size());
            // Real files reach extremes (saturated colours, coarse tables) where
            // the two IDCTs' rounding shows more often.
            EXPECT_LE(MeanDiff(d.pixels, want.data), 0.5);
            EXPECT_LE(MaxDiff(d.pixels, want.data), 8);
            ++checked;
        }
    }
    fs::remove_all(tmp);
    std::printf("checked %d corpus images\n", checked);
    // At least one corpus image must have been compared, or the test proves nothing.
    EXPECT_GT(checked, 0);
}

}  // namespace

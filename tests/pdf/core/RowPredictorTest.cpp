// PNG predictors and TIFF predictor 2 at every bit depth, against data that
// Ghostscript and qpdf encoded, plus hand-made rows for the corner cases.
#include "pdf/core/RowPredictor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "StreamTestSupport.h"

using namespace streamtest;

namespace {

PdfObject RowPredictorParams(int predictor, int columns, int colors, int bits) {
    return Dict({{"Predictor", Int(predictor)},
                 {"Columns", Int(columns)},
                 {"Colors", Int(colors)},
                 {"BitsPerComponent", Int(bits)}});
}

}  // namespace

TEST(RowPredictor, QpdfCrossReferenceStream) {
    const Bytes raw = ReadFixture("streams/xref-stream.raw");
    const Bytes decoded = ReadFixture("streams/xref-stream.decoded");
    ASSERT_EQ(decoded.size(), 984u);
    Chain chain(raw, "FlateDecode", Dict({{"Columns", Int(4)}, {"Predictor", Int(12)}}));
    EXPECT_TRUE(chain.ReadAll() == decoded);
    EXPECT_FALSE(chain->IsDamaged());
}

TEST(RowPredictor, GhostscriptPredictorsAtEveryDepth) {
    const Bytes plain = ReadFixture("streams/image.bin");
    ASSERT_EQ(plain.size(), 924u);
    for (int predictor : {2, 10, 11, 12, 13, 14, 15}) {
        for (int bits : {1, 2, 4, 8, 16}) {
            const std::string name = "streams/image-p" + std::to_string(predictor) + "-b" +
                                     std::to_string(bits) + ".lzw";
            SCOPED_TRACE(name);
            Chain chain(ReadFixture(name), "LZWDecode", RowPredictorParams(predictor, 7, 3, bits));
            EXPECT_TRUE(chain.ReadAll() == plain);
            EXPECT_FALSE(chain->IsDamaged());
        }
    }
}

TEST(RowPredictor, TiffPredictorRows) {
    struct Case {
        int columns, colors, bits;
        Bytes coded, decoded;
    };
    const Case cases[] = {
        {2, 3, 8, {10, 20, 30, 1, 2, 3}, {10, 20, 30, 11, 22, 33}},
        {2, 3, 8, {10, 20, 30, 250, 240, 230}, {10, 20, 30, 4, 4, 4}},
        {4, 1, 4, {0x11, 0x11}, {0x12, 0x34}},
        // A partial last byte keeps its unused low bits.
        {3, 1, 4, {0x11, 0x1f}, {0x12, 0x3f}},
        {4, 1, 2, {0x55}, {0x6c}},
        {8, 1, 1, {0x88}, {0xf0}},
        {2, 2, 4, {0x12, 0x11}, {0x12, 0x23}},
        {2, 1, 16, {0x00, 0x01, 0xff, 0xff}, {0x00, 0x01, 0x00, 0x00}},
        {2, 1, 16, {0x12, 0x34, 0x01, 0x01}, {0x12, 0x34, 0x13, 0x35}},
    };
    for (const Case& c : cases) {
        Bytes twoRows = c.coded;
        twoRows.insert(twoRows.end(), c.coded.begin(), c.coded.end());
        Bytes expected = c.decoded;
        expected.insert(expected.end(), c.decoded.begin(), c.decoded.end());
        Chain chain(Zlib(twoRows), "FlateDecode",
                    RowPredictorParams(2, c.columns, c.colors, c.bits));
        EXPECT_TRUE(chain.ReadAll() == expected) << c.columns << "x" << c.colors << "@" << c.bits;
    }
}

TEST(RowPredictor, PngRowsByHand) {
    // Two pixels of two bytes; each row names its own method.
    const Bytes coded = {
        1, 10, 20, 5, 5,  // Sub: 10 20 15 25
        2, 1,  1,  1, 1,  // Up: 11 21 16 26
        3, 2,  2,  2, 2,  // Average: left 0 -> 7 12; then (7+16)/2+2=13, (12+26)/2+2=21
        4, 0,  0,  0, 0,  // Paeth
        0, 9,  9,  9, 9,  // None
        7, 1,  2,  3, 4,  // an unknown tag: bytes as they are
    };
    const Bytes rows1to3 = {10, 20, 15, 25, 11, 21, 16, 26, 7, 12, 13, 21};
    Chain chain(Zlib(coded), "FlateDecode", RowPredictorParams(15, 2, 2, 8));
    const Bytes got = chain.ReadAll();
    ASSERT_EQ(got.size(), 24u);
    EXPECT_TRUE(Bytes(got.begin(), got.begin() + 12) == rows1to3);
    // Paeth with c = 0: first pixel: left 0, up 7, upper-left 0 -> p = 7, picks up.
    // Second pixel: left 7, up 13, upper-left 7 -> p = 13, picks up (13).
    EXPECT_TRUE(Bytes(got.begin() + 12, got.begin() + 16) == (Bytes{7, 12, 13, 21}));
    EXPECT_TRUE(Bytes(got.begin() + 16, got.end()) == (Bytes{9, 9, 9, 9, 1, 2, 3, 4}));
}

TEST(RowPredictor, PaethTiesPreferLeftThenUp) {
    // Row 2, second byte: left 6, up 12, upper-left 10: p = 8 is 2 from left
    // and from upper-left: left (6) wins. Row 4, second byte: left 12, up 6,
    // upper-left 10: p = 8 is 2 from up and from upper-left: up (6) wins.
    const Bytes coded = {0, 10, 12, 4, 252, 0, 0, 10, 6, 4, 2, 0};
    Chain chain(Zlib(coded), "FlateDecode", RowPredictorParams(12, 2, 1, 8));
    EXPECT_TRUE(chain.ReadAll() == (Bytes{10, 12, 6, 6, 10, 6, 12, 6}));
}

TEST(RowPredictor, CutRowRepeatsThePreviousRow) {
    // Rows of 4 (Up): the third row stops after two bytes.
    const Bytes coded = {2, 1, 2, 3, 4, 2, 1, 1, 1, 1, 2, 1, 1};
    Chain chain(Zlib(coded), "FlateDecode", RowPredictorParams(12, 4, 1, 8));
    EXPECT_TRUE(chain.ReadAll() == (Bytes{1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 4, 5}));
    EXPECT_TRUE(chain->Damage() & kDamageTruncated);
    // A tag byte alone starts no row.
    Chain tagOnly(Zlib({2, 1, 2, 3, 4, 2}), "FlateDecode", RowPredictorParams(12, 4, 1, 8));
    EXPECT_TRUE(tagOnly.ReadAll() == (Bytes{1, 2, 3, 4}));
}

TEST(RowPredictor, ResetStartsWithAnEmptyPreviousRow) {
    Bytes coded;
    for (int r = 0; r < 100; ++r) coded.insert(coded.end(), {2, 1, 2, 3});
    Chain chain(Zlib(coded), "FlateDecode", RowPredictorParams(12, 3, 1, 8));
    const Bytes first = chain.ReadAll();
    chain->reset();
    for (int i = 0; i < 50; ++i) chain->readByte();
    EXPECT_TRUE(chain.ReadAll() == first);
    EXPECT_EQ(first[297], 100);
}

TEST(RowPredictor, ParametersThatCannotDescribeARow) {
    struct Case {
        int columns, colors, bits;
    };
    const Case bad[] = {{0, 1, 8},  {1, 0, 8},  {1, 1, 0},       {1, 33, 8},
                        {1, 1, 17}, {-5, 1, 8}, {1 << 30, 4, 8}, {100000000, 32, 16}};
    for (const Case& c : bad) {
        RowPredictor p(nullptr, 12, c.columns, c.colors, c.bits);
        EXPECT_FALSE(p.IsOk()) << c.columns << " " << c.colors << " " << c.bits;
    }
    RowPredictor good(nullptr, 12, 1000, 4, 16);
    EXPECT_TRUE(good.IsOk());
}

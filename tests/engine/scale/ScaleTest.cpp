/*
 * Tests for a streaming image resampler, driven through its C interface: states are built from a
 * scale_geometry (via Make) or the positional scale_init form, input rows go in through scale_do,
 * completed output rows come back, and scale_flush closes each pass. Filters are checked by name
 * lookup and kernel values, and contributions by their windows and 14-bit fixed-point weights.
 * Streaming output is compared byte for byte against Reference8, a whole-image 64-bit
 * recomputation from the same contributions. Further groups cover sample depths from 1 to 16 bits,
 * big-endian 16-bit samples, geometry resolution and refusal, and run-length input (forms 1 and 3)
 * checked against packed input of the same pixels.
 */
#include "engine/scale/Scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Every per-filter loop below runs over these names, and the lookup test requires
// scale_find_filter to find each one exactly as spelled.
const char* const kFilters[] = {"box",     "ptbox",    "triangle",       "LWbox",        "point",
                                "bicubic", "blackman", "blackmanbessel", "blackmansinc", "catrom",
                                "cubic",   "gaussian", "hamming",        "hanning",      "hermite",
                                "lanczos", "mitchell", "quadratic"};

// Lets unique_ptr release a scale_state through scale_free, so an ASSERT that returns early from a
// test still frees the state.
struct StateDeleter {
    void operator()(scale_state* s) const { scale_free(s); }
};
using State = std::unique_ptr<scale_state, StateDeleter>;

// A resampler for packed rows of `samples` samples of the given depths.
State Make(int inW, int inH, int outW, int outH, const char* filter, int inBits = 8,
           int outBits = 8, int samples = 1) {
    const int inBpp = inBits * samples, outBpp = outBits * samples;
    // Row sizes in bits are rounded up to a whole byte: 20 one-bit pixels are 20 bits, and (20 +
    // 7) / 8 * 8 gives 24.
    const int inBpr = (inW * inBpp + 7) / 8 * 8, outBpr = (outW * outBpp + 7) / 8 * 8;
    scale_geometry g;
    g.inBitsPerSample = inBits;
    g.inBitsPerPixel = inBpp;
    g.inBitsPerRow = inBpr;
    g.inHeight = inH;
    g.inWidth = inW;
    g.outHeight = outH;
    g.outWidth = outW;
    g.filterName = filter;
    g.outBitsPerSample = outBits;
    g.outBitsPerPixel = outBpp;
    g.outBitsPerRow = outBpr;
    g.samples = samples;
    // A null State comes back when scale_init refuses the geometry, as it must for the unknown
    // filter "nearest" in the lookup test.
    return State(scale_init(g));
}

// Runs every input row through, `batch` rows per call; answers the output rows in order.
std::vector<uint8_t> Feed(scale_state* s, const std::vector<uint8_t>& in, int inRowBytes, int inH,
                          int outRowBytes, int inStep, int outStep, int batch = 1,
                          int* rowsOut = nullptr) {
    std::vector<uint8_t> out;
    int expectRow = 0;
    for (int y = 0; y < inH; y += batch) {
        // The last batch is cut to the rows that remain: 10 rows in batches of 4 are fed as calls
        // of 4, 4 and 2 rows.
        const int n = std::min(batch, inH - y);
        uint8_t* buf = nullptr;
        int first = -1, count = 0;
        // The input pointer starts at row y's byte offset, and the steps are bit steps between
        // samples. The rows completed by this call come back through buf, first and count, and
        // every call must answer 1.
        EXPECT_EQ(scale_do(s, in.data() + size_t(y) * inRowBytes, inStep, y, n, &buf, outStep,
                           &first, &count),
                  1);
        // The bound from scale_max_rows_per_input is per input row, so it is only checked when a
        // single row goes in per call.
        if (batch == 1) {
            EXPECT_LE(count, scale_max_rows_per_input(s)) << "the caller's buffer would overflow";
        }
        if (count > 0) {
            // Output rows must arrive contiguous and in order: each call's first row is the one
            // after all rows already received.
            EXPECT_EQ(first, expectRow);
            // The completed rows are copied out before the next call, count x outRowBytes bytes
            // from buf.
            out.insert(out.end(), buf, buf + size_t(count) * outRowBytes);
            expectRow += count;
        }
    }
    uint8_t* buf = nullptr;
    int first = -1, count = 0;
    // Once every input row is in, every output row must already have been returned; a nonzero
    // count here would mean rows were held back.
    EXPECT_EQ(scale_flush(s, &buf, outStep, &first, &count), 1);
    EXPECT_EQ(count, 0) << "a flush after the last row produces nothing";
    // rowsOut lets a caller check that the number of rows produced equals the requested output
    // height.
    if (rowsOut) *rowsOut = expectRow;
    return out;
}

// Deterministic bytes: the same seed always gives the same image, so two resamplers fed Noise with
// one seed see identical input.
std::vector<uint8_t> Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Only exact names match ("Box" fails), unknown and empty names give null, and scale_init refuses
// an unknown filter by returning null.
TEST(ScaleFilters, LookupIsExactAndCaseSensitive) {
    for (const char* name : kFilters) {
        // The test owns each found filter; unique_ptr deletes it at the end of the iteration.
        std::unique_ptr<scale_filter> f(scale_find_filter(name));
        ASSERT_TRUE(f) << name;
        // A found filter carries its own name, which must equal the lookup string.
        EXPECT_STREQ(f->name, name);
    }
    EXPECT_EQ(scale_find_filter("Box"), nullptr);
    EXPECT_EQ(scale_find_filter("sinc"), nullptr);
    EXPECT_EQ(scale_find_filter(""), nullptr);
    EXPECT_EQ(Make(10, 10, 5, 5, "nearest"), nullptr);
}

TEST(ScaleFilters, KernelsAtKnownPoints) {
    // Points where each kernel's value is known in closed form: box includes both ends of [-0.5,
    // 0.5] and is 0 just past them, triangle is 1 - |x|, bicubic gives unnormalised values (6 at
    // 0), and catrom and hanning vanish at 1.
    struct Case {
        const char* name;
        double x, want;
    } cases[] = {
        {"box", 0.5, 1},
        {"box", -0.5, 1},
        {"box", 0.51, 0},
        {"triangle", 0.25, 0.75},
        {"bicubic", 0, 6},
        {"bicubic", 1.5, -0.45},
        {"catrom", 1, 0},
        {"cubic", 0, 4.0 / 6},
        {"hermite", 0.5, 0.5},
        {"mitchell", 0, 8.0 / 9},
        {"quadratic", 1, 0.125},
        {"hanning", 1, 0},
        {"blackmanbessel", 0, 3.14159265358979323846 / 4},
        {"blackmansinc", 0, 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<scale_filter> f(scale_find_filter(c.name));
        ASSERT_TRUE(f);
        // Each kernel is called with the filter's own param, as a resampler would call it.
        EXPECT_NEAR(f->kernel(c.x, f->param), c.want, 1e-9) << c.name << " at " << c.x;
    }
    std::unique_ptr<scale_filter> bb(scale_find_filter("blackmanbessel"));
    // Continuous at 0: J1(pi x) / (2x) tends to pi / 4.
    EXPECT_NEAR(bb->kernel(1e-6, 0), bb->kernel(0, 0), 1e-6);
}

// Every contribution's weights sum to 16383: the residual goes to the centre, whole when the
// centre is the first sample of an even window (whose other middle sample lies before it).
TEST(ScaleWeights, SumToOneWithResidualOnTheCentre) {
    // Reductions, enlargements (11 to 37, 5 to 13) and uneven ratios; only widths matter here,
    // since only columns are inspected.
    const int sizes[][2] = {{100, 50}, {37, 11}, {11, 37}, {64, 17}, {5, 13}, {1000, 333}};
    for (const char* name : kFilters) {
        for (const auto& sz : sizes) {
            State s = Make(sz[0], 4, sz[1], 2, name);
            ASSERT_TRUE(s) << name;
            for (int j = 0; j < sz[1]; ++j) {
                // scale_column gives output column j's window [first, end) of input columns; it
                // must be non-empty and lie inside the row.
                const scale_contrib& c = scale_column(s.get(), j);
                ASSERT_LT(c.first, c.end);
                ASSERT_GE(c.first, 0);
                ASSERT_LE(c.end, sz[0]);
                // scale_weights gives end - first weights for that window, in fixed point where
                // 16383 stands for one.
                const int32_t* w = scale_weights(s.get(), c);
                int64_t sum = 0;
                for (int i = 0; i < c.end - c.first; ++i) sum += w[i];
                EXPECT_EQ(sum, 16383) << name << " " << sz[0] << "->" << sz[1] << " j=" << j;
                EXPECT_NE(w[c.end - c.first - 1], 0) << "trailing zeros are trimmed";
                // ptbox is exempt from the leading-zero check: its window may start with a zero
                // weight.
                if (std::string(name) != "ptbox") {
                    EXPECT_NE(w[0], 0) << "leading zeros too";
                }
            }
        }
    }
}

TEST(ScaleWeights, BoxHalvingAveragesTwoSamples) {
    // Halving 8 columns with box: each output column covers exactly inputs 2j and 2j + 1, weighted
    // 8191 and 8192, which sum to 16383.
    State s = Make(8, 2, 4, 1, "box");
    ASSERT_TRUE(s);
    for (int j = 0; j < 4; ++j) {
        const scale_contrib& c = scale_column(s.get(), j);
        ASSERT_EQ(c.first, 2 * j);
        ASSERT_EQ(c.end, 2 * j + 2);
        EXPECT_EQ(scale_weights(s.get(), c)[0], 8191);
        EXPECT_EQ(scale_weights(s.get(), c)[1], 8192);
    }
    // The chain for 8 bits: H = A >> 8, Q = sum of weight x H, out = ((Q >> 6) + 8191) >> 14.
    const std::vector<uint8_t> in = {255, 255, 0, 0, 10, 200, 7, 8,  //
                                     255, 255, 0, 0, 30, 90,  7, 9};
    // Two 8-byte input rows become one 4-byte output row; step 0 is used for single-sample pixels.
    const std::vector<uint8_t> out = Feed(s.get(), in, 8, 2, 4, 0, 0);
    ASSERT_EQ(out.size(), 4u);
    // Worked for all 255: h = (16383 x 255) >> 8 = 16318, q = 16383 x 16318 = 267337794, q >> 6 =
    // 4177153, and (4177153 + 8191) >> 14 = 255.
    auto chain = [](int a, int b, int c, int d) {
        const int32_t h0 = (8191 * a + 8192 * b) >> 8, h1 = (8191 * c + 8192 * d) >> 8;
        const int32_t q = 8191 * h0 + 8192 * h1;
        return ((q >> 6) + 8191) >> 14;
    };
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    // Comparing against the same chain pins the exact rounding of each stage, not just an
    // approximate average.
    EXPECT_EQ(out[2], chain(10, 200, 30, 90));
    EXPECT_EQ(out[3], chain(7, 8, 7, 9));
}

TEST(ScaleWeights, PtboxAtHalfIsBox) {
    // At an exact halving, ptbox and box must give byte-identical output on noise.
    State a = Make(40, 10, 20, 5, "ptbox"), b = Make(40, 10, 20, 5, "box");
    ASSERT_TRUE(a && b);
    const std::vector<uint8_t> in = Noise(400, 3);
    EXPECT_EQ(Feed(a.get(), in, 40, 10, 20, 0, 0), Feed(b.get(), in, 40, 10, 20, 0, 0));
}

// At a 10:1 reduction each ptbox window has exactly three nonzero weights, still summing to 16383.
TEST(ScaleWeights, PtboxTakesThreeTapsOnStrongReduction) {
    State s = Make(100, 100, 10, 10, "ptbox");
    ASSERT_TRUE(s);
    for (int j = 0; j < 10; ++j) {
        const scale_contrib& c = scale_column(s.get(), j);
        const int32_t* w = scale_weights(s.get(), c);
        int nonZero = 0, sum = 0;
        for (int i = 0; i < c.end - c.first; ++i) {
            nonZero += w[i] != 0;
            sum += w[i];
        }
        EXPECT_EQ(nonZero, 3) << j;
        EXPECT_EQ(sum, 16383);
    }
}

TEST(ScaleWeights, PointPicksTheCentreSample) {
    // Point picks input int((j + 0.5) / scale). For 10 to 3 the scale is 0.3, so columns 0, 1 and
    // 2 take inputs 1, 5 and 8.
    const int cases[][2] = {{10, 5}, {10, 3}, {7, 20}, {100, 33}};
    for (const auto& c : cases) {
        State s = Make(c[0], 1, c[1], 1, "point");
        ASSERT_TRUE(s);
        std::vector<uint8_t> in(static_cast<size_t>(c[0]));
        // Values 2i + 1 are distinct and nonzero, so the output shows exactly which input index
        // was picked.
        for (int i = 0; i < c[0]; ++i) in[size_t(i)] = uint8_t(i * 2 + 1);
        const std::vector<uint8_t> out = Feed(s.get(), in, c[0], 1, c[1], 0, 0);
        const double scale = double(c[1]) / c[0];
        for (int j = 0; j < c[1]; ++j) {
            const scale_contrib& k = scale_column(s.get(), j);
            // Point always makes a one-sample window carrying the whole weight 16383.
            EXPECT_EQ(k.end - k.first, 1);
            EXPECT_EQ(scale_weights(s.get(), k)[0], 16383);
            EXPECT_EQ(out[size_t(j)], in[size_t(int((j + 0.5) / scale))]) << j;
        }
    }
}

TEST(ScaleWeights, BicubicHasNegativeLobesAndClamps) {
    // Halving with bicubic must produce at least one negative weight somewhere among the columns.
    State s = Make(40, 1, 20, 1, "bicubic");
    ASSERT_TRUE(s);
    bool negative = false;
    for (int j = 0; j < 20; ++j) {
        const scale_contrib& c = scale_column(s.get(), j);
        for (int i = 0; i < c.end - c.first; ++i) negative |= scale_weights(s.get(), c)[i] < 0;
    }
    EXPECT_TRUE(negative);
    // A hard edge overshoots on both sides: the results stay in range and reach both ends.
    std::vector<uint8_t> in(40, 0);
    // A step edge: columns 0 to 19 black, 20 to 39 white.
    std::fill(in.begin() + 20, in.end(), 255);
    const std::vector<uint8_t> out = Feed(s.get(), in, 40, 1, 20, 0, 0);
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), 255);
    // Once an output reaches 255, no later output may drop below it, so overshoot past the edge
    // must clamp at the ends of the range.
    for (int j = 1; j < 20; ++j) EXPECT_GE(out[size_t(j)], out[size_t(j - 1)] == 255 ? 255 : 0);
}

// A plain, whole-image computation of the same sums from the contributions in 64 bits, as a
// reference for the streaming path (the ring, batches, copies of identical rows) and for its
// choice of 32- or 64-bit sums.
std::vector<uint8_t> Reference8(const scale_state* s, const std::vector<uint8_t>& in, int inW,
                                int inH, int outW, int outH, int planes) {
    // Two passes per plane: horizontal sums of each input row into h (inH x outW), then vertical
    // sums over h for each output row.
    std::vector<uint8_t> out(size_t(outW) * outH * planes);
    for (int p = 0; p < planes; ++p) {
        std::vector<int32_t> h(size_t(inH) * outW);
        for (int y = 0; y < inH; ++y) {
            for (int j = 0; j < outW; ++j) {
                const scale_contrib& c = scale_column(s, j);
                const int32_t* w = scale_weights(s, c);
                int64_t a = 0;
                for (int i = c.first; i < c.end; ++i)
                    a += int64_t(w[i - c.first]) * in[(size_t(y) * inW + i) * planes + p];
                // With one plane the horizontal sum keeps its sign after the shift; with several
                // planes a negative sum becomes 0.
                const int64_t v = planes == 1 ? (a >> 8) : (a <= 0 ? 0 : a >> 8);
                // Each intermediate is clamped to int32 before storing, matching a 32-bit
                // intermediate row.
                h[size_t(y) * outW + j] = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            }
        }
        for (int k = 0; k < outH; ++k) {
            const scale_contrib& c = scale_row(s, k);
            const int32_t* w = scale_weights(s, c);
            for (int j = 0; j < outW; ++j) {
                int64_t q = 0;
                for (int y = c.first; y < c.end; ++y)
                    q += int64_t(w[y - c.first]) * h[size_t(y) * outW + j];
                // The same final rounding as in the box-halving chain: drop 6 bits, add 8191, drop
                // 14.
                const int64_t v = ((q >> 6) + 8191) >> 14;
                // Clamping to 0..255 is what turns negative lobes and overshoot into black and
                // white.
                out[(size_t(k) * outW + j) * planes + p] = uint8_t(std::clamp<int64_t>(v, 0, 255));
            }
        }
    }
    return out;
}

TEST(ScaleStreaming, MatchesWholeImageSumsForEveryFilterAndShape) {
    // 33x27 to 59x63 upscales so that near the bottom edge a row ends before the row above
    // it (its trailing zero weights trimmed): several rows then complete on one input row.
    const int shapes[][4] = {{37, 23, 11, 7},   {64, 48, 32, 24}, {5, 3, 13, 9},
                             {101, 77, 40, 97}, {19, 41, 19, 13}, {250, 180, 25, 18},
                             {33, 27, 59, 63}};
    for (const char* name : kFilters) {
        for (const auto& sh : shapes) {
            for (int planes : {1, 3}) {
                State s = Make(sh[0], sh[1], sh[2], sh[3], name, 8, 8, planes);
                ASSERT_TRUE(s) << name;
                const std::vector<uint8_t> in = Noise(size_t(sh[0]) * sh[1] * planes, 7);
                const std::vector<uint8_t> want =
                    Reference8(s.get(), in, sh[0], sh[1], sh[2], sh[3], planes);
                // With several planes the step is the 8-bit sample depth; a single plane passes 0.
                const int step = planes > 1 ? 8 : 0;
                // One row per call, four rows, and the whole image in one call must all give the
                // same bytes and the full output height.
                for (int batch : {1, 4, sh[1]}) {
                    int rows = 0;
                    // The same state is fed once per batch size; each pass starts again at input
                    // row 0 after the previous pass's flush.
                    const std::vector<uint8_t> got = Feed(s.get(), in, sh[0] * planes, sh[1],
                                                          sh[2] * planes, step, step, batch, &rows);
                    EXPECT_EQ(rows, sh[3]) << name;
                    EXPECT_EQ(got, want)
                        << name << " " << sh[0] << "x" << sh[1] << "->" << sh[2] << "x" << sh[3]
                        << " planes " << planes << " batch " << batch;
                }
            }
        }
    }
}

// All-white 16-bit input must come out exactly 255 for every filter, so the weight sums and
// rounding never lose the top value.
TEST(ScaleDepth, SixteenToEightKeepsWhiteWithEveryFilter) {
    for (const char* name : kFilters) {
        State s = Make(30, 20, 13, 9, name, 16, 8);
        ASSERT_TRUE(s) << name;
        // 30 pixels of two bytes each, in 20 rows.
        const std::vector<uint8_t> in(30 * 2 * 20, 0xFF);
        const std::vector<uint8_t> out = Feed(s.get(), in, 60, 20, 13, 0, 0);
        ASSERT_EQ(out.size(), 13u * 9);
        for (uint8_t v : out) ASSERT_EQ(v, 255) << name;
    }
}

TEST(ScaleDepth, SixteenBitSamplesAreReadBigEndian) {
    // A row of 16-bit greys: point sampling into 8 bits keeps the high byte (rounded).
    State s = Make(4, 1, 4, 1, "point", 16, 8);
    ASSERT_TRUE(s);
    // 0x1200 gives 0x12 and 0x8000 gives 0x80; 0x00FF rounds up to 0x01 and 0xFE01 stays 0xFE.
    const std::vector<uint8_t> in = {0x12, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFE, 0x01};
    const std::vector<uint8_t> out = Feed(s.get(), in, 8, 1, 4, 0, 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x12, 0x80, 0x01, 0xFE}));
    // And 16 bits out: white stays (almost) white, black black, big-endian bytes.
    State t = Make(2, 1, 2, 1, "point", 16, 16);
    ASSERT_TRUE(t);
    const std::vector<uint8_t> in16 = {0x00, 0x00, 0x12, 0x34};
    const std::vector<uint8_t> out16 = Feed(t.get(), in16, 4, 1, 4, 0, 0);
    ASSERT_EQ(out16.size(), 4u);
    EXPECT_EQ(out16[0], 0);
    EXPECT_EQ(out16[1], 0);
    // The output is reassembled high byte first.
    const int v = (out16[2] << 8) | out16[3];
    EXPECT_NEAR(v, 0x1234, 2);  // two truncating shifts
}

// scale_point_sample is what a point-filtered image's samples become, for every input value:
// the image rewriting converts a colour key's ranges with it. Each value fills a block of
// `reduce` x `reduce` pixels, so that the output carries every value once whichever pixel of
// its block the filter picks.
TEST(ScaleDepth, PointSampleIsWhatThePointFilterWritesForEveryValue) {
    struct Case {
        int inBits, outBits, planes, reduce;
    };
    const Case cases[] = {{16, 8, 1, 1}, {16, 8, 3, 2}, {16, 16, 1, 1}, {8, 8, 1, 1},
                          {8, 8, 3, 3},  {8, 16, 1, 1}, {4, 8, 1, 1},   {16, 4, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inBits) + " to " + std::to_string(c.outBits) + " bits, " +
                     std::to_string(c.planes) + " planes, reduced " + std::to_string(c.reduce));
        // Every value of the input depth appears once: side x side equals 2^inBits, as in 256 x
        // 256 = 65536 and 16 x 16 = 256.
        const int values = 1 << c.inBits;
        const int side = c.inBits == 16 ? 256 : c.inBits == 8 ? 16 : 4;  // side x side values
        const int inW = side * c.reduce;
        // Reducing each reduce x reduce block to one pixel gives a side x side output, one pixel
        // per value.
        State s = Make(inW, inW, side, side, "point", c.inBits, c.outBits, c.planes);
        ASSERT_TRUE(s);
        // The input row size in bytes is rounded up, as in Make.
        const int inRow = (inW * c.planes * c.inBits + 7) / 8;
        std::vector<uint8_t> in(size_t(inRow) * inW, 0);
        for (int y = 0; y < inW; ++y) {
            for (int x = 0; x < inW; ++x) {
                // A block's value is its block row x side + its block column.
                const int v = (y / c.reduce) * side + x / c.reduce;
                for (int p = 0; p < c.planes; ++p) {
                    // Each plane carries the value turned by a plane's offset.
                    const uint32_t w = uint32_t(v + p * 97) % uint32_t(values);
                    // The bit offset of sample p of pixel x. Bits are set high bit first (0x80 >>
                    // bit % 8), so samples are packed big-endian within and across bytes.
                    const size_t bit = (size_t(x) * c.planes + p) * c.inBits;
                    for (int k = 0; k < c.inBits; ++k) {
                        if (w >> (c.inBits - 1 - k) & 1)
                            in[size_t(y) * inRow + (bit + k) / 8] |=
                                uint8_t(0x80 >> ((bit + k) % 8));
                    }
                }
            }
        }
        const int outRow = (side * c.planes * c.outBits + 7) / 8;
        // Steps are the sample depth with several planes and 0 with one, as in the streaming test.
        const int step = c.planes > 1 ? c.inBits : 0, outStep = c.planes > 1 ? c.outBits : 0;
        const std::vector<uint8_t> out = Feed(s.get(), in, inRow, inW, outRow, step, outStep);
        ASSERT_EQ(out.size(), size_t(outRow) * side);
        int wrong = 0;
        for (int v = 0; v < values; ++v) {
            for (int p = 0; p < c.planes; ++p) {
                const uint32_t w = uint32_t(v + p * 97) % uint32_t(values);
                // Value v lands in output pixel v % side of output row v / side, read back high
                // bit first.
                const size_t bit = (size_t(v % side) * c.planes + p) * c.outBits;
                uint32_t got = 0;
                for (int k = 0; k < c.outBits; ++k)
                    got = got << 1 |
                          ((out[size_t(v / side) * outRow + (bit + k) / 8] >> (7 - (bit + k) % 8)) &
                           1);
                // Every mismatch is counted, but only the first four are reported.
                if (int64_t(got) != scale_point_sample(c.inBits, c.outBits, w) && ++wrong < 5)
                    ADD_FAILURE() << "value " << w << " came out as " << got << ", not "
                                  << scale_point_sample(c.inBits, c.outBits, w);
            }
        }
        EXPECT_EQ(wrong, 0);
        // Never decreasing, black kept, and white kept where the depth does not grow past 8
        // bits (deeper outputs fall a little short of it).
        for (int v = 1; v < values; ++v)
            ASSERT_LE(scale_point_sample(c.inBits, c.outBits, v - 1),
                      scale_point_sample(c.inBits, c.outBits, v));
        EXPECT_EQ(scale_point_sample(c.inBits, c.outBits, 0), 0);
        if (c.outBits <= 8 && c.outBits <= c.inBits) {
            EXPECT_EQ(scale_point_sample(c.inBits, c.outBits, values - 1), (1 << c.outBits) - 1);
        }
    }
    // Values out of range are clamped; depths out of range answer 0.
    EXPECT_EQ(scale_point_sample(16, 8, -5), 0);
    // 70000 lies past 65535 and is clamped to white.
    EXPECT_EQ(scale_point_sample(16, 8, 70000), 255);
    // 17 input bits and 0 output bits are both outside the accepted depths.
    EXPECT_EQ(scale_point_sample(17, 8, 300), 0);
    EXPECT_EQ(scale_point_sample(16, 0, 300), 0);
}

TEST(ScaleDepth, EightToSixteenSpreadsTheRange) {
    // 8 to 16 bits: 0 stays 0, while 128 and 255 must land within 257 of 128 x 257 and of 65535.
    State s = Make(3, 1, 3, 1, "point", 8, 16);
    ASSERT_TRUE(s);
    const std::vector<uint8_t> in = {0, 128, 255};
    const std::vector<uint8_t> out = Feed(s.get(), in, 3, 1, 6, 0, 0);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ((out[0] << 8) | out[1], 0);
    EXPECT_NEAR((out[2] << 8) | out[3], 128 * 257, 257);
    EXPECT_NEAR((out[4] << 8) | out[5], 65535, 257);
}

TEST(ScaleBits, OneBitRowsKeepTheBitsOutsideTheRow) {
    // 20 one-bit pixels to 10: one byte and two bits of the next; the other six bits of the
    // caller's buffer keep their previous content.
    State s = Make(20, 1, 10, 1, "point", 1, 1);
    ASSERT_TRUE(s);
    const std::vector<uint8_t> in = {0xCC, 0xCC, 0xC0};  // 1100 1100 1100 1100 1100
    // The buffer is preset to 0x3F so that the bits scale_do must not touch are visible
    // afterwards.
    std::vector<uint8_t> buffer(3, 0x3F);
    uint8_t* out = buffer.data();
    int first = -1, count = 0;
    // out points at the caller's buffer, and the checks below show scale_do writing the row into
    // it.
    ASSERT_EQ(scale_do(s.get(), in.data(), 0, 0, 1, &out, 0, &first, &count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(first, 0);
    // Point picks input int((j + 0.5) x 2) = 2j + 1: bits 1, 0, 1, 0, ...
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xBF);  // 10 then the kept 11 1111
    // The third byte lies wholly outside the 10-bit row and must be untouched.
    EXPECT_EQ(buffer[2], 0x3F);
}

TEST(ScaleBits, OneBitBoxGivesGreysInEightBits) {
    // 16 x 2 one-bit pixels to 8 x 1 with box: each output averages a 2 x 2 block of bits.
    State s = Make(16, 2, 8, 1, "box", 1, 8);
    ASSERT_TRUE(s);
    // Both rows are 0xFF then 0x00, so the first four outputs average set bits and the last four
    // average clear bits.
    const std::vector<uint8_t> in = {0xFF, 0x00, 0xFF, 0x00};
    const std::vector<uint8_t> out = Feed(s.get(), in, 2, 2, 8, 0, 0);
    ASSERT_EQ(out.size(), 8u);
    // Set bits must come out at 254 or above in 8 bits.
    for (int j = 0; j < 4; ++j) EXPECT_GE(out[size_t(j)], 254);
    for (int j = 4; j < 8; ++j) EXPECT_EQ(out[size_t(j)], 0);
}

TEST(ScaleFlush, WritesThePendingRowFromPartialSums) {
    // 8 rows to 4 with box: each output row draws on two input rows.
    State s = Make(4, 8, 4, 4, "box");
    ASSERT_TRUE(s);
    const std::vector<uint8_t> rows(4 * 3, 200);
    uint8_t* buf = nullptr;
    int first = -1, count = 0;
    // Three input rows complete output row 0 and half of output row 1.
    ASSERT_EQ(scale_do(s.get(), rows.data(), 0, 0, 3, &buf, 0, &first, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, 0);
    buf = nullptr;
    // Flush emits output row 1 from its partial sums.
    ASSERT_EQ(scale_flush(s.get(), &buf, 0, &first, &count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(first, 1);
    // Row 1 of the output had only its first input row (weight about half).
    EXPECT_NEAR(buf[0], 100, 1);
    // Flush reset the rows: a second flush has nothing pending.
    buf = nullptr;
    ASSERT_EQ(scale_flush(s.get(), &buf, 0, &first, &count), 1);
    EXPECT_EQ(count, 0);
    // An empty flush answers a count of 0 and a first row of -1.
    EXPECT_EQ(first, -1);
}

TEST(ScaleGeometry, SizesAndScalesResolve) {
    // Scale only: the output size is int(s x n + 0.5); a vertical scale of 0 takes the
    // horizontal one.
    State s(
        scale_init(0, 0, 8, 8, 8 * 101, 0, 0, 51, 101, 0, 0, 0.5, 0, "box", 0, 0, 8, 8, 8 * 51, 1));
    ASSERT_TRUE(s);
    EXPECT_EQ(scale_out_width(s.get()), 51);
    EXPECT_EQ(scale_out_height(s.get()), 26);
    // Nothing to resolve from, unsupported forms, rows too short for their pixels.
    EXPECT_EQ(scale_init(0, 0, 8, 8, 80, 0, 0, 10, 10, 0, 0, 0, 0, "box", 0, 0, 8, 8, 80, 1),
              nullptr);
    // Form 2 with 8 run bits is not accepted.
    EXPECT_EQ(scale_init(0, 0, 8, 8, 80, 8, 2, 10, 10, 5, 5, 0, 0, "box", 0, 0, 8, 8, 40, 1),
              nullptr);
    // Input rows of 80 bits cannot hold 10 pixels of 24 bits (240 bits).
    EXPECT_EQ(scale_init(0, 0, 8, 24, 80, 0, 0, 10, 10, 5, 5, 0, 0, "box", 0, 0, 8, 24, 120, 3),
              nullptr);
    // Output rows of 32 bits cannot hold 5 pixels of 8 bits (40 bits).
    EXPECT_EQ(scale_init(0, 0, 8, 8, 80, 0, 0, 10, 10, 5, 5, 0, 0, "box", 0, 0, 8, 8, 32, 1),
              nullptr);
    // Hostile sizes are refused before anything is allocated.
    EXPECT_EQ(scale_init(0, 0, 8, 8, 8 << 21, 0, 0, 1 << 21, 1 << 21, 4, 4, 0, 0, "box", 0, 0, 8, 8,
                         32, 1),
              nullptr);
    // A scale of 1e9 on a 10-pixel input would ask for an enormous output.
    EXPECT_EQ(scale_init(0, 0, 8, 8, 80, 0, 0, 10, 10, 0, 0, 1e9, 0, "box", 0, 0, 8, 8, 80, 1),
              nullptr);
}

// The positional form hands every value to its own field: a resampler made from distinct
// values either way has the same sizes, windows and weights.
TEST(ScaleGeometry, PositionalFormFillsTheGeometry) {
    scale_geometry g;
    g.xOrigin = 1;
    g.yOrigin = 1;
    g.inBitsPerSample = 16;
    g.inBitsPerPixel = 48;
    // Input rows are padded 16 bits past their 40 pixels, and output rows 8 bits past their 20.
    g.inBitsPerRow = 48 * 40 + 16;
    g.inHeight = 30;
    g.inWidth = 40;
    g.hScale = 0.4;
    g.vScale = 0.2;
    g.filterName = "bicubic";
    g.outBitsPerSample = 8;
    g.outBitsPerPixel = 24;
    g.outBitsPerRow = 24 * 20 + 8;
    g.samples = 3;
    State a(scale_init(g));
    State b(scale_init(1, 1, 16, 48, 48 * 40 + 16, 0, 0, 30, 40, 0, 0, 0.4, 0.2, "bicubic", 0, 0, 8,
                       24, 24 * 20 + 8, 3));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // int(0.4 x 40 + 0.5) = int(16.5) = 16 and int(0.2 x 30 + 0.5) = int(6.5) = 6.
    EXPECT_EQ(scale_out_width(a.get()), 16);
    EXPECT_EQ(scale_out_height(a.get()), 6);
    EXPECT_EQ(scale_out_width(b.get()), 16);
    EXPECT_EQ(scale_out_height(b.get()), 6);
    auto same = [&](const scale_contrib& x, const scale_contrib& y) {
        ASSERT_EQ(x.first, y.first);
        ASSERT_EQ(x.end, y.end);
        for (int t = 0; t < x.end - x.first; ++t)
            EXPECT_EQ(scale_weights(a.get(), x)[t], scale_weights(b.get(), y)[t]);
    };
    for (int j = 0; j < 16; ++j) same(scale_column(a.get(), j), scale_column(b.get(), j));
    for (int k = 0; k < 6; ++k) same(scale_row(a.get(), k), scale_row(b.get(), k));
    // The origin moves the windows.
    g.xOrigin = 0;
    State c(scale_init(g));
    ASSERT_TRUE(c);
    // With xOrigin 1, column 8's window starts one input column later than with xOrigin 0.
    EXPECT_EQ(scale_column(c.get(), 8).first + 1, scale_column(a.get(), 8).first);
}

TEST(ScaleGeometry, BitStepMustFitThePixel) {
    // Three 8-bit samples make a 24-bit pixel.
    State s = Make(4, 1, 2, 1, "box", 8, 8, 3);
    ASSERT_TRUE(s);
    const std::vector<uint8_t> in(12, 9);
    uint8_t* out = nullptr;
    int first = -1, count = 0;
    // A step of 16 bits is refused with 0 for this 24-bit pixel, while a step of 8 is accepted and
    // yields the row.
    EXPECT_EQ(scale_do(s.get(), in.data(), 16, 0, 1, &out, 8, &first, &count), 0);
    EXPECT_EQ(scale_do(s.get(), in.data(), 8, 0, 1, &out, 8, &first, &count), 1);
    EXPECT_EQ(count, 1);
}

// ---------------------------------------------------------------------------------------
// Run-length input (forms 1 and 3) against packed input (form 0) on the same pixels.

// Blocks of equal values, so that rows have runs of several lengths (some longer than a
// one-byte count holds when the row is wide).
std::vector<uint8_t> Blocky(int width, int height, int levels, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            // Run lengths run from 1 to 300 about a quarter of the time and from 1 to 9 otherwise,
            // so wide rows get runs longer than 255.
            const int len = 1 + int(rng() % (rng() % 4 == 0 ? 300u : 9u));
            const uint8_t value = uint8_t(rng() % unsigned(levels));
            // The last run of a row is cut at the row's end.
            for (int i = 0; i < len && x < width; ++i, ++x) v[size_t(y) * width + x] = value;
        }
    }
    return v;
}

// One row as runs: count fields of countBytes big-endian bytes, then the value byte.
std::vector<uint8_t> RunsOf(const uint8_t* row, int width, int countBytes) {
    // The largest count a field holds (255 for one byte, 65535 for two); longer runs are split
    // into several runs.
    const uint32_t most = countBytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * countBytes)) - 1;
    std::vector<uint8_t> out;
    for (int x = 0; x < width;) {
        uint32_t n = 1;
        while (x + int(n) < width && row[x + int(n)] == row[x] && n < most) ++n;
        // Count bytes are written high byte first, then the value byte.
        for (int b = countBytes - 1; b >= 0; --b) out.push_back(uint8_t(n >> (8 * b)));
        out.push_back(row[x]);
        x += int(n);
    }
    return out;
}

// Feeds run-length rows, `batch` rows per call, each call's rows one after another in a
// buffer of batch x roomBytes bytes.
std::vector<uint8_t> FeedRuns(scale_state* s, const std::vector<std::vector<uint8_t>>& rows,
                              int roomBytes, int outRowBytes, int inStep, int outStep, int batch) {
    std::vector<uint8_t> out;
    const int height = int(rows.size());
    for (int y = 0; y < height; y += batch) {
        const int n = std::min(batch, height - y);
        std::vector<uint8_t> buffer;
        for (int r = 0; r < n; ++r)
            buffer.insert(buffer.end(), rows[size_t(y + r)].begin(), rows[size_t(y + r)].end());
        EXPECT_LE(buffer.size(), size_t(n) * roomBytes);
        // Only the tail of the buffer is filler (0xEE), after the last row's runs.
        buffer.resize(size_t(n) * roomBytes, 0xEE);
        uint8_t* buf = nullptr;
        int first = -1, count = 0;
        EXPECT_EQ(scale_do(s, buffer.data(), inStep, y, n, &buf, outStep, &first, &count), 1);
        if (count > 0) out.insert(out.end(), buf, buf + size_t(count) * outRowBytes);
    }
    uint8_t* buf = nullptr;
    int first = -1, count = 0;
    EXPECT_EQ(scale_flush(s, &buf, outStep, &first, &count), 1);
    EXPECT_EQ(count, 0);
    return out;
}

State MakeRuns(int form, int runBits, int inW, int inH, int outW, int outH, const char* filter,
               int planes, int roomBytes) {
    // Form 1 has one 8-bit value per pixel; in the table form a pixel has planes bytes, taken from
    // the colour table.
    const int inBpp = form == 1 ? 8 : 8 * planes;
    // The input row size is the room in bits, and output rows are packed 8-bit samples without
    // padding.
    return State(scale_init(0, 0, 8, inBpp, roomBytes * 8, runBits, form, inH, inW, outH, outW, 0,
                            0, filter, 0, 0, 8, 8 * planes, outW * 8 * planes, planes));
}

TEST(ScaleRunLength, RunsGiveWhatPackedRowsGive) {
    const int shapes[][4] = {{300, 20, 77, 9}, {41, 33, 90, 70}, {600, 5, 600, 5}};
    for (const char* filter : {"box", "bicubic", "point", "triangle", "mitchell"}) {
        for (const auto& sh : shapes) {
            for (int runBits : {8, 16, 24}) {
                const std::vector<uint8_t> pixels = Blocky(sh[0], sh[1], 5, 11);
                std::vector<std::vector<uint8_t>> rows;
                size_t longest = 0;
                for (int y = 0; y < sh[1]; ++y) {
                    rows.push_back(RunsOf(&pixels[size_t(y) * sh[0]], sh[0], runBits / 8));
                    longest = std::max(longest, rows.back().size());
                }
                // Three spare bytes beyond the longest row of runs.
                const int room = int(longest) + 3;
                State packed = Make(sh[0], sh[1], sh[2], sh[3], filter);
                State runs = MakeRuns(1, runBits, sh[0], sh[1], sh[2], sh[3], filter, 1, room);
                ASSERT_TRUE(packed && runs) << filter << " " << runBits;
                // The packed resampler's output on the same pixels is the expected result.
                const std::vector<uint8_t> want =
                    Feed(packed.get(), pixels, sh[0], sh[1], sh[2], 0, 0);
                ASSERT_EQ(want.size(), size_t(sh[2]) * sh[3]);
                for (int batch : {1, 3, sh[1]}) {
                    EXPECT_EQ(FeedRuns(runs.get(), rows, room, sh[2], 0, 0, batch), want)
                        << filter << " " << sh[0] << "x" << sh[1] << " count bits " << runBits
                        << " batch " << batch;
                }
            }
        }
    }
}

TEST(ScaleRunLength, ColourTableRunsGivePackedTableColours) {
    // Six colours of `planes` samples; the last plane of the output has two levels only.
    for (int planes : {2, 4}) {
        std::vector<uint8_t> table;
        std::mt19937 rng(5);
        for (int i = 0; i < 6 * planes; ++i) table.push_back(uint8_t(rng()));
        // The last plane of each table entry is set to values around the cut.
        table[size_t(planes) - 1] = 0;        // an entry fully uncovered
        table[size_t(2 * planes) - 1] = 255;  // and one fully covered
        table[size_t(3 * planes) - 1] = 120;  // just below the cut
        table[size_t(4 * planes) - 1] = 121;  // at the cut
        for (const char* filter : {"box", "bicubic", "point"}) {
            const int w = 90, h = 24, ow = 31, oh = 10;
            const std::vector<uint8_t> indexes = Blocky(w, h, 6, 3);
            std::vector<uint8_t> pixels;
            std::vector<std::vector<uint8_t>> rows;
            size_t longest = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    for (int p = 0; p < planes; ++p)
                        pixels.push_back(table[size_t(indexes[size_t(y) * w + x]) * planes + p]);
                rows.push_back(RunsOf(&indexes[size_t(y) * w], w, 2));
                longest = std::max(longest, rows.back().size());
            }
            State packed = Make(w, h, ow, oh, filter, 8, 8, planes);
            // Here the room is exactly the longest row of runs, with no spare bytes.
            State runs = MakeRuns(3, 16, w, h, ow, oh, filter, planes, int(longest));
            ASSERT_TRUE(packed && runs);
            // Six entries of planes bytes each; the table must be set before any run-length row
            // goes in.
            ASSERT_EQ(scale_set_colour_table(runs.get(), table.data(), 6), 1);
            std::vector<uint8_t> want =
                Feed(packed.get(), pixels, w * planes, h, ow * planes, 8, 8);
            ASSERT_EQ(want.size(), size_t(ow) * oh * planes);
            bool sawBoth[2] = {false, false};
            // In the table form the output's last plane has two levels: values below 121 become 0,
            // and the rest become 240.
            for (size_t i = size_t(planes) - 1; i < want.size(); i += size_t(planes)) {
                want[i] = want[i] < 121 ? 0 : 240;
                sawBoth[want[i] != 0] = true;
            }
            EXPECT_TRUE(sawBoth[0] && sawBoth[1]) << "the image shows both coverage levels";
            for (int batch : {1, h}) {
                EXPECT_EQ(FeedRuns(runs.get(), rows, int(longest), ow * planes, 8, 8, batch), want)
                    << filter << " planes " << planes << " batch " << batch;
            }
        }
    }
}

TEST(ScaleRunLength, LayoutsThatCannotBeReadAreRefusedWithTheirMessage) {
    const std::string wholeBytes =
        "RLE format where the size of the run and value is not a multiple of 8 bits\n"
        "is not yet supported.\n";
    const std::string eightBits =
        "RLE format where the size of the value is not 8 bits is not yet supported.\n";
    const struct {
        int form, runBits, inBps, inBpp, planes;
        const std::string* message;
    } cases[] = {
        {1, 12, 8, 8, 1, &wholeBytes},  // a count of a byte and a half
        {1, 0, 8, 8, 1, &wholeBytes},   // no count at all
        {1, 8, 4, 4, 1, &wholeBytes},   // half-byte pixels
        {1, 8, 16, 16, 1, &eightBits},  // 16-bit pixels
        {1, 8, 8, 24, 3, &eightBits},   // three samples in one value
        {3, 4, 8, 24, 3, &wholeBytes},  // table form, half-byte count
        {3, 8, 16, 48, 3, &eightBits},  // table entries are bytes
    };
    for (const auto& c : cases) {
        // The refusal message on stderr is captured and must match exactly.
        testing::internal::CaptureStderr();
        scale_state* s = scale_init(0, 0, c.inBps, c.inBpp, 800, c.runBits, c.form, 10, 10, 5, 5, 0,
                                    0, "box", 0, 0, 8, 8 * c.planes, 40 * c.planes, c.planes);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s, nullptr) << c.form << " " << c.runBits << " " << c.inBpp;
        // scale_free is called on the null result as well.
        scale_free(s);
        EXPECT_EQ(said, *c.message) << c.form << " " << c.runBits << " " << c.inBpp;
    }
    // The table belongs to form 3 only.
    State packed = Make(10, 10, 5, 5, "box");
    const uint8_t entry[1] = {7};
    // Setting a colour table on a packed (form 0) state is refused with 0.
    EXPECT_EQ(scale_set_colour_table(packed.get(), entry, 1), 0);
}

TEST(ScaleRunLength, BadRunsFailTheRowWithAMessage) {
    const struct {
        const char* what;
        int form;
        std::vector<uint8_t> row;  // runs of a 6-pixel row, 8-bit counts
        bool table;
        std::string message;
    } cases[] = {
        {"zero count", 1, {2, 9, 0, 9, 4, 9}, false, "ERROR: run=1 sample=2\n"},
        {"zero count over a table", 3, {0, 1}, true, "ERROR: run=0 sample=0\n"},
        {"run past the row",
         1,
         {4, 9, 3, 9},
         false,
         "scale: run 1 of row 0 runs past its 6 pixels\n"},
        {"input ends",
         1,
         {4, 9, 1},
         false,
         "scale: run-length row 0 runs past the end of the input\n"},
        {"colour not in the table",
         3,
         {6, 2},
         true,
         "scale: colour 2 is not in the colour table\n"},
        {"no table",
         3,
         {6, 0},
         false,
         "scale: run-length rows over a colour table need the table first\n"},
    };
    for (const auto& c : cases) {
        const int planes = c.form == 3 ? 2 : 1;
        // The room is exactly the row's bytes, and the table form uses two planes.
        State s = MakeRuns(c.form, 8, 6, 1, 3, 1, "box", planes, int(c.row.size()));
        ASSERT_TRUE(s) << c.what;
        // Two entries of two samples each.
        const uint8_t table[4] = {10, 20, 30, 40};
        if (c.table) {
            ASSERT_EQ(scale_set_colour_table(s.get(), table, 2), 1);
        }
        uint8_t* out = nullptr;
        int first = -1, count = 0;
        testing::internal::CaptureStderr();
        const int answer = scale_do(s.get(), c.row.data(), 8, 0, 1, &out, 8, &first, &count);
        const std::string said = testing::internal::GetCapturedStderr();
        // A failed row answers 0, with the expected message on stderr.
        EXPECT_EQ(answer, 0) << c.what;
        EXPECT_EQ(said, c.message) << c.what;
    }
}

}  // namespace

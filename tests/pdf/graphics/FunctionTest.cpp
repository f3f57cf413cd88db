/*
 * Exercises Function::Parse and evaluation for exponential (type 2), sampled (type 0), stitching
 * (type 3) and PostScript calculator (type 4) functions, plus the bare Identity name, all built by
 * ObjectPool from PDF syntax text. Values are read back through Transform with fixed-size input
 * and output arrays, and GetType, GetOutputSize and Copy are checked where they matter. Failure
 * cases install an ErrorCapture before parsing and compare the exact list of reported messages, so
 * each bad input must yield no function and exactly the listed messages. Further tests bound how
 * deep subfunction trees may nest and require shared subtrees to parse without blowing up.
 */
#include "pdf/graphics/Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/pdf/graphics/TestObjects.h"

namespace {

// Evaluates a one-input function at x and returns output number out; the other inputs stay zero,
// and the output array starts zeroed so a slot the function never writes reads 0.
double Eval1(const Function& f, double x, int out = 0) {
    double in[kMaxFunctionInputs] = {x};
    double o[kMaxFunctionOutputs] = {};
    f.Transform(in, o);
    return o[out];
}

TEST(FunctionTest, Exponential) {
    ObjectPool pool;
    auto f =
        Function::Parse(pool.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetType(), 2);
    EXPECT_DOUBLE_EQ(Eval1(*f, 0.25), 0.25);
    // Input 2 lies outside Domain [0 1]; the expected result is C1, 1, because the input is
    // clamped to 1 first.
    EXPECT_DOUBLE_EQ(Eval1(*f, 2), 1);
    // Without C0 and C1 the result matches defaults of 0 and 1: 0.25 raised to N = 2 gives 0.0625.
    auto g = Function::Parse(pool.Parse("<< /FunctionType 2 /Domain [0 1] /N 2 >>"));
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(Eval1(*g, 0.25), 0.0625);
    // Two outputs from C0 [0 1] to C1 [1 0]. At 0.75, output 0 is 0 + 0.75 × (1 − 0) = 0.75, which
    // its Range pair [0 0.5] cuts to 0.5; output 1 is 1 + 0.75 × (0 − 1) = 0.25, already inside [0
    // 1].
    auto h = Function::Parse(pool.Parse(
        "<< /FunctionType 2 /Domain [0 1] /Range [0 0.5 0 1] /C0 [0 1] /C1 [1 0] /N 1 >>"));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->GetOutputSize(), 2);
    EXPECT_DOUBLE_EQ(Eval1(*h, 0.75, 0), 0.5);
    EXPECT_DOUBLE_EQ(Eval1(*h, 0.75, 1), 0.25);
    // The copy must carry the coefficients and the Range clamping of the original.
    EXPECT_DOUBLE_EQ(Eval1(*h->Copy(), 0.75, 1), 0.25);
}

TEST(FunctionTest, IdentityAndParseErrors) {
    ObjectPool pool;
    // The bare name Identity parses to a function of type -1 that passes its input through
    // unchanged.
    auto id = Function::Parse(pool.Parse("/Identity"));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->GetType(), -1);
    EXPECT_EQ(Eval1(*id, 0.3), 0.3);

    // Thirty-three single zeros and thirty-three 0 1 pairs: one entry past the 32-input and
    // 32-output limits named in the messages.
    std::string c33 = "[";
    for (int i = 0; i < 33; ++i) c33 += " 0";
    c33 += "]";
    std::string d33 = "[";
    for (int i = 0; i < 33; ++i) d33 += " 0 1";
    d33 += "]";
    struct Case {
        std::string text;
        std::string message;
    };
    // Every case expects no function and exactly one message. Range sets the output count that the
    // coefficient arrays are checked against: Range [0 1 0 1] means two outputs, so the one-entry
    // default C0 is reported as the wrong length. Likewise, C0 [0 0] without C1 leaves the default
    // C1 one entry short.
    const Case cases[] = {
        {"/Foo", "Expected function dictionary or stream"},
        {"5", "Expected function dictionary or stream"},
        {"<< /Domain [0 1] >>", "Function type is missing or wrong type"},
        {"<< /FunctionType 1 /Domain [0 1] >>", "Unimplemented function type (1)"},
        {"<< /FunctionType 2 /N 1 >>", "Function is missing domain"},
        {"<< /FunctionType 2 /Domain [0 /x] /N 1 >>", "Illegal value in function domain array"},
        {"<< /FunctionType 2 /Domain " + d33 + " /N 1 >>",
         "Functions with more than 32 inputs are unsupported"},
        {"<< /FunctionType 2 /Domain [0 1] /Range " + d33 + " /N 1 >>",
         "Functions with more than 32 outputs are unsupported"},
        {"<< /FunctionType 2 /Domain [0 1] /Range [0 (a)] /N 1 >>",
         "Illegal value in function range array"},
        {"<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>",
         "Exponential function with more than one input"},
        {"<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /N 1 >>",
         "Function's C0 array is wrong length"},
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>",
         "Function's C1 array is wrong length"},
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /N 1 >>",
         "Function's C1 array is wrong length"},
        {"<< /FunctionType 2 /Domain [0 1] /C0 [/a] /N 1 >>", "Illegal value in function C0 array"},
        {"<< /FunctionType 2 /Domain [0 1] /C1 [/a] /N 1 >>", "Illegal value in function C1 array"},
        {"<< /FunctionType 2 /Domain [0 1] >>", "Function has missing or invalid N"},
        // Coefficient arrays beyond the 32 output slots are refused.
        {"<< /FunctionType 2 /Domain [0 1] /C0 " + c33 + " /C1 " + c33 + " /N 1 >>",
         "Functions with more than 32 outputs are unsupported"},
        {"<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>",
         "Type 0 function is missing range"},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
         "Type 0 function isn't a stream"},
        {"<< /FunctionType 4 /Domain [0 1] >>", "Type 4 function is missing range"},
        {"<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "Type 4 function isn't a stream"},
    };
    // ErrorCapture is created inside the loop so each case sees only its own messages;
    // SCOPED_TRACE names the failing input.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCapture errors;
        EXPECT_FALSE(Function::Parse(pool.Parse(c.text)));
        EXPECT_EQ(errors.Messages(), std::vector<std::string>{c.message});
    }
}

// ---------------------------------------------------------------------------
// Sampled

TEST(FunctionTest, SampledOneInput) {
    ObjectPool pool;
    // Two 8-bit samples sit at the ends of Domain [0 1] and decode onto Range [0 1], and linear
    // interpolation between them gives 0.5 at 0.5.
    auto f = Function::Parse(
        pool.ParseStream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8",
                         std::string("\x00\xff", 2)));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetType(), 0);
    EXPECT_DOUBLE_EQ(Eval1(*f, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(Eval1(*f, 1), 1);
    EXPECT_DOUBLE_EQ(Eval1(*f, 1), 1);  // cached
    // Out-of-domain input is clamped to 0, and a NaN input also yields the first sample, 0, rather
    // than NaN.
    EXPECT_DOUBLE_EQ(Eval1(*f, -3), 0);
    EXPECT_DOUBLE_EQ(Eval1(*f, std::nan("")), 0);
    auto copy = f->Copy();
    // The copy is evaluated at a point not used before and must interpolate like the original.
    EXPECT_DOUBLE_EQ(Eval1(*copy, 0.25), 0.25);
}

TEST(FunctionTest, SampledTwoInputsTwoOutputsAndOddBits) {
    ObjectPool pool;
    // 2 × 2 grid, 2 outputs, 4-bit samples: points (0,0) (1,0) (0,1) (1,1),
    // output 0 = 0, 15, 15, 15 and output 1 = 15, 0, 0, 0.
    auto f = Function::Parse(pool.ParseStream(
        "/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1] /Size [2 2] /BitsPerSample 4",
        std::string("\x0f\xf0\xf0\xf0", 4)));
    ASSERT_TRUE(f);
    // At the grid centre the result averages the four corners: output 0 is (0 + 15 + 15 + 15) / 4
    // / 15 = 0.75, and output 1 is (15 + 0 + 0 + 0) / 4 / 15 = 0.25.
    double in[kMaxFunctionInputs] = {0.5, 0.5};
    double out[kMaxFunctionOutputs] = {};
    f->Transform(in, out);
    EXPECT_DOUBLE_EQ(out[0], 0.75);
    EXPECT_DOUBLE_EQ(out[1], 0.25);
    // Input (1, 0) hits a grid point exactly, so no neighbour is mixed in and the outputs are 15 /
    // 15 = 1 and 0.
    in[0] = 1;
    in[1] = 0;
    f->Transform(in, out);
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[1], 0);

    // A short stream reads as all one bits.
    auto g = Function::Parse(
        pool.ParseStream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 16",
                         std::string("\x00\x00", 2)));
    ASSERT_TRUE(g);
    // Size [3] with 16-bit samples needs six bytes but the stream holds two, so only the first
    // sample is 0. Input 1 selects the last sample, which reads as the maximum and decodes to 1.
    EXPECT_DOUBLE_EQ(Eval1(*g, 0), 0);
    EXPECT_DOUBLE_EQ(Eval1(*g, 1), 1);
}

TEST(FunctionTest, SampledErrors) {
    ObjectPool pool;
    struct Case {
        std::string dict;
        std::string message;
    };
    // Every case shares the type, a Range and the same two-byte stream, so only the listed entries
    // vary and each must trigger its own message.
    const std::string head = "/FunctionType 0 /Range [0 1] ";
    // Size needs one positive integer per input, so [2 2] with one input, 2.5 and 0 are each
    // refused, and BitsPerSample must lie in 1 to 32. The 17-pair Domain is one input past the
    // limit of 16, and sizes of 65536 cubed would mean 2^48 samples.
    const Case cases[] = {
        {head + "/Domain [0 1] /BitsPerSample 8", "Function has missing or invalid size array"},
        {head + "/Domain [0 1] /Size [2 2] /BitsPerSample 8",
         "Function has missing or invalid size array"},
        {head + "/Domain [0 1] /Size [2.5] /BitsPerSample 8",
         "Illegal value in function size array"},
        {head + "/Domain [0 1] /Size [0] /BitsPerSample 8",
         "Illegal non-positive value in function size array"},
        {head + "/Domain [0 1] /Size [2]", "Function has missing or invalid BitsPerSample"},
        {head + "/Domain [0 1] /Size [2] /BitsPerSample 0",
         "Function has missing or invalid BitsPerSample"},
        {head + "/Domain [0 1] /Size [2] /BitsPerSample 33",
         "Function has missing or invalid BitsPerSample"},
        {head + "/Domain [0 1] /Size [2] /BitsPerSample 8 /Encode [0 /a]",
         "Illegal value in function encode array"},
        {head + "/Domain [0 1] /Size [2] /BitsPerSample 8 /Decode [0 /a]",
         "Illegal value in function decode array"},
        {head + "/Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] "
                "/Size [1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1] /BitsPerSample 8",
         "Sampled functions with more than 16 inputs are unsupported"},
        // Sizes whose product is out of all proportion.
        {head + "/Domain [0 1 0 1 0 1] /Size [65536 65536 65536] /BitsPerSample 8",
         "Sampled function has too many samples"},
        {head + "/Domain [] /Size [] /BitsPerSample 8",
         "Sampled functions without inputs are unsupported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        ErrorCapture errors;
        EXPECT_FALSE(Function::Parse(pool.ParseStream(c.dict, "\x01\x02")));
        EXPECT_EQ(errors.Messages(), std::vector<std::string>{c.message});
    }
}

// ---------------------------------------------------------------------------
// Stitching

const char kLinear[] = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
// Same as kLinear but with N 2, so it squares its input.
const char kSquare[] = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>";

TEST(FunctionTest, Stitching) {
    ObjectPool pool;
    // Bounds [0.5] splits Domain [0 1] into a lower half for kLinear and an upper half for
    // kSquare. Encode [0 1 0 1] stretches each half back onto [0 1], so 0.75 becomes (0.75 − 0.5)
    // / 0.5 = 0.5 before squaring.
    auto f = Function::Parse(
        pool.Parse(std::string("<< /FunctionType 3 /Domain [0 1] /Functions [") + kLinear + " " +
                   kSquare + "] /Bounds [0.5] /Encode [0 1 0 1] >>"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetType(), 3);
    // 0.75 evaluates the second at 0.5, 0.5 the second at 0, 0.25 the first at 0.5.
    EXPECT_DOUBLE_EQ(Eval1(*f, 0.75), 0.25);
    EXPECT_DOUBLE_EQ(Eval1(*f, 0.5), 0);
    EXPECT_DOUBLE_EQ(Eval1(*f, 0.25), 0.5);
    // Input 7 is clamped to the domain end 1, which the second piece encodes to 1, and 1 squared
    // is 1.
    EXPECT_DOUBLE_EQ(Eval1(*f, 7), 1);
    EXPECT_DOUBLE_EQ(Eval1(*f->Copy(), 0.75), 0.25);
}

TEST(FunctionTest, StitchingErrors) {
    ObjectPool pool;
    // Two copies of the linear function: with two subfunctions, a stitching function needs one
    // bound and two Encode pairs.
    const std::string two = std::string("[") + kLinear + " " + kLinear + "]";
    struct Case {
        std::string text;
        std::string message;
    };
    // Each case supplies all the entries checked earlier, so exactly one check fails. Encode [0 1]
    // is one pair short for two subfunctions. The Identity subfunction, and a two-output
    // subfunction beside a one-output one, are both refused as incompatible. A number in place of
    // a subfunction gets the general parser message.
    const Case cases[] = {
        {"<< /FunctionType 3 /Domain [0 1 0 1] >>", "Stitching function with more than one input"},
        {"<< /FunctionType 3 /Domain [0 1] >>", "Missing 'Functions' entry in stitching function"},
        {"<< /FunctionType 3 /Domain [0 1] /Functions " + two + " /Encode [0 1 0 1] >>",
         "Missing or invalid 'Bounds' entry in stitching function"},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>",
         "Missing or invalid 'Bounds' entry in stitching function"},
        {"<< /FunctionType 3 /Domain [0 1] /Functions " + two +
             " /Bounds [/x] /Encode [0 1 0 1] >>",
         "Invalid type in 'Bounds' array in stitching function"},
        {"<< /FunctionType 3 /Domain [0 1] /Functions " + two + " /Bounds [0.5] /Encode [0 1] >>",
         "Missing or invalid 'Encode' entry in stitching function"},
        {"<< /FunctionType 3 /Domain [0 1] /Functions " + two +
             " /Bounds [0.5] /Encode [0 1 0 /a] >>",
         "Invalid type in 'Encode' array in stitching function"},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [/Identity] /Bounds [] /Encode [0 1] >>",
         "Incompatible subfunctions in stitching function"},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [" + std::string(kLinear) +
             " << /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>] /Bounds [0.5] "
             "/Encode [0 1 0 1] >>",
         "Incompatible subfunctions in stitching function"},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [5] /Bounds [] /Encode [0 1] >>",
         "Expected function dictionary or stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCapture errors;
        EXPECT_FALSE(Function::Parse(pool.Parse(c.text)));
        EXPECT_EQ(errors.Messages(), std::vector<std::string>{c.message});
    }
}

// Wraps kLinear in the given number of stitching functions, each with a single subfunction, no
// bounds and Encode [0 1], so every depth still computes the identity on [0 1].
std::string Nest(int levels) {
    std::string s = kLinear;
    for (int i = 0; i < levels; ++i) {
        s = "<< /FunctionType 3 /Domain [0 1] /Functions [" + s + "] /Bounds [] /Encode [0 1] >>";
    }
    return s;
}

TEST(FunctionTest, NestingDepthIsNineLevels) {
    ObjectPool pool;
    {
        ErrorCapture errors;
        // Eight wrappers plus the linear leaf make nine nested function objects, which parse;
        // Nest(9) makes ten, and the loop message is reported with no function returned.
        auto f = Function::Parse(pool.Parse(Nest(8)));
        ASSERT_TRUE(f);
        EXPECT_DOUBLE_EQ(Eval1(*f, 0.3), 0.3);
    }
    ErrorCapture errors;
    EXPECT_FALSE(Function::Parse(pool.Parse(Nest(9))));
    EXPECT_EQ(errors.Messages(), std::vector<std::string>{"Loop detected in function objects"});
}

// Every level shares one dictionary 64 times: 64^8 paths through the tree,
// which must be parsed once per level, not once per path.
TEST(FunctionTest, SharedSubfunctionsAreParsedOnce) {
    // The tree is built from PdfObject calls rather than text, taking the linear leaf from the
    // pool as the bottom level.
    PdfObject leaf;
    ObjectPool pool;
    pool.Parse(kLinear)->Copy(&leaf);
    PdfObject level = leaf;
    const int k = 64;
    for (int depth = 0; depth < 8; ++depth) {
        PdfObject dict;
        dict.InitDict(nullptr);
        dict.DictAdd(strdup("FunctionType"), *PdfObject().InitInt(3));
        PdfObject domain;
        domain.InitArray(nullptr);
        domain.ArrayAdd(*PdfObject().InitInt(0));
        domain.ArrayAdd(*PdfObject().InitInt(1));
        dict.DictAdd(strdup("Domain"), domain);
        PdfObject funcs, bounds, encode;
        funcs.InitArray(nullptr);
        bounds.InitArray(nullptr);
        encode.InitArray(nullptr);
        // With k = 64 each level gets 64 subfunctions, 63 bounds at i/64 for i from 1, and one
        // Encode pair [i/64, (i+1)/64] per piece. Piece 32, for example, covers [0.5, 0.515625]
        // and is encoded onto that same interval.
        for (int i = 0; i < k; ++i) {
            PdfObject item;
            level.Copy(&item);
            funcs.ArrayAdd(item);
            if (i > 0) bounds.ArrayAdd(*PdfObject().InitReal(static_cast<double>(i) / k));
            // Each piece maps its interval onto itself: the whole tree is the identity.
            encode.ArrayAdd(*PdfObject().InitReal(static_cast<double>(i) / k));
            encode.ArrayAdd(*PdfObject().InitReal(static_cast<double>(i + 1) / k));
        }
        // The previous level is freed only after all 64 copies of it have been taken.
        level.Free();
        dict.DictAdd(strdup("Functions"), funcs);
        dict.DictAdd(strdup("Bounds"), bounds);
        dict.DictAdd(strdup("Encode"), encode);
        level = dict;
    }
    auto f = Function::Parse(&level);
    ASSERT_TRUE(f);
    // A tolerance is needed because each of the eight levels rescales the input through Bounds and
    // Encode, which can leave rounding error.
    EXPECT_NEAR(Eval1(*f, 0.5), 0.5, 1e-9);
    auto copy = f->Copy();
    EXPECT_NEAR(Eval1(*copy, 0.75), 0.75, 1e-9);
    level.Free();
}

// ---------------------------------------------------------------------------
// PostScript calculator

struct CalcCase {
    // Program source, evaluated at input; its single output is compared with expected.
    const char* program;
    double input;
    double expected;
};

// Builds a type 4 function from program text with Domain [-1000 1000] and one Range pair per
// output. The default pair of ±3e9 is wider than the 32-bit integer range, so results such as
// -2147483648 pass through unclamped. std::to_string writes each bound with six decimals.
std::unique_ptr<Function> Calculator(ObjectPool* pool, const std::string& program, int outputs = 1,
                                     double lo = -3e9, double hi = 3e9) {
    std::string range;
    for (int i = 0; i < outputs; ++i) {
        range += " " + std::to_string(lo) + " " + std::to_string(hi);
    }
    return Function::Parse(
        pool->ParseStream("/FunctionType 4 /Domain [-1000 1000] /Range [" + range + "]", program));
}

TEST(PostScriptFunctionTest, Values) {
    // atan returns degrees in [0, 360), so 1 -1 gives 135 and -1 -1 gives 225. round takes halves
    // upward (-2.5 to -2, 2.5 to 3), idiv truncates toward zero, and mod takes the sign of the
    // dividend. Shifts work on 32-bit values: -1 shifted right by 28 gives 15, and shifts of 32 or
    // more give 0. roll counts wrap modulo n, so 4 acts as 1 and -7 as -1. Integer add wraps
    // around, and an oversized literal saturates to 2147483647.
    const CalcCase cases[] = {
        {"{ dup mul }", 3, 9},
        {"{ 90 sin }", 0, 1},
        {"{ 0 cos }", 0, 1},
        {"{ 1 -1 atan }", 0, 135},
        {"{ -1 -1 atan }", 0, 225},
        {"{ 0 1 atan }", 0, 0},
        {"{ -2.5 round }", 0, -2},
        {"{ 2.5 round }", 0, 3},
        {"{ -2.5 truncate }", 0, -2},
        {"{ -2.5 floor }", 0, -3},
        {"{ -2.5 ceiling }", 0, -2},
        {"{ 7 2 idiv }", 0, 3},
        {"{ -7 2 idiv }", 0, -3},
        {"{ -7 2 mod }", 0, -1},
        {"{ 7 -2 mod }", 0, 1},
        {"{ 7 2 div }", 0, 3.5},
        {"{ 2 10 exp }", 0, 1024},
        {"{ 100 log }", 0, 2},
        {"{ 16 sqrt }", 0, 4},
        {"{ 1 ln }", 0, 0},
        {"{ 1 4 bitshift }", 0, 16},
        {"{ 16 -4 bitshift }", 0, 1},
        {"{ -1 -28 bitshift }", 0, 15},
        {"{ 1 32 bitshift }", 0, 0},
        {"{ 1 -40 bitshift }", 0, 0},
        {"{ 12 10 and }", 0, 8},
        {"{ 12 10 or }", 0, 14},
        {"{ 12 10 xor }", 0, 6},
        {"{ 0 not }", 0, -1},
        {"{ -5 abs }", 0, 5},
        {"{ 5 neg }", 0, -5},
        {"{ 2.7 cvi }", 0, 2},
        {"{ 3 cvr 2 div }", 0, 1.5},
        {"{ 1 2 3 3 1 roll pop pop }", 0, 3},
        {"{ 1 2 3 3 -1 roll pop pop }", 0, 2},
        {"{ 1 2 3 3 4 roll pop pop }", 0, 3},
        {"{ 1 2 3 3 -7 roll pop pop }", 0, 2},
        {"{ 1 2 exch pop }", 0, 2},
        {"{ 1 2 3 2 index }", 0, 1},
        {"{ 1 2 2 copy add add add }", 0, 6},
        {"{ 0 0 roll }", 4, 4},
        {"{ true { 1 } { 2 } ifelse }", 0, 1},
        {"{ false { 1 } { 2 } ifelse }", 0, 2},
        {"{ dup 0 gt { 10 mul } if }", 3, 30},
        {"{ dup 0 gt { 10 mul } if }", -3, -3},
        {"{ 1 2 eq { 5 } { 6 } ifelse }", 0, 6},
        {"{ 1 1.0 eq { 5 } { 6 } ifelse }", 0, 5},
        {"{ 2 1 ge 1 2 le and { 5 } { 6 } ifelse }", 0, 5},
        {"{ 1 2 ne true xor { 5 } { 6 } ifelse }", 0, 6},
        {"{ 1 2 } % a comment\n", 0, 2},
        {"{ .5 -.5 add }", 0, 0},
        {"{ - }", 0, 0},
        {"{ 2147483647 1 add }", 0, -2147483648.0},
        {"{ 99999999999 }", 0, 2147483647.0},
    };
    ObjectPool pool;
    for (const CalcCase& c : cases) {
        SCOPED_TRACE(c.program);
        ErrorCapture errors;
        auto f = Calculator(&pool, c.program);
        ASSERT_TRUE(f);
        // The single output is the top of the stack, so { 1 2 } yields 2; the tolerance covers the
        // trigonometric and logarithmic cases.
        EXPECT_NEAR(Eval1(*f, c.input), c.expected, 1e-9);
        // Any message fails the case even when the value matched; the first message is printed
        // with the failure.
        EXPECT_TRUE(errors.Messages().empty()) << errors.Messages()[0];
    }
}

TEST(PostScriptFunctionTest, OutputsAreClampedAndPoppedLastFirst) {
    ObjectPool pool;
    // After pop the stack is 20 5. Outputs are taken from the top, so out[1] gets 5 and out[0]
    // gets 20, which Range [0 10] clamps to 10.
    auto f = Calculator(&pool, "{ pop 20 5 }", 2, 0, 10);
    ASSERT_TRUE(f);
    double in[kMaxFunctionInputs] = {};
    double out[kMaxFunctionOutputs] = {};
    f->Transform(in, out);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 5);
    // With one output and the stack 0.5 1 2, only the top value 2 is used.
    auto g = Calculator(&pool, "{ 1 2 }", 1, 0, 10);
    EXPECT_EQ(Eval1(*g, 0.5), 2);
}

// A reversed range pair from a file clamps to its first value, never beyond.
TEST(PostScriptFunctionTest, ReversedRangeClampsToLow) {
    ObjectPool pool;
    auto f = Function::Parse(
        pool.ParseStream("/FunctionType 4 /Domain [0 1] /Range [10 0]", "{ pop 5 }"));
    ASSERT_TRUE(f);
    EXPECT_EQ(Eval1(*f, 0), 10);
    // The 0 0 div quotient is still mapped into Range [0 1] and ends at 0.
    auto g = Function::Parse(
        pool.ParseStream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ pop 0 0 div }"));
    ASSERT_TRUE(g);
    EXPECT_EQ(Eval1(*g, 0), 0);
}

TEST(PostScriptFunctionTest, RuntimeErrorsDoNotTrap) {
    struct Case {
        const char* program;
        double expected;
        std::vector<std::string> messages;
    };
    const std::string under = "Stack underflow in PostScript function";
    const std::string over = "Stack overflow in PostScript function";
    const std::string mismatch = "Type mismatch in PostScript function";
    const std::string divZero = "Division by zero in PostScript function";
    // Input 5 is pushed first, and most programs pop it. The integer corner cases at -2147483648
    // give a value with no message. Each runtime error reports its message and leaves whatever
    // remains on the stack: { pop pop } underflows twice and outputs 0. cvi saturates both 5e12
    // and 5/0 to 2147483647.
    const Case cases[] = {
        {"{ pop 1 0 idiv }", 0, {divZero}},
        {"{ pop 1 0 mod }", 0, {divZero}},
        {"{ pop -2147483648 -1 idiv }", -2147483648.0, {}},
        {"{ pop -2147483648 -1 mod }", 0, {}},
        {"{ pop -2147483648 neg }", -2147483648.0, {}},
        {"{ pop -2147483648 abs }", -2147483648.0, {}},
        {"{ pop 1 -1 index }", 1, {under}},
        {"{ pop 1 5 index }", 1, {under}},
        {"{ pop 1 -2 copy }", 1, {under}},
        {"{ pop 1 3 copy }", 1, {under}},
        {"{ pop pop }", 0, {under, under}},
        {"{ 1 { 2 } if }", 1, {mismatch}},
        {"{ pop 1.5 2 idiv }", 0, {mismatch}},
        {"{ pop 1e30 }", 0, {"Unknown operator 'e30' in PostScript function"}},
        {"{ pop 10 cvi }", 10, {}},
        {"{ 1000000 mul 1000000 mul cvi }", 2147483647.0, {}},
        {"{ 0 div cvi }", 2147483647.0, {}},
        {"{ pop 0 0 div cvi }", 0, {}},
    };
    ObjectPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ErrorCapture errors;
        auto f = Calculator(&pool, c.program, 1, -3e9, 3e9);
        // rfind at position 0 is a prefix test. An unknown operator, such as the e30 left over
        // after the number 1, fails at parse time, so no function is expected and only the message
        // is checked.
        if (c.messages.size() == 1 && c.messages[0].rfind("Unknown", 0) == 0) {
            EXPECT_FALSE(f);
            EXPECT_EQ(errors.Messages(), c.messages);
            continue;
        }
        ASSERT_TRUE(f);
        EXPECT_EQ(Eval1(*f, 5), c.expected);
        EXPECT_EQ(errors.Messages(), c.messages);
    }
}

TEST(PostScriptFunctionTest, StackOverflowDropsValues) {
    // The input, 120 ones and 99 make 122 pushes. Twenty-two overflow messages mean 100 values
    // were kept and the final 99 was dropped, so the top stays 1.
    std::string program = "{";
    for (int i = 0; i < 120; ++i) program += " 1";
    program += " 99 }";
    ObjectPool pool;
    ErrorCapture errors;
    auto f = Calculator(&pool, program);
    ASSERT_TRUE(f);
    EXPECT_EQ(Eval1(*f, 0), 1);
    EXPECT_EQ(errors.Messages().size(), 22u);
    EXPECT_EQ(errors.Messages()[0], "Stack overflow in PostScript function");

    errors.Clear();
    // copy of 100 items with only four on the stack underflows once and reports a single message.
    auto g = Calculator(&pool, "{ 1 2 3 100 copy }");
    ASSERT_TRUE(g);
    Eval1(*g, 0);
    EXPECT_EQ(errors.Messages(),
              std::vector<std::string>{"Stack underflow in PostScript function"});
}

TEST(PostScriptFunctionTest, CompileErrors) {
    struct Case {
        std::string program;
        std::string message;
    };
    // 150 nested blocks are refused, while the 90 in NestedBlocksWithinTheLimit parse.
    std::string deep;
    for (int i = 0; i < 150; ++i) deep += "true { ";
    for (int i = 0; i < 150; ++i) deep += "} if ";
    // A block must be followed by if or ifelse, with one block for if and two for ifelse; if on
    // its own is not an operator and is reported as unknown.
    const Case cases[] = {
        {"dup mul }", "Expected '{' at start of PostScript function"},
        {"", "Expected '{' at start of PostScript function"},
        {"{ foo }", "Unknown operator 'foo' in PostScript function"},
        {"{ dup mul", "Unexpected end of PostScript function stream"},
        {"{ { 1 } }", "Expected if/ifelse operator in PostScript function"},
        {"{ true { 1 } { 2 } if }", "Got 'if' operator with two blocks in PostScript function"},
        {"{ true { 1 } ifelse }", "Got 'ifelse' operator with one block in PostScript function"},
        {"{ true { 1 }", "Expected if/ifelse operator in PostScript function"},
        {"{ if }", "Unknown operator 'if' in PostScript function"},
        {"{ " + deep + "}", "Too deeply nested blocks in PostScript function"},
    };
    ObjectPool pool;
    for (const Case& c : cases) {
        // Only the first 40 characters are traced so the deeply nested case stays readable.
        SCOPED_TRACE(c.program.substr(0, 40));
        ErrorCapture errors;
        EXPECT_FALSE(Calculator(&pool, c.program));
        EXPECT_EQ(errors.Messages(), std::vector<std::string>{c.message});
    }
}

TEST(PostScriptFunctionTest, NestedBlocksWithinTheLimit) {
    // Ninety nested true { ... } if blocks surround 7; every condition holds, so 7 ends on top of
    // the stack.
    std::string program = "{ pop ";
    for (int i = 0; i < 90; ++i) program += "true { ";
    program += "7 ";
    for (int i = 0; i < 90; ++i) program += "} if ";
    program += "}";
    ObjectPool pool;
    auto f = Calculator(&pool, program);
    ASSERT_TRUE(f);
    EXPECT_EQ(Eval1(*f, 0), 7);
}

}  // namespace

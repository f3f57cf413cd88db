/*
 * Tests ByteString, a length-counted byte string that keeps a terminating zero. It covers the
 * capacity rounding, growth during appends, embedded zero bytes, the hex flag on copies, and
 * clamped insert, erase and substring. It also covers ASCII-only case mapping, appending from the
 * string's own buffer, moves and comparison. The Format tests cover the {index:spec} placeholder
 * language: widths, flags, integer bases and sizes, reals with floor-based rounding, and stopping
 * the output at a bad placeholder, as well as caps on huge widths and precisions.
 */
#include "pdf/core/ByteString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace {

std::string Text(const ByteString* s) {
    // The text is built with an explicit length, so embedded zero bytes survive the comparison.
    return std::string(s->GetCString(), s->GetLength());
}

template <typename... Args>
std::string Fmt(const char* format, const Args&... args) {
    // Format answers a new ByteString that the unique_ptr frees.
    std::unique_ptr<ByteString> s(ByteString::Format(format, args...));
    return Text(s.get());
}

TEST(ByteStringTest, CapacityFollowsRoundingRule) {
    struct Case {
        int length;
        int capacity;
    } cases[] = {{0, 8},
                 {7, 8},
                 {8, 16},
                 {9, 16},
                 {16, 32},
                 {100, 128},
                 {1023, 1024},
                 {1 << 20, 2 << 20},
                 {(1 << 20) + 5, 2 << 20},
                 {(3 << 20) - 1, 3 << 20}};
    for (const Case& c : cases) {
        std::string bytes(c.length, 'x');
        ByteString s(bytes.data(), c.length, 0);
        EXPECT_EQ(s.GetCapacity(), c.capacity) << c.length;
        // The byte just past the content is always a zero terminator.
        EXPECT_EQ(s.GetCString()[c.length], 0);
    }
}

TEST(ByteStringTest, AppendingOneByOneReallocatesOnlyAtPowersOfTwo) {
    // Capacity changes exactly when length reaches 8, 16, 32, 64.
    std::string grownAt;
    ByteString t;
    int prev = t.GetCapacity();
    for (int len = 1; len <= 70; ++len) {
        t.AppendChar('a');
        // The capacity grows when the length reaches 8, 16, 32 and 64, the points where the length
        // plus a terminator would no longer fit.
        if (t.GetCapacity() != prev) grownAt += std::to_string(len) + " ";
        prev = t.GetCapacity();
    }
    EXPECT_EQ(grownAt, "8 16 32 64 ");
}

TEST(ByteStringTest, HoldsZeroBytesAndCopiesFlag) {
    const char bytes[] = {'a', 0, 'b'};
    // The third argument sets the hex-encoded flag. Clone, CreateCopy and AssignCopy carry it over
    // along with the zero byte, but a substring starts with the flag cleared.
    std::unique_ptr<ByteString> s(ByteString::CreateFromBytes(bytes, 3, 1));
    EXPECT_EQ(s->GetLength(), 3);
    EXPECT_EQ(s->GetChar(1), 0);
    std::unique_ptr<ByteString> c(s->Clone());
    std::unique_ptr<ByteString> d(ByteString::CreateCopy(s.get()));
    ByteString e("zz");
    e.AssignCopy(s.get());
    for (const ByteString* x :
         {static_cast<const ByteString*>(c.get()), static_cast<const ByteString*>(d.get()),
          static_cast<const ByteString*>(&e)}) {
        EXPECT_EQ(Text(x), std::string(bytes, 3));
        EXPECT_EQ(x->IsHexEncoded(), 1);
    }
    std::unique_ptr<ByteString> sub(ByteString::CreateFromSubstring(s.get(), 1, 2));
    EXPECT_EQ(Text(sub.get()), std::string("\0b", 2));
    EXPECT_EQ(sub->IsHexEncoded(), 0);
    // Out-of-range substring requests are clamped.
    std::unique_ptr<ByteString> wild(ByteString::CreateFromSubstring(s.get(), 2, 100));
    EXPECT_EQ(Text(wild.get()), "b");
}

TEST(ByteStringTest, InsertEraseAndCase) {
    ByteString s("hello");
    // An insert position past the end is clamped to the end, so the '!' is appended.
    s.InsertChar(0, '>')->InsertCString(6, " world")->InsertChar(100, '!');
    EXPECT_EQ(Text(&s), ">hello world!");
    s.Erase(0, 1);
    EXPECT_EQ(Text(&s), "hello world!");
    // A negative start, a zero count and a start past the end all leave the string unchanged; a
    // count past the end cuts everything from the start onward.
    s.Erase(-1, 3)->Erase(2, 0)->Erase(20, 3);  // nothing
    EXPECT_EQ(Text(&s), "hello world!");
    s.Erase(5, 1000);  // cut to the end
    EXPECT_EQ(Text(&s), "hello");
    s.UpperCase();
    EXPECT_EQ(Text(&s), "HELLO");
    // Case mapping only touches ASCII letters; a byte above 0x7F stays as it is.
    s.AppendCString("\xe9")->LowerCase();
    EXPECT_EQ(Text(&s), "hello\xe9");
    s.Clear();
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_STREQ(s.GetCString(), "");
}

TEST(ByteStringTest, AppendFromOwnBuffer) {
    ByteString s("abcdefg");
    // The source points into the string's own buffer, which has to grow from capacity 8 to 16 to
    // hold 14 bytes, so the source bytes must be read before the old buffer goes away.
    s.AppendBytes(s.GetCString(), s.GetLength());  // crosses a reallocation
    EXPECT_EQ(Text(&s), "abcdefgabcdefg");
    s.InsertCString(0, s.GetCString());
    EXPECT_EQ(Text(&s), "abcdefgabcdefgabcdefgabcdefg");
}

TEST(ByteStringTest, MovedFromStringIsEmptyAndUsable) {
    ByteString a("payload");
    ByteString b(std::move(a));
    EXPECT_EQ(Text(&b), "payload");
    // A moved-from string reads as empty and can still be appended to and moved again.
    EXPECT_STREQ(a.GetCString(), "");  // NOLINT(bugprone-use-after-move)
    a.AppendCString("again");
    EXPECT_EQ(Text(&a), "again");
    b = std::move(a);
    EXPECT_EQ(Text(&b), "again");
}

TEST(ByteStringTest, CompareRules) {
    ByteString a("abc"), b("abd"), ab("ab"), hi("a\x80");
    EXPECT_EQ(a.Compare(&a), 0);
    // Compare returns the difference of the first differing bytes, as signed chars; when one
    // string is a prefix of the other it returns +1 or -1 rather than the length difference.
    EXPECT_EQ(a.Compare(&b), 'c' - 'd');
    EXPECT_EQ(a.Compare(&ab), 1);
    EXPECT_EQ(ab.Compare(&a), -1);
    // Bytes compare as signed values: 0x80 is below 'b'.
    EXPECT_EQ(hi.Compare(&ab), -128 - 'b');
    EXPECT_EQ(a.CompareCString("abc"), 0);
    EXPECT_EQ(a.CompareCString("ab"), 1);
    EXPECT_EQ(a.CompareCString("abcdef"), -1);
    EXPECT_EQ(a.CompareCString("abz"), 'c' - 'z');
    ByteString withZero("ab\0", 3, 0);
    // The embedded zero counts as content, so "ab\0" with length 3 is greater than the C string
    // "ab".
    EXPECT_EQ(withZero.CompareCString("ab"), 1);
}

struct FormatCase {
    std::string expected;
    std::string actual;
};

TEST(ByteStringFormatTest, PlaceholderTable) {
    const FormatCase cases[] = {
        {"255 ff", Fmt("{0:d} {0:x}", 255)},
        {"", Fmt("{1:d}", 1)},
        {"a", Fmt("a{x}b", 1)},
        {"-0000042", Fmt("{0:08d}", -42)},
        {"7    |", Fmt("{0:-5d}|", 7)},
        {"    7|", Fmt("{0:5d}|", 7)},
        {"ab   |", Fmt("{0:5s}|", "ab")},
        {"   ab|", Fmt("{0:-5s}|", "ab")},
        {"2.50", Fmt("{0:.2f}", 2.5)},
        {"2.5", Fmt("{0:.2g}", 2.5)},
        {"3", Fmt("{0:.2g}", 3.0)},
        {"3.", Fmt("{0:f}", 3.0)},
        {"{0}", Fmt("{{0}}")},
        {"}x}", Fmt("}x}}")},
        {"0", Fmt("{0:d}", 0)},
        {"-1 ffffffff 37777777777", Fmt("{0:d} {0:ux} {0:uo}", -1)},
        {"-ff -11111111 -377", Fmt("{0:x} {0:b} {0:o}", -255)},
        {"101", Fmt("{0:ub}", 5u)},
        {"4294967295", Fmt("{0:ud}", 0xffffffffu)},
        {"-9223372036854775808", Fmt("{0:ld}", INT64_MIN)},
        {"18446744073709551615", Fmt("{0:uld}", UINT64_MAX)},
        {"ffffffffffffffff", Fmt("{0:ulx}", -1L)},
        {"5000000000", Fmt("{0:ld}", 5000000000LL)},
        {"x|  x|x  ", Fmt("{0:c}|{0:-3c}|{0:3c}", 'x')},
        {"a.cfg", Fmt("{0:t}", ByteString("a.cfg"))},
        {"[   ]", Fmt("[{0:w}]", 3)},
        {"[]", Fmt("[{0:w}]", -3)},
        {"1 2 1", Fmt("{0:d} {1:d} {0:d}", 1, 2)},
        {"x", Fmt("x{0:q}y", 1)},
        {"x", Fmt("x{0:d y", 1)},
        {"x", Fmt("x{0d}", 1)},
        {"100%d", Fmt("{0:d}%d", 100)},
        {"-0.00", Fmt("{0:.2f}", -0.001)},
        {"-0", Fmt("{0:g}", -0.2)},
        {"0.13", Fmt("{0:.2f}", 0.125)},
        {"1.", Fmt("{0:f}", 0.5)},
        {"123456.789", Fmt("{0:.3f}", 123456.789)},
        {"0.1", Fmt("{0:.6g}", 0.1)},
        {"  1.5|", Fmt("{0:5.1f}|", 1.5)},
        {"1.5  |", Fmt("{0:-5.1f}|", 1.5)},
        {"00012", Fmt("{0:05ud}", 12u)},
        {"1.", Fmt("{0:f}", 1)},  // an integer given to a real conversion
        // Rounding by floor(x * 10^precision + 0.5); "g" trims only the fraction.
        {"3.", Fmt("{0:.0f}", 2.5)},
        {"3", Fmt("{0:.0g}", 2.5)},
        {"100", Fmt("{0:.2g}", 100.0)},
        {"120", Fmt("{0:.1g}", 120.04)},
        {"1.2", Fmt("{0:.3g}", 1.2)},
        {"0.1", Fmt("{0:.1f}", 0.05)},
        {"-1.50", Fmt("{0:.2f}", -1.499)},
        {"0.001", Fmt("{0:.3g}", 0.0005)},
        {"0", Fmt("{0:.2g}", 0.004)},
        {"1.2 1 1.", Fmt("{0:.1f} {0:g} {0:f}", 1.23)},
        // A typed slot refuses a conversion that does not fit its argument.
        {"a", Fmt("a{0:d}b", "text")},
        {"a", Fmt("a{0:s}b", 3)},
        {"nan inf -inf", Fmt("{0:f} {1:f} {2:f}", NAN, INFINITY, -INFINITY)},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(ByteStringFormatTest, ExampleMessage) {
    ByteString file("a.cfg");
    EXPECT_EQ(Fmt("Bad '{0:s}' config file command ({1:t}:{2:d})", "psFile", &file, 12),
              "Bad 'psFile' config file command (a.cfg:12)");
}

TEST(ByteStringFormatTest, AppendKeepsWhatWasThere) {
    ByteString s("x=");
    // AppendFormat keeps the existing "x=" and appends "5"; the unknown q placeholder stops the
    // rest.
    s.AppendFormat("{0:d}{1:q}", 5, 6);
    EXPECT_EQ(Text(&s), "x=5");
}

TEST(ByteStringFormatTest, HugeNumbersAndWidthsStayBounded) {
    std::string big = Fmt("{0:.2f}", 1e300);
    // 1e300 has 301 integer digits, and ".00" adds three more characters.
    EXPECT_EQ(big.size(), 301u + 3u);
    EXPECT_EQ(big.substr(big.size() - 3), ".00");
    EXPECT_EQ(big[0], '1');
    // Precision far beyond a double is capped rather than overflowing.
    std::string prec = Fmt("{0:.99999999999f}", 1.0);
    EXPECT_LE(prec.size(), 70u);
    // A width from a hostile argument is capped.
    EXPECT_LE(Fmt("{0:w}", INT_MAX).size(), 70000u);
    EXPECT_LE(Fmt("{0:99999999999d}", 1).size(), 70000u);
    // Zero padding wider than any fixed work area.
    EXPECT_EQ(Fmt("{0:0100d}", -5), "-" + std::string(98, '0') + "5");
    // Width is capped at 65536 characters: 65534 zeros plus "ff". A 100-wide zero-padded -5 comes
    // out at its full width.
    EXPECT_EQ(Fmt("{0:099999ux}", 255u), std::string(65534, '0') + "ff");
    // An index far past the arguments ends the output.
    EXPECT_EQ(Fmt("a{99999999999:d}", 1), "a");
}

}  // namespace

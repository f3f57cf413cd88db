#include "common/Base64.h"

#include <gtest/gtest.h>

#include <string>

using Orvane::Base64Decode;
using Orvane::Base64DecodeString;

TEST(Base64Test, StandardVectors) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"", ""},
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYg==", "foob"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"AAAA", std::string(3, '\0')},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        Base64DecodeString(c.in, out, false);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Base64Test, AlternateAlphabet) {
    std::string out;
    Base64DecodeString("*-*-", out, true);
    EXPECT_EQ(out, "\xFB\xFF\xBF");
    // "+" and "/" lie outside the alternate alphabet: their value 255 enters the sums.
    Base64DecodeString("+/+/", out, true);
    EXPECT_EQ(out, std::string("\xFF\xFF\xBF", 3));
    Base64DecodeString("TWFu", out, true);
    EXPECT_EQ(out, "Man");
}

TEST(Base64Test, LenientWithForeignCharacters) {
    std::string out;
    // A line break in place of the second character: b = 255 gives 3 in the
    // first byte and 240 in the second.
    Base64DecodeString("A\nAA", out, false);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 3);
    EXPECT_EQ(static_cast<unsigned char>(out[1]), 240);
    // "=" only ends decoding in the third or fourth place.
    Base64DecodeString("=AAA", out, false);
    EXPECT_EQ(out.size(), 3u);
    Base64DecodeString("TWFuTQ==TWFu", out, false);
    EXPECT_EQ(out, "ManM");
}

TEST(Base64Test, ShortTailsStayInBounds) {
    std::string out;
    // One character alone: the value after the end counts as outside the alphabet.
    const char text[] = {'T', 'W', 'F'};
    Base64Decode(text, 1, out, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), (19 * 4 + 3) % 256);
    Base64Decode(text, 3, out, false);
    EXPECT_EQ(out, "Ma");
    Base64Decode(nullptr, 0, out, false);
    EXPECT_TRUE(out.empty());
}

/*
 * Tests VarString, a key that holds its text either as an interned RString pointer or as its own
 * plain copy, chosen by mode. Keys compare and order by text, ignoring ASCII case, whichever form
 * they take. AsciiCompareNoCase, which folds only ASCII letters, is checked directly.
 */
#include "common/VarString.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/AsciiCase.h"

using Orvane::RString;
using Orvane::VarString;

// A default key has a null pointer yet counts as interned.
TEST(VarStringTest, DefaultKeyIsEmptyHandle) {
    VarString key;
    EXPECT_EQ(key.CStr(), nullptr);
    EXPECT_TRUE(key.IsInterned());
}

TEST(VarStringTest, Modes) {
    // kIntern shares the registry's pointer, so it equals the RString handle for the same text.
    VarString interned("varstring-mode0", VarString::kIntern);
    EXPECT_TRUE(interned.IsInterned());
    EXPECT_EQ(interned.CStr(), RString("varstring-mode0").CStr());

    VarString plain("varstring-mode2", VarString::kPlain);
    EXPECT_FALSE(plain.IsInterned());
    EXPECT_STREQ(plain.CStr(), "varstring-mode2");
    EXPECT_TRUE(RString::Registry::Instance().FindChars("varstring-mode2").IsNull());

    // Mode 1: plain until the text is registered, interned afterwards. A fresh
    // text on every run (the registry outlives repeated test runs).
    static int run = 0;
    const std::string text = "varstring-mode1-" + std::to_string(++run);
    // kInternIfKnown takes the registered pointer only when the text is already in the registry,
    // and does not register it itself, as the FindString check that follows shows.
    VarString before(text, VarString::kInternIfKnown);
    EXPECT_FALSE(before.IsInterned());
    EXPECT_TRUE(RString::Registry::Instance().FindString(text).IsNull());
    RString registered(text);
    VarString after(text, VarString::kInternIfKnown);
    EXPECT_TRUE(after.IsInterned());
    EXPECT_EQ(after.CStr(), registered.CStr());
}

// Assign with a mode outside the known ones, here 3 and -1, leaves the key's text as it was.
TEST(VarStringTest, UnknownModeKeepsValue) {
    VarString key("keep-me", VarString::kPlain);
    key.Assign("replaced", 3);
    EXPECT_STREQ(key.CStr(), "keep-me");
    key.Assign("replaced", -1);
    EXPECT_STREQ(key.CStr(), "keep-me");
}

TEST(VarStringTest, OrderingIgnoresAsciiCaseAcrossForms) {
    VarString a("Screen", VarString::kIntern);
    VarString b("screen", VarString::kPlain);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(VarString("apple", VarString::kPlain) < VarString("BANANA", VarString::kPlain));
    // Because the map orders by case-folded text, a plain "PRINT" finds the entry stored under an
    // interned "Print".
    std::map<VarString, int> table;
    table[VarString("Print", VarString::kIntern)] = 1;
    EXPECT_EQ(table.count(VarString("PRINT", VarString::kPlain)), 1u);
}

TEST(AsciiCaseTest, FoldsOnlyAsciiLetters) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"ALF_LEVEL_ERROR", "alf_level_error", 0},
        {"a", "B", -1},
        {"[", "a", -1},  // '[' (0x5B) sorts below 'a' once 'A'..'Z' fold to lower case
        {"\xC3\x89", "\xC3\xA9", -1},  // non-ASCII bytes are not folded
        {nullptr, "", 0},
        {"abc", "ab", 1},
    };
    // Only the sign of the result is compared, normalised by (r>0)-(r<0), so any magnitude is
    // accepted. Null compares equal to the empty text.
    for (const Case& c : cases) {
        const int r = Orvane::AsciiCompareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "(null)") << " vs " << c.b;
    }
}

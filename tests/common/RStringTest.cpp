/*
 * Tests RString and its Registry, which interns texts so that equal texts share one stored
 * pointer. Also covers null versus empty, lookups that never insert, assignment through a handle's
 * own registry, the null-first unsigned byte ordering, and interning from several threads at once.
 */
#include "common/RString.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using Orvane::RString;

// Interning a copy held in another buffer returns the first pointer, not the copy's, so the
// registry keeps its own storage for each text.
TEST(RStringTest, InterningGivesOneCopyPerText) {
    RString::Registry& reg = RString::Registry::Instance();
    const char* a = reg.Intern("rstring-test-alpha");
    std::string copy = "rstring-test-alpha";
    const char* b = reg.Intern(copy.c_str());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, copy.c_str());
    EXPECT_EQ(RString("rstring-test-alpha").CStr(), a);
    // Null interns to null rather than to any stored text.
    EXPECT_EQ(reg.Intern(static_cast<const char*>(nullptr)), nullptr);
}

TEST(RStringTest, EmptyTextIsRegisteredAndDiffersFromNull) {
    RString empty("");
    ASSERT_NE(empty.CStr(), nullptr);
    EXPECT_STREQ(empty.CStr(), "");
    EXPECT_FALSE(empty.IsNull());
    RString none(static_cast<const char*>(nullptr));
    EXPECT_TRUE(none.IsNull());
    EXPECT_NE(empty, none);
    EXPECT_EQ(RString::Registry::Instance().FindChars("").CStr(), empty.CStr());
}

// Checking the size before and after shows that FindChars and FindString answer a null handle,
// still bound to the registry, without adding the text. Only constructing an RString registers it.
TEST(RStringTest, FindNeverInserts) {
    RString::Registry& reg = RString::Registry::Instance();
    // A fresh text on every run (the registry outlives repeated test runs).
    static int run = 0;
    const std::string fresh = "rstring-test-never-interned-" + std::to_string(++run);
    const char* text = fresh.c_str();
    const std::size_t before = reg.Size();
    RString found = reg.FindChars(text);
    EXPECT_TRUE(found.IsNull());
    EXPECT_EQ(found.GetRegistry(), &reg);
    EXPECT_TRUE(reg.FindString(text).IsNull());
    EXPECT_EQ(reg.Size(), before);
    RString interned(text);
    EXPECT_EQ(reg.FindChars(text).CStr(), interned.CStr());
    EXPECT_TRUE(reg.FindChars(nullptr).IsNull());
}

TEST(RStringTest, AssignmentInternsThroughOwnRegistry) {
    RString::Registry local;
    // A handle built with its own registry keeps that registry across assignment, so the new text
    // is interned there and never in the process-wide instance.
    RString handle(local.Intern("local-only-text"), &local);
    handle = "local-assigned";
    EXPECT_EQ(handle.GetRegistry(), &local);
    EXPECT_EQ(handle.CStr(), local.Intern("local-assigned"));
    EXPECT_TRUE(RString::Registry::Instance().FindChars("local-only-text").IsNull());
}

// Less puts null before any text, treats two nulls as not less than each other, and orders texts
// by unsigned byte value, so case is not folded.
TEST(RStringTest, OrderingPutsNullFirstThenBytes) {
    RString::Less less;
    RString none;
    RString a("a");
    RString B("B");
    EXPECT_TRUE(less(none, a));
    EXPECT_FALSE(less(a, none));
    EXPECT_FALSE(less(none, RString()));
    EXPECT_TRUE(less(B, a));  // byte order: 'B' < 'a'
    EXPECT_FALSE(less(a, B));
    EXPECT_EQ(none, RString());
    // Bytes above 127 compare as unsigned.
    EXPECT_TRUE(less(RString("z"), RString("\xC3\xA9")));
}

// Each of 8 threads visits all 200 texts in its own order through index (i*7+t)%200. Since 7 and
// 200 share no factor, every index comes up exactly once per thread, and lookups of a text are
// mixed with interning it.
TEST(RStringTest, ConcurrentInterningYieldsOnePointer) {
    constexpr int kThreads = 8;
    constexpr int kTexts = 200;
    std::vector<std::vector<const char*>> seen(kThreads, std::vector<const char*>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kTexts; ++i) {
                // Alternate look-ups and interning of the same texts.
                const std::string text = "concurrent-" + std::to_string((i * 7 + t) % kTexts);
                (void)RString::Registry::Instance().FindString(text);
                const int index = (i * 7 + t) % kTexts;
                seen[t][index] = RString(text).CStr();
            }
        });
    }
    for (auto& th : threads) th.join();
    // Every thread must have got the same pointer for a given text, and the 200 texts must have
    // 200 distinct pointers.
    for (int i = 0; i < kTexts; ++i) {
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << i;
    }
    std::set<const char*> distinct;
    for (int i = 0; i < kTexts; ++i) distinct.insert(seen[0][i]);
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kTexts));
}

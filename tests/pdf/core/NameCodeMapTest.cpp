#include "pdf/core/NameCodeMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameCodeMapTest, AddLookupReplace) {
    NameCodeMap m;
    m.Add("space", 32);
    m.Add("A", 65);
    m.Add("zero", 0);
    EXPECT_EQ(m.Lookup("space"), 32);
    EXPECT_EQ(m.Lookup("A"), 65);
    EXPECT_EQ(m.Lookup("zero"), 0);
    EXPECT_EQ(m.Lookup("missing"), 0);
    m.Add("A", 97);
    EXPECT_EQ(m.Lookup("A"), 97);
}

TEST(NameCodeMapTest, ReplacementsCountTowardGrowth) {
    NameCodeMap m;
    EXPECT_EQ(m.GetSlotCount(), 31);
    // The 16th Add meets count 15 = 31 / 2 and grows first, replacements included.
    for (int i = 0; i < 15; ++i) m.Add("same", i);
    EXPECT_EQ(m.GetSlotCount(), 31);
    m.Add("same", 99);
    EXPECT_EQ(m.GetSlotCount(), 63);
    EXPECT_EQ(m.Lookup("same"), 99);
}

TEST(NameCodeMapTest, ManyNamesSurviveGrowth) {
    NameCodeMap m;
    for (int i = 0; i < 3000; ++i) m.Add(("g" + std::to_string(i)).c_str(), i + 1);
    for (int i = 0; i < 3000; ++i) EXPECT_EQ(m.Lookup(("g" + std::to_string(i)).c_str()), i + 1);
    EXPECT_EQ(m.Lookup("g3000"), 0);
}

}  // namespace

/*
 * Checks PtrList's capacity rules against exact numbers: doubling from the default 8 on append,
 * halving one step at a time on removal, growth by a fixed increment when one is given, exact-fit
 * growth in AppendList (including a list appended to itself), and the nullptr answers for indices
 * outside the list.
 */
#include "pdf/core/PtrList.h"

#include <gtest/gtest.h>

namespace {

// Turns a small integer into a distinct pointer value, so element order can be checked by
// comparison alone.
void* PtrListP(long i) {
    return reinterpret_cast<void*>(i);
}

TEST(PtrListTest, DoublesThenShrinksByHalf) {
    PtrList list;
    EXPECT_EQ(list.capacity, 8);
    EXPECT_EQ(list.count, 0);
    for (long i = 1; i <= 9; ++i) list.Append(PtrListP(i));
    EXPECT_EQ(list.capacity, 16);
    EXPECT_EQ(list.count, 9);
    // Removing closes the gap in order.
    EXPECT_EQ(list.RemoveAt(0), PtrListP(1));
    EXPECT_EQ(list.Get(0), PtrListP(2));
    EXPECT_EQ(list.Get(7), PtrListP(9));
    EXPECT_EQ(list.capacity, 8);  // 16 - 8 >= 16 / 2
    EXPECT_EQ(list.RemoveAt(7), PtrListP(9));
    EXPECT_EQ(list.capacity, 8);  // 8 - 7 < 8 / 2
    EXPECT_EQ(list.count, 7);
    EXPECT_EQ(list.Get(6), PtrListP(8));
}

TEST(PtrListTest, ShrinksStepByStep) {
    PtrList list;
    for (long i = 0; i < 32; ++i) list.Append(PtrListP(i));
    EXPECT_EQ(list.capacity, 32);
    for (int i = 0; i < 16; ++i) list.RemoveAt(0);
    EXPECT_EQ(list.capacity, 16);  // one step at 32 - 16 >= 16
    // Going from count 16 to count 4 halves the capacity twice, at counts 8 and 4, so the capacity
    // ends equal to the count.
    for (int i = 0; i < 12; ++i) list.RemoveAt(0);
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(list.capacity, 4);
    EXPECT_EQ(list.Get(0), PtrListP(28));
}

TEST(PtrListTest, IncrementGrowthAndAppendList) {
    PtrList list(3);
    for (long i = 0; i < 9; ++i) list.Append(PtrListP(i));
    // Capacity 11 rather than 16 shows that the increment 3 replaces doubling.
    EXPECT_EQ(list.capacity, 11);
    PtrList other;
    for (long i = 100; i < 120; ++i) other.Append(PtrListP(i));
    list.AppendList(&other);
    EXPECT_EQ(list.count, 29);
    // AppendList grows the capacity to exactly the new count, 29, not to a larger step.
    EXPECT_EQ(list.capacity, 29);
    EXPECT_EQ(list.Get(9), PtrListP(100));
    EXPECT_EQ(list.Get(28), PtrListP(119));
    list.AppendList(&list);  // itself
    EXPECT_EQ(list.count, 58);
    EXPECT_EQ(list.Get(29), PtrListP(0));
    EXPECT_EQ(list.Get(57), PtrListP(119));
}

TEST(PtrListTest, OutOfRangeIsRefused) {
    PtrList list;
    list.Append(PtrListP(1));
    EXPECT_EQ(list.RemoveAt(1), nullptr);
    EXPECT_EQ(list.RemoveAt(-1), nullptr);
    EXPECT_EQ(list.Get(5), nullptr);
    EXPECT_EQ(list.count, 1);
    list.ReleaseOwnedBuffer();
    EXPECT_EQ(list.count, 0);
    list.Append(PtrListP(2));  // usable again
    EXPECT_EQ(list.Get(0), PtrListP(2));
}

}  // namespace

#include "pdf/core/Mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "pdf/core/RunAllocator.h"
#include "pdf/core/RunContext.h"

namespace {

TEST(MemTest, ZeroSizesAnswerNullWithoutMessage) {
    EXPECT_EQ(MemAlloc(0), nullptr);
    EXPECT_EQ(MemAllocArray(0, 8), nullptr);
    void* p = MemAlloc(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemRealloc(p, 0), nullptr);  // frees
    p = MemAllocArray(4, 4);
    EXPECT_EQ(MemReallocArray(p, 0, 4), nullptr);
    EXPECT_EQ(MemRealloc(nullptr, 0), nullptr);
    MemFree(nullptr);
}

TEST(MemTest, ReallocKeepsContents) {
    char* p = static_cast<char*>(MemRealloc(nullptr, 4));
    std::memcpy(p, "abc", 4);
    p = static_cast<char*>(MemReallocArray(p, 1000, 2));
    EXPECT_STREQ(p, "abc");
    MemFree(p);
    char* s = MemCopyString("text");
    EXPECT_STREQ(s, "text");
    MemFree(s);
}

using MemDeathTest = ::testing::Test;

TEST_F(MemDeathTest, ImpossibleSizesEndTheProcessWithTheirMessage) {
    EXPECT_EXIT(MemAllocArray(268435456, 8), ::testing::ExitedWithCode(1),
                "^Bogus memory allocation size\n$");
    EXPECT_EXIT(MemAllocArray(1, 0), ::testing::ExitedWithCode(1), "Bogus memory allocation size");
    EXPECT_EXIT(MemAllocArray(-1, 1), ::testing::ExitedWithCode(1), "Bogus memory allocation size");
    EXPECT_EXIT(MemReallocArray(nullptr, 268435456, 8), ::testing::ExitedWithCode(1),
                "Bogus memory allocation size");
    EXPECT_EXIT(MemAlloc(-1), ::testing::ExitedWithCode(1), "^Invalid memory allocation size\n$");
    EXPECT_EXIT(MemRealloc(nullptr, -5), ::testing::ExitedWithCode(1),
                "Invalid memory allocation size");
}

TEST(MemTest, FallibleFormsRefuseInsteadOfEnding) {
    EXPECT_EQ(MemTryAlloc(-1), nullptr);
    EXPECT_EQ(MemTryAlloc(kMemTryMaxSize + 1), nullptr);
    EXPECT_EQ(MemTryAllocArray(268435456, 8), nullptr);
    EXPECT_EQ(MemTryAllocArray(1LL << 40, 1LL << 40), nullptr);  // product overflows 64 bits
    EXPECT_EQ(MemTryAllocArray(5, 0), nullptr);
    EXPECT_EQ(MemTryAllocArray(-5, 4), nullptr);
    void* zero = MemTryAlloc(0);
    EXPECT_NE(zero, nullptr);  // null means failure only
    MemFree(zero);

    char* p = static_cast<char*>(MemTryAllocArray(3, 2));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "hello", 6);
    // A refused reallocation leaves the block with the caller, unchanged.
    EXPECT_EQ(MemTryReallocArray(p, 1LL << 31, 1), nullptr);
    EXPECT_STREQ(p, "hello");
    p = static_cast<char*>(MemTryReallocArray(p, 100, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "hello");
    MemFree(p);
}

}  // namespace

namespace {

// Decoder buffers made with the run allocator count in the run's budget like the Mem
// family's blocks: over the budget they are refused (std::bad_alloc) and the run is marked
// exhausted; freed, they give their bytes back; without a run they are plain vectors.
TEST(RunAllocatorTest, VectorsCountAgainstTheRunsBudget) {
    RunContext run;
    run.memoryLimit = 1 << 20;
    {
        RunContextScope scope(&run);
        RunVector<int32_t> samples(100000);  // 400 KB
        EXPECT_GE(run.memoryUsed, 400000);
        EXPECT_FALSE(run.memoryExhausted);
        RunVector<uint8_t> page;
        EXPECT_THROW(page.assign(size_t(1) << 20, 0), std::bad_alloc);
        EXPECT_TRUE(run.memoryExhausted);
        EXPECT_TRUE(page.empty());
        samples.clear();
        samples.shrink_to_fit();
        EXPECT_EQ(run.memoryUsed, 0);
    }
    RunVector<uint8_t> unbudgeted(size_t(4) << 20, 1);
    EXPECT_EQ(unbudgeted[(size_t(4) << 20) - 1], 1);
    EXPECT_EQ(run.memoryUsed, 0);
}

}  // namespace

#include "pdf/core/Mem.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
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

// The throwing family never ends the process: an impossible size throws the library's
// allocation error with its message, and marks the calling thread's run exhausted, so that
// the run's user ends the run with its out-of-memory result.
TEST(MemTest, ImpossibleSizesThrowWithTheirMessageAndExhaustTheRun) {
    struct Case {
        const char* what;
        void* (*allocate)();
        const char* message;
    };
    const Case cases[] = {
        {"array past 31 bits", [] { return MemAllocArray(268435456, 8); },
         "Bogus memory allocation size"},
        {"item size 0", [] { return MemAllocArray(1, 0); }, "Bogus memory allocation size"},
        {"negative count", [] { return MemAllocArray(-1, 1); }, "Bogus memory allocation size"},
        {"realloc array past 31 bits", [] { return MemReallocArray(nullptr, 268435456, 8); },
         "Bogus memory allocation size"},
        {"negative size", [] { return MemAlloc(-1); }, "Invalid memory allocation size"},
        {"negative realloc", [] { return MemRealloc(nullptr, -5); },
         "Invalid memory allocation size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Outside a run: the error, nothing else.
        try {
            c.allocate();
            ADD_FAILURE() << "no error";
        } catch (const std::bad_alloc& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        RunContext run;
        {
            RunContextScope scope(&run);
            EXPECT_THROW(c.allocate(), MemAllocationError);
        }
        EXPECT_TRUE(run.memoryExhausted);
    }
    // A block kept across a failed reallocation still belongs to the caller.
    char* p = static_cast<char*>(MemAlloc(8));
    std::memcpy(p, "kept", 5);
    EXPECT_THROW(MemReallocArray(p, 268435456, 8), MemAllocationError);
    EXPECT_STREQ(p, "kept");
    MemFree(p);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A heap that refuses a block (here: an address-space limit in a child process) fails the
// same way, where the process used to end with "Out of memory".
TEST(MemTest, HeapFailureThrowsInsteadOfEndingTheProcess) {
    EXPECT_EXIT(
        {
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = rlim_t(1) << 30;
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
            RunContext run;
            RunContextScope scope(&run);
            int code = 4;
            try {
                MemFree(MemAlloc(0x7ff00000));
            } catch (const MemAllocationError& e) {
                code = std::strcmp(e.what(), "Out of memory") == 0 && run.memoryExhausted ? 0 : 5;
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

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

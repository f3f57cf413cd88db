/*
 * Implements both allocation families over the C heap. The throwing family ends every impossible
 * size or heap failure in Fail, while the fallible family answers null instead. Both charge the
 * calling thread's run for each block through Account. Only the fallible family and the
 * MemRunAllows hook check the run's limit, so throwing allocations are counted but never refused
 * by it.
 */
#include "pdf/core/Mem.h"

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "pdf/core/RunContext.h"

MemAllocationError::MemAllocationError(const char* message) noexcept : message_(message) {}

const char* MemAllocationError::what() const noexcept {
    return message_;
}

namespace {

// The failing family's one way out: the calling thread's run, if any, is marked exhausted
// (its user ends it with its out-of-memory result) and the error unwinds to that user.
[[noreturn]] void Fail(const char* message) {
    if (RunContext* run = CurrentRunContext()) run->memoryExhausted = true;
    throw MemAllocationError(message);
}

// Keeps count * itemSize below INT_MAX: for itemSize 8, INT_MAX / 8 is 268435455, so counts up to
// 268435454 pass.
bool ArraySizeOk(int count, int itemSize) {
    return itemSize >= 1 && count >= 0 && count < INT_MAX / itemSize;
}

// Product of a file-driven count and item size, or -1 when out of range.
long long CheckedProduct(long long count, long long itemSize) {
    // Dividing rather than multiplying keeps the test itself from overflowing; the -1 answer then
    // fails the negative-size check of MemTryAlloc and MemTryRealloc.
    if (count < 0 || itemSize < 1 || count > kMemTryMaxSize / itemSize) return -1;
    return count * itemSize;
}

// The run's account of its blocks (see RunContext). The heap's own block size is counted, so
// that a block's charge and its release always match.
long long BlockBytes(void* block) {
    // A null block measures 0, so freeing or reallocating null changes nothing in the account.
    return block ? static_cast<long long>(malloc_usable_size(block)) : 0;
}

void Account(long long delta) {
    RunContext* run = CurrentRunContext();
    if (!run || delta == 0) return;
    // Clamped at zero, so releasing a block that was charged to no run cannot drive the count
    // negative; the peak only ever rises.
    run->memoryUsed = std::max(0LL, run->memoryUsed + delta);
    run->memoryPeak = std::max(run->memoryPeak, run->memoryUsed);
}

// Whether the run may grow a block of oldBytes to newBytes; marks the run exhausted if not.
bool RunAllows(long long oldBytes, long long newBytes) {
    RunContext* run = CurrentRunContext();
    // A limit of 0 or less means no limit, and a block that does not grow is always allowed. With
    // limit 1000 and 900 used, growing a 100-byte block to 150 gives 950 and passes, while growing
    // it to 250 gives 1050 and is refused.
    if (!run || run->memoryLimit <= 0 || newBytes <= oldBytes) return true;
    if (run->memoryUsed - oldBytes + newBytes <= run->memoryLimit) return true;
    run->memoryExhausted = true;
    return false;
}

void NoteHeapFailure() {
    if (RunContext* run = CurrentRunContext()) run->memoryExhausted = true;
}

}  // namespace

void* MemAlloc(int size) {
    if (size < 0) Fail("Invalid memory allocation size");
    if (size == 0) return nullptr;
    void* p = std::malloc(static_cast<std::size_t>(size));
    if (!p) Fail("Out of memory");
    Account(BlockBytes(p));
    return p;
}

void* MemRealloc(void* block, int size) {
    if (size < 0) Fail("Invalid memory allocation size");
    if (size == 0) {
        MemFree(block);
        return nullptr;
    }
    // Measured before realloc, while block is still valid; afterwards only the difference is
    // charged, wherever the block ends up.
    const long long old = BlockBytes(block);
    void* p = block ? std::realloc(block, static_cast<std::size_t>(size))
                    : std::malloc(static_cast<std::size_t>(size));
    if (!p) Fail("Out of memory");
    Account(BlockBytes(p) - old);
    return p;
}

void* MemAllocArray(int count, int itemSize) {
    // A zero count answers null before itemSize is checked at all.
    if (count == 0) return nullptr;
    if (!ArraySizeOk(count, itemSize)) Fail("Bogus memory allocation size");
    // ArraySizeOk has already proven that the product fits in an int.
    return MemAlloc(count * itemSize);
}

void* MemReallocArray(void* block, int count, int itemSize) {
    if (count == 0) {
        MemFree(block);
        return nullptr;
    }
    if (!ArraySizeOk(count, itemSize)) Fail("Bogus memory allocation size");
    return MemRealloc(block, count * itemSize);
}

void MemFree(void* block) {
    if (!block) return;
    Account(-BlockBytes(block));
    std::free(block);
}

char* MemCopyString(const char* text) {
    std::size_t n = std::strlen(text);
    // n + 1 bytes are requested, so n must stay below INT_MAX.
    if (n >= static_cast<std::size_t>(INT_MAX)) Fail("Invalid memory allocation size");
    char* copy = static_cast<char*>(MemAlloc(static_cast<int>(n) + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

void* MemTryAlloc(long long size) {
    if (size < 0 || size > kMemTryMaxSize) return nullptr;
    if (!RunAllows(0, size)) return nullptr;
    // A zero size still takes one byte, so null keeps meaning failure.
    void* p = std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
    if (!p) {
        NoteHeapFailure();
        return nullptr;
    }
    Account(BlockBytes(p));
    return p;
}

void* MemTryAllocArray(long long count, long long itemSize) {
    return MemTryAlloc(CheckedProduct(count, itemSize));
}

void* MemTryRealloc(void* block, long long size) {
    if (size < 0 || size > kMemTryMaxSize) return nullptr;
    const long long old = BlockBytes(block);
    // The limit is checked before realloc, so a refusal leaves block untouched and still owned by
    // the caller.
    if (!RunAllows(old, size)) return nullptr;
    std::size_t n = size == 0 ? 1 : static_cast<std::size_t>(size);
    void* p = block ? std::realloc(block, n) : std::malloc(n);
    if (!p) {
        NoteHeapFailure();
        return nullptr;
    }
    Account(BlockBytes(p) - old);
    return p;
}

void* MemTryReallocArray(void* block, long long count, long long itemSize) {
    return MemTryRealloc(block, CheckedProduct(count, itemSize));
}

long long MemBlockBytes(void* block) {
    return BlockBytes(block);
}

void MemRunAccount(long long delta) {
    Account(delta);
}

bool MemRunAllows(long long extra) {
    return RunAllows(0, extra);
}

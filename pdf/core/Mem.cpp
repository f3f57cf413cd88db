#include "pdf/core/Mem.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<MemFatalHook> fatalHook{nullptr};

[[noreturn]] void Die(const char* message) {
    if (MemFatalHook hook = fatalHook.load()) hook(message);
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::exit(1);
}

bool ArraySizeOk(int count, int itemSize) {
    return itemSize >= 1 && count >= 0 && count < INT_MAX / itemSize;
}

// Product of a file-driven count and item size, or -1 when out of range.
long long CheckedProduct(long long count, long long itemSize) {
    if (count < 0 || itemSize < 1 || count > kMemTryMaxSize / itemSize) return -1;
    return count * itemSize;
}

}  // namespace

void MemSetFatalHook(MemFatalHook hook) { fatalHook.store(hook); }

void* MemAlloc(int size) {
    if (size < 0) Die("Invalid memory allocation size\n");
    if (size == 0) return nullptr;
    void* p = std::malloc(static_cast<std::size_t>(size));
    if (!p) Die("Out of memory\n");
    return p;
}

void* MemRealloc(void* block, int size) {
    if (size < 0) Die("Invalid memory allocation size\n");
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    void* p = block ? std::realloc(block, static_cast<std::size_t>(size))
                    : std::malloc(static_cast<std::size_t>(size));
    if (!p) Die("Out of memory\n");
    return p;
}

void* MemAllocArray(int count, int itemSize) {
    if (count == 0) return nullptr;
    if (!ArraySizeOk(count, itemSize)) Die("Bogus memory allocation size\n");
    return MemAlloc(count * itemSize);
}

void* MemReallocArray(void* block, int count, int itemSize) {
    if (count == 0) {
        std::free(block);
        return nullptr;
    }
    if (!ArraySizeOk(count, itemSize)) Die("Bogus memory allocation size\n");
    return MemRealloc(block, count * itemSize);
}

void MemFree(void* block) {
    std::free(block);
}

char* MemCopyString(const char* text) {
    std::size_t n = std::strlen(text);
    if (n >= static_cast<std::size_t>(INT_MAX)) Die("Invalid memory allocation size\n");
    char* copy = static_cast<char*>(MemAlloc(static_cast<int>(n) + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

void* MemTryAlloc(long long size) {
    if (size < 0 || size > kMemTryMaxSize) return nullptr;
    return std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
}

void* MemTryAllocArray(long long count, long long itemSize) {
    return MemTryAlloc(CheckedProduct(count, itemSize));
}

void* MemTryRealloc(void* block, long long size) {
    if (size < 0 || size > kMemTryMaxSize) return nullptr;
    std::size_t n = size == 0 ? 1 : static_cast<std::size_t>(size);
    return block ? std::realloc(block, n) : std::malloc(n);
}

void* MemTryReallocArray(void* block, long long count, long long itemSize) {
    return MemTryRealloc(block, CheckedProduct(count, itemSize));
}

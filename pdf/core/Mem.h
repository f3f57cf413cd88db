// Allocation functions of the reading library.
//
// How they fail is the library's contract with its users:
// - The throwing family (MemAlloc ... MemCopyString) is for the library's own small,
//   internally computed sizes: it never returns null for a non-zero request. When a size is
//   impossible or the heap fails it throws MemAllocationError (a std::bad_alloc), after
//   marking the calling thread's run exhausted (RunContext). It never ends the process: the
//   engine's boundary catches the error and ends the run with its out-of-memory result.
// - Sizes that come from a file (counts, lengths, image dimensions) must go through the
//   fallible MemTry* family, which answers null so that the caller can refuse the file.
// All blocks of both families are released with MemFree. While a RunContext is installed on
// the thread, both families count their blocks against it.
#pragma once

#include <cstddef>
#include <new>

// The throwing family's failure; what() is one of "Invalid memory allocation size",
// "Bogus memory allocation size" and "Out of memory".
class MemAllocationError : public std::bad_alloc {
public:
    explicit MemAllocationError(const char* message) noexcept;
    const char* what() const noexcept override;

private:
    const char* message_;
};

// Null for size 0. Throws "Invalid memory allocation size" for a negative size and
// "Out of memory" when the heap fails.
void* MemAlloc(int size);

// Size 0 frees block and answers null; a null block allocates.
void* MemRealloc(void* block, int size);

// Null when count is 0. Throws "Bogus memory allocation size" when itemSize < 1,
// count < 0 or count * itemSize does not fit in 31 bits.
void* MemAllocArray(int count, int itemSize);

// Count 0 frees block and answers null.
void* MemReallocArray(void* block, int count, int itemSize);

// Null is accepted.
void MemFree(void* block);

// A MemAlloc copy of a zero-terminated text.
char* MemCopyString(const char* text);

// Largest block the fallible family hands out (the library's sizes are signed
// 32-bit throughout).
constexpr long long kMemTryMaxSize = 0x7fffffffLL;

// Fallible forms for file-driven sizes. They answer null (and report nothing)
// when the size is negative, larger than kMemTryMaxSize, the product overflows,
// the heap fails or the block would take the calling thread's run over its
// memory limit (RunContext; the last two mark the run exhausted), so null
// always means failure: a size of 0 gives a valid
// block of at least one byte. On failure of the realloc forms, block is left
// untouched and still belongs to the caller.
void* MemTryAlloc(long long size);
void* MemTryAllocArray(long long count, long long itemSize);
void* MemTryRealloc(void* block, long long size);
void* MemTryReallocArray(void* block, long long count, long long itemSize);

// For the library's other allocators (its byte strings): the heap's size of a block, the
// count of the calling thread's run (never refuses), and whether the run may take extra bytes
// more (false marks it exhausted). Without a run context they count nothing and allow all.
long long MemBlockBytes(void* block);
void MemRunAccount(long long delta);
bool MemRunAllows(long long extra);

// A standard allocator that counts its blocks against the calling thread's run (RunContext),
// for the decoders' buffers, whose sizes come from the file: a run's budget covers them as it
// covers the Mem family's blocks. A block that would take the run over its budget, or that the
// heap refuses, marks the run exhausted and throws std::bad_alloc, so the decoder's buffer is
// never made and the run ends with its out-of-memory result. Without a run context it counts
// nothing and behaves as std::allocator.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "pdf/core/Mem.h"
#include "pdf/core/RunContext.h"

template <class T>
class RunAllocator {
public:
    using value_type = T;

    RunAllocator() noexcept = default;
    template <class U>
    RunAllocator(const RunAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes > static_cast<std::size_t>(LLONG_MAX) ||
            !MemRunAllows(static_cast<long long>(bytes))) {
            throw std::bad_alloc();
        }
        void* p = std::malloc(bytes == 0 ? 1 : bytes);
        if (!p) {
            if (RunContext* run = CurrentRunContext()) run->memoryExhausted = true;
            throw std::bad_alloc();
        }
        MemRunAccount(MemBlockBytes(p));
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t) noexcept {
        if (!p) return;
        MemRunAccount(-MemBlockBytes(p));
        std::free(p);
    }
};

template <class T, class U>
bool operator==(const RunAllocator<T>&, const RunAllocator<U>&) noexcept {
    return true;
}
template <class T, class U>
bool operator!=(const RunAllocator<T>&, const RunAllocator<U>&) noexcept {
    return false;
}

// A vector whose storage counts against the run's memory budget.
template <class T>
using RunVector = std::vector<T, RunAllocator<T>>;

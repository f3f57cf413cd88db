/*
 * Keeps an array of pointers that grows by a fixed step or by doubling and shrinks as items are
 * removed; storage goes through the Mem functions, and freeing the array never touches the
 * pointees.
 */
#include "pdf/core/PtrList.h"

#include <cstring>

#include "pdf/core/Mem.h"

PtrList::PtrList() : PtrList(0) {}

PtrList::PtrList(int inc) : capacity(8), increment(inc > 0 ? inc : 0) {
    data = static_cast<void**>(MemAllocArray(capacity, sizeof(void*)));
}

PtrList::~PtrList() {
    ReleaseOwnedBuffer();
}

void PtrList::ReleaseOwnedBuffer() {
    MemFree(data);
    data = nullptr;
    capacity = 0;
    count = 0;
}

void PtrList::GrowTo(int needed) {
    int newCapacity = capacity;
    while (newCapacity < needed) {
        // With no fixed step the capacity doubles, starting from 8 when ReleaseOwnedBuffer left it
        // at 0: capacity 8 needing 9 becomes 16, or 13 with increment 5.
        int step = increment > 0 ? increment : (newCapacity > 0 ? newCapacity : 8);
        // Past the 31-bit range MemReallocArray ends the process with its message.
        newCapacity = newCapacity > 0x7fffffff - step ? 0x7fffffff : newCapacity + step;
    }
    data = static_cast<void**>(MemReallocArray(data, newCapacity, sizeof(void*)));
    capacity = newCapacity;
}

void PtrList::Append(void* p) {
    if (count == capacity) GrowTo(count + 1);
    data[count++] = p;
}

void PtrList::AppendList(const PtrList* other) {
    int n = other->count;
    if (n <= 0) return;
    if (count > 0x7fffffff - n) GrowTo(0x7fffffff);
    if (count + n > capacity) GrowTo(count + n);
    // other may be this list: its data moved with the reallocation above.
    std::memmove(data + count, other->data, static_cast<std::size_t>(n) * sizeof(void*));
    count += n;
}

void* PtrList::RemoveAt(int i) {
    if (i < 0 || i >= count) return nullptr;
    void* p = data[i];
    if (i < count - 1) {
        std::memmove(data + i, data + i + 1,
                     static_cast<std::size_t>(count - i - 1) * sizeof(void*));
    }
    --count;
    // Shrinks by one step once that many slots are free: capacity 16 with count falling to 8 drops
    // to 8; capacity 1 never shrinks, its half being 0.
    int step = increment > 0 ? increment : capacity / 2;
    if (step > 0 && capacity - count >= step) {
        capacity -= step;
        data = static_cast<void**>(MemReallocArray(data, capacity, sizeof(void*)));
    }
    return p;
}

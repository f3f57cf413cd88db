/*
 * Implements PdfArray's growable item table, which owns its items and frees them on destruction.
 * Get resolves a reference item through the array's table, while GetNoFetch copies the item as
 * stored.
 */
#include "pdf/core/PdfArray.h"

#include <climits>

#include "pdf/core/Mem.h"
#include "pdf/core/RunContext.h"

PdfArray::PdfArray(CrossRefTable* t) : table(t) {}

PdfArray::~PdfArray() {
    for (int i = 0; i < length; ++i) items[i].Free();
    MemFree(items);
}

bool PdfArray::Add(PdfObject object) {
    if (length == capacity) {
        // The count comes from a file: a table that cannot grow fails the add, not the process.
        int newCapacity = capacity == 0 ? 8 : capacity > INT_MAX / 2 ? INT_MAX : 2 * capacity;
        void* grown =
            length == INT_MAX ? nullptr : MemTryReallocArray(items, newCapacity, sizeof(PdfObject));
        if (!grown) {
            if (RunContext* run = CurrentRunContext()) run->memoryExhausted = true;
            object.Free();
            return false;
        }
        items = static_cast<PdfObject*>(grown);
        capacity = newCapacity;
    }
    items[length++] = object;
    return true;
}

PdfObject* PdfArray::Get(int i, PdfObject* out, int recursion) const {
    // Out of range, out is set to null and returned.
    if (i < 0 || i >= length) return out->InitNull();
    return items[i].Fetch(table, out, recursion);
}

PdfObject* PdfArray::GetNoFetch(int i, PdfObject* out) const {
    if (i < 0 || i >= length) return out->InitNull();
    return items[i].Copy(out);
}

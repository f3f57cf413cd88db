#include "pdf/core/PdfArray.h"

#include <climits>

#include "pdf/core/Mem.h"

PdfArray::PdfArray(CrossRefTable* t) : table(t) {}

PdfArray::~PdfArray() {
    for (int i = 0; i < length; ++i) items[i].Free();
    MemFree(items);
}

void PdfArray::Add(PdfObject object) {
    if (length == capacity) {
        // Past the 31-bit range MemReallocArray ends the process with its message.
        int newCapacity = capacity == 0 ? 8 : capacity > INT_MAX / 2 ? INT_MAX : 2 * capacity;
        items = static_cast<PdfObject*>(MemReallocArray(items, newCapacity, sizeof(PdfObject)));
        capacity = newCapacity;
    }
    items[length++] = object;
}

PdfObject* PdfArray::Get(int i, PdfObject* out, int recursion) const {
    if (i < 0 || i >= length) return out->InitNull();
    return items[i].Fetch(table, out, recursion);
}

PdfObject* PdfArray::GetNoFetch(int i, PdfObject* out) const {
    if (i < 0 || i >= length) return out->InitNull();
    return items[i].Copy(out);
}

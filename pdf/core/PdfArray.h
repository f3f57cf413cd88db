// A PDF array: items in order, shared between holders by a reference count.
#pragma once

#include "pdf/core/PdfObject.h"

class PdfArray {
public:
    // Count 1; table resolves references inside the array (not owned, may be null).
    explicit PdfArray(CrossRefTable* table);
    // Frees every item, then the table of items.
    ~PdfArray();
    PdfArray(const PdfArray&) = delete;
    PdfArray& operator=(const PdfArray&) = delete;

    int GetLength() const { return length; }
    CrossRefTable* GetTable() const { return table; }
    void SetTable(CrossRefTable* t) { table = t; }

    // Appends, taking the object over. False (the object freed, the run marked out of memory)
    // when the table of items cannot grow.
    bool Add(PdfObject object);
    // Item i with references resolved; kind null out of range (origin kept).
    PdfObject* Get(int i, PdfObject* out, int recursion = 0) const;
    // A copy of item i as stored; kind null out of range.
    PdfObject* GetNoFetch(int i, PdfObject* out) const;

    int IncRef() { return ++refCount; }
    // Answers the count left; the holder deletes the array at 0.
    int DecRef() { return --refCount; }

    CrossRefTable* table;
    PdfObject* items = nullptr;
    int capacity = 0;
    int length = 0;
    int refCount = 1;
};

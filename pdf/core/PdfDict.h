// A PDF dictionary: entries in insertion order, keys not required to be unique
// (every search finds the first), shared between holders by a reference count.
#pragma once

#include "pdf/core/PdfObject.h"

struct PdfDictEntry {
    char* key;  // owned, MemAlloc family
    PdfObject value;
};

class PdfDict {
public:
    // Count 1; table resolves references (not owned, may be null).
    explicit PdfDict(CrossRefTable* table);
    // Frees every key and value in order, then the entry table.
    ~PdfDict();
    PdfDict(const PdfDict&) = delete;
    PdfDict& operator=(const PdfDict&) = delete;

    int GetLength() const { return length; }
    CrossRefTable* GetTable() const { return table; }
    void SetTable(CrossRefTable* t) { table = t; }

    // Appends an entry, taking over key (a MemAlloc text) and value.
    // False (key and value freed, the run marked out of memory) when the table cannot grow.
    bool Add(char* key, PdfObject value);
    // Replaces the value of the first entry with key in place (freeing the old
    // value and the given key), else Add.
    void Set(char* key, PdfObject value);
    // Frees the first entry with key and closes the gap; key is only compared.
    void Remove(const char* key);
    // The stored /Type (unresolved) is the name type.
    bool IsType(const char* type) const;
    // The value with references resolved; kind null when absent (origin kept).
    PdfObject* Lookup(const char* key, PdfObject* out, int recursion = 0) const;
    // A copy of the stored value; kind null when absent.
    PdfObject* LookupNoFetch(const char* key, PdfObject* out) const;
    // By position; null / kind null outside 0..length-1.
    const char* KeyAt(int i) const;
    PdfObject* ValueAt(int i, PdfObject* out) const;
    PdfObject* ValueAtNoFetch(int i, PdfObject* out) const;
    // The first entry with key, or null.
    PdfDictEntry* FindEntry(const char* key) const;

    int IncRef() { return ++refCount; }
    // Answers the count left; the holder deletes the dictionary at 0.
    int DecRef() { return --refCount; }

    CrossRefTable* table;
    PdfDictEntry* entries = nullptr;
    int capacity = 0;
    int length = 0;
    int refCount = 1;
};

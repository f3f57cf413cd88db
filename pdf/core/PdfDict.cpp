/*
 * Implements PdfDict as an unsorted entry table searched linearly from the start, so every search
 * costs time in proportion to length and later duplicate keys are shadowed by the first. Add grows
 * the table as PdfArray does; Set and Remove act on the first matching entry only. Lookup and
 * ValueAt resolve references through the dictionary's table, while the NoFetch forms copy stored
 * values.
 */
#include "pdf/core/PdfDict.h"

#include <climits>
#include <cstring>

#include "pdf/core/Mem.h"
#include "pdf/core/RunContext.h"

PdfDict::PdfDict(CrossRefTable* t) : table(t) {}

PdfDict::~PdfDict() {
    for (int i = 0; i < length; ++i) {
        MemFree(entries[i].key);
        entries[i].value.Free();
    }
    MemFree(entries);
}

bool PdfDict::Add(char* key, PdfObject value) {
    if (length == capacity) {
        // The count comes from a file: a table that cannot grow fails the add, not the process.
        int newCapacity = capacity == 0 ? 8 : capacity > INT_MAX / 2 ? INT_MAX : 2 * capacity;
        void* grown = length == INT_MAX
                          ? nullptr
                          : MemTryReallocArray(entries, newCapacity, sizeof(PdfDictEntry));
        if (!grown) {
            if (RunContext* run = CurrentRunContext()) run->memoryExhausted = true;
            MemFree(key);
            value.Free();
            return false;
        }
        entries = static_cast<PdfDictEntry*>(grown);
        capacity = newCapacity;
    }
    // No duplicate check: a repeated key is appended and stays hidden behind the first entry.
    entries[length].key = key;
    entries[length].value = value;
    ++length;
    return true;
}

PdfDictEntry* PdfDict::FindEntry(const char* key) const {
    for (int i = 0; i < length; ++i) {
        if (std::strcmp(entries[i].key, key) == 0) return &entries[i];
    }
    return nullptr;
}

void PdfDict::Set(char* key, PdfObject value) {
    PdfDictEntry* e = FindEntry(key);
    if (!e) {
        // Add may fail and free key and value; Set answers nothing, so a failure shows only
        // through the run context's flag.
        Add(key, value);
        return;
    }
    // The entry keeps its own key (and so its position); the given one goes.
    if (key != e->key) MemFree(key);
    // The old value is freed before being overwritten so that it does not leak.
    e->value.Free();
    e->value = value;
}

void PdfDict::Remove(const char* key) {
    PdfDictEntry* e = FindEntry(key);
    if (!e) return;
    int i = static_cast<int>(e - entries);
    // key may be the entry's own text: it is not used after this point.
    MemFree(e->key);
    e->value.Free();
    if (i < length - 1) {
        // Shifts the later entries down one place, keeping their order; removing index 1 from 5
        // entries moves 3.
        std::memmove(static_cast<void*>(entries + i), entries + i + 1,
                     static_cast<std::size_t>(length - i - 1) * sizeof(PdfDictEntry));
    }
    --length;
}

bool PdfDict::IsType(const char* type) const {
    PdfDictEntry* e = FindEntry("Type");
    return e && e->value.IsName(type);
}

PdfObject* PdfDict::Lookup(const char* key, PdfObject* out, int recursion) const {
    PdfDictEntry* e = FindEntry(key);
    if (!e) return out->InitNull();
    return e->value.Fetch(table, out, recursion);
}

PdfObject* PdfDict::LookupNoFetch(const char* key, PdfObject* out) const {
    PdfDictEntry* e = FindEntry(key);
    if (!e) return out->InitNull();
    return e->value.Copy(out);
}

const char* PdfDict::KeyAt(int i) const {
    // The text belongs to the entry and lasts only until that entry is removed or the dictionary
    // is destroyed.
    return i >= 0 && i < length ? entries[i].key : nullptr;
}

PdfObject* PdfDict::ValueAt(int i, PdfObject* out) const {
    if (i < 0 || i >= length) return out->InitNull();
    // Resolves with recursion 0, unlike Lookup, which takes the caller's depth.
    return entries[i].value.Fetch(table, out, 0);
}

PdfObject* PdfDict::ValueAtNoFetch(int i, PdfObject* out) const {
    if (i < 0 || i >= length) return out->InitNull();
    return entries[i].value.Copy(out);
}

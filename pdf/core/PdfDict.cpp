#include "pdf/core/PdfDict.h"

#include <climits>
#include <cstring>

#include "pdf/core/Mem.h"

PdfDict::PdfDict(CrossRefTable* t) : table(t) {}

PdfDict::~PdfDict() {
    for (int i = 0; i < length; ++i) {
        MemFree(entries[i].key);
        entries[i].value.Free();
    }
    MemFree(entries);
}

void PdfDict::Add(char* key, PdfObject value) {
    if (length == capacity) {
        // Past the 31-bit range MemReallocArray ends the process with its message.
        int newCapacity = capacity == 0 ? 8 : capacity > INT_MAX / 2 ? INT_MAX : 2 * capacity;
        entries =
            static_cast<PdfDictEntry*>(MemReallocArray(entries, newCapacity, sizeof(PdfDictEntry)));
        capacity = newCapacity;
    }
    entries[length].key = key;
    entries[length].value = value;
    ++length;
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
        Add(key, value);
        return;
    }
    // The entry keeps its own key (and so its position); the given one goes.
    if (key != e->key) MemFree(key);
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
    return i >= 0 && i < length ? entries[i].key : nullptr;
}

PdfObject* PdfDict::ValueAt(int i, PdfObject* out) const {
    if (i < 0 || i >= length) return out->InitNull();
    return entries[i].value.Fetch(table, out, 0);
}

PdfObject* PdfDict::ValueAtNoFetch(int i, PdfObject* out) const {
    if (i < 0 || i >= length) return out->InitNull();
    return entries[i].value.Copy(out);
}

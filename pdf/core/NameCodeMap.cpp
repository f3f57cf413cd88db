/*
 * Stores names in a linearly probed table of 31 slots. Before an Add, once the Add count reaches
 * half the size, the table grows to 2 * size + 1 slots (63, 127, ...). Each slot owns a
 * MemCopyString copy of its name.
 */
#include "pdf/core/NameCodeMap.h"

#include <cstring>

#include "pdf/core/Mem.h"

NameCodeMap::NameCodeMap() : size_(31) {
    table_ = static_cast<Slot*>(MemAllocArray(size_, sizeof(Slot)));
    for (int i = 0; i < size_; ++i) table_[i] = Slot{nullptr, 0};
}

NameCodeMap::~NameCodeMap() {
    for (int i = 0; i < size_; ++i) MemFree(table_[i].name);
    MemFree(table_);
}

unsigned NameCodeMap::Hash(const char* name) {
    unsigned h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        // Unsigned arithmetic wraps harmlessly; "ab" gives 17 * 97 + 98 = 1747, which lands in
        // slot 11 of 31.
        h = 17 * h + *p;
    }
    return h;
}

void NameCodeMap::Grow() {
    // The new table first: an allocation that fails leaves the map as it was, and its
    // destructor frees what it holds.
    Slot* grown = static_cast<Slot*>(MemAllocArray(2 * size_ + 1, sizeof(Slot)));
    int oldSize = size_;
    Slot* old = table_;
    size_ = 2 * size_ + 1;
    table_ = grown;
    for (int i = 0; i < size_; ++i) table_[i] = Slot{nullptr, 0};
    for (int i = 0; i < oldSize; ++i) {
        if (!old[i].name) continue;
        // Positions depend on the size, so every name is probed into the new table afresh; no
        // names are compared, since Add never stores a name twice.
        int h = static_cast<int>(Hash(old[i].name) % static_cast<unsigned>(size_));
        while (table_[h].name) {
            if (++h == size_) h = 0;
        }
        table_[h] = old[i];
    }
    MemFree(old);
}

void NameCodeMap::Add(const char* name, int code) {
    if (count_ >= size_ / 2) Grow();
    int h = static_cast<int>(Hash(name) % static_cast<unsigned>(size_));
    while (table_[h].name && std::strcmp(table_[h].name, name) != 0) {
        if (++h == size_) h = 0;
    }
    // A replacement keeps the existing copy of the name and only overwrites the code.
    if (!table_[h].name) table_[h].name = MemCopyString(name);
    table_[h].code = code;
    ++count_;
}

int NameCodeMap::Lookup(const char* name) const {
    int h = static_cast<int>(Hash(name) % static_cast<unsigned>(size_));
    while (table_[h].name) {
        if (std::strcmp(table_[h].name, name) == 0) return table_[h].code;
        if (++h == size_) h = 0;
    }
    return 0;
}

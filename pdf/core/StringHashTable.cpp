/*
 * Implements a chained hash table from byte-string keys to untyped values. Add pushes a new entry
 * at the head of its bucket's chain, after growing the bucket array once the entry count reaches
 * the bucket count. Lookup and Remove share Find, which hashes the bytes and compares lengths and
 * contents. Iteration walks buckets in order through a heap iterator that Next frees by itself at
 * the end.
 */
#include "pdf/core/StringHashTable.h"

#include <cstring>

#include "pdf/core/Mem.h"

struct StringHashEntry {
    ByteString* key;
    void* value;
    StringHashEntry* next;
};

// bucket starts at -1, so the first Next begins its scan at bucket 0.
struct StringHashIterator {
    int bucket;
    StringHashEntry* entry;
};

// Starts with 7 buckets; Grow keeps the count odd (15, 31, ...).
StringHashTable::StringHashTable(bool ownKeys) : ownKeys_(ownKeys), size_(7) {
    buckets_ = static_cast<StringHashEntry**>(MemAllocArray(size_, sizeof(StringHashEntry*)));
    for (int i = 0; i < size_; ++i) buckets_[i] = nullptr;
}

StringHashTable::~StringHashTable() {
    for (int i = 0; i < size_; ++i) {
        StringHashEntry* e = buckets_[i];
        while (e) {
            StringHashEntry* next = e->next;
            if (ownKeys_) delete e->key;
            delete e;
            e = next;
        }
    }
    MemFree(buckets_);
}

// Example: "ab" gives 17 * 97 + 98 = 1747, which is bucket 4 of 7. Overflow simply wraps, since
// the arithmetic is unsigned.
unsigned StringHashTable::HashBytes(const char* key, int length) {
    unsigned h = 0;
    for (int i = 0; i < length; ++i) h = 17 * h + static_cast<unsigned char>(key[i]);
    return h;
}

void StringHashTable::Grow() {
    int oldSize = size_;
    StringHashEntry** old = buckets_;
    size_ = 2 * size_ + 1;
    buckets_ = static_cast<StringHashEntry**>(MemAllocArray(size_, sizeof(StringHashEntry*)));
    for (int i = 0; i < size_; ++i) buckets_[i] = nullptr;
    // Entries are relinked, not copied, and go to their chain's head, so chains can come out in
    // reverse order.
    for (int i = 0; i < oldSize; ++i) {
        while (old[i]) {
            StringHashEntry* e = old[i];
            old[i] = e->next;
            int b = static_cast<int>(HashBytes(e->key->GetCString(), e->key->GetLength()) %
                                     static_cast<unsigned>(size_));
            e->next = buckets_[b];
            buckets_[b] = e;
        }
    }
    MemFree(old);
}

void StringHashTable::Add(ByteString* key, void* value) {
    // Keeps at most one entry per bucket on average: adding the 8th entry to 7 buckets first grows
    // the table to 15.
    if (count_ >= size_) Grow();
    int b = static_cast<int>(HashBytes(key->GetCString(), key->GetLength()) %
                             static_cast<unsigned>(size_));
    // Head insertion is why a duplicate key added later shadows the earlier one in Lookup and
    // Remove.
    buckets_[b] = new StringHashEntry{key, value, buckets_[b]};
    ++count_;
}

StringHashEntry* StringHashTable::Find(const char* key, int length, int* bucket) const {
    int b = static_cast<int>(HashBytes(key, length) % static_cast<unsigned>(size_));
    if (bucket) *bucket = b;
    for (StringHashEntry* e = buckets_[b]; e; e = e->next) {
        // Lengths are compared first; zero-length keys match without comparing bytes.
        if (e->key->GetLength() == length &&
            (length == 0 ||
             std::memcmp(e->key->GetCString(), key, static_cast<std::size_t>(length)) == 0)) {
            return e;
        }
    }
    return nullptr;
}

void* StringHashTable::Lookup(const ByteString* key) const {
    StringHashEntry* e = Find(key->GetCString(), key->GetLength(), nullptr);
    return e ? e->value : nullptr;
}

void* StringHashTable::Lookup(const char* key) const {
    StringHashEntry* e = Find(key, static_cast<int>(std::strlen(key)), nullptr);
    return e ? e->value : nullptr;
}

void* StringHashTable::RemoveBytes(const char* key, int length) {
    int b;
    StringHashEntry* e = Find(key, length, &b);
    if (!e) return nullptr;
    // Walks the chain by link pointer, so unlinking a head entry and an inner entry take the same
    // code.
    StringHashEntry** link = &buckets_[b];
    while (*link != e) link = &(*link)->next;
    *link = e->next;
    void* value = e->value;
    if (ownKeys_) delete e->key;
    delete e;
    --count_;
    return value;
}

void* StringHashTable::Remove(const ByteString* key) {
    // Copy: the key given may be the very key the table owns and frees.
    ByteString copy(*key);
    return RemoveBytes(copy.GetCString(), copy.GetLength());
}

void* StringHashTable::Remove(const char* key) {
    return RemoveBytes(key, static_cast<int>(std::strlen(key)));
}

void StringHashTable::StartIteration(StringHashIterator** iter) const {
    *iter = new StringHashIterator{-1, nullptr};
}

bool StringHashTable::Next(StringHashIterator** iter, ByteString** key, void** value) const {
    if (!*iter) return false;
    StringHashIterator* it = *iter;
    // The first call has no entry; later calls move past the entry returned last time.
    if (it->entry) it->entry = it->entry->next;
    while (!it->entry) {
        // Once past the last bucket, Next deletes the iterator itself and nulls the caller's
        // pointer, so EndIteration is needed only when stopping early.
        if (++it->bucket >= size_) {
            delete it;
            *iter = nullptr;
            return false;
        }
        it->entry = buckets_[it->bucket];
    }
    *key = it->entry->key;
    *value = it->entry->value;
    return true;
}

void StringHashTable::EndIteration(StringHashIterator** iter) const {
    delete *iter;
    *iter = nullptr;
}

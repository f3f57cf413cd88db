// A chained hash table keyed by byte strings, with untyped values it never owns.
// Iteration order is defined: bucket 0 upwards, each chain from its head.
#pragma once

#include "pdf/core/ByteString.h"

struct StringHashEntry;
struct StringHashIterator;

class StringHashTable {
public:
    // ownKeys: the table deletes its key strings (on Remove and destruction).
    explicit StringHashTable(bool ownKeys = false);
    ~StringHashTable();
    StringHashTable(const StringHashTable&) = delete;
    StringHashTable& operator=(const StringHashTable&) = delete;

    // Adds without looking for an existing key; the new entry is found first.
    void Add(ByteString* key, void* value);
    // The value of the first entry with key, or null.
    void* Lookup(const ByteString* key) const;
    void* Lookup(const char* key) const;
    // Removes the first entry with key and answers its value (null if none).
    void* Remove(const ByteString* key);
    void* Remove(const char* key);

    int GetCount() const { return count_; }
    int GetBucketCount() const { return size_; }

    // Iteration: the table must not change while an iterator is open, except
    // that the entry just returned may be removed after EndIteration.
    void StartIteration(StringHashIterator** iter) const;
    // False at the end, when the iterator is freed and set to null.
    bool Next(StringHashIterator** iter, ByteString** key, void** value) const;
    // Frees an iterator early (null accepted).
    void EndIteration(StringHashIterator** iter) const;

private:
    StringHashEntry* Find(const char* key, int length, int* bucket) const;
    void* RemoveBytes(const char* key, int length);
    void Grow();
    static unsigned HashBytes(const char* key, int length);

    bool ownKeys_;
    int size_;
    int count_ = 0;
    StringHashEntry** buckets_;
};

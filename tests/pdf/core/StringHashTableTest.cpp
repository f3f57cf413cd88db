#include "pdf/core/StringHashTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Order(const StringHashTable& t) {
    std::vector<std::string> keys;
    StringHashIterator* it;
    ByteString* key;
    void* value;
    t.StartIteration(&it);
    while (t.Next(&it, &key, &value)) keys.emplace_back(key->GetCString(), key->GetLength());
    EXPECT_EQ(it, nullptr);
    return keys;
}

void* V(long i) {
    return reinterpret_cast<void*>(i);
}

void AddAll(StringHashTable* t, const std::vector<std::string>& keys) {
    long i = 1;
    for (const std::string& k : keys) t->Add(ByteString::CreateFromCString(k.c_str()), V(i++));
}

// Hashes (17 * h + byte): "a" and "bo" share bucket 6 of 7 and bucket 7 of 15;
// "b".."g" fall in buckets 0..5 of 7 and 8..13 of 15.
TEST(StringHashTableTest, IterationOrderBeforeAndAfterGrowth) {
    StringHashTable t(true);
    AddAll(&t, {"a", "bo", "b", "c", "d", "e", "f"});
    EXPECT_EQ(t.GetBucketCount(), 7);
    // Bucket 0 upwards, each chain from its head (the newest entry).
    EXPECT_EQ(Order(t), (std::vector<std::string>{"b", "c", "d", "e", "f", "bo", "a"}));
    AddAll(&t, {"g"});
    EXPECT_EQ(t.GetBucketCount(), 15);
    EXPECT_EQ(t.GetCount(), 8);
    // Growth moves each chain from its head to the head of the new chain,
    // which reverses "bo" and "a".
    EXPECT_EQ(Order(t), (std::vector<std::string>{"a", "bo", "b", "c", "d", "e", "f", "g"}));
}

TEST(StringHashTableTest, DuplicateKeysFindTheNewestFirst) {
    StringHashTable t(true);
    t.Add(ByteString::CreateFromCString("k"), V(1));
    t.Add(ByteString::CreateFromCString("k"), V(2));
    EXPECT_EQ(t.Lookup("k"), V(2));
    EXPECT_EQ(t.Remove("k"), V(2));
    EXPECT_EQ(t.Lookup("k"), V(1));
    EXPECT_EQ(t.Remove("k"), V(1));
    EXPECT_EQ(t.Lookup("k"), nullptr);
    EXPECT_EQ(t.Remove("k"), nullptr);
    EXPECT_EQ(t.GetCount(), 0);
}

TEST(StringHashTableTest, KeysWithZeroBytesAreWholeKeys) {
    StringHashTable t(true);
    t.Add(ByteString::CreateFromBytes("a\0b", 3), V(1));
    t.Add(ByteString::CreateFromBytes("a", 1), V(2));
    ByteString k1("a\0b", 3, 0), k2("a\0c", 3, 0);
    EXPECT_EQ(t.Lookup(&k1), V(1));
    EXPECT_EQ(t.Lookup(&k2), nullptr);
    EXPECT_EQ(t.Lookup("a"), V(2));
}

TEST(StringHashTableTest, RemovingTheReturnedEntryAfterEndingIteration) {
    StringHashTable t(true);
    AddAll(&t, {"x", "y", "z"});
    StringHashIterator* it;
    ByteString* key;
    void* value;
    t.StartIteration(&it);
    ASSERT_TRUE(t.Next(&it, &key, &value));
    t.EndIteration(&it);
    EXPECT_EQ(it, nullptr);
    // The key handed over is the table's own; Remove must not read it after freeing.
    EXPECT_EQ(t.Remove(key), value);
    EXPECT_EQ(t.GetCount(), 2);
}

TEST(StringHashTableTest, UnownedKeysStayWithTheCaller) {
    ByteString key("shared");
    {
        StringHashTable t(false);
        t.Add(&key, V(7));
        EXPECT_EQ(t.Lookup(&key), V(7));
    }
    EXPECT_EQ(key.CompareCString("shared"), 0);  // still alive (ASan would object otherwise)
}

TEST(StringHashTableTest, ManyEntries) {
    StringHashTable t(true);
    for (int i = 0; i < 5000; ++i) {
        t.Add(ByteString::Format("key{0:d}", i), V(i + 1));
    }
    for (int i = 0; i < 5000; i += 7) {
        ByteString k;
        k.AppendFormat("key{0:d}", i);
        EXPECT_EQ(t.Lookup(&k), V(i + 1));
    }
    EXPECT_EQ(Order(t).size(), 5000u);
}

}  // namespace

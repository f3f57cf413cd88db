/*
 * Tests PdfDict through a PdfObject holder that the fixture makes an empty dictionary before each
 * test and frees after it. Keys are heap strings from MemCopyString, which the dictionary takes
 * over. Entries keep their insertion order and may repeat a key; Lookup, Set and Remove act on the
 * first match. Reference counts then show how a holder, an array and a dictionary nested inside
 * each other are released one step at a time.
 */
#include "pdf/core/PdfDict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfArray.h"

namespace {

PdfObject Int(int i) {
    PdfObject o;
    o.InitInt(i);
    return o;
}

class PdfDictTest : public ::testing::Test {
protected:
    void SetUp() override { holder_.InitDict(nullptr); }
    void TearDown() override { holder_.Free(); }
    PdfDict* Dict() { return holder_.GetDict(); }
    // The key is a fresh heap copy because the dictionary takes ownership of it and frees it
    // later.
    void Add(const char* key, int v) { Dict()->Add(MemCopyString(key), Int(v)); }
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        for (int i = 0; i < Dict()->GetLength(); ++i) keys.push_back(Dict()->KeyAt(i));
        return keys;
    }
    // Lookup fills a copy of the value, so Value frees it after reading the integer.
    int Value(const char* key) {
        PdfObject out;
        int v = Dict()->Lookup(key, &out)->GetInt();
        out.Free();
        return v;
    }
    PdfObject holder_;
};

TEST_F(PdfDictTest, DuplicateKeysLookupsSeeTheFirst) {
    Add("K", 1);
    Add("K", 2);
    EXPECT_EQ(Dict()->GetLength(), 2);
    EXPECT_EQ(Value("K"), 1);
    PdfObject out;
    EXPECT_EQ(Dict()->LookupNoFetch("K", &out)->GetInt(), 1);
    // FindEntry returns the address of the matching element inside the entries array, here the
    // first of the two K entries.
    EXPECT_EQ(Dict()->FindEntry("K"), &Dict()->entries[0]);
    // Set replaces the first; Remove takes the first, revealing the second.
    Dict()->Set(MemCopyString("K"), Int(3));
    EXPECT_EQ(Value("K"), 3);
    Dict()->Remove("K");
    EXPECT_EQ(Value("K"), 2);
}

TEST_F(PdfDictTest, SetKeepsPositionAndFreesTheGivenKey) {
    Add("A", 1);
    Add("B", 2);
    Add("C", 3);
    char* key = MemCopyString("B");
    Dict()->Set(key, Int(20));  // key freed here: ASan would report a leak otherwise
    EXPECT_EQ(Keys(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Value("B"), 20);
    Dict()->Set(MemCopyString("D"), Int(4));  // absent: appended
    EXPECT_EQ(Keys(), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(PdfDictTest, SetFreesTheOldValue) {
    PdfObject name;
    name.InitName("Old");
    Dict()->Add(MemCopyString("N"), name);
    PdfObject arr;
    arr.InitArrayNoXref();
    arr.ArrayAdd(Int(1));
    // Set replaces the stored name with a one-item array and releases the old value; the lookup
    // below then sees the array.
    Dict()->Set(MemCopyString("N"), arr);
    PdfObject out;
    EXPECT_EQ(Dict()->Lookup("N", &out)->ArrayGetLength(), 1);
    out.Free();
}

TEST_F(PdfDictTest, RemoveKeepsOrderAndIsIdempotent) {
    Add("A", 1);
    Add("B", 2);
    Add("C", 3);
    // Capacity is recorded so the test can show that Remove never shrinks the storage.
    int capacity = Dict()->capacity;
    Dict()->Remove("B");
    EXPECT_EQ(Keys(), (std::vector<std::string>{"A", "C"}));
    Dict()->Remove("B");
    EXPECT_EQ(Keys(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(Dict()->capacity, capacity);
    // The key given may be the entry's own text.
    Dict()->Remove(Dict()->KeyAt(0));
    EXPECT_EQ(Keys(), (std::vector<std::string>{"C"}));
}

TEST_F(PdfDictTest, MissingKeysAndPositionsYieldNullAndKeepOrigin) {
    Add("A", 1);
    PdfObject out;
    out.SetOrigin(9, 4);
    EXPECT_TRUE(Dict()->Lookup("Z", &out)->IsNull());
    EXPECT_EQ(out.originNum, 9);
    EXPECT_EQ(out.originGen, 4);
    EXPECT_TRUE(Dict()->LookupNoFetch("Z", &out)->IsNull());
    // Position -1 and position 1 are out of range in a one-entry dictionary, so both read as null
    // and leave the origin alone.
    EXPECT_TRUE(Dict()->ValueAt(-1, &out)->IsNull());
    EXPECT_TRUE(Dict()->ValueAtNoFetch(1, &out)->IsNull());
    EXPECT_EQ(Dict()->KeyAt(1), nullptr);
    EXPECT_EQ(Dict()->FindEntry("Z"), nullptr);
    EXPECT_EQ(out.originNum, 9);
    EXPECT_EQ(Dict()->ValueAt(0, &out)->GetInt(), 1);
}

TEST_F(PdfDictTest, IsTypeReadsTheStoredName) {
    EXPECT_FALSE(Dict()->IsType("Page"));
    PdfObject ref;
    ref.InitRef(4, 0);
    Dict()->Add(MemCopyString("Type"), ref);
    EXPECT_FALSE(Dict()->IsType("Page"));  // references are not resolved
    PdfObject name;
    name.InitName("Page");
    Dict()->Set(MemCopyString("Type"), name);
    EXPECT_TRUE(Dict()->IsType("Page"));
    EXPECT_FALSE(Dict()->IsType("Pages"));
    // IsDict with a type name checks both that the object is a dictionary and that its /Type
    // matches.
    EXPECT_TRUE(holder_.IsDict("Page"));
}

TEST_F(PdfDictTest, GrowsByDoubling) {
    // A new dictionary allocates nothing; after nine adds its capacity is 16.
    EXPECT_EQ(Dict()->capacity, 0);
    for (int i = 0; i < 9; ++i) Add(("K" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(Dict()->capacity, 16);
    EXPECT_EQ(Value("K8"), 8);
}

TEST_F(PdfDictTest, NestedContainersAreReleasedWithTheirHolder) {
    // A dictionary holding an array holding a dictionary: one Free releases all.
    PdfObject inner;
    inner.InitDict(nullptr);
    PdfObject s;
    s.InitString(ByteString::CreateFromCString("text"));
    inner.DictAdd(MemCopyString("S"), s);
    PdfObject arr;
    arr.InitArrayNoXref();
    arr.ArrayAdd(inner);
    Dict()->Add(MemCopyString("Arr"), arr);
    // References of our own to the array and to the dictionary inside it show each release.
    PdfObject arrayRef;
    Dict()->Lookup("Arr", &arrayRef);
    PdfObject innerRef;
    arrayRef.ArrayGet(0, &innerRef);
    ASSERT_TRUE(innerRef.IsDict());
    // Each container is held by its parent and by the test's own copy, so both counts are 2.
    EXPECT_EQ(arrayRef.GetArray()->refCount, 2);
    EXPECT_EQ(innerRef.GetDict()->refCount, 2);

    // The holder goes: it gives back its array, which keeps its contents for us.
    holder_.Free();
    holder_.InitDict(nullptr);
    EXPECT_EQ(arrayRef.GetArray()->refCount, 1);
    // The inner dictionary keeps count 2 because the array that held it is still alive through
    // arrayRef.
    EXPECT_EQ(innerRef.GetDict()->refCount, 2);
    // The array goes: it gives back the dictionary it held.
    arrayRef.Free();
    EXPECT_EQ(innerRef.GetDict()->refCount, 1);
    PdfObject text;
    innerRef.GetDict()->Lookup("S", &text);
    ASSERT_TRUE(text.IsString());
    // The string survives both releases because innerRef still keeps the dictionary, and the
    // dictionary owns its string.
    EXPECT_EQ(std::string(text.GetString()->GetCString()), "text");
    text.Free();
    innerRef.Free();
}

}  // namespace

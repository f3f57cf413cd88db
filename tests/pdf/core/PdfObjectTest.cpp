/*
 * Unit tests for PdfObject used on its own, without a cross-reference table. They check kind
 * names, and that an origin stamp survives Init and Free. Accessors of the wrong kind give zero or
 * null. Copy duplicates strings and names but shares dictionaries and streams by reference count,
 * while plain assignment moves a holder without counting. Every Init is paired with exactly one
 * Free, so any leak or double free shows up under a memory checker. Printing is checked against a
 * table of expected text, and also under a comma-decimal locale.
 */
#include "pdf/core/PdfObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CommaLocale.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/Mem.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "tests/pdf/core/DocumentTestSupport.h"
#include "tests/support/KompaxTest.h"

namespace {

using pdftest::Printed;

// Returns the holder by value. The tests hand these straight to DictAdd or ArrayAdd and never free
// them afterwards.
PdfObject IntObject(int i) {
    PdfObject o;
    o.InitInt(i);
    return o;
}

PdfObject Name(const char* n) {
    PdfObject o;
    o.InitName(n);
    return o;
}

TEST(PdfObjectTest, NewHolderIsNoneWithoutOrigin) {
    PdfObject o;
    EXPECT_TRUE(o.IsNone());
    EXPECT_EQ(o.originNum, -1);
    EXPECT_EQ(o.originGen, 0);
    EXPECT_STREQ(o.KindName(), "none");
}

TEST(PdfObjectTest, KindNames) {
    const char* names[] = {"boolean",    "integer", "real", "string", "name",  "null", "array",
                           "dictionary", "stream",  "ref",  "cmd",    "error", "eof",  "none"};
    // The loop runs up to objNone inclusive, so it assumes the kind enum runs from 0 in the same
    // order as the names, with objNone last: 14 names in all.
    for (int k = 0; k <= objNone; ++k) {
        EXPECT_STREQ(PdfObject::KindName(static_cast<PdfObjectKind>(k)), names[k]);
    }
}

TEST(PdfObjectTest, InitAndFreeKeepOrigin) {
    PdfObject o;
    // The origin is set before any Init. The checks below show that Init, Free and a later Init
    // all leave it unchanged.
    o.SetOrigin(12, 3);
    o.InitName("Type");
    EXPECT_TRUE(o.IsName("Type"));
    EXPECT_FALSE(o.IsName("Typ"));
    o.Free();
    EXPECT_TRUE(o.IsNone());
    EXPECT_EQ(o.originNum, 12);
    EXPECT_EQ(o.originGen, 3);
    o.InitCmd("BT");
    EXPECT_TRUE(o.IsCmd("BT"));
    EXPECT_EQ(o.originNum, 12);
    o.Free();
}

TEST(PdfObjectTest, AccessorsOfAnotherKindAreNeutral) {
    PdfObject o;
    o.InitReal(2.5);
    // On a real number, the integer, name and dictionary accessors fall back to 0 or null.
    // GetNumber accepts both kinds: 2.5 here and -4 after InitInt.
    EXPECT_EQ(o.GetInt(), 0);
    EXPECT_EQ(o.GetName(), nullptr);
    EXPECT_EQ(o.GetDict(), nullptr);
    EXPECT_DOUBLE_EQ(o.GetNumber(), 2.5);
    EXPECT_TRUE(o.IsNumber());
    EXPECT_EQ(o.DictGetLength(), 0);
    PdfObject out;
    EXPECT_TRUE(o.DictLookup("X", &out)->IsNull());
    EXPECT_TRUE(o.ArrayGet(0, &out)->IsNull());
    EXPECT_EQ(o.GetStreamLengthEntry(), 0);
    o.InitInt(-4);
    EXPECT_DOUBLE_EQ(o.GetNumber(), -4);
}

TEST(PdfObjectTest, CopyDuplicatesTextsAndCarriesOrigin) {
    PdfObject s;
    // Four bytes, including a ')' and an embedded NUL. The final 1 is the flag that IsHexEncoded
    // reports, and the copy is expected to keep it.
    s.InitString(ByteString::CreateFromBytes("a)\0b", 4, 1));
    s.SetOrigin(5, 1);
    PdfObject c;
    s.Copy(&c);
    ASSERT_TRUE(c.IsString());
    // Different ByteString pointers show that the copy owns its own text, so freeing s cannot
    // invalidate c.
    EXPECT_NE(c.GetString(), s.GetString());
    EXPECT_EQ(c.GetString()->GetLength(), 4);
    EXPECT_EQ(c.GetString()->IsHexEncoded(), 1);
    EXPECT_EQ(c.originNum, 5);
    EXPECT_EQ(c.originGen, 1);
    s.Free();
    EXPECT_EQ(c.GetString()->CompareCString("a)"), 1);  // the copy lives on
    c.Free();

    PdfObject n = Name("Font"), m;
    n.Copy(&m);
    EXPECT_NE(m.GetName(), n.GetName());
    n.Free();
    EXPECT_TRUE(m.IsName("Font"));
    m.Free();
}

TEST(PdfObjectTest, AssignmentMovesWithoutCounting) {
    PdfObject a;
    a.InitDict(nullptr);
    PdfDict* d = a.GetDict();
    PdfObject b = a;  // transfer: exactly one holder is freed
    // The count stays at 1 after assignment, so exactly one of a or b may be freed.
    EXPECT_EQ(d->refCount, 1);
    b.Free();
    // a is now stale and must not be freed; nothing leaks or is freed twice.
}

TEST(PdfObjectTest, CopyOfFetchedDictionarySharesItOnce) {
    PdfObject a;
    a.InitDict(nullptr);
    a.SetOrigin(40, 2);
    a.DictAdd(MemCopyString("K"), IntObject(1));
    PdfObject b;
    a.Copy(&b);
    EXPECT_EQ(b.GetDict(), a.GetDict());
    // Copy raises the shared count from 1 to 2, and the origin travels with the copy. Freeing a
    // then drops the count back to 1.
    EXPECT_EQ(a.GetDict()->refCount, 2);
    EXPECT_EQ(b.originNum, 40);
    EXPECT_EQ(b.originGen, 2);
    a.Free();
    EXPECT_EQ(b.GetDict()->refCount, 1);
    PdfObject k;
    EXPECT_EQ(b.DictLookup("K", &k)->GetInt(), 1);
    b.Free();  // destroys the dictionary (ASan reports a leak or double free otherwise)
}

TEST(PdfObjectTest, InitDictFromRaisesTheCount) {
    PdfDict* d = new PdfDict(nullptr);
    PdfObject a;
    // A freshly constructed PdfDict already counts one reference, so attaching it with
    // InitDictFrom makes 2.
    a.InitDictFrom(d);
    EXPECT_EQ(d->refCount, 2);
    a.Free();
    EXPECT_EQ(d->refCount, 1);
    PdfObject owner;
    owner.InitDictFrom(d);
    // After DecRef the holder's reference is the only one left, so owner.Free destroys the
    // dictionary.
    d->DecRef();  // hand our reference to the holder
    owner.Free();
}

TEST(PdfObjectTest, FetchWithoutTableCopiesTheReference) {
    PdfObject r;
    r.InitRef(7, 0);
    PdfObject out;
    // Without a table there is nothing to resolve against, so out receives the reference 7 0
    // itself.
    r.Fetch(nullptr, &out);
    EXPECT_TRUE(out.IsRef());
    EXPECT_EQ(out.GetRefNum(), 7);
    EXPECT_EQ(out.GetRefGen(), 0);
}

TEST(PdfObjectTest, StreamsAreSharedByTheirCount) {
    PdfObject dict;
    dict.InitDict(nullptr);
    dict.DictAdd(MemCopyString("Length"), IntObject(42));
    static const char data[] = "0123456789";
    PdfObject s;
    // The stream's dictionary comes through the MemStream. GetStreamLengthEntry reports the Length
    // entry (42), not the 10 bytes actually present.
    s.InitStream(new MemStream(data, 0, 10, &dict));
    ASSERT_TRUE(s.IsStream());
    EXPECT_EQ(s.GetStreamLengthEntry(), 42);
    PdfObject t;
    s.Copy(&t);
    EXPECT_EQ(t.GetStream(), s.GetStream());
    s.Free();
    EXPECT_EQ(t.GetStreamLengthEntry(), 42);  // still alive
    t.Free();                                 // deleted here, once
}

TEST(PdfObjectTest, StreamLengthThatIsNotAnIntegerIsZero) {
    PdfObject dict;
    dict.InitDict(nullptr);
    PdfObject real;
    real.InitReal(3.5);
    // A real-valued Length is not truncated: 3.5 gives 0 rather than 3.
    dict.DictAdd(MemCopyString("Length"), real);
    PdfObject s;
    s.InitStream(new MemStream("abc", 0, 3, &dict));
    EXPECT_EQ(s.GetStreamLengthEntry(), 0);
    s.Free();
}

TEST(PdfObjectTest, PrintTable) {
    PdfObject o;
    struct Case {
        std::string expected;
        std::string actual;
    };
    // The lambda takes its object by value. Since assignment moves without counting, freeing the
    // parameter frees each object exactly once.
    auto printAndFree = [](PdfObject obj) {
        std::string s = Printed(obj);
        obj.Free();
        return s;
    };
    PdfObject arr;
    arr.InitArrayNoXref();
    arr.ArrayAdd(IntObject(1));
    arr.ArrayAdd(Name("N"));
    PdfObject ref;
    ref.InitRef(3, 0);
    arr.ArrayAdd(ref);
    PdfObject dict;
    dict.InitDict(nullptr);
    // arr is moved into dict, and str is moved in below. They are freed only through dict, inside
    // printAndFree.
    dict.DictAdd(MemCopyString("A"), arr);
    PdfObject str;
    str.InitString(ByteString::CreateFromCString("x)y"));
    dict.DictAdd(MemCopyString("B"), str);
    PdfObject emptyDict;
    emptyDict.InitDict(nullptr);

    // Each Init returns a pointer to the temporary. Dereferencing it moves the temporary into the
    // lambda's parameter before the temporary is destroyed.
    const Case cases[] = {
        {"true", printAndFree(*PdfObject().InitBool(true))},
        {"false", printAndFree(*PdfObject().InitBool(false))},
        {"-17", printAndFree(*PdfObject().InitInt(-17))},
        {"0.5", printAndFree(*PdfObject().InitReal(0.5))},
        {"1e+20", printAndFree(*PdfObject().InitReal(1e20))},
        {"3.14159", printAndFree(*PdfObject().InitReal(3.14159265))},
        {"/Name", printAndFree(Name("Name"))},
        {"null", printAndFree(*PdfObject().InitNull())},
        {"<< /A [1 /N 3 0 R] /B (x)y) >>", printAndFree(dict)},
        {"<< >>", printAndFree(emptyDict)},
        {"9 1 R", printAndFree(*PdfObject().InitRef(9, 1))},
        {"Tj", printAndFree(*PdfObject().InitCmd("Tj"))},
        {"<error>", printAndFree(*PdfObject().InitError())},
        {"<EOF>", printAndFree(*PdfObject().InitEOF())},
        {"<none>", printAndFree(PdfObject())},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(PdfObjectTest, PrintIgnoresTheProcessLocale) {
    CommaLocale comma;
    // If the comma locale cannot be built, the test is skipped or fails, as decided by
    // KOMPAX_SKIP_OR_FAIL.
    if (!comma.active()) KOMPAX_SKIP_OR_FAIL("no decimal-comma locale could be built");
    PdfObject r;
    r.InitReal(1.25);
    EXPECT_EQ(Printed(r), "1.25");
}

}  // namespace

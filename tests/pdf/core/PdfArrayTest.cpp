/*
 * Exercises PdfArray through a PdfObject that holds it. Items are appended with Add, and capacity
 * grows in steps, reaching 16 after ten items. Get may resolve references through a
 * cross-reference table, while GetNoFetch never does, so with no table both return a reference
 * exactly as it was stored. Out-of-range reads give null and keep the output's origin. A copy of
 * an item outlives the array that held it.
 */
#include "pdf/core/PdfArray.h"

#include <gtest/gtest.h>

#include "pdf/core/ByteString.h"

namespace {

TEST(PdfArrayTest, GetAndGetNoFetch) {
    PdfObject holder;
    holder.InitArrayNoXref();
    PdfArray* a = holder.GetArray();
    EXPECT_EQ(a->GetTable(), nullptr);
    for (int i = 0; i < 9; ++i) {
        PdfObject o;
        o.InitInt(i * 10);
        a->Add(o);
    }
    PdfObject ref;
    ref.InitRef(12, 0);
    a->Add(ref);
    EXPECT_EQ(a->length, 10);
    EXPECT_EQ(a->capacity, 16);
    PdfObject out;
    EXPECT_EQ(a->Get(8, &out)->GetInt(), 80);
    // Without a table a reference comes back as it is stored.
    EXPECT_TRUE(a->Get(9, &out)->IsRef());
    EXPECT_EQ(a->GetNoFetch(9, &out)->GetRefNum(), 12);
    out.SetOrigin(3, 1);
    // Minus one, one past the end and a huge index all give null, and origin 3,1 stays on the
    // output.
    for (int bad : {-1, 10, 1 << 30}) {
        EXPECT_TRUE(a->Get(bad, &out)->IsNull());
        EXPECT_TRUE(a->GetNoFetch(bad, &out)->IsNull());
        EXPECT_EQ(out.originNum, 3);
        EXPECT_EQ(out.originGen, 1);
    }
    holder.Free();
}

TEST(PdfArrayTest, CopiesOfItemsAreIndependent) {
    PdfObject holder;
    holder.InitArray(nullptr);
    PdfObject s;
    s.InitString(ByteString::CreateFromCString("abc"));
    holder.ArrayAdd(s);
    PdfObject copy;
    holder.ArrayGetNoFetch(0, &copy);
    holder.Free();  // frees the array and its string
    EXPECT_EQ(copy.GetString()->CompareCString("abc"), 0);
    copy.Free();
}

}  // namespace

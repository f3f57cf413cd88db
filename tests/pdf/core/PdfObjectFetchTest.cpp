// Objects, arrays and dictionaries resolving references through a real table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"

namespace {

// A small well-formed file with a classic cross-reference table.
std::string MakePdf() {
    // Objects are numbered from 1 in list order: the catalog is 1, the integer 42 is 2, the pages
    // dictionary is 3, the stream is 4, and 5 holds 3. The stream's Length points at object 5,
    // whose value 3 matches the three bytes of "abc".
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 3 0 R /K 2 0 R >>",  "42", "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /Length 5 0 R >>\nstream\nabc\nendstream", "3",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Each offset is taken before the "N 0 obj" header is appended, so its cross-reference
        // entry points at the start of that header.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // The subsection starts at object 0 and holds size+1 entries, because entry 0 is the free
    // entry written just after it.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each entry is exactly 20 bytes: a 10-digit zero-padded offset, a space, the 5-digit
        // generation, a space, "n", a space and LF.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

class PdfObjectFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = MakePdf();
        PdfObject noDict;
        noDict.InitNull();
        stream_ = new MemStream(data_.data(), 0, static_cast<uint32_t>(data_.size()), &noDict);
        table_ = new CrossRefTable(stream_, nullptr);
        ASSERT_TRUE(table_->IsOk());
    }
    void TearDown() override {
        // The table was built over stream_, so it is deleted first, in reverse order of creation.
        delete table_;
        delete stream_;
    }
    std::string data_;
    MemStream* stream_ = nullptr;
    CrossRefTable* table_ = nullptr;
};

TEST_F(PdfObjectFetchTest, FetchStampsOriginAndCopyKeepsIt) {
    PdfObject ref;
    ref.InitRef(1, 0);
    PdfObject catalog;
    ref.Fetch(table_, &catalog);
    ASSERT_TRUE(catalog.IsDict("Catalog"));
    EXPECT_EQ(catalog.originNum, 1);
    EXPECT_EQ(catalog.originGen, 0);

    PdfObject copy;
    catalog.Copy(&copy);
    EXPECT_EQ(copy.originNum, 1);
    EXPECT_EQ(copy.GetDict(), catalog.GetDict());
    // Copy shares one dictionary and raises its count to 2. Each Free drops the count by one, so
    // the copy can still be used after catalog is freed.
    EXPECT_EQ(catalog.GetDict()->refCount, 2);
    catalog.Free();
    EXPECT_EQ(copy.GetDict()->refCount, 1);

    // The dictionary resolves through its table; the non-resolving lookup shows the ref.
    PdfObject k;
    EXPECT_EQ(copy.DictLookup("K", &k)->GetInt(), 42);
    EXPECT_EQ(k.originNum, 2);
    EXPECT_EQ(copy.DictLookupNoFetch("K", &k)->GetRefNum(), 2);
    EXPECT_EQ(k.originNum, -1);  // the stored value itself was never fetched
    copy.Free();
}

TEST_F(PdfObjectFetchTest, ArrayBoundToTableResolvesItems) {
    PdfObject arr;
    arr.InitArray(table_);
    PdfObject ref;
    ref.InitRef(2, 0);
    arr.ArrayAdd(ref);
    PdfObject missing;
    missing.InitRef(99, 0);
    arr.ArrayAdd(missing);
    PdfObject out;
    EXPECT_EQ(arr.ArrayGet(0, &out)->GetInt(), 42);
    EXPECT_TRUE(arr.ArrayGetNoFetch(0, &out)->IsRef());
    // The table's /Size is 6, so object 99 is not in it. Resolving that reference yields null
    // rather than an error.
    EXPECT_TRUE(arr.ArrayGet(1, &out)->IsNull());
    arr.Free();
}

TEST_F(PdfObjectFetchTest, StreamLengthEntryResolvesReferences) {
    PdfObject ref;
    ref.InitRef(4, 0);
    PdfObject s;
    ref.Fetch(table_, &s);
    ASSERT_TRUE(s.IsStream());
    // The Length entry is the reference 5 0 R. The returned 3 shows that it was resolved through
    // the table, not read as a reference.
    EXPECT_EQ(s.GetStreamLengthEntry(), 3);
    s.Free();
}

}  // namespace

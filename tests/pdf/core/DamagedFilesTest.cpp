// Damaged files of the kinds that other PDF tools open (tests/fixtures/damaged, made by
// make_damaged.py there): each opens with its pages and its first page's text, decrypted
// where it is encrypted; and what a rebuild cannot recover fails with a clear error.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/Stream.h"
#include "tests/pdf/core/DocumentTestSupport.h"

namespace {

using namespace pdftest;

std::string Damaged(const std::string& name) {
    return ReadFile(std::string(KOMPAX_FIXTURES_DIR) + "/damaged/" + name);
}

struct Expected {
    std::string file;
    int pages;
    std::string text;
};

std::vector<Expected> ReadExpected() {
    std::vector<Expected> rows;
    std::istringstream in(Damaged("expected.tsv"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Expected row;
        std::string pages;
        std::getline(fields, row.file, '\t');
        std::getline(fields, pages, '\t');
        std::getline(fields, row.text, '\t');
        row.pages = std::stoi(pages);
        rows.push_back(row);
    }
    return rows;
}

std::string FirstPageText(PdfDocument* doc) {
    PdfPage* page = doc->GetCatalog()->GetPage(1);
    if (!page) return "";
    PdfObject contents;
    page->GetContents()->Fetch(doc->GetXRef(), &contents);
    std::string text = contents.IsStream() ? ReadStream(contents.GetStream()) : "";
    contents.Free();
    return text;
}

// The title of the trailer's /Info, or "".
std::string InfoTitle(PdfDocument* doc) {
    PdfObject info, title;
    doc->GetXRef()->GetDocInfo(&info);
    title.InitNull();
    if (info.IsDict()) {
        title.Free();
        info.DictLookup("Title", &title);
    }
    std::string text = title.IsString() ? title.GetString()->GetCString() : "";
    title.Free();
    info.Free();
    return text;
}

TEST(DamagedFilesTest, EveryFixtureOpensWithItsPagesAndText) {
    std::vector<Expected> rows = ReadExpected();
    ASSERT_EQ(rows.size(), 9u);
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.file);
        MessageRecorder quiet;
        MemDocument doc(Damaged(row.file));
        ASSERT_TRUE(doc->IsOk()) << doc->GetErrorCode() << "\n" << quiet.All();
        EXPECT_EQ(doc->GetNumPages(), row.pages);
        EXPECT_EQ(FirstPageText(doc.get()), row.text);
        EXPECT_EQ(doc->GetXRef()->IsEncrypted(), row.file.rfind("enc-", 0) == 0);
        // No table sized by an object number that no table of the file reaches.
        EXPECT_LT(doc->GetXRef()->GetSize(), 1 << 16);
    }
}

TEST(DamagedFilesTest, EmptyNewestSectionStillReadsOlderSectionsAndTheStream) {
    MessageRecorder messages;
    MemDocument doc(Damaged("empty-update-prev-xrefstm.pdf"));
    ASSERT_TRUE(doc->IsOk());
    EXPECT_FALSE(doc->GetXRef()->WasRebuilt()) << messages.All();
    // Object 8 is only in the cross-reference stream that /XRefStm names.
    EXPECT_EQ(InfoTitle(doc.get()), "From the stream section");

    // With /XRefStm naming nothing the file is rebuilt and object 8 is still found.
    MemDocument broken(Damaged("empty-update-broken-xrefstm.pdf"));
    ASSERT_TRUE(broken->IsOk());
    EXPECT_TRUE(broken->GetXRef()->WasRebuilt());
    EXPECT_EQ(InfoTitle(broken.get()), "From the stream section");
}

TEST(DamagedFilesTest, TrailerFoundInAnObjectNumberedBeyondTheTable) {
    MessageRecorder messages;
    MemDocument doc(Damaged("far-object-trailer.pdf"));
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    EXPECT_EQ(InfoTitle(doc.get()), "Found through a far object");
    EXPECT_LE(doc->GetXRef()->GetLast(), 8);
}

TEST(DamagedFilesTest, DirectRootIsHeldAsAnObjectOfItsOwn) {
    MemDocument doc(Damaged("truncated-header-direct-root.pdf"));
    ASSERT_TRUE(doc->IsOk());
    CrossRefTable* table = doc->GetXRef();
    // A number no object of the file uses, fetched like any other.
    EXPECT_EQ(table->GetRootNum(), 8);
    EXPECT_EQ(table->GetLast(), 8);
    PdfObject root, stored;
    table->Fetch(table->GetRootNum(), table->GetRootGen(), &root);
    EXPECT_TRUE(root.IsDict("Catalog"));
    table->GetTrailerDict()->DictLookupNoFetch("Root", &stored);
    EXPECT_TRUE(stored.IsRef());
    root.Free();
    stored.Free();
    EXPECT_GT(doc->GetPdfVersion(), 0);
}

TEST(DamagedFilesTest, UnusableRootIsReplacedByTheCatalogFound) {
    const struct {
        const char* file;
        int catalog;
    } cases[] = {
        {"root-missing-object.pdf", 1},
        {"root-not-a-reference.pdf", 1},
        {"root-untyped-catalog.pdf", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MessageRecorder messages;
        MemDocument doc(Damaged(c.file));
        ASSERT_TRUE(doc->IsOk()) << messages.All();
        EXPECT_EQ(doc->GetXRef()->GetRootNum(), c.catalog);
        EXPECT_EQ(messages.Count("Using object 1 as the catalog"), 1) << messages.All();
    }
}

// A /Root naming the catalog's number with another generation: the catalog found by the
// scan replaces it, although its number is the one the trailer gave.
TEST(DamagedFilesTest, RootWithTheWrongGenerationIsReplaced) {
    MessageRecorder messages;
    MemDocument doc(Replace(Damaged("root-missing-object.pdf"), "/Root 12 0 R", "/Root 1 3 R"));
    ASSERT_TRUE(doc->IsOk()) << messages.All();
    EXPECT_EQ(doc->GetXRef()->GetRootNum(), 1);
    EXPECT_EQ(doc->GetXRef()->GetRootGen(), 0);
    EXPECT_EQ(doc->GetNumPages(), 2);
}

// Encrypted files rebuilt by scanning take /Encrypt and /ID from whichever trailer or
// cross-reference stream gives them, not only from the one that names /Root.
TEST(DamagedFilesTest, EncryptionEntriesComeFromAnyTrailer) {
    for (const char* file : {"enc-update-without-encrypt.pdf", "enc-xref-stream-damaged.pdf"}) {
        SCOPED_TRACE(file);
        MessageRecorder messages;
        MemDocument doc(Damaged(file));
        ASSERT_TRUE(doc->IsOk()) << messages.All();
        EXPECT_TRUE(doc->GetXRef()->WasRebuilt());
        PdfObject id;
        doc->GetXRef()->GetTrailerDict()->DictLookup("ID", &id);
        EXPECT_TRUE(id.IsArray());
        id.Free();
    }
}

// What cannot be recovered fails with a clear error and never sizes anything by the
// numbers read.
TEST(DamagedFilesTest, UnrecoverableFilesFailClearly) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"far object without a catalog",
         "%PDF-1.4\n2147483647 0 obj\n<< /Root 2147483646 0 R >>\nendobj\n"},
        {"many far objects",
         [] {
             std::string s = "%PDF-1.4\n";
             for (int i = 0; i < 2000; ++i) {
                 s += std::to_string(2147483647 - i) + " 0 obj\n<< /Size 3 >>\nendobj\n";
             }
             return s;
         }()},
        {"trailer whose root is a number", "%PDF-1.4\ntrailer\n<< /Root 5 >>\n"},
        {"direct root without pages", "%PDF-1.4\ntrailer\n<< /Root << /Type /Catalog >> >>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder messages;
        MemDocument doc(c.bytes);
        EXPECT_FALSE(doc->IsOk());
        EXPECT_TRUE(doc->GetErrorCode() == docErrDamaged || doc->GetErrorCode() == docErrBadCatalog)
            << doc->GetErrorCode();
        if (doc->GetXRef()) {
            EXPECT_LT(doc->GetXRef()->GetSize(), 1 << 16);
        }
    }
}

}  // namespace

// A rebuilt file whose stream lacks "endstream" (its /Length too large) ends that stream at
// the next object's header, not at the "endstream" of a later object: a copy of the stream
// would otherwise carry every object in between.
TEST(DamagedFilesTest, StreamWithoutEndstreamStopsAtTheNextObject) {
    const std::string later = "q 1 0 0 1 0 0 cm Q % the later object's own data";
    const std::string bytes =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] "
        ">>\nendobj\n"
        "4 0 obj\n<< /Length 9999 >>\nstream\nBT ET\n"
        "5 0 obj\n<< /Length " +
        std::to_string(later.size()) + " >>\nstream\n" + later +
        "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n";
    MemDocument doc(bytes);
    ASSERT_TRUE(doc->IsOk());
    for (int num : {4, 5}) {
        PdfObject obj;
        doc->GetXRef()->Fetch(num, 0, &obj);
        ASSERT_TRUE(obj.IsStream()) << num;
        Stream* raw = obj.GetStream()->getUndecoded();
        raw->reset();
        std::string data;
        for (int c; (c = raw->readByte()) >= 0;) data += char(c);
        raw->close();
        if (num == 4) {
            EXPECT_EQ(data, "BT ET");
        } else {
            EXPECT_EQ(data.substr(0, later.size()), later);  // with or without the line end
            EXPECT_LE(data.size(), later.size() + 2);
        }
        obj.Free();
    }
}

// An array or dictionary left open ends at its object's "endobj", or at the next object's
// header: the objects after it are read as themselves, not swallowed into it.
TEST(DamagedFilesTest, UnclosedValuesEndWithTheirObject) {
    const std::string bytes =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font "
        "<< /F1 5 0 R /F2 7 0 R >> >> >>\nendobj\n"
        "4 0 obj\n<< /W [1 2 3 >>\nendobj\n"
        "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
        "6 0 obj\n<< /Widths [4 5\n"
        "7 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n"
        "trailer\n<< /Root 1 0 R >>\n";
    MemDocument doc(bytes);
    ASSERT_TRUE(doc->IsOk());
    PdfObject obj, item;
    for (int num : {5, 7}) {
        doc->GetXRef()->Fetch(num, 0, &obj);
        EXPECT_TRUE(obj.IsDict("Font")) << num;
        obj.Free();
    }
    for (int num : {4, 6}) {
        doc->GetXRef()->Fetch(num, 0, &obj);
        ASSERT_TRUE(obj.IsDict()) << num;
        EXPECT_EQ(obj.DictGetLength(), 1) << num;  // nothing of the next object
        obj.DictLookup(num == 4 ? "W" : "Widths", &item);
        ASSERT_TRUE(item.IsArray()) << num;
        // Its own numbers (with the stray ">>" or the next header's two numbers), no more.
        EXPECT_LE(item.ArrayGetLength(), 4) << num;
        PdfObject first;
        item.ArrayGet(0, &first);
        EXPECT_TRUE(first.IsInt()) << num;
        first.Free();
        item.Free();
        obj.Free();
    }
}

// A string left open ends with its object as well: at the object's "endobj" (the end of line
// before it dropped), or before the next object's header, so that no object's value holds the
// bytes of the objects after it. A string that closes before the next header is left whole,
// "endobj" text and all.
TEST(DamagedFilesTest, UnclosedStringsEndWithTheirObject) {
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
    const std::string bytes =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n"
        "4 0 obj\n<< /T (open ( nested) \nendobj\n"
        "5 0 obj\n" +
        font +
        "6 0 obj\n<< /T (left open\n"
        "7 0 obj\n" +
        font +
        "8 0 obj\n<< /T <48656C6C6F\n"
        "9 0 obj\n" +
        font +
        "10 0 obj\n<< /T (closed\nendobj\n(still) the string) >>\nendobj\n"
        "11 0 obj\n" +
        font +
        // Closed by a later object's ")": without an end at the header, object 12's string
        // would run on to hold object 13 whole.
        "12 0 obj\n<< /T [(one) (two\n13 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont "
        "/Courier /Name (F1) >>\nendobj\n14 0 obj\n(a) ) ]\nendobj\n"
        "trailer\n<< /Root 1 0 R >>\n";
    MemDocument doc(bytes);
    ASSERT_TRUE(doc->IsOk());
    ASSERT_TRUE(doc->GetXRef()->WasRebuilt());
    for (int num : {5, 7, 9, 11, 13}) {
        PdfObject obj;
        doc->GetXRef()->Fetch(num, 0, &obj);
        EXPECT_TRUE(obj.IsDict("Font")) << num;
        obj.Free();
    }
    const struct {
        int num;
        const char* text;
    } cases[] = {
        {4, "open ( nested) "},  // ends before "endobj"
        {6, "left open"},        // ends before the next header
        {8, "Hello"},            // a hex string too
        {10, "closed\nendobj\n(still) the string"},
    };
    for (const auto& c : cases) {
        PdfObject obj, text;
        doc->GetXRef()->Fetch(c.num, 0, &obj);
        ASSERT_TRUE(obj.IsDict()) << c.num;
        EXPECT_EQ(obj.DictGetLength(), 1) << c.num;
        obj.DictLookup("T", &text);
        ASSERT_TRUE(text.IsString()) << c.num;
        const ByteString* s = text.GetString();
        EXPECT_EQ(std::string(s->GetCString(), size_t(s->GetLength())), c.text) << c.num;
        text.Free();
        obj.Free();
    }
    // Object 12: its array holds its own two strings, the second ending before object 13.
    PdfObject obj, array, item;
    doc->GetXRef()->Fetch(12, 0, &obj);
    ASSERT_TRUE(obj.IsDict());
    obj.DictLookup("T", &array);
    ASSERT_TRUE(array.IsArray());
    ASSERT_GE(array.ArrayGetLength(), 2);
    EXPECT_LE(array.ArrayGetLength(), 4);  // the strings, and the next header's two numbers
    array.ArrayGet(1, &item);
    ASSERT_TRUE(item.IsString());
    EXPECT_EQ(std::string(item.GetString()->GetCString()), "two");
    item.Free();
    array.Free();
    obj.Free();
}

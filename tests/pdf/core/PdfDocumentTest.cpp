// Opening documents: the header, the end-of-file check, the file name, the catalog
// with its lazily loaded page tree, page attributes and embedded files.
#include "pdf/core/PdfDocument.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/PdfPage.h"
#include "tests/pdf/core/DocumentTestSupport.h"

namespace {

using namespace pdftest;

// Returns the builder unbuilt so callers can change its header or objects first; pageDict is
// spliced into page 3's dictionary.
PdfBuilder OnePage(const std::string& pageDict = "") {
    PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R " + pageDict + " >>");
    return b;
}

TEST(PdfDocumentTest, JunkBeforeTheHeader) {
    // One hundred junk bytes plus a newline put the header at offset 101. The cross-reference
    // table is still used without a rebuild, and GetStart reports that offset.
    std::string pdf = std::string(100, 'j') + "\n" + Fixture("base.pdf");
    {
        MessageRecorder messages;
        MemDocument doc(pdf);
        ASSERT_TRUE(doc->IsOk()) << messages.All();
        EXPECT_FALSE(doc->GetXRef()->WasRebuilt());
        EXPECT_EQ(doc->GetXRef()->GetStart(), 101u);
        EXPECT_EQ(doc->GetNumPages(), 2);
        EXPECT_DOUBLE_EQ(doc->GetPdfVersion(), 1.4);
        EXPECT_EQ(messages.Count("Document does not start with % character"), 0);
    }
    MessageRecorder messages;
    // In strict mode the same bytes still open, but the leading junk is reported once.
    MemDocument strict(pdf, nullptr, nullptr, nullptr, PdfDocument::kStrictConformance);
    ASSERT_TRUE(strict->IsOk());
    EXPECT_EQ(messages.Count("Document does not start with % character"), 1);
}

TEST(PdfDocumentTest, VersionWarnings) {
    struct Case {
        const char* header;
        double version;
        const char* warning;
    };
    // Versions above 1.7 warn but are kept as read, while a header that does not parse, such as
    // x1, warns and falls back to 1.4.
    const Case cases[] = {
        {"%PDF-1.7\n", 1.7, nullptr},
        {"%PDF-1.8\n", 1.8, "PDF version 1.8 -- ostrel supports version 1.7 (continuing anyway)"},
        {"%PDF-2.0\n", 2.0, "PDF version 2.0 -- ostrel supports version 1.7 (continuing anyway)"},
        {"%PDF-x1\n", 1.4, "PDF version x1 -- ostrel supports version 1.7 (continuing anyway)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        PdfBuilder b = OnePage();
        b.header = c.header;
        MessageRecorder messages;
        MemDocument doc(b.Build());
        ASSERT_TRUE(doc->IsOk());
        EXPECT_DOUBLE_EQ(doc->GetPdfVersion(), c.version);
        // CountContaining matches any version warning, so the 1.7 case checks that none appears at
        // all.
        EXPECT_EQ(messages.CountContaining("ostrel supports"), c.warning ? 1 : 0) << messages.All();
        if (c.warning) {
            EXPECT_EQ(messages.Count(c.warning), 1) << messages.All();
        }
    }
}

TEST(PdfDocumentTest, MissingHeaderNeverGivesVersionZero) {
    PdfBuilder b = OnePage();
    b.header = "garbage\n";
    MessageRecorder messages;
    MemDocument doc(b.Build());
    ASSERT_TRUE(doc->IsOk());
    EXPECT_FALSE(doc->HasPdfHeader());
    EXPECT_EQ(messages.Count("May not be a PDF file (continuing anyway)"), 1);
    EXPECT_DOUBLE_EQ(doc->GetPdfVersion(), 1.4);
    // A headerless file with cross-reference streams counts as 1.5.
    std::string pdf = BuildWithXrefStream({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                           {3, "<< /Type /Page /Parent 2 0 R >>"}},
                                          {}, "", "nothing here\n");
    MemDocument streams(pdf);
    ASSERT_TRUE(streams->IsOk());
    EXPECT_DOUBLE_EQ(streams->GetPdfVersion(), 1.5);
}

TEST(PdfDocumentTest, StrictChecksOfHeaderAndEnd) {
    struct Case {
        const char* name;
        std::string header, tail;
        int binaryLine, eof;
    };
    // The line after the header must be % followed by four bytes above 127, and %abcd fails that
    // check. After the last EOF marker a line end (\r\n or \n) is accepted, but a single blank or
    // any text counts as data.
    const Case cases[] = {
        {"clean", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "\r\n", 0, 0},
        {"no binary line", "%PDF-1.4\n%abcd\n", "\n", 1, 0},
        {"blank after eof", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", " ", 0, 1},
        {"data after eof", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "\nabc\n", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = OnePage();
        b.header = c.header;
        std::string pdf = b.Build();
        // Build ends with a line end after the EOF marker; removing it lets each case choose its
        // own tail.
        pdf.pop_back();  // the builder's final line end
        pdf += c.tail;
        MessageRecorder messages;
        MemDocument doc(pdf, nullptr, nullptr, nullptr, PdfDocument::kStrictConformance);
        ASSERT_TRUE(doc->IsOk());
        EXPECT_EQ(messages.Count("File header line not followed by % and 4 characters > 127"),
                  c.binaryLine);
        EXPECT_EQ(messages.Count("Data after last EOF marker."), c.eof);
        // Outside the strict mode neither is checked.
        MessageRecorder quiet;
        // Opened again without strict mode, the same bytes give no EOF message.
        MemDocument normal(pdf);
        EXPECT_EQ(quiet.CountContaining("EOF marker"), 0);
    }
}

TEST(PdfDocumentTest, OpensExactlyTheNameGiven) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kompax-xref-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The name on disk has mixed case; only that exact spelling may open it.
    std::string path = (dir / "Mixed.PDF").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << Fixture("base.pdf");
    }
    PdfDocument exact(new ByteString(path.c_str()), nullptr, nullptr);
    EXPECT_TRUE(exact.IsOk());
    EXPECT_EQ(exact.GetCatalog()->GetBaseUri().CompareCString(
                  ("file://localhost" + dir.string()).c_str()),
              0);
    // Each other casing fails with docErrOpenFile and reports the path it tried exactly once.
    for (const char* other : {"mixed.pdf", "MIXED.PDF"}) {
        MessageRecorder messages;
        std::string otherPath = (dir / other).string();
        PdfDocument doc(new ByteString(otherPath.c_str()), nullptr, nullptr);
        EXPECT_FALSE(doc.IsOk());
        EXPECT_EQ(doc.GetErrorCode(), docErrOpenFile);
        EXPECT_EQ(messages.Count("Couldn't open file '" + otherPath + "'"), 1);
    }
    std::filesystem::remove_all(dir);
}

// A folder, a device and a pipe are refused as files that cannot be opened, at once:
// a folder or an empty device used to go on to a repair that found no trailer, and the
// open of a pipe without a writer waited for one.
TEST(PdfDocumentTest, OnlyARegularFileIsOpened) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "not-files";
    // folder.pdf is created as a directory, and pipe.pdf as a FIFO just below.
    std::filesystem::create_directories(dir / "folder.pdf");
    const std::string pipe = (dir / "pipe.pdf").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // Should the open wait for a writer after all, this one comes after a few seconds
    // so that the test ends (and fails on its time) rather than hanging.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // The writer waits up to five seconds for finished. If that time passes, it opens the pipe for
    // writing without blocking, which would release a reader stuck in its open call.
    std::thread writer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (done.wait_for(lock, std::chrono::seconds(5), [&] { return finished; })) return;
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });

    // /dev/null is a character device, so the three paths are a directory, a device and a pipe.
    for (const std::string& path :
         {(dir / "folder.pdf").string(), std::string("/dev/null"), pipe}) {
        SCOPED_TRACE(path);
        MessageRecorder messages;
        const auto start = std::chrono::steady_clock::now();
        PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
        // Each refusal must come within two seconds, well before the writer's five-second
        // fallback.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_FALSE(doc.IsOk());
        EXPECT_EQ(doc.GetErrorCode(), docErrOpenFile);
        EXPECT_EQ(messages.Count("Couldn't open file '" + path + "'"), 1) << messages.All();
        // No repair is attempted, so no message about a trailer appears.
        EXPECT_EQ(messages.CountContaining("trailer"), 0);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // finished is set under the mutex so that the writer's predicate sees it and returns
        // without opening the pipe.
        finished = true;
    }
    done.notify_one();
    writer.join();
    std::filesystem::remove_all(dir);
}

TEST(PdfDocumentTest, CatalogOfTheWrongType) {
    PdfBuilder b = OnePage();
    // objects[0] is object 1, the catalog, here replaced by an array.
    b.objects[0].second = "[1 2 3]";
    MessageRecorder messages;
    MemDocument doc(b.Build());
    EXPECT_FALSE(doc->IsOk());
    EXPECT_EQ(doc->GetErrorCode(), docErrBadCatalog);
    // Read once through the table and once more after a rebuild by scanning.
    EXPECT_EQ(messages.Count("Catalog object is wrong type (array)"), 2) << messages.All();
    // The wrongly typed catalog is reported on both reads, but the failure to read the page
    // catalog is reported only once.
    EXPECT_EQ(messages.Count("Couldn't read page catalog"), 1);
}

TEST(PdfDocumentTest, PageBoxesRotationAndInheritance) {
    PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The root node sets /MediaBox, /Rotate and /Resources, which pages 3 to 6 inherit unless they
    // set their own.
    b.Add(2,
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 300 400] "
          "/Rotate 90 /Resources << /Font << >> >> >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.Add(4,
          "<< /Type /Page /Parent 2 0 R /MediaBox [612 792 0 0] /CropBox [-10 -10 700 500] "
          "/Rotate -90 >>");
    b.Add(5,
          "<< /Type /Page /Parent 2 0 R /Rotate 450 /TrimBox [10 10 20 20] /MediaBox [0 0 "
          "bad 1] >>");
    b.Add(6, "<< /Type /Page /Parent 2 0 R /Rotate -2147483648 /MediaBox 7 0 R >>");
    b.Add(7, "[1 2 3 4.5]");
    MemDocument doc(b.Build());
    ASSERT_TRUE(doc->IsOk());
    DocCatalog* catalog = doc->GetCatalog();
    ASSERT_EQ(catalog->GetNumPages(), 4);
    PdfPage* p1 = catalog->GetPage(1);
    // Page 1 inherits everything; its crop box defaults to the media box and haveCropBox stays
    // false.
    EXPECT_EQ(p1->GetMediaBox(), (PdfRectangle{0, 0, 300, 400}));
    EXPECT_EQ(p1->GetCropBox(), (PdfRectangle{0, 0, 300, 400}));
    EXPECT_FALSE(p1->GetAttrs()->haveCropBox);
    EXPECT_EQ(p1->GetRotate(), 90);
    EXPECT_TRUE(p1->GetAttrs()->resources.IsDict());
    PdfPage* p2 = catalog->GetPage(2);
    // [612 792 0 0] is reordered to 0 0 612 792. The crop box is clipped to the media box: [-10
    // -10 700 500] within [0 0 612 792] gives [0 0 612 500]. A rotation of -90 becomes 270.
    EXPECT_EQ(p2->GetMediaBox(), (PdfRectangle{0, 0, 612, 792}));
    EXPECT_EQ(p2->GetCropBox(), (PdfRectangle{0, 0, 612, 500}));
    EXPECT_EQ(p2->GetRotate(), 270);
    PdfPage* p3 = catalog->GetPage(3);
    EXPECT_EQ(p3->GetMediaBox(), (PdfRectangle{0, 0, 300, 400}));  // the bad box is ignored
    // A rotation of 450 reduces to 90.
    EXPECT_EQ(p3->GetRotate(), 90);
    EXPECT_EQ(p3->GetAttrs()->trimBox, (PdfRectangle{10, 10, 20, 20}));
    EXPECT_TRUE(p3->GetAttrs()->haveTrimBox);
    // With no /ArtBox, the art box equals the crop box.
    EXPECT_EQ(p3->GetAttrs()->artBox, p3->GetCropBox());
    PdfPage* p4 = catalog->GetPage(4);
    // The media box is reached through reference 7 0 R, and the real number 4.5 is kept.
    EXPECT_EQ(p4->GetMediaBox(), (PdfRectangle{1, 2, 3, 4.5}));
    // Computed in long long, -2147483648 % 360 is -128; adding 360 and reducing again gives 232.
    EXPECT_EQ(p4->GetRotate(), (-2147483648LL % 360 + 360) % 360);
    EXPECT_EQ(catalog->GetPageRef(2).num, 4);
    // Page numbers start at 1, so page 0 and page 5 of four give null.
    EXPECT_EQ(catalog->GetPage(0), nullptr);
    EXPECT_EQ(catalog->GetPage(5), nullptr);
}

TEST(PdfDocumentTest, WronglyTypedPageEntriesGiveAnEmptyPage) {
    struct Case {
        const char* entry;
        const char* message;
    };
    // Each wrongly typed entry is reported with its page and type. The page then becomes a 50 by
    // 50 page with null contents, dropping even the valid 500 by 500 media box, while its
    // reference stays object 3.
    const Case cases[] = {
        {"/Contents 5", "Page contents object (page 1) is wrong type (integer)"},
        {"/Annots (x)", "Page annotations object (page 1) is wrong type (string)"},
        {"/AA [1]", "Page additional actions object (page 1) is wrong type (array)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        MessageRecorder messages;
        MemDocument doc(OnePage(std::string("/MediaBox [0 0 500 500] ") + c.entry).Build());
        ASSERT_TRUE(doc->IsOk());
        PdfPage* page = doc->GetCatalog()->GetPage(1);
        EXPECT_EQ(messages.Count(c.message), 1) << messages.All();
        EXPECT_EQ(page->GetMediaBox(), (PdfRectangle{0, 0, 50, 50}));
        EXPECT_TRUE(page->GetContents()->IsNull());
        EXPECT_EQ(doc->GetCatalog()->GetPageRef(1).num, 3);
    }
}

TEST(PdfDocumentTest, PageTreeDamage) {
    // /Count 0 at the root: the leaves are counted.
    {
        PdfBuilder b;
        b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        // With a root /Count of 0, the two leaves are counted instead.
        b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 0 >>");
        b.Add(3, "<< /Type /Page /Parent 2 0 R >>");
        b.Add(4, "<< /Type /Page /Parent 2 0 R >>");
        MemDocument doc(b.Build());
        ASSERT_TRUE(doc->IsOk());
        EXPECT_EQ(doc->GetNumPages(), 2);
        EXPECT_EQ(doc->GetCatalog()->GetPageRef(2).num, 4);
    }
    // A node that is its own kid.
    {
        PdfBuilder b;
        b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        // The second kid is the node itself. /Count 3 is kept: page 1 is real, and page 2 is a 50
        // by 50 page whose reference number is -1.
        b.Add(2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 3 >>");
        b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
        MessageRecorder messages;
        MemDocument doc(b.Build());
        ASSERT_TRUE(doc->IsOk());
        ASSERT_EQ(doc->GetNumPages(), 3);
        EXPECT_EQ(doc->GetCatalog()->GetPage(1)->GetMediaBox(), (PdfRectangle{0, 0, 10, 10}));
        EXPECT_EQ(doc->GetCatalog()->GetPage(2)->GetMediaBox(), (PdfRectangle{0, 0, 50, 50}));
        EXPECT_EQ(messages.Count("Loop in Pages tree"), 1) << messages.All();
        EXPECT_EQ(doc->GetCatalog()->GetPageRef(2).num, -1);
    }
    // /Count larger than the pages present.
    {
        PdfBuilder b;
        b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 3 >>");
        b.Add(3, "<< /Type /Page /Parent 2 0 R >>");
        MessageRecorder messages;
        MemDocument doc(b.Build());
        ASSERT_TRUE(doc->IsOk());
        // The count of three stays even though only one page exists; asking for page 3 reports the
        // bad count once.
        ASSERT_EQ(doc->GetNumPages(), 3);
        doc->GetCatalog()->GetPage(3);
        EXPECT_EQ(messages.Count("Invalid page count in page tree"), 1);
    }
    // A /Count that no file of this size can hold does not size the page arrays.
    {
        MessageRecorder messages;
        // /Count 2000000000 in a tiny file is capped, and the test allows at most four pages, each
        // of which must be non-null.
        MemDocument doc(Replace(OnePage().Build(), "/Count 1", "/Count 2000000000"));
        ASSERT_TRUE(doc->IsOk());
        EXPECT_LE(doc->GetNumPages(), 4);
        for (int n = 1; n <= doc->GetNumPages(); ++n)
            ASSERT_NE(doc->GetCatalog()->GetPage(n), nullptr);
    }
    // Negative counts fail the catalog.
    {
        MessageRecorder messages;
        // A negative /Count fails the catalog with docErrBadCatalog.
        MemDocument doc(Replace(OnePage().Build(), "/Count 1", "/Count -1"));
        EXPECT_FALSE(doc->IsOk());
        EXPECT_EQ(doc->GetErrorCode(), docErrBadCatalog);
        EXPECT_GE(messages.Count("Invalid page count"), 1);
    }
}

TEST(PdfDocumentTest, DeepAndLoopingPageTreesEnd) {
    // A chain of 2000 nested nodes with one page at the bottom, and a /Count 0 root
    // whose kids loop back: both end without exhausting the stack.
    PdfBuilder b;
    const int depth = 2000;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Nodes 2 to 1999 each have a single kid, the next node. The page at the bottom has no
    // /Parent, yet it is still found after the depth limit is reported once.
    for (int n = 2; n < depth; ++n) {
        b.Add(n, "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] /Count 1 >>");
    }
    b.Add(depth, "<< /Type /Page >>");
    MessageRecorder messages;
    MemDocument doc(b.Build());
    ASSERT_TRUE(doc->IsOk());
    ASSERT_EQ(doc->GetNumPages(), 1);
    EXPECT_NE(doc->GetCatalog()->GetPage(1), nullptr);
    EXPECT_EQ(messages.Count("Page tree is nested too deeply"), 1);

    PdfBuilder loop;
    loop.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The root's /Count of 0 forces counting. Node 3 names the root, itself and page 4, and the
    // root names node 3 twice.
    loop.Add(2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 0 >>");
    loop.Add(3, "<< /Type /Pages /Kids [2 0 R 3 0 R 4 0 R] >>");
    loop.Add(4, "<< /Type /Page >>");
    MemDocument looped(loop.Build());
    ASSERT_TRUE(looped->IsOk());
    // Each node counts once: the one page object makes one page.
    EXPECT_EQ(looped->GetNumPages(), 1);
}

TEST(PdfDocumentTest, EmbeddedFilesFromTheNameTree) {
    PdfBuilder b = OnePage();
    b.objects[0].second = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 4 0 R >> >>";
    // The name tree's root lists node 5 and itself as kids, yet each name ends up only once in the
    // result.
    b.Add(4, "<< /Kids [5 0 R 4 0 R] >>");
    b.Add(5,
          "<< /Names [(a.txt) << /EF << /F 6 0 R >> >> (<FEFF>) <FEFF00e9> << /EF << /F 7 0 R >> "
          ">>] >>");
    b.Add(6, PdfBuilder::StreamBody("", "attached"));
    b.Add(7, PdfBuilder::StreamBody("", "second"));
    MemDocument doc(b.Build());
    ASSERT_TRUE(doc->IsOk());
    const auto* files = doc->GetCatalog()->GetEmbeddedFiles();
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].name, (std::vector<uint32_t>{'a', '.', 't', 'x', 't'}));
    // The stored file specification is the reference found under /EF /F.
    EXPECT_EQ((*files)[0].fileSpec.GetRefNum(), 6);
    EXPECT_EQ((*files)[1].name, (std::vector<uint32_t>{0xE9}));
    EXPECT_EQ((*files)[1].fileSpec.GetRefNum(), 7);

    MemDocument none(OnePage().Build());
    EXPECT_EQ(none->GetCatalog()->GetEmbeddedFiles(), nullptr);
    EXPECT_EQ(none->GetCatalog()->GetBaseUri().CompareCString("file://localhost/"), 0);
}

TEST(PdfDocumentTest, CatalogEntriesAndBaseUri) {
    PdfBuilder b = OnePage();
    // Catalog entries are read back with their types: /Base becomes the base URI, and the absent
    // /StructTreeRoot reads as null.
    b.objects[0].second =
        "<< /Type /Catalog /Pages 2 0 R /URI << /Base (http://example.org/) >> /Metadata 4 0 R "
        "/Dests << /d [3 0 R /Fit] >> /AcroForm << /Fields [] >> >>";
    b.Add(4, PdfBuilder::StreamBody("/Type /Metadata", "<x/>"));
    MemDocument doc(b.Build());
    ASSERT_TRUE(doc->IsOk());
    DocCatalog* catalog = doc->GetCatalog();
    EXPECT_EQ(catalog->GetBaseUri().CompareCString("http://example.org/"), 0);
    EXPECT_TRUE(catalog->GetMetadata()->IsStream());
    EXPECT_TRUE(catalog->GetDests()->IsDict());
    EXPECT_TRUE(catalog->GetAcroForm()->IsDict());
    EXPECT_TRUE(catalog->GetStructTreeRoot()->IsNull());
    EXPECT_TRUE(catalog->GetCatalogDict()->IsDict());
}

}  // namespace

namespace {

TEST(PdfDocumentTest, CountingASharedSubtreeIsLinear) {
    // Thirty levels that each name the next level twice: 2^30 paths, 31 nodes.
    pdftest::PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The root's /Count of 0 forces counting. Nodes 3 to 32 each list the next node twice, and
    // object 33 is the only page.
    b.Add(2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 0 >>");
    for (int n = 3; n < 33; ++n) {
        std::string kid = std::to_string(n + 1) + " 0 R";
        b.Add(n, "<< /Type /Pages /Kids [" + kid + " " + kid + "] >>");
    }
    b.Add(33, "<< /Type /Page >>");
    pdftest::MemDocument doc(b.Build());
    ASSERT_TRUE(doc->IsOk());
    // Each distinct page object is counted once, so the result is one page however many paths lead
    // to it.
    EXPECT_EQ(doc->GetNumPages(), 1);
}

}  // namespace

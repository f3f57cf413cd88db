// Files larger than 4 GiB: offsets past 2^32 in a classic table and in a cross-reference
// stream (eight-byte offset fields). The test files are sparse: a hole of zeros between
// the first objects and the rest, so they take a few kilobytes on disk. Skipped where the
// file system cannot make holes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/Stream.h"
#include "tests/pdf/core/DocumentTestSupport.h"
#include "tests/support/KompaxTest.h"

namespace {

using namespace pdftest;
namespace fs = std::filesystem;

constexpr uint64_t kHoleEnd = (uint64_t(9) << 29) + 12345;  // 4.5 GiB and a bit
const char kText[] = "BT /F1 24 Tf 72 700 Td (Beyond four gigabytes) Tj ET";

// Writes bytes at offset, leaving whatever lies before it as it is (a hole when new).
void WriteAt(std::FILE* f, uint64_t offset, const std::string& bytes) {
    ASSERT_EQ(fseeko(f, off_t(offset), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
}

struct LargeFile {
    fs::path path;
    bool sparse = false;
    std::vector<uint64_t> offsets;  // of objects 1..4
    ~LargeFile() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

// Objects 1 and 2 at the start, 3 and 4 (the page and its content) past the hole, then
// the cross-reference section: a table, or a stream with W [1 8 1] as object 5.
void MakeLargeFile(LargeFile* file, bool xrefStream) {
    file->path = fs::temp_directory_path() /
                 ("kompax-large-" + std::to_string(getpid()) + (xrefStream ? "-s.pdf" : "-t.pdf"));
    std::FILE* f = std::fopen(file->path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string head = "%PDF-1.5\n";
    file->offsets.push_back(head.size());
    head += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    file->offsets.push_back(head.size());
    head += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>\nendobj\n";
    // The parser reads a token past an object's end; a word here keeps it from walking
    // through gigabytes of zeros, which it takes for white space.
    head += "the hole follows\n";
    WriteAt(f, 0, head);
    std::string tail;
    file->offsets.push_back(kHoleEnd + tail.size());
    tail += "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n";
    file->offsets.push_back(kHoleEnd + tail.size());
    tail += "4 0 obj\n<< /Length " + std::to_string(sizeof kText - 1) + " >>\nstream\n" + kText +
            "\nendstream\nendobj\n";
    const uint64_t sectionAt = kHoleEnd + tail.size();
    if (xrefStream) {
        std::string rows;
        auto row = [&](int type, uint64_t field, int gen) {
            rows += char(type);
            for (int shift = 56; shift >= 0; shift -= 8) rows += char((field >> shift) & 0xFF);
            rows += char(gen);
        };
        row(0, 0, 255);
        for (uint64_t offset : file->offsets) row(1, offset, 0);
        row(1, sectionAt, 0);
        tail += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 8 1] /Root 1 0 R /Length " +
                std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    } else {
        tail += "xref\n0 5\n0000000000 65535 f \n";
        for (uint64_t offset : file->offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010llu 00000 n \n", (unsigned long long)offset);
            tail += line;
        }
        tail += "trailer\n<< /Size 5 /Root 1 0 R >>\n";
    }
    tail += "startxref\n" + std::to_string(sectionAt) + "\n%%EOF\n";
    WriteAt(f, kHoleEnd, tail);
    ASSERT_EQ(std::fclose(f), 0);
    struct stat st;
    ASSERT_EQ(stat(file->path.c_str(), &st), 0);
    ASSERT_EQ(uint64_t(st.st_size), kHoleEnd + tail.size());
    // A few blocks, not gigabytes: the hole is really a hole.
    file->sparse = uint64_t(st.st_blocks) * 512 < (uint64_t(64) << 20);
}

TEST(LargeFileTest, OffsetsPastFourGibibytesAreRead) {
    for (bool xrefStream : {false, true}) {
        SCOPED_TRACE(xrefStream ? "cross-reference stream" : "table");
        LargeFile file;
        MakeLargeFile(&file, xrefStream);
        if (!file.sparse) KOMPAX_SKIP_OR_FAIL("the file system made no hole");
        MessageRecorder messages;
        PdfDocument doc(new ByteString(file.path.c_str()), nullptr, nullptr);
        ASSERT_TRUE(doc.IsOk()) << messages.All();
        CrossRefTable* table = doc.GetXRef();
        EXPECT_FALSE(table->WasRebuilt()) << messages.All();
        EXPECT_GT(table->GetLastXrefPos(), uint64_t(1) << 32);
        ASSERT_NE(table->GetEntry(4), nullptr);
        EXPECT_EQ(table->GetEntry(4)->offset, file.offsets[3]);
        ASSERT_EQ(doc.GetNumPages(), 1);
        PdfPage* page = doc.GetCatalog()->GetPage(1);
        ASSERT_NE(page, nullptr);
        PdfObject contents;
        page->GetContents()->Fetch(table, &contents);
        ASSERT_TRUE(contents.IsStream());
        EXPECT_EQ(ReadStream(contents.GetStream()), kText);
        contents.Free();
    }
}

}  // namespace

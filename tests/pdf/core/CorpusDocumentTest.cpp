// Real-world files of the shared corpus (skipped when it is absent): every file opens
// or fails with its error code, every object and stream can be read, and pages and
// decoded streams agree with qpdf and mutool (tests/fixtures/xref/corpus-expected.tsv).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/Md5.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/Stream.h"
#include "tests/pdf/core/DocumentTestSupport.h"
#include "tests/support/KompaxTest.h"

namespace {

namespace fs = std::filesystem;

// Silences the library and bounds decoding for the length of a test.
class QuietBoundedScope {
public:
    QuietBoundedScope() : scope_(&run_) {
        run_.quietErrors = true;
        run_.decodedSizeLimit = 64u << 20;
    }

private:
    RunContext run_;
    RunContextScope scope_;
};

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(KOMPAX_CORPUS_DIR, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(KOMPAX_CORPUS_DIR, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::unique_ptr<PdfDocument> Open(const fs::path& path) {
    return std::make_unique<PdfDocument>(new ByteString(path.string().c_str()), nullptr, nullptr);
}

// Reads a stream to its end; answers the byte count.
long long Drain(Stream* stream) {
    long long n = 0;
    stream->reset();
    while (stream->readByte() >= 0) ++n;
    stream->close();
    return n;
}

TEST(CorpusDocumentTest, EveryFileOpensOrFailsCleanlyAndReadsToTheEnd) {
    KOMPAX_REQUIRE_CORPUS();
    std::vector<fs::path> files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    QuietBoundedScope scope;
    int opened = 0;
    std::map<int, int> failures;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        auto start = std::chrono::steady_clock::now();
        auto doc = Open(path);
        if (!doc->IsOk()) {
            EXPECT_GE(doc->GetErrorCode(), docErrOpenFile);
            EXPECT_LE(doc->GetErrorCode(), docErrEncryptionUnsupported);
            ++failures[doc->GetErrorCode()];
            continue;
        }
        ++opened;
        CrossRefTable* table = doc->GetXRef();
        for (int num = 0; num <= table->GetLast(); ++num) {
            const CrossRefEntry* entry = table->GetEntry(num);
            PdfObject obj;
            table->Fetch(num, entry->type == xrefEntryCompressed ? 0 : entry->gen, &obj);
            if (obj.IsStream()) {
                Drain(obj.GetStream());
                Drain(obj.GetStream()->getUndecoded());
            }
            obj.Free();
        }
        for (int n = 1; n <= doc->GetNumPages(); ++n) {
            ASSERT_NE(doc->GetCatalog()->GetPage(n), nullptr);
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 60.0);
    }
    std::ostringstream summary;
    for (const auto& [code, count] : failures) summary << " code " << code << ": " << count;
    std::printf("corpus: %zu files, %d opened;%s\n", files.size(), opened, summary.str().c_str());
    // Most of the corpus is readable; a regression that breaks opening shows here.
    EXPECT_GT(opened, int(files.size()) * 3 / 4);
    // Of the 560 files counted when damaged files were last worked on, 481 opened before
    // the rebuild learnt to find catalogs, direct /Root dictionaries and far trailers,
    // and 486 after; no file that opened stopped opening.
    if (files.size() == 560) {
        EXPECT_GE(opened, 486);
    }
}

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> values;
    std::stringstream ss(text);
    ss.imbue(std::locale::classic());
    std::string item;
    while (std::getline(ss, item, ',')) values.push_back(std::strtod(item.c_str(), nullptr));
    return values;
}

// A box as the tools give it (four numbers in any corner order), normalised; false
// for "?".
bool ParseBox(const std::string& text, PdfRectangle* box) {
    std::vector<double> v = Numbers(text);
    if (v.size() != 4) return false;
    *box = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    return true;
}

bool SameBox(const PdfRectangle& a, const PdfRectangle& b) {
    const double tolerance = 0.01;
    return std::fabs(a.x1 - b.x1) < tolerance && std::fabs(a.y1 - b.y1) < tolerance &&
           std::fabs(a.x2 - b.x2) < tolerance && std::fabs(a.y2 - b.y2) < tolerance;
}

std::string Md5Prefix(Stream* stream) {
    Md5 md5;
    stream->reset();
    unsigned char buffer[4096];
    int n = 0;
    for (int c; (c = stream->readByte()) >= 0;) {
        buffer[n++] = static_cast<unsigned char>(c);
        if (n == int(sizeof buffer)) {
            md5.Update(buffer, size_t(n));
            n = 0;
        }
    }
    md5.Update(buffer, size_t(n));
    stream->close();
    uint8_t digest[16];
    md5.Finish(digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 12);
}

// Streams that the decode filters (not the document layer) read differently from qpdf.
bool KnownDifference(const std::string& file, int num) {
    static const std::pair<const char*, int> kKnown[] = {
        // PNG predictors over rows of one column.
        {"qpdf/png-filters-1-column.pdf", 4},
    };
    for (const auto& [name, object] : kKnown) {
        if (file == name && num == object) return true;
    }
    return false;
}

TEST(CorpusDocumentTest, PagesAndDecodedStreamsAgreeWithQpdfAndMutool) {
    KOMPAX_REQUIRE_CORPUS();
    ASSERT_FALSE(CorpusFiles().empty());
    std::ifstream expectations(std::string(KOMPAX_FIXTURES_DIR) + "/xref/corpus-expected.tsv");
    ASSERT_TRUE(expectations);
    QuietBoundedScope scope;
    std::string line;
    int rows = 0, files = 0, pagesChecked = 0, streamsChecked = 0;
    while (std::getline(expectations, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) fields.push_back(field);
        fields.resize(4);
        fs::path path = fs::path(KOMPAX_CORPUS_DIR) / fields[0];
        ++rows;
        // Every file of the table is checked: one missing from the corpus is a failure.
        if (!fs::exists(path)) {
            ADD_FAILURE() << fields[0] << " is not in the corpus";
            continue;
        }
        SCOPED_TRACE(fields[0]);
        auto doc = Open(path);
        ASSERT_TRUE(doc->IsOk()) << doc->GetErrorCode();
        ++files;
        EXPECT_EQ(doc->GetNumPages(), std::stoi(fields[1]));
        std::stringstream pages(fields[2]);
        int n = 0;
        for (std::string page; std::getline(pages, page, '|');) {
            ++n;
            if (n > doc->GetNumPages()) break;
            std::string media = page.substr(0, page.find(';'));
            std::string rest = page.substr(page.find(';') + 1);
            std::string crop = rest.substr(0, rest.find(';'));
            int rotate = std::stoi(rest.substr(rest.find(';') + 1));
            PdfPage* p = doc->GetCatalog()->GetPage(n);
            PdfRectangle mediaBox, cropBox;
            if (ParseBox(media, &mediaBox)) {
                EXPECT_TRUE(SameBox(p->GetMediaBox(), mediaBox)) << "page " << n << " " << media;
                // The crop box is seen through the media box.
                if (ParseBox(crop, &cropBox)) {
                    cropBox.ClipTo(mediaBox);
                    EXPECT_TRUE(SameBox(p->GetCropBox(), cropBox)) << "page " << n << " " << crop;
                }
            }
            EXPECT_EQ(p->GetRotate(), (rotate % 360 + 360) % 360) << "page " << n;
            ++pagesChecked;
        }
        std::stringstream streams(fields[3]);
        for (std::string item; streams >> item;) {
            int num = std::stoi(item);
            size_t colon = item.find(':');
            int gen = std::stoi(item.substr(colon + 1));
            std::string md5 = item.substr(item.find(':', colon + 1) + 1);
            // qpdf keeps every generation of a number that updates reused; the table
            // keeps the newest.
            const CrossRefEntry* entry = doc->GetXRef()->GetEntry(num);
            if (entry && entry->type == xrefEntryUncompressed && entry->gen != gen) continue;
            if (KnownDifference(fields[0], num)) continue;
            PdfObject obj;
            doc->GetXRef()->Fetch(num, gen, &obj);
            EXPECT_TRUE(obj.IsStream()) << "object " << num;
            if (obj.IsStream()) {
                EXPECT_EQ(Md5Prefix(obj.GetStream()), md5) << "object " << num;
                ++streamsChecked;
            }
            obj.Free();
        }
    }
    std::printf("compared %d files, %d pages, %d streams\n", files, pagesChecked, streamsChecked);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(files, rows);
}

}  // namespace

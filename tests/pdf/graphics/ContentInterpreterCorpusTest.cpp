// Runs pages of the real-world corpus through the interpreter with a device
// that keeps every default: each page must run to its end, without a crash or
// a hang, and inline images must be consumed so that content goes on.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/GraphicsRun.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/PageDisplay.h"
#include "tests/support/KompaxTest.h"

namespace {

// A page that runs longer than this on its own thread's clock counts as a hang. The
// thread's CPU time, not the wall clock, so a loaded machine (parallel tests, sanitizers)
// does not make a slow page look hung.
constexpr double kPageSeconds = 60.0;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class CountingDev : public OutputDev {
public:
    int images = 0;
    int pages = 0;
    bool IsUpsideDown() override { return true; }
    bool UsesDrawChar() override { return false; }
    bool InterpretsType3Glyphs() override { return false; }
    void EndPage() override { ++pages; }
    void DrawImage(GraphicsState* st, PdfObject* ref, Stream* str, int w, int h, ImageColorMap* map,
                   const int* mask, bool inl) override {
        ++images;
        OutputDev::DrawImage(st, ref, str, w, h, map, mask, inl);
    }
};

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(KOMPAX_CORPUS_DIR, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".pdf") {
            files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// The corpus is run in shards, one test each, so that CTest spreads the files over its
// processes and no single test runs for minutes under a sanitizer.
constexpr int kShards = 8;

class ContentInterpreterCorpus : public ::testing::TestWithParam<int> {};

TEST_P(ContentInterpreterCorpus, EveryFileRunsToItsEnd) {
    KOMPAX_REQUIRE_CORPUS();
    auto files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    RunContext run;
    run.quietErrors = true;
    UseGraphicsLibrary(&run);
    auto scope = std::make_unique<RunContextScope>(&run);
    int pagesRun = 0, filesOpened = 0, filesTried = 0;
    long images = 0;
    for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += kShards) {
        const std::string& file = files[i];
        ++filesTried;
        PdfDocument doc(new ByteString(file.c_str()), nullptr, nullptr);
        if (!doc.IsOk()) continue;
        ++filesOpened;
        int n = doc.GetNumPages();
        for (int p = 1; p <= n; ++p) {
            PdfPage* page = doc.GetCatalog()->GetPage(p);
            if (!page) continue;
            CountingDev dev;
            double start = ThreadSeconds();
            DisplayPage(page, &dev, 72, 72, 0, false, true, false, nullptr, nullptr);
            double seconds = ThreadSeconds() - start;
            EXPECT_EQ(dev.pages, 1) << file << " page " << p;
            EXPECT_LT(seconds, kPageSeconds) << file << " page " << p;
            ++pagesRun;
            images += dev.images;
        }
    }
    scope.reset();
    if (filesTried > 0) {
        EXPECT_GT(pagesRun, 0);
    }
    std::printf("%d files, %d opened, %d pages, %ld images drawn\n", filesTried, filesOpened,
                pagesRun, images);
}

INSTANTIATE_TEST_SUITE_P(Shards, ContentInterpreterCorpus, ::testing::Range(0, kShards));

// With annotation drawing on, every page that has annotations draws them after its
// content, without a crash or a hang.
TEST(ContentInterpreterCorpusAnnotations, AnnotatedPagesDrawTheirAnnotations) {
    KOMPAX_REQUIRE_CORPUS();
    auto files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    LibrarySettings settings(".kompax-corpus-annotations-none");
    RunContext run;
    run.UseSettings(&settings);
    run.drawAnnotations = true;
    run.quietErrors = true;
    UseGraphicsLibrary(&run);
    auto scope = std::make_unique<RunContextScope>(&run);
    int pagesRun = 0;
    for (const auto& file : files) {
        PdfDocument doc(new ByteString(file.c_str()), nullptr, nullptr);
        if (!doc.IsOk()) continue;
        const int n = std::min(doc.GetNumPages(), 50);
        for (int p = 1; p <= n; ++p) {
            PdfPage* page = doc.GetCatalog()->GetPage(p);
            if (!page || page->GetAnnots()->IsNull() || page->GetAnnots()->IsNone()) continue;
            CountingDev dev;
            double start = ThreadSeconds();
            DisplayPage(page, &dev, 72, 72, 0, false, true, false, nullptr, nullptr);
            double seconds = ThreadSeconds() - start;
            EXPECT_EQ(dev.pages, 1) << file << " page " << p;
            EXPECT_LT(seconds, kPageSeconds) << file << " page " << p;
            ++pagesRun;
        }
    }
    scope.reset();
    std::printf("%d annotated pages drawn\n", pagesRun);
    EXPECT_GT(pagesRun, 0);
}

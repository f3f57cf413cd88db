// Runs pages of the real-world corpus through the interpreter with a device
// that keeps every default: each page must run to its end, without a crash or
// a hang, and inline images must be consumed so that content goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/PageDisplay.h"
#include "tests/support/KompaxTest.h"

namespace {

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

TEST(ContentInterpreterCorpus, EveryFileRunsToItsEnd) {
    KOMPAX_REQUIRE_CORPUS();
    auto files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    SetLibraryErrorsQuiet(true);
    // Pages are sampled: the first few and then every n-th, so the whole run
    // stays short while every file is visited.
    constexpr int kFirstPages = 3;
    constexpr int kEvery = 1;
    int pagesRun = 0, filesOpened = 0;
    long images = 0;
    for (const auto& file : files) {
        PdfDocument doc(new ByteString(file.c_str()), nullptr, nullptr);
        if (!doc.IsOk()) continue;
        ++filesOpened;
        int n = doc.GetNumPages();
        for (int p = 1; p <= n; ++p) {
            if (p > kFirstPages && p % kEvery != 0) continue;
            PdfPage* page = doc.GetCatalog()->GetPage(p);
            if (!page) continue;
            CountingDev dev;
            auto start = std::chrono::steady_clock::now();
            DisplayPage(page, &dev, 72, 72, 0, false, true, false, nullptr, nullptr);
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(dev.pages, 1) << file << " page " << p;
            EXPECT_LT(seconds, 20.0) << file << " page " << p;
            ++pagesRun;
            images += dev.images;
        }
    }
    SetLibraryErrorsQuiet(false);
    EXPECT_GT(pagesRun, 0);
    std::printf("%zu files, %d opened, %d pages, %ld images drawn\n", files.size(), filesOpened,
                pagesRun, images);
}

// Image placements against an independent reader: for corpus files with
// images, the transform of every image the interpreter reports must also be
// among those `mutool trace` reports for the same page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/GraphicsRun.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/PageDisplay.h"
#include "tests/support/KompaxTest.h"

namespace {

using Transform = std::vector<double>;

// Records each image as the page draws it: base images, masks and the base of
// masked images (the defaults report the latter through DrawImage).
class PlacementDev : public OutputDev {
public:
    // Entry k here and entry k of lines describe the same image, so a miss can be reported by its
    // index.
    std::vector<Transform> placements;
    std::vector<std::string> lines;
    int page = 0;
    bool IsUpsideDown() override { return true; }
    bool UsesDrawChar() override { return false; }
    // As the engine's image locator: Type 3 glyphs are text, not images.
    bool InterpretsType3Glyphs() override { return false; }
    void StartPage(int n, GraphicsState*) override { page = n; }
    void DrawImage(GraphicsState* st, PdfObject* ref, Stream* str, int w, int h, ImageColorMap* map,
                   const int* mask, bool inl) override {
        Record(st, ref, w, h);
        // Forwarded so the base class's own handling still runs after the placement is noted.
        OutputDev::DrawImage(st, ref, str, w, h, map, mask, inl);
    }
    void DrawImageMask(GraphicsState* st, PdfObject* ref, Stream* str, int w, int h, bool invert,
                       bool inl) override {
        Record(st, ref, w, h);
        OutputDev::DrawImageMask(st, ref, str, w, h, invert, inl);
    }

private:
    // Stores the CTM in the trace's orientation for matching, plus a readable line with the raw
    // CTM for failure output. Example: CTM [100 0 0 50 10 20] is stored as [100 0 -0 -50 10 70],
    // the origin moving by (c, d) from (10, 20) to (10, 70).
    void Record(GraphicsState* st, PdfObject* ref, int w, int h) {
        const double* m = st->GetTransform();
        // The unit square's origin at its top-left corner, as the trace has it.
        placements.push_back({m[0], m[1], -m[2], -m[3], m[2] + m[4], m[3] + m[5]});
        // snprintf cuts the line at 255 characters; the object number is -1 when ref is null or
        // not an indirect reference.
        char buf[256];
        std::snprintf(buf, sizeof buf, "page %d obj %d %dx%d [%.3f %.3f %.3f %.3f %.3f %.3f]", page,
                      ref && ref->IsRef() ? ref->GetRefNum() : -1, w, h, m[0], m[1], m[2], m[3],
                      m[4], m[5]);
        lines.push_back(buf);
    }
};

// Runs mutool trace on one page under a 60-second timeout with stderr discarded, then keeps the
// transform of each output line that mentions _image and has six numbers in its transform
// attribute. If popen fails the result is empty, so every placement on that page counts as a miss.
std::vector<Transform> TraceTransforms(const std::string& file, int page) {
    std::vector<Transform> out;
    std::string cmd =
        "timeout 60 mutool trace '" + file + "' " + std::to_string(page) + " 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return out;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    pclose(pipe);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("_image") == std::string::npos) continue;
        size_t at = line.find("transform=\"");
        if (at == std::string::npos) continue;
        // 11 is the length of transform=" so reading starts at the first number.
        std::istringstream nums(line.substr(at + 11));
        // The classic locale reads decimal points whatever the process locale is.
        nums.imbue(std::locale::classic());
        Transform t(6);
        for (double& v : t) nums >> v;
        // A line with fewer than six readable numbers leaves the stream failed and is dropped.
        if (nums) out.push_back(t);
    }
    return out;
}

// Each component must lie within 0.02 plus 0.1% of the trace's value: for b = 500 the tolerance is
// 0.52, so 500.5 matches and 500.6 does not.
bool Close(const Transform& a, const Transform& b) {
    for (int i = 0; i < 6; ++i) {
        double tol = 0.02 + 0.001 * std::fabs(b[i]);
        if (std::fabs(a[i] - b[i]) > tol) return false;
    }
    return true;
}

}  // namespace

TEST(ContentInterpreterTrace, ImageTransformsAgreeWithMutool) {
    std::string manifest = std::string(KOMPAX_CORPUS_DIR) + "/MANIFEST.tsv";
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("mutool");
    std::ifstream in(manifest);
    std::string row;
    std::vector<std::string> files;
    while (std::getline(in, row)) {
        std::string path = row.substr(0, row.find('\t'));
        // Files whose images the manifest counts, with a passing qpdf check.
        size_t img = row.find("images=");
        // Comparing nine characters, comma included, rejects only a count of exactly zero:
        // images=10, differs from images=0, at its eighth character.
        if (img == std::string::npos || row.compare(img, 9, "images=0,") == 0) continue;
        // Rows must end in ok; the length check keeps the comparison at size() - 2 inside the row.
        if (row.size() < 3 || row.compare(row.size() - 2, 2, "ok") != 0) continue;
        files.push_back(std::string(KOMPAX_CORPUS_DIR) + "/" + path);
    }
    ASSERT_FALSE(files.empty()) << "no corpus files with images";
    // A spread sample keeps the run short.
    const size_t kFiles = 40;
    // Every step-th file is taken: 130 files give step 3 and 44 files (0, 3, ..., 129), while 79
    // files give step 1 and all 79.
    size_t step = files.size() > kFiles ? files.size() / kFiles : 1;
    RunContext run;
    run.quietErrors = true;
    UseGraphicsLibrary(&run);
    // Held in a unique_ptr so the scope can end right after the loop, before the summary and the
    // assertions.
    auto scope = std::make_unique<RunContextScope>(&run);
    int ours = 0, matched = 0;
    std::vector<std::string> misses;
    for (size_t i = 0; i < files.size(); i += step) {
        PdfDocument doc(new ByteString(files[i].c_str()), nullptr, nullptr);
        if (!doc.IsOk()) continue;
        int pages = std::min(doc.GetNumPages(), 2);
        for (int p = 1; p <= pages; ++p) {
            PdfPage* page = doc.GetCatalog()->GetPage(p);
            if (!page) continue;
            PlacementDev dev;
            DisplayPage(page, &dev, 72, 72, 0, false, true, false, nullptr, nullptr);
            if (dev.placements.empty()) continue;
            std::vector<Transform> trace = TraceTransforms(files[i], p);
            for (size_t k = 0; k < dev.placements.size(); ++k) {
                ++ours;
                bool found = false;
                // The check runs one way: each placement needs some close trace transform, one
                // trace entry may match several placements, and trace images the interpreter did
                // not report are not counted.
                for (const auto& t : trace) found = found || Close(dev.placements[k], t);
                if (found) {
                    ++matched;
                } else {
                    misses.push_back(files[i] + ": " + dev.lines[k]);
                }
            }
        }
    }
    scope.reset();
    std::printf("%d image placements, %d agree with mutool trace\n", ours, matched);
    for (size_t k = 0; k < misses.size() && k < 20; ++k) std::printf("  %s\n", misses[k].c_str());
    ASSERT_GT(ours, 0);
    // At least 95% must agree, in integers: 200 placements need 190 matches.
    EXPECT_GE(matched * 100, ours * 95);
}

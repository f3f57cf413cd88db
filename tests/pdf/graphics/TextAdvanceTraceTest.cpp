// Text advances against an independent reader: on corpus pages with text, the
// device position of every shown character, which is where the advances of
// the characters before it put the pen, must agree with the glyph positions
// `mutool trace` reports. Pages where the two readers show a different number
// of characters (a font one of them cannot load) are listed, not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/RunContext.h"
#include "pdf/graphics/GraphicsState.h"
#include "pdf/graphics/PageDisplay.h"
#include "tests/support/KompaxTest.h"

namespace {

struct Point {
    double x, y;
};

// Records where each character is drawn: the DrawChar position is mapped through the state's
// current transform into device space, so it can be compared with mutool's glyph positions.
class GlyphDev : public OutputDev {
public:
    std::vector<Point> glyphs;
    bool IsUpsideDown() override { return true; }
    bool UsesDrawChar() override { return true; }
    bool InterpretsType3Glyphs() override { return false; }
    void DrawChar(GraphicsState* st, double x, double y, double, double, double, double, uint32_t,
                  int, const uint32_t*, int) override {
        const double* m = st->GetTransform();
        // The transform is laid out as [a b c d e f], so x' = a*x + c*y + e and y' = b*x + d*y +
        // f.
        glyphs.push_back({m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]});
    }
};

// Reads the number after ` name="`. The leading space stops "x" from matching inside a longer name
// such as "dx". The classic locale makes '.' the decimal point whatever the global locale is. ok
// is only ever cleared, so one flag can collect several lookups.
double Attr(const std::string& line, const char* name, bool* ok) {
    std::string key = std::string(" ") + name + "=\"";
    size_t at = line.find(key);
    if (at == std::string::npos) {
        *ok = false;
        return 0;
    }
    std::istringstream in(line.substr(at + key.size()));
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    if (!in) *ok = false;
    return v;
}

// Runs mutool trace through the shell with a 60-second timeout and stderr discarded, then reads
// all of its output before parsing. If the pipe cannot be opened, the list is empty.
std::vector<Point> TraceGlyphs(const std::string& file, int page) {
    std::vector<Point> out;
    std::string cmd =
        "timeout 60 mutool trace '" + file + "' " + std::to_string(page) + " 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return out;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    pclose(pipe);
    // Glyphs by text element; a stroke or clip element that repeats the
    // element before it (render modes that fill and stroke or clip) is one
    // showing of the text, as the interpreter reports it.
    std::vector<std::pair<std::string, std::vector<Point>>> groups;
    std::istringstream lines(text);
    std::string line;
    // Transform of the current text element, identity until the first one is seen.
    double t[6] = {1, 0, 0, 1, 0, 0};
    while (std::getline(lines, line)) {
        size_t at = line.find("_text ");
        // A line with both "_text " and a transform starts a new group, named by what lies between
        // '<' and "_text". For example, a fill_text element opens a group named "fill". The offset
        // 11 is the length of `transform="`.
        if (at != std::string::npos && line.find("transform=\"") != std::string::npos) {
            std::istringstream nums(line.substr(line.find("transform=\"") + 11));
            nums.imbue(std::locale::classic());
            for (double& v : t) nums >> v;
            size_t open = line.find('<');
            groups.emplace_back(line.substr(open + 1, at - open - 1), std::vector<Point>());
            continue;
        }
        // Glyph lines that come before any text element are ignored.
        if (line.find("<g ") == std::string::npos || groups.empty()) continue;
        bool ok = true;
        // The point is kept only if both x and y parse.
        double x = Attr(line, "x", &ok), y = Attr(line, "y", &ok);
        if (ok)
            groups.back().second.push_back(
                {t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]});
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        // A stroke or clip group is dropped when it directly follows a group of another kind with
        // the same glyph count and exactly the same positions. A fill_text followed by stroke_text
        // of the same glyphs therefore counts once.
        if (g > 0 && groups[g].first != groups[g - 1].first &&
            (groups[g].first == "stroke" || groups[g].first == "clip") &&
            groups[g].second.size() == groups[g - 1].second.size()) {
            bool same = true;
            for (size_t k = 0; k < groups[g].second.size() && same; ++k) {
                same = groups[g].second[k].x == groups[g - 1].second[k].x &&
                       groups[g].second[k].y == groups[g - 1].second[k].y;
            }
            if (same) continue;
        }
        out.insert(out.end(), groups[g].second.begin(), groups[g].second.end());
    }
    return out;
}

// The tolerance grows with the reference value: at b = 600 it is 0.1 + 0.3 = 0.4.
bool Near(double a, double b) {
    return std::fabs(a - b) <= 0.1 + 0.0005 * std::fabs(b);
}

}  // namespace

TEST(TextAdvanceTrace, CharacterPositionsAgreeWithMutool) {
    std::string manifest = std::string(KOMPAX_CORPUS_DIR) + "/MANIFEST.tsv";
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("mutool");
    std::ifstream in(manifest);
    std::string row;
    std::vector<std::string> files;
    while (std::getline(in, row)) {
        // The file path is the first tab-separated column. Rows must be tagged text in their tag
        // list and end in "ok".
        std::string path = row.substr(0, row.find('\t'));
        if (row.find(",text,") == std::string::npos && row.find("\ttext,") == std::string::npos) {
            continue;
        }
        if (row.size() < 3 || row.compare(row.size() - 2, 2, "ok") != 0) continue;
        files.push_back(std::string(KOMPAX_CORPUS_DIR) + "/" + path);
    }
    ASSERT_FALSE(files.empty()) << "no corpus files with text";
    const size_t kFiles = 60;
    // Files are sampled evenly. For example, 250 files give a step of 4 and visit indexes 0 to
    // 248, which is 63 files.
    size_t step = files.size() > kFiles ? files.size() / kFiles : 1;
    LibrarySettings settings("/nonexistent/kompax-settings");
    RunContext run;
    run.UseSettings(&settings);
    run.quietErrors = true;
    // The scope is held in a unique_ptr so it can be ended explicitly before the summary is
    // printed.
    auto scope = std::make_unique<RunContextScope>(&run);
    long compared = 0, agreed = 0;
    std::vector<std::string> differences, skipped;
    for (size_t i = 0; i < files.size(); i += step) {
        PdfDocument doc(new ByteString(files[i].c_str()), nullptr, nullptr);
        if (!doc.IsOk()) continue;
        // Only the first two pages of each document are compared.
        int pages = std::min(doc.GetNumPages(), 2);
        for (int p = 1; p <= pages; ++p) {
            PdfPage* page = doc.GetCatalog()->GetPage(p);
            if (!page) continue;
            GlyphDev dev;
            DisplayPage(page, &dev, 72, 72, 0, false, true, false, nullptr, nullptr);
            std::vector<Point> trace = TraceGlyphs(files[i], p);
            // A page where neither reader shows any text adds nothing to the counts.
            if (dev.glyphs.empty() && trace.empty()) continue;
            const std::string where =
                files[i].substr(files[i].rfind('/') + 1) + " page " + std::to_string(p);
            // The two lists are aligned: characters only one reader shows (the
            // appearances of annotations, which mutool draws after the content,
            // or a font only one of them loads) are passed over and listed.
            const std::vector<Point>& ours = dev.glyphs;
            // Here i and j index ours and trace; this i shadows the file index, which where has
            // already captured.
            size_t i = 0, j = 0, extraOurs = 0, extraTrace = 0;
            int pageMisses = 0;
            auto near = [&](size_t a, size_t b) {
                return Near(ours[a].x, trace[b].x) && Near(ours[a].y, trace[b].y);
            };
            // On a mismatch, the loop looks ahead up to 8 positions, trying trace before ours at
            // each distance. Characters jumped over are counted as unpaired instead of as misses.
            while (i < ours.size() && j < trace.size()) {
                ++compared;
                if (near(i, j)) {
                    ++agreed;
                    ++i;
                    ++j;
                    continue;
                }
                size_t skip = 0;
                for (size_t d = 1; d <= 8 && !skip; ++d) {
                    if (j + d < trace.size() && near(i, j + d)) {
                        skip = d;
                        extraTrace += d;
                        j += d;
                    } else if (i + d < ours.size() && near(i + d, j)) {
                        skip = d;
                        extraOurs += d;
                        i += d;
                    }
                }
                if (skip) {
                    // A resync is not a comparison, so the count added at the top of the loop is
                    // taken back.
                    --compared;
                    continue;
                }
                // Only the first miss on each page is listed, though every miss lowers the
                // agreement ratio.
                if (pageMisses++ == 0) {
                    char buf[200];
                    std::snprintf(buf, sizeof buf,
                                  ": character %zu at (%.2f, %.2f), mutool (%.2f, %.2f)", i,
                                  ours[i].x, ours[i].y, trace[j].x, trace[j].y);
                    differences.push_back(where + buf);
                }
                // A miss with no resync advances both lists by one character.
                ++i;
                ++j;
            }
            // Whatever remains in either list after the loop is also unpaired.
            extraOurs += ours.size() - i;
            extraTrace += trace.size() - j;
            if (extraOurs || extraTrace) {
                skipped.push_back(where + ": " + std::to_string(extraOurs) + " of ours and " +
                                  std::to_string(extraTrace) + " of mutool's not paired");
            }
        }
    }
    scope.reset();
    std::printf(
        "%ld characters compared, %ld agree with mutool trace (tolerance 0.1 pt + 0.05%%)\n",
        compared, agreed);
    for (const auto& d : differences) std::printf("  differs: %s\n", d.c_str());
    for (const auto& s : skipped) std::printf("  unpaired: %s\n", s.c_str());
    ASSERT_GT(compared, 0);
    // At least 97 % of compared characters must agree: 1000 compared need 970 agreements.
    EXPECT_GE(agreed * 100, compared * 97);
}

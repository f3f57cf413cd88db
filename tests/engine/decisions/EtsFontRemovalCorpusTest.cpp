// Font-program removal over the real-world corpus. Each file that holds TrueType programs is
// written three times with the image work off: without font removal, with RemoveAllFonts and
// with RemoveBase14Fonts. Where a run took programs out, mutool's trace of the pages must show
// the same glyphs with the same text at the same places as the output without removal; where
// the standard fonts' programs were taken out, the pages must also render as before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EtsEngine.h"
#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/Psnr.h"
#include "tests/support/ShellCommand.h"

namespace {

using enginetest::Quiet;
using enginetest::SetDeleter;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kFontRemovalCorpusStride =
    4;  // the sanitizers run many times slower: a fixed spread
#else
constexpr size_t kFontRemovalCorpusStride = 1;
#endif

std::string FontRemovalCorpusReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using kompax_test::ShellQuiet;

// The files go into kFontRemovalCorpusShards shards, each a test of its own, so that each stays
// short on a loaded machine.
constexpr size_t kFontRemovalCorpusShards = 8;

// Corpus files whose manifest names TrueType fonts, or whose bytes name a TrueType program
// (fonts inside object streams are not in the manifest), of one shard.
std::vector<std::string> FontRemovalCorpusFiles(size_t shard) {
    std::vector<std::string> files;
    std::ifstream in(kompax_test::CorpusDir() + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    size_t k = 0;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string path, bytes, source, features;
        std::getline(ss, path, '\t');
        std::getline(ss, bytes, '\t');
        std::getline(ss, source, '\t');
        std::getline(ss, features, '\t');
        const std::string full = kompax_test::CorpusDir() + "/" + path;
        const bool truetype = ("," + features + ",").find(",font-truetype,") != std::string::npos;
        if (!truetype && FontRemovalCorpusReadFile(full).find("/FontFile2") == std::string::npos)
            continue;
        const size_t at = k++;
        if (at % kFontRemovalCorpusStride == 0 &&
            (at / kFontRemovalCorpusStride) % kFontRemovalCorpusShards == shard)
            files.push_back(path);
    }
    return files;
}

int FontRemovalCorpusOptimize(const std::string& in, const std::string& out, const char* fontTag) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    for (const char* tag :
         {"DownsampleMonoImages", "DownsampleGrayImages", "DownsampleColorImages",
          "EncodeMonoImages", "EncodeGrayImages", "EncodeColorImages", "WriteXRefStream"}) {
        EXPECT_EQ(etsopt_put(set.get(), tag, "false"), 0);
    }
    if (fontTag) EXPECT_EQ(etsopt_put(set.get(), fontTag, "true"), 0);
    Quiet quiet;
    EtsLogScope scope(quiet);
    return ets_optimize(in.c_str(), out.c_str(), nullptr, nullptr, set.get());
}

// The file written out again by mutool without object streams, so that every descriptor's key
// is in its bytes whatever form the output has.
int CountPrograms(const std::string& path) {
    const std::string unpacked = path + ".unpacked.pdf";
    ShellQuiet("mutool clean '" + path + "' '" + unpacked + "'");
    const std::string bytes = FontRemovalCorpusReadFile(unpacked);
    std::remove(unpacked.c_str());
    int n = 0;
    for (size_t at = bytes.find("/FontFile2"); at != std::string::npos;
         at = bytes.find("/FontFile2", at + 1)) {
        ++n;
    }
    return n;
}

struct Glyph {
    std::string unicode;
    double x, y;
};

std::vector<Glyph> Trace(const std::string& pdf) {
    static const std::regex glyph(
        R"re(<g unicode="([^"]*)" glyph="[^"]*" x="([^"]*)" y="([^"]*)")re");
    const std::string text = ShellQuiet("mutool trace '" + pdf + "'");
    std::vector<Glyph> glyphs;
    for (std::sregex_iterator it(text.begin(), text.end(), glyph), end; it != end; ++it) {
        glyphs.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3])});
    }
    return glyphs;
}

// The same glyphs at the same places with the same text. mutool answers U+FFFD for a glyph
// that an embedded subset lacks (it shows nothing there); the substitute font that takes the
// program's place names it, so only that text may change.
void ExpectSameText(const std::string& name, const std::string& before, const std::string& after) {
    const std::vector<Glyph> a = Trace(before), b = Trace(after);
    ASSERT_EQ(a.size(), b.size()) << name;
    int reported = 0;
    for (size_t i = 0; i < a.size() && reported < 3; ++i) {
        const bool placed = std::fabs(a[i].x - b[i].x) < 0.01 && std::fabs(a[i].y - b[i].y) < 0.01;
        const bool text = a[i].unicode == b[i].unicode || a[i].unicode == "\xEF\xBF\xBD";
        if (!placed || !text) {
            ADD_FAILURE() << name << " glyph " << i << ": '" << a[i].unicode << "' at " << a[i].x
                          << " " << a[i].y << " became '" << b[i].unicode << "' at " << b[i].x
                          << " " << b[i].y;
            ++reported;
        }
    }
}

std::vector<std::string> RenderGray(const std::string& pdf, const std::string& prefix) {
    ShellQuiet("mutool draw -q -c gray -r 72 -o '" + prefix + "%d.pgm' '" + pdf + "'");
    std::vector<std::string> pages;
    for (int p = 1;; ++p) {
        std::string page = FontRemovalCorpusReadFile(prefix + std::to_string(p) + ".pgm");
        if (page.empty()) break;
        pages.push_back(std::move(page));
    }
    return pages;
}

// Peak signal-to-noise ratio of two PGM pages of one size; -1 when the sizes differ.
double Psnr(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.compare(0, 32, b, 0, 32) != 0) return -1;
    size_t header = 0;
    for (int lines = 0; header < a.size() && lines < 3; ++header) lines += a[header] == '\n';
    return kompax_test::Psnr(a.substr(header), b.substr(header));
}

}  // namespace

class EtsFontRemovalCorpus : public ::testing::TestWithParam<int> {};

TEST_P(EtsFontRemovalCorpus, RemovedProgramsLeaveTheTextInPlaceAndStandardFontsLookTheSame) {
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("mutool");
    const std::string dir = kompax_test::ScratchDir();
    const std::vector<std::string> files = FontRemovalCorpusFiles(size_t(GetParam()));
    ASSERT_FALSE(files.empty());
    int written = 0, removedAll = 0;
    for (const std::string& path : files) {
        const std::string in = kompax_test::CorpusDir() + "/" + path;
        const std::string plain = dir + "/plain.pdf", all = dir + "/all.pdf",
                          base14 = dir + "/base14.pdf";
        const int result = FontRemovalCorpusOptimize(in, plain, nullptr);
        EXPECT_EQ(FontRemovalCorpusOptimize(in, all, "RemoveAllFonts"), result) << path;
        EXPECT_EQ(FontRemovalCorpusOptimize(in, base14, "RemoveBase14Fonts"), result) << path;
        if (result != 0) continue;  // refused files (encrypted, damaged) are refused alike
        ++written;
        const int nPlain = CountPrograms(plain), nAll = CountPrograms(all),
                  nBase14 = CountPrograms(base14);
        // The standard fonts' programs are some of all programs.
        EXPECT_LE(nAll, nBase14) << path;
        EXPECT_LE(nBase14, nPlain) << path;
        if (nAll < nPlain) {
            ++removedAll;
            ExpectSameText(path + " (all fonts)", plain, all);
        }
        if (nBase14 < nPlain) {
            ExpectSameText(path + " (standard fonts)", plain, base14);
            const std::vector<std::string> a = RenderGray(plain, dir + "/a");
            const std::vector<std::string> b = RenderGray(base14, dir + "/b");
            ASSERT_EQ(a.size(), b.size()) << path;
            EXPECT_FALSE(a.empty()) << path;
            for (size_t p = 0; p < a.size(); ++p) {
                EXPECT_GT(Psnr(a[p], b[p]), 30.0) << path << " page " << p + 1;
            }
        }
    }
    // About two in five of the corpus's files with TrueType programs have programs that can
    // go: in every shard at least a quarter of the files written. The sanitizers' fixed spread
    // leaves a few files per shard, some shards with none that can lose a program, so there
    // only the checks per file hold.
    EXPECT_GT(written, 0);
    if (kFontRemovalCorpusStride == 1) {
        EXPECT_GE(4 * removedAll, written) << "too few files had programs removed";
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, EtsFontRemovalCorpus,
                         ::testing::Range(0, int(kFontRemovalCorpusShards)));

// The shards check what removal does to each file; this checks that the corpus's few files
// with standard fonts' programs still lose them (the shards would pass without any).
TEST(EtsFontRemovalCorpusAll, StandardFontsProgramsAreRemovedWhereTheCorpusHasThem) {
    KOMPAX_REQUIRE_CORPUS();
    KOMPAX_REQUIRE_TOOL("mutool");
    if (kFontRemovalCorpusStride != 1) return;  // the sanitizers' spread may miss those files
    const std::string dir = kompax_test::ScratchDir();
    const std::string plain = dir + "/plain.pdf", base14 = dir + "/base14.pdf";
    int removedBase14 = 0;
    for (size_t shard = 0; shard < kFontRemovalCorpusShards && removedBase14 < 4; ++shard) {
        for (const std::string& path : FontRemovalCorpusFiles(shard)) {
            const std::string in = kompax_test::CorpusDir() + "/" + path;
            if (FontRemovalCorpusOptimize(in, base14, "RemoveBase14Fonts") != 0) continue;
            const int nBase14 = CountPrograms(base14);
            if (FontRemovalCorpusOptimize(in, plain, nullptr) != 0) continue;
            if (nBase14 < CountPrograms(plain) && ++removedBase14 == 4) break;
        }
    }
    EXPECT_GE(removedBase14, 4) << "too few standard fonts' programs removed";
}

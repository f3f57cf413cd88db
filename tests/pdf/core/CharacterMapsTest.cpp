// Character maps: the PostScript tokenizer, ToUnicode maps (bfchar, bfrange,
// multi-value entries, bounds on hostile codes), CMaps (code spaces, CID
// ranges, identity CMaps, usecmap and its loops, the size bound), the caches
// of the settings object under several threads, the standard-font width tables
// and the base encodings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "StreamTestSupport.h"
#include "pdf/core/CMapTable.h"
#include "pdf/core/LibrarySettings.h"
#include "pdf/core/PostScriptTokenizer.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/StandardFontData.h"
#include "pdf/core/StandardFontWidthTable.h"
#include "pdf/core/TextEncodingMap.h"
#include "pdf/core/ToUnicodeMap.h"

namespace fs = std::filesystem;
using streamtest::ErrorCapture;

namespace {

std::vector<std::string> Tokens(const std::string& text) {
    MemoryCharSource src{reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<long long>(text.size()), 0};
    PostScriptTokenizer tok(&MemoryCharSource::Read, &src);
    std::vector<std::string> out;
    char buf[16];
    int n;
    while (tok.NextToken(buf, sizeof buf, &n)) out.emplace_back(buf, size_t(n));
    return out;
}

// The maps are reference counted, so these smart pointers give back their reference with Release
// instead of deleting. A map handed out by a cache therefore stays usable after eviction while a
// pointer to it is held, as the cache test shows.
struct MapDeleter {
    void operator()(ToUnicodeMap* m) const { m->Release(); }
    void operator()(CMapTable* m) const { m->Release(); }
};
using MapPtr = std::unique_ptr<ToUnicodeMap, MapDeleter>;
using CMapPtr = std::unique_ptr<CMapTable, MapDeleter>;

// The bits argument is the code width the parser is told to expect. A code wider than it is
// reported but still mapped, as the width test shows.
MapPtr ParseToUnicode(const std::string& text, int bits) {
    return MapPtr(
        ToUnicodeMap::ParseToUnicodeCMap(reinterpret_cast<const unsigned char*>(text.data()),
                                         static_cast<long long>(text.size()), bits));
}

CMapPtr ParseCMap(const std::string& text) {
    return CMapPtr(CMapTable::ParseText("Adobe-Japan1",
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<long long>(text.size())));
}

// Asks for at most eight values and keeps only as many as MapToUnicode reports. An empty vector
// therefore means the code has no mapping.
std::vector<uint32_t> Values(const ToUnicodeMap& m, uint32_t code) {
    uint32_t v[8];
    int n = m.MapToUnicode(code, v, 8);
    return std::vector<uint32_t>(v, v + n);
}

// CID, code and bytes used of the first code of bytes.
std::string Cid(const CMapTable& m, const std::string& bytes) {
    uint32_t code = 0;
    int used = 0;
    // GetCid reads one code from the front of the bytes and stores it and the count of bytes it
    // took. Joining them as "cid/code/used" lets one check cover all three; for example "\x81\x40"
    // reads code 0x8140, which is 33088.
    uint32_t cid = m.GetCid(bytes.data(), static_cast<int>(bytes.size()), &code, &used);
    return std::to_string(cid) + "/" + std::to_string(code) + "/" + std::to_string(used);
}

// A scratch folder with a settings object that reads a settings file written
// there, in force for the test's thread through a run context.
class SettingsFolder : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so the string's own buffer is passed and copied into
    // dir_ afterwards. The ASSERT stops SetUp if no folder could be made.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kompax-cmaps-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The scope is ended before the settings object is freed, and removal errors are swallowed
        // through the error_code overload so a leftover file cannot fail the test.
        scope_.reset();
        settings_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Write(const std::string& name, const std::string& text) {
        // The parent folders are created first, so names such as "cmap/Base-H" work. Binary mode
        // keeps CR and CR LF exactly as written, which the line-end test depends on.
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    void Install(const std::string& settingsText) {
        Write("settings", settingsText);
        // The old scope is ended before settings_ is reassigned, because reassigning destroys the
        // previous settings object the run context may still point at.
        scope_.reset();
        settings_ = std::make_unique<LibrarySettings>((dir_ / "settings").c_str());
        run_.UseSettings(settings_.get());
        scope_ = std::make_unique<RunContextScope>(&run_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
    std::unique_ptr<LibrarySettings> settings_;
    RunContext run_;
    // Declared last, so it is destroyed first even when TearDown has not run. Members are
    // destroyed in reverse order: scope_, then run_, then settings_.
    std::unique_ptr<RunContextScope> scope_;
};

}  // namespace

TEST(PostScriptTokenizer, TokensCommentsStringsAndHexStrings) {
    // The comment up to the newline yields no token, and the space inside the hex string is
    // dropped. The escaped parenthesis stays inside its string, and "{x" comes out as one token.
    EXPECT_EQ(Tokens("(a\\)b) <00 41> /Name[1]% comment\n{x}"),
              (std::vector<std::string>{"(a\\)b)", "<0041>", "/Name", "[", "1", "]", "{x", "}"}));
    // A long token is cut to the buffer and the rest consumed.
    EXPECT_EQ(Tokens("abcdefghijklmnopqrstuvwxyz 1"),
              (std::vector<std::string>{"abcdefghijklmno", "1"}));
    // A string holding only whitespace and a comment yields no tokens at all.
    EXPECT_TRUE(Tokens("  % only a comment").empty());
}

TEST(ToUnicodeMap, BfcharAndBfrangeEntries) {
    ErrorCapture errors;
    auto m = ParseToUnicode(
        "beginbfchar <20> <00410042> <21> <0043> endbfchar\n"
        "2 beginbfrange <30> <32> <0061> <40> <41> <00660069> <50> <53> [<0031> <0032>] "
        "<60> <60> [<0070> <0071>] endbfrange",
        8);
    EXPECT_EQ(Values(*m, 0x20), (std::vector<uint32_t>{0x41, 0x42}));
    EXPECT_EQ(Values(*m, 0x21), (std::vector<uint32_t>{0x43}));
    // 0x32 is the third code of the range <30>..<32> starting at 0x61, so it maps to 0x61 + 2 =
    // 0x63.
    EXPECT_EQ(Values(*m, 0x32), (std::vector<uint32_t>{0x63}));
    // With a multi-value destination only the last value counts up.
    EXPECT_EQ(Values(*m, 0x41), (std::vector<uint32_t>{0x66, 0x6A}));
    // With an array destination, each code takes its own array element: 0x50 takes 0x31 and 0x51
    // takes 0x32.
    EXPECT_EQ(Values(*m, 0x51), (std::vector<uint32_t>{0x32}));
    // 0x52 lies inside the range <50>..<53> but has no array element left, so it stays unmapped.
    EXPECT_TRUE(Values(*m, 0x52).empty());
    EXPECT_TRUE(Values(*m, 0x61).empty());
    // The one-code range <60>..<60> takes only the first of its two array elements, and 0x61 stays
    // unmapped.
    EXPECT_EQ(Values(*m, 0x60), (std::vector<uint32_t>{0x70}));
    // The leading 2 does not limit how many ranges are read: all four take effect, and nothing is
    // reported.
    EXPECT_EQ(errors.reports().size(), 0u) << errors.Joined();
}

TEST(ToUnicodeMap, CodesBeyondTheWidthAreWarnedButMapped) {
    ErrorCapture errors;
    // The two-byte code 0x1FF exceeds the 8-bit width. It is reported once, and the table grows to
    // 0x1FF + 1 = 512 entries so the code can still be mapped.
    auto m = ParseToUnicode("beginbfchar <01FF> <0041> endbfchar", 8);
    EXPECT_EQ(errors.Count("Invalid entry in bfchar block in ToUnicode CMap"), 1);
    EXPECT_EQ(m->GetLength(), 512u);
    EXPECT_EQ(Values(*m, 0x1FF), (std::vector<uint32_t>{0x41}));
}

TEST(ToUnicodeMap, HostileCodesNeitherWrapNorRunLong) {
    ErrorCapture errors;
    // A range ending at 0xFFFFFFFF and a code near the top of the 32-bit range:
    // no wrapped size, no endless loop, no table of gigabytes.
    auto m = ParseToUnicode(
        "beginbfrange <FFFFFF00> <FFFFFFFF> <0041> endbfrange "
        "beginbfchar <FFFFFFFE> <0041> endbfchar "
        "beginbfrange <000FFFFE> <FFFFFFFF> <0041> endbfrange "
        "beginbfrange <0000> <FFFFF> <00410042> endbfrange",
        32);
    // Even with ranges reaching 0xFFFFFFFF, the table's length stays within kMaxCode.
    EXPECT_LE(m->GetLength(), ToUnicodeMap::kMaxCode);
    // 0xFFFFE is the first code of the range <000FFFFE>..<FFFFFFFF>, so it takes the range's start
    // value, 0x41. Because it is mapped, the bound kMaxCode must lie above it.
    EXPECT_EQ(Values(*m, 0xFFFFE), (std::vector<uint32_t>{0x41}));
    // Codes with several values are bounded in number too.
    EXPECT_EQ(Values(*m, 0x100), (std::vector<uint32_t>{0x41, 0x142}));
    // 0x20000 lies below the length bound yet is unmapped. This is the limit on how many codes may
    // carry several values.
    EXPECT_TRUE(Values(*m, 0x20000).empty());
    EXPECT_GE(errors.Count("Illegal entry in ToUnicode CMap"), 1);
}

TEST(ToUnicodeMap, MalformedBlocksReportAndGoOn) {
    ErrorCapture errors;
    // The bad entries here are a bfchar source with no destination, a bare word x, a range with a
    // name for its destination, a destination that is not hex, and a block cut off at the end of
    // the input.
    auto m = ParseToUnicode(
        "beginbfchar <20> endbfchar beginbfchar x <0041> <22> <0042> endbfchar "
        "beginbfrange <30> <31> /x endbfrange beginbfchar <23> <00zz> endbfchar beginbfchar <24>",
        8);
    EXPECT_EQ(errors.Count("Illegal entry in bfchar block in ToUnicode CMap"), 3);
    EXPECT_EQ(errors.Count("Illegal entry in bfrange block in ToUnicode CMap"), 1);
    EXPECT_EQ(errors.Count("Illegal entry in ToUnicode CMap"), 1);
    // Parsing continues after a bad entry, so the later pair <22> <0042> in the same block still
    // maps.
    EXPECT_EQ(Values(*m, 0x22), (std::vector<uint32_t>{0x42}));
    // The destination <00zz> is not valid hex, so code 0x23 is left unmapped.
    EXPECT_TRUE(Values(*m, 0x23).empty());
}

TEST(ToUnicodeMap, MergeReplacesAndIdentityMapsCodesToThemselves) {
    uint32_t values[256] = {};
    values[65] = 0x41;
    values[66] = 0x42;
    // Make8Bit builds a 256-entry map from one value per code; codes left at zero here serve only
    // as the starting point.
    MapPtr m(ToUnicodeMap::Make8Bit(values));
    const std::string text = "beginbfchar <41> <00C5> <42> <00660066> endbfchar";
    // Merging overwrites entries that already exist: 65 gets one new value, and 66 changes from
    // one value to two.
    m->MergeToUnicodeCMap(reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<long long>(text.size()), 8);
    EXPECT_EQ(Values(*m, 65), (std::vector<uint32_t>{0xC5}));
    EXPECT_EQ(Values(*m, 66), (std::vector<uint32_t>{0x66, 0x66}));
    uint32_t one = 0x30;
    // SetMapping replaces all of a code's values, so 66 drops from two values back to one.
    m->SetMapping(66, &one, 1);
    EXPECT_EQ(Values(*m, 66), (std::vector<uint32_t>{0x30}));
    MapPtr id(ToUnicodeMap::MakeIdentity());
    EXPECT_EQ(Values(*id, 0x1234), (std::vector<uint32_t>{0x1234}));
}

TEST(CMapTable, CodeSpacesAndCidRanges) {
    ErrorCapture errors;
    auto m = ParseCMap(
        "/WMode 1 def begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
        "begincidrange <8140> <817E> 633 <20> <7E> 1 endcidrange begincidchar <8145> 9 endcidchar "
        "begincidrange <A140> <A141> 5 endcidrange");
    EXPECT_EQ(m->GetWritingMode(), 1);
    EXPECT_EQ(Cid(*m, "\x81\x40"), "633/33088/2");
    // 0x8145 also lies in the range <8140>..<817E>, which would give 633 + 5 = 638. The later
    // cidchar entry wins with 9.
    EXPECT_EQ(Cid(*m, "\x81\x45"), "9/33093/2");
    // 0x41 falls in the one-byte range <20>..<7E> starting at CID 1, so it maps to 1 + (0x41 -
    // 0x20) = 34.
    EXPECT_EQ(Cid(*m, "\x41"), "34/65/1");
    // A lead byte whose range is not in a code space: reported once, nothing set.
    EXPECT_EQ(errors.Count("Invalid CID (a140 - a141 [2 bytes]) in CMap"), 1);
    // The code is outside every code space, so one byte is taken and the CID is 0. This gives 161,
    // which is 0xA1.
    EXPECT_EQ(Cid(*m, "\xA1\x40"), "0/161/1");
    // A lead byte at the end of the string.
    EXPECT_EQ(Cid(*m, "\x81"), "0/129/1");
}

TEST(CMapTable, IdentityCMaps) {
    CMapPtr h(CMapTable::ParseByName(nullptr, "Adobe-Identity", "Identity-H"));
    CMapPtr v(CMapTable::ParseByName(nullptr, "Adobe-Identity", "Identity-V"));
    ASSERT_TRUE(h && v);
    EXPECT_EQ(h->GetWritingMode(), 0);
    EXPECT_EQ(v->GetWritingMode(), 1);
    // The identity CMap reads two bytes as a big-endian number, and that number is the CID: 0x0102
    // is 258.
    EXPECT_EQ(Cid(*h, std::string("\x01\x02", 2)), "258/258/2");
    EXPECT_EQ(Cid(*h, "\x01"), "0/1/1");
    ErrorCapture errors;
    // A name the collection does not know gives a null pointer and exactly one report.
    EXPECT_EQ(CMapTable::ParseByName(nullptr, "Adobe-Japan1", "Nope-H"), nullptr);
    EXPECT_EQ(errors.Count("Couldn't find 'Nope-H' CMap file for 'Adobe-Japan1' collection"), 1);
}

TEST(CMapTable, WideCodeSpacesAreBounded) {
    ErrorCapture errors;
    // Every 4-byte code: 16.8 million sub-tables if nothing stopped it.
    auto m = ParseCMap(
        "begincodespacerange <00000000> <FFFFFFFF> endcodespacerange "
        "begincidrange <00000000> <000000FF> 1 endcidrange");
    // The bound is reported once. The name in the report is empty because ParseText is given only
    // a collection, not a CMap name.
    EXPECT_EQ(errors.Count("CMap '' is too large"), 1);
    // The CID range that fits is still set: code 5 in the range starting at CID 1 gives 6, with
    // all four bytes used.
    EXPECT_EQ(Cid(*m, std::string("\0\0\0\x05", 4)), "6/5/4");
}

TEST_F(SettingsFolder, UseCMapFilesAndTheirLoops) {
    Write("cmap/Base-H",
          "begincodespacerange <0000> <FFFF> endcodespacerange "
          "begincidrange <0100> <01FF> 10 endcidrange");
    Write("cmap/Top-H", "/Base-H usecmap begincidchar <0105> 99 endcidchar");
    Write("cmap/LoopA", "/LoopB usecmap");
    Write("cmap/LoopB", "/LoopA usecmap");
    Install("cMapDir Adobe-Japan1 " + Path("cmap") + "\n");
    CMapPtr top(settings_->GetCMap("Adobe-Japan1", "Top-H"));
    ASSERT_TRUE(top);
    // 0x0104 comes from Base-H through usecmap: 10 + (0x104 - 0x100) = 14.
    EXPECT_EQ(Cid(*top, "\x01\x04"), "14/260/2");
    // Top-H's own cidchar entry overrides the 15 it would have inherited from Base-H.
    EXPECT_EQ(Cid(*top, "\x01\x05"), "99/261/2");
    ErrorCapture errors;
    CMapPtr loop(settings_->GetCMap("Adobe-Japan1", "LoopA"));
    // A usecmap loop still yields a map, and the loop is reported only once.
    EXPECT_TRUE(loop);
    EXPECT_EQ(errors.Count("Loop in usecmap of CMap 'LoopA'"), 1);
}

TEST_F(SettingsFolder, ToUnicodeUseCMapThatNamesItselfEnds) {
    // The word after usecmap is read and dropped (here the block count).
    Write("tu/Self", "/Self usecmap 1 beginbfchar <41> <0061> endbfchar");
    Install("toUnicodeDir " + Path("tu") + "\n");
    ErrorCapture errors;
    // The text names Self, and Self's file names itself again. Nesting stops after one report, yet
    // the bfchar block from the file still applies: 0x41 maps to 0x61.
    auto m = ParseToUnicode("/Self usecmap", 8);
    EXPECT_EQ(Values(*m, 0x41), (std::vector<uint32_t>{0x61}));
    EXPECT_EQ(errors.Count("Too many nested usecmap in ToUnicode CMap for 'Self'"), 1);
}

TEST_F(SettingsFolder, CollectionAndUnicodeToUnicodeFilesWithAnyLineEnds) {
    // CR, LF and CR LF line ends; line 3 is not hexadecimal.
    Write("japan.txt", "0020\r\n0041\rzz\n0043\n");
    Write("u2u.txt", "0041 0061\r\n0042 0062 0063\rq 1\n");
    Install("cidToUnicode Adobe-Japan1 " + Path("japan.txt") + "\nunicodeToUnicode Foo " +
            Path("u2u.txt") + "\n");
    ErrorCapture errors;
    MapPtr cids(settings_->GetCidToUnicode("Adobe-Japan1"));
    ASSERT_TRUE(cids);
    // Each line of the file is the value for the CID equal to its zero-based index. Four lines
    // give length 4, and the bad third line leaves CID 2 empty.
    EXPECT_EQ(cids->GetLength(), 4u);
    EXPECT_EQ(Values(*cids, 1), (std::vector<uint32_t>{0x41}));
    EXPECT_TRUE(Values(*cids, 2).empty());
    EXPECT_EQ(Values(*cids, 3), (std::vector<uint32_t>{0x43}));
    // Line numbers in the report count from one.
    EXPECT_EQ(errors.Count("Bad line (3) in cidToUnicode file '" + Path("japan.txt") + "'"), 1);
    MapPtr again(settings_->GetCidToUnicode("Adobe-Japan1"));
    EXPECT_EQ(again.get(), cids.get());  // from the cache
    // The configured name Foo is found for a requested name that contains it, as ABCFooBar shows.
    // Other matches nothing and gives null.
    MapPtr u2u(settings_->GetUnicodeToUnicode("ABCFooBar"));
    ASSERT_TRUE(u2u);
    EXPECT_EQ(Values(*u2u, 0x41), (std::vector<uint32_t>{0x61}));
    // A line with three fields maps one code to two values.
    EXPECT_EQ(Values(*u2u, 0x42), (std::vector<uint32_t>{0x62, 0x63}));
    EXPECT_EQ(errors.Count("Bad line (3) in unicodeToUnicode file '" + Path("u2u.txt") + "'"), 1);
    EXPECT_EQ(settings_->GetUnicodeToUnicode("Other"), nullptr);
    // A collection with no cidToUnicode entry in the settings gives null.
    EXPECT_EQ(settings_->GetCidToUnicode("Adobe-GB1"), nullptr);
}

TEST_F(SettingsFolder, CMapCacheKeepsFourAndHeldMapsLive) {
    std::string dirs;
    for (int i = 0; i < 5; ++i) {
        Write("c/M" + std::to_string(i),
              "begincodespacerange <00> <FF> endcodespacerange "
              "begincidrange <00> <FF> " +
                  std::to_string(i * 100) + " endcidrange");
    }
    Install("cMapDir X " + Path("c") + "\n");
    CMapPtr first(settings_->GetCMap("X", "M0"));
    // Each temporary pointer drops its reference at once, leaving M1 to M4 in the cache and
    // pushing M0 out.
    for (int i = 1; i < 5; ++i) CMapPtr(settings_->GetCMap("X", "M" + std::to_string(i)));
    // M0 was evicted, yet the reference held here keeps it alive and usable.
    EXPECT_EQ(Cid(*first, "\x02"), "2/2/1");
    CMapPtr again(settings_->GetCMap("X", "M0"));
    // M0 is no longer in the cache, so asking again parses a new object.
    EXPECT_NE(again.get(), first.get());
    CMapPtr m4(settings_->GetCMap("X", "M4"));
    CMapPtr m4b(settings_->GetCMap("X", "M4"));
    // M4 is still in the cache, so both requests get the same object.
    EXPECT_EQ(m4.get(), m4b.get());
}

TEST_F(SettingsFolder, CachesAreSafeAcrossThreads) {
    for (int i = 0; i < 6; ++i) {
        Write("c/M" + std::to_string(i),
              "begincodespacerange <00> <FF> endcodespacerange "
              "begincidrange <00> <FF> " +
                  std::to_string(i) + " endcidrange");
        Write("cid" + std::to_string(i) + ".txt", "0041\n0042\n");
    }
    std::string text = "cMapDir X " + Path("c") + "\n";
    for (int i = 0; i < 6; ++i) {
        text += "cidToUnicode C" + std::to_string(i) + " " +
                Path("cid" + std::to_string(i) + ".txt") + "\n";
    }
    Install(text);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    // Four threads cycle through six CMaps, more than the four the cache keeps, so eviction and
    // reloading happen while other threads still hold maps. Failures are counted in an atomic
    // rather than asserted inside the threads.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                int k = (i + t) % 6;
                CMapPtr c(settings_->GetCMap("X", "M" + std::to_string(k)));
                MapPtr u(settings_->GetCidToUnicode("C" + std::to_string(k)));
                uint32_t code;
                int used;
                // Each CMap's range starts at CID k, so code 1 must give k + 1.
                if (!c || c->GetCid("\x01", 1, &code, &used) != uint32_t(k + 1)) ++bad;
                uint32_t v;
                // CID 1 is the second line of each cidToUnicode file, 0042.
                if (!u || u->MapToUnicode(1, &v, 1) != 1 || v != 0x42) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(StandardFontWidthTable, PublishedWidths) {
    struct Case {
        const char* font;
        const char* glyph;
        int width;
    } cases[] = {
        {"Helvetica", "A", 667},
        {"Helvetica", "space", 278},
        {"Helvetica-Bold", "dbldaggerumlaut", 556},
        {"Times-Roman", "space", 250},
        {"Times-Bold", "A", 722},
        {"Courier", "Euro", 600},
        {"Courier-Bold", "A", 600},
        {"Courier-BoldOblique", "zero", 600},
        {"Courier-Oblique", "space", 600},
        {"Helvetica-Oblique", "A", 667},
        {"Helvetica-BoldOblique", "A", 722},
        {"Symbol", "alpha", 631},
        {"ZapfDingbats", "a1", 974},
        {"Times-Italic", "Scommaaccent", 500},
    };
    for (const Case& c : cases) {
        // FindFont gives the face's index, or -1 for a name that is not one of the standard faces.
        int i = StandardFontWidthTable::FindFont(c.font);
        ASSERT_GE(i, 0) << c.font;
        unsigned short w = 0;
        EXPECT_TRUE(StandardFontWidthTable::ForFont(i).GetWidth(c.glyph, &w)) << c.glyph;
        EXPECT_EQ(w, c.width) << c.font << " " << c.glyph;
    }
    unsigned short w;
    // A glyph the face lacks makes GetWidth return false.
    EXPECT_FALSE(StandardFontWidthTable::ForFont(0).GetWidth("nosuchglyph", &w));
    EXPECT_EQ(StandardFontWidthTable::FindFont("Arial"), -1);
}

// The width look-up's chains are built over every entry of a font, and faces may share one
// generated table: each face's table is sorted by name with no name twice, its count is its
// table's, and the fixed-pitch faces give every glyph the same width.
TEST(StandardFontData, WidthTablesOfEveryFace) {
    for (const StandardFontMetrics& font : kStandardFontMetrics) {
        ASSERT_NE(font.widths, nullptr) << font.name;
        ASSERT_GT(font.glyphCount, 100) << font.name;
        for (int i = 1; i < font.glyphCount; ++i) {
            EXPECT_LT(std::strcmp(font.widths[i - 1].name, font.widths[i].name), 0)
                << font.name << " " << font.widths[i].name;
        }
        // Fixed pitch is detected from the name prefix, which covers all four Courier faces, and
        // each of their glyphs must be 600.
        const bool fixedPitch = std::strncmp(font.name, "Courier", 7) == 0;
        // The width table is reached through the face's name, so a face sharing a generated table
        // with another still has to answer for each of its own glyphs.
        const StandardFontWidthTable& table =
            StandardFontWidthTable::ForFont(StandardFontWidthTable::FindFont(font.name));
        for (int i = 0; i < font.glyphCount; ++i) {
            unsigned short w = 0;
            EXPECT_TRUE(table.GetWidth(font.widths[i].name, &w)) << font.name;
            EXPECT_EQ(w, font.widths[i].width) << font.name << " " << font.widths[i].name;
            if (fixedPitch) EXPECT_EQ(w, 600) << font.name << " " << font.widths[i].name;
        }
    }
    // Only the one face that has it.
    unsigned short w = 0;
    // dbldaggerumlaut is in Helvetica-Bold, as the width cases show, but not in plain Helvetica.
    EXPECT_FALSE(StandardFontWidthTable::ForFont(StandardFontWidthTable::FindFont("Helvetica"))
                     .GetWidth("dbldaggerumlaut", &w));
}

TEST(StandardFontData, BaseEncodings) {
    EXPECT_STREQ(kStandardEncoding[0x27], "quoteright");
    // StandardEncoding leaves 0x80 without a glyph, while WinAnsi puts Euro there.
    EXPECT_EQ(kStandardEncoding[0x80], nullptr);
    EXPECT_STREQ(kWinAnsiEncoding[0x80], "Euro");
    EXPECT_STREQ(kWinAnsiEncoding[0x81], "bullet");
    EXPECT_STREQ(kWinAnsiEncoding[0xA0], "space");
    EXPECT_STREQ(kWinAnsiEncoding[0xAD], "hyphen");
    EXPECT_STREQ(kMacRomanEncoding[0xCA], "space");
    EXPECT_STREQ(kMacRomanEncoding[0xAD], "notequal");
    EXPECT_STREQ(kMacRomanEncoding[0xF0], "apple");
    EXPECT_STREQ(kSymbolEncoding[0x61], "alpha");
    EXPECT_STREQ(kZapfDingbatsEncoding[0x21], "a1");
    int symbol = 0, zapf = 0;
    for (int c = 0; c < 256; ++c) {
        // Adding each comparison counts the codes that have a name.
        symbol += kSymbolEncoding[c] != nullptr;
        zapf += kZapfDingbatsEncoding[c] != nullptr;
    }
    EXPECT_EQ(symbol, 188);
    EXPECT_EQ(zapf, 188);
    EXPECT_STREQ(kCffStandardStrings[390], "Semibold");
}

// MacExpertEncoding: 165 named codes, the glyphs of the CFF Expert charset
// each once, at the codes of the PDF Reference's table.
TEST(StandardFontData, MacExpertEncoding) {
    const std::pair<int, const char*> sample[] = {
        {0x20, "space"},   {0x21, "exclamsmall"},    {0x2C, "comma"},     {0x30, "zerooldstyle"},
        {0x56, "ff"},      {0x61, "Asmall"},         {0x7A, "Zsmall"},    {0x87, "Aacutesmall"},
        {0xBE, "AEsmall"}, {0xFA, "Dotaccentsmall"}, {0xFB, "Ringsmall"},
    };
    // The structured binding walks the sample pairs; each code must name exactly that glyph.
    for (const auto& [code, name] : sample) EXPECT_STREQ(kMacExpertEncoding[code], name) << code;
    for (int c : {0x00, 0x1F, 0x3C, 0x3E, 0x7F, 0xFF})
        EXPECT_EQ(kMacExpertEncoding[c], nullptr) << c;
    std::set<std::string> names;
    int named = 0;
    for (int c = 0; c < 256; ++c) {
        if (!kMacExpertEncoding[c]) continue;
        ++named;
        names.insert(kMacExpertEncoding[c]);
    }
    // 165 codes carry names; the set comparison below then checks that those names match the
    // Expert charset.
    EXPECT_EQ(named, 165);
    std::set<std::string> expert;
    for (int i = 1; i < kCffExpertCharsetSize; ++i)  // 0 is .notdef
        expert.insert(kCffStandardStrings[kCffExpertCharset[i]]);
    EXPECT_EQ(names, expert);
}

TEST_F(SettingsFolder, ResidentEncodingsAndTheMacRomanReverseTable) {
    Install("");
    // TextEncodingMap is not covered by MapDeleter, so a lambda that calls Release serves as a
    // function-pointer deleter.
    std::unique_ptr<TextEncodingMap, void (*)(TextEncodingMap*)> utf8(
        settings_->GetTextEncoding("UTF-8"), [](TextEncodingMap* m) { m->Release(); });
    ASSERT_TRUE(utf8);
    char buf[4];
    // U+20AC needs three bytes in UTF-8, and the call returns the count it wrote.
    EXPECT_EQ(utf8->MapUnicode(0x20AC, buf, 4), 3);
    EXPECT_EQ(std::string(buf, 3), "\xE2\x82\xAC");
    // A value above U+10FFFF gives 0 bytes.
    EXPECT_EQ(utf8->MapUnicode(0x110000, buf, 4), 0);
    // U+10000 needs four bytes, and a three-byte buffer is too small, so nothing is written.
    EXPECT_EQ(utf8->MapUnicode(0x10000, buf, 3), 0);
    std::unique_ptr<TextEncodingMap, void (*)(TextEncodingMap*)> ucs2(
        settings_->GetTextEncoding("UCS-2"), [](TextEncodingMap* m) { m->Release(); });
    EXPECT_EQ(ucs2->MapUnicode(0x20AC, buf, 2), 2);
    // UCS-2 writes the code point high byte first.
    EXPECT_EQ(std::string(buf, 2), "\x20\xAC");
    for (const char* name : {"Latin1", "ASCII7", "Symbol", "ZapfDingbats"}) {
        TextEncodingMap* m = settings_->GetTextEncoding(name);
        ASSERT_TRUE(m) << name;
        // These resident encodings produce single bytes rather than Unicode.
        EXPECT_FALSE(m->IsUnicodeOut());
        m->Release();
    }
    EXPECT_EQ(settings_->GetMacRomanCode("space"), 0x20);  // also at 0xCA
    EXPECT_EQ(settings_->GetMacRomanCode("apple"), 0xF0);
    // An unknown glyph name gives -1.
    EXPECT_EQ(settings_->GetMacRomanCode("nosuch"), -1);
}

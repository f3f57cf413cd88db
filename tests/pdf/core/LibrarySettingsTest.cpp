// The library settings: which settings file is read, every keyword with its
// effect and its messages, includes (with their loop guard), the glyph-name
// table, and how runs take the settings and their own switches from them.
#include "pdf/core/LibrarySettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommaLocale.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/GlyphNameTable.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/TextEncodingMap.h"
#include "tests/pdf/core/RunReportSink.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;

namespace {

// Collects every message and category delivered to the report sink while the object exists.
class Reports {
public:
    // sink_ is given Receive and this pointer, so messages reach this object; copying is deleted
    // so that no second object shares that pointer.
    Reports() : sink_(&Reports::Receive, this) {}
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    const std::vector<std::string>& messages() const { return messages_; }
    std::vector<ErrorCategory> categories;

private:
    static void Receive(void* data, ErrorCategory category, long long position,
                        const char* message) {
        auto* self = static_cast<Reports*>(data);
        self->messages_.push_back(message);
        self->categories.push_back(category);
        // Every settings message is expected to carry a negative position, which means no
        // position.
        EXPECT_LT(position, 0) << "settings messages carry no position";
    }
    // messages_ is declared before sink_, so it is built before the sink is registered and
    // destroyed after it.
    std::vector<std::string> messages_;
    pdftest::RunReportSink sink_;
};

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Runs each test in a fresh folder that is also the current folder and the
// home folder, so that no settings file of the machine is ever read.
class SettingsTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX and creates the folder. Making it the current folder and
    // pointing HOME at its "home" subfolder limits settings lookup to files the test writes.
    void SetUp() override {
        char pattern[] = "/tmp/kompax-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "home");
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
        const char* home = std::getenv("HOME");
        if (home) oldHome_ = home, hadHome_ = true;
        setenv("HOME", (dir_ / "home").c_str(), 1);
    }
    void TearDown() override {
        // The old folder and HOME are restored before the temporary folder is removed; HOME is
        // unset again if it was not set before.
        fs::current_path(oldCwd_);
        if (hadHome_) {
            setenv("HOME", oldHome_.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Settings made from a file holding text; the file's path as it appears in
    // messages is returned through path.
    std::unique_ptr<LibrarySettings> FromText(const std::string& text, std::string* path = nullptr,
                                              const char* name = "settings.cfg") {
        // The file is written in the current folder and named by its relative name, so messages
        // show exactly name (for example "settings.cfg").
        WriteFile(dir_ / name, text);
        if (path) *path = name;
        return std::make_unique<LibrarySettings>(name);
    }

    fs::path dir_;
    fs::path oldCwd_;
    std::string oldHome_;
    bool hadHome_ = false;
};

TEST_F(SettingsTest, WithoutAnyFileEveryDefaultHoldsSilently) {
    Reports reports;
    // Neither ".pdfkompax" in the fresh folder nor a home settings file exists, so every getter
    // below shows a default and no message is made.
    LibrarySettings s(".pdfkompax");
    EXPECT_TRUE(reports.messages().empty());
    EXPECT_TRUE(s.GetDrawAnnotations());
    EXPECT_TRUE(s.GetMapNumericCharNames());
    EXPECT_FALSE(s.GetMapUnknownCharNames());
    EXPECT_FALSE(s.GetPrintCommands());
    EXPECT_FALSE(s.GetErrQuiet());
    EXPECT_FALSE(s.GetOverprintPreview());
    EXPECT_TRUE(s.GetFontDirs().empty());
    EXPECT_TRUE(s.GetToUnicodeDirs().empty());
    const RecordedSettings r = s.GetRecorded();
    EXPECT_EQ(r.psPaperWidth, 612);
    EXPECT_EQ(r.psPaperHeight, 792);
    EXPECT_EQ(r.psImageableURX, 612);
    EXPECT_EQ(r.psImageableURY, 792);
    EXPECT_TRUE(r.psCrop);
    EXPECT_TRUE(r.psEmbedCIDTrueType);
    EXPECT_FALSE(r.psDuplex);
    EXPECT_EQ(r.psLevel, 2);
    EXPECT_EQ(r.psRasterResolution, 300);
    EXPECT_EQ(r.textEncoding, "Latin1");
    EXPECT_EQ(r.textEOL, 1);
    EXPECT_TRUE(r.textPageBreaks);
    EXPECT_EQ(r.initialZoom, "125");
    EXPECT_EQ(r.screenType, 0);
    EXPECT_EQ(r.screenSize, -1);
    EXPECT_EQ(r.screenGamma, 1.0);
    EXPECT_EQ(r.screenWhiteThreshold, 1.0);
    EXPECT_FALSE(r.psFileSet);
    EXPECT_FALSE(r.keyBindings.empty());
}

TEST_F(SettingsTest, NamedFileIsTheOnlyOneRead) {
    WriteFile(dir_ / "home" / "ostrelrc", "fontDir /from-home\n");
    WriteFile(dir_ / ".pdfkompax", "fontDir /from-named\n");
    // A named file that exists is read instead of the home folder's "ostrelrc".
    LibrarySettings named(".pdfkompax");
    EXPECT_EQ(named.GetFontDirs(), std::vector<std::string>{"/from-named"});
    // Without the named file the home folder's "ostrelrc" is read.
    LibrarySettings fallback(".pdfkompax-not-there");
    EXPECT_EQ(fallback.GetFontDirs(), std::vector<std::string>{"/from-home"});
    // An empty name and a null name both fall back to the home file, like a named file that is
    // missing.
    LibrarySettings unnamed("");
    EXPECT_EQ(unnamed.GetFontDirs(), std::vector<std::string>{"/from-home"});
    LibrarySettings null(nullptr);
    EXPECT_EQ(null.GetFontDirs(), std::vector<std::string>{"/from-home"});
}

TEST_F(SettingsTest, GlyphNamesFromTheBuiltInTable) {
    LibrarySettings s(nullptr);
    EXPECT_EQ(s.MapNameToUnicode("A"), 0x41);
    EXPECT_EQ(s.MapNameToUnicode("space"), 0x20);
    EXPECT_EQ(s.MapNameToUnicode("Euro"), 0x20AC);
    EXPECT_EQ(s.MapNameToUnicode("fi"), 0xFB01);
    EXPECT_EQ(s.MapNameToUnicode("alpha"), 0x3B1);
    EXPECT_EQ(s.MapNameToUnicode("!"), 0x21);
    EXPECT_EQ(s.MapNameToUnicode("7"), 0x37);
    EXPECT_EQ(s.MapNameToUnicode("no-such-glyph"), 0);
    // Every entry of the table is reachable, and the table is sorted for
    // bisection.
    for (int i = 0; i < kGlyphNameTableSize; ++i) {
        ASSERT_EQ(s.MapNameToUnicode(kGlyphNameTable[i].name), kGlyphNameTable[i].unicode)
            << kGlyphNameTable[i].name;
        if (i > 0) {
            // The names must be strictly ascending by byte comparison, so the table also holds no
            // duplicates.
            ASSERT_LT(std::string(kGlyphNameTable[i - 1].name),
                      std::string(kGlyphNameTable[i].name));
        }
    }
    EXPECT_GT(kGlyphNameTableSize, 4000);
}

struct KeywordCase {
    const char* line;
    // check may be null when only the message matters.
    const char* message;  // "" for none; "%f" and "%l" stand for file and line
    std::function<bool(LibrarySettings&)> check;
};

TEST_F(SettingsTest, KeywordsTheirEffectsAndMessages) {
    const std::vector<KeywordCase> cases = {
        {"# fontDir /x", "", [](LibrarySettings& s) { return s.GetFontDirs().empty(); }},
        {"", "", nullptr},
        {"fontDir \"/a b/c\"", "",
         [](LibrarySettings& s) { return s.GetFontDirs() == std::vector<std::string>{"/a b/c"}; }},
        {"fontDir '/q d'", "",
         [](LibrarySettings& s) { return s.GetFontDirs() == std::vector<std::string>{"/q d"}; }},
        {"fontDir", "Bad 'fontDir' config file command (%f:%l)", nullptr},
        {"toUnicodeDir /t", "",
         [](LibrarySettings& s) { return s.GetToUnicodeDirs() == std::vector<std::string>{"/t"}; }},
        {"toUnicodeDir", "Bad 'toUnicodeDir' config file command (%f:%l)", nullptr},
        {"cMapDir Adobe-Japan1", "Bad 'cMapDir' config file command (%f:%l)", nullptr},
        {"cidToUnicode A", "Bad 'cidToUnicode' config file command (%f:%l)", nullptr},
        {"unicodeToUnicode A", "Bad 'unicodeToUnicode' config file command (%f:%l)", nullptr},
        {"unicodeMap Latin2 l2.map", "",
         [](LibrarySettings& s) { return s.GetRecorded().unicodeMaps.at("Latin2") == "l2.map"; }},
        {"unicodeMap x", "Bad 'unicodeMap' config file command (%f:%l)", nullptr},
        {"include", "Bad 'include' config file command (%f:%l)", nullptr},
        {"nameToUnicode", "Bad 'nameToUnicode' config file command (%f:%l)", nullptr},
        {"displayFontT1 Times-Roman /f/t.pfb", "",
         [](LibrarySettings& s) {
             auto r = s.GetRecorded();
             return r.displayFonts.size() == 1 &&
                    r.displayFonts[0].kind == DisplayFontParam::kType1 &&
                    r.displayFonts[0].fileName.CompareCString("/f/t.pfb") == 0;
         }},
        {"displayCIDFontTT x", "Bad 'display*Font*' config file command (%f:%l)", nullptr},
        {"displayNamedCIDFontT1", "Bad 'display*Font*' config file command (%f:%l)", nullptr},
        {"psFile out.ps", "",
         [](LibrarySettings& s) {
             auto r = s.GetRecorded();
             return r.psFileSet && r.psFile == "out.ps";
         }},
        {"psFile", "Bad 'psFile' config file command (%f:%l)", nullptr},
        {"psFont F", "Bad 'psFont' config file command (%f:%l)", nullptr},
        {"psFont16 n V f.ttf enc", "",
         [](LibrarySettings& s) {
             auto r = s.GetRecorded();
             return r.psFonts16.size() == 1 && r.psFonts16[0].writingMode == 1;
         }},
        {"psNamedFont16 n X f enc", "Bad 'psNamedFont16' config file command (%f:%l)", nullptr},
        {"psPaperSize A4", "",
         [](LibrarySettings& s) {
             auto r = s.GetRecorded();
             return r.psPaperWidth == 595 && r.psPaperHeight == 842 && r.psImageableURX == 595 &&
                    r.psImageableURY == 842;
         }},
        {"psPaperSize match", "",
         [](LibrarySettings& s) { return s.GetRecorded().psPaperWidth == -1; }},
        {"psPaperSize 100 200", "",
         [](LibrarySettings& s) {
             auto r = s.GetRecorded();
             return r.psPaperWidth == 100 && r.psImageableURY == 200;
         }},
        {"psPaperSize B5", "Bad 'psPaperSize' config file command (%f:%l)", nullptr},
        {"psPaperSize 1 2 3", "Bad 'psPaperSize' config file command (%f:%l)", nullptr},
        {"psImageableArea 1 2 3 4", "",
         [](LibrarySettings& s) {
             auto r = s.GetRecorded();
             return r.psImageableLLX == 1 && r.psImageableURY == 4;
         }},
        {"psImageableArea 1 2 3 x", "Bad 'psImageableArea' config file command (%f:%l)", nullptr},
        // An integer that does not fit is bad, not wrapped.
        {"psImageableArea 1 2 3 99999999999", "Bad 'psImageableArea' config file command (%f:%l)",
         nullptr},
        {"psLevel level3Sep", "", [](LibrarySettings& s) { return s.GetRecorded().psLevel == 5; }},
        {"psLevel level3sep", "Bad 'psLevel' config file command (%f:%l)", nullptr},
        {"psCrop no", "", [](LibrarySettings& s) { return !s.GetRecorded().psCrop; }},
        {"psDuplex yes", "", [](LibrarySettings& s) { return s.GetRecorded().psDuplex; }},
        {"psDuplex Yes", "Bad 'psDuplex' config file command (%f:%l)", nullptr},
        {"psEmbedType1Fonts maybe", "Bad 'psEmbedType1' config file command (%f:%l)", nullptr},
        {"psEmbedCIDTrueTypeFonts no", "",
         [](LibrarySettings& s) { return !s.GetRecorded().psEmbedCIDTrueType; }},
        {"psRasterResolution 150.5", "",
         [](LibrarySettings& s) { return s.GetRecorded().psRasterResolution == 150.5; }},
        {"psRasterResolution 1e3", "Bad 'psRasterResolution' config file command (%f:%l)", nullptr},
        {"screenGamma -.5", "",
         [](LibrarySettings& s) { return s.GetRecorded().screenGamma == -0.5; }},
        {"screenGamma .", "Bad 'screenGamma' config file command (%f:%l)", nullptr},
        {"screenSize -3", "", [](LibrarySettings& s) { return s.GetRecorded().screenSize == -3; }},
        {"screenSize 3.5", "Bad 'screenSize' config file command (%f:%l)", nullptr},
        {"screenSize", "Bad 'screenSize' config file command (%f:%l)", nullptr},
        {"screenType stochasticClustered", "",
         [](LibrarySettings& s) { return s.GetRecorded().screenType == 3; }},
        {"screenType round", "Bad 'screenType' config file command (%f:%l)", nullptr},
        {"textEncoding UTF-8", "",
         [](LibrarySettings& s) { return s.GetRecorded().textEncoding == "UTF-8"; }},
        {"textEncoding", "Bad 'textEncoding' config file command (%f:%l)", nullptr},
        {"textEOL unix", "", [](LibrarySettings& s) { return s.GetRecorded().textEOL == 0; }},
        {"textEOL cr", "Bad 'textEOL' config file command (%f:%l)", nullptr},
        {"initialZoom width", "",
         [](LibrarySettings& s) { return s.GetRecorded().initialZoom == "width"; }},
        {"initialZoom", "Bad 'initialZoom' config file command (%f:%l)", nullptr},
        {"urlCommand \"browser %s\"", "",
         [](LibrarySettings& s) { return s.GetRecorded().urlCommand == "browser %s"; }},
        {"launchCommand", "Bad 'launchCommand' config file command (%f:%l)", nullptr},
        {"drawAnnotations no", "",
         [](LibrarySettings& s) {
             return !s.GetDrawAnnotations() && s.NamesDrawAnnotations() && !s.NamesErrQuiet();
         }},
        {"drawAnnotations", "Bad 'drawAnnotations' config file command (%f:%l)",
         [](LibrarySettings& s) { return s.GetDrawAnnotations() && !s.NamesDrawAnnotations(); }},
        {"overprintPreview yes", "", [](LibrarySettings& s) { return s.GetOverprintPreview(); }},
        {"mapNumericCharNames no", "",
         [](LibrarySettings& s) { return !s.GetMapNumericCharNames(); }},
        {"mapUnknownCharNames yes", "",
         [](LibrarySettings& s) { return s.GetMapUnknownCharNames(); }},
        {"printCommands yes", "", [](LibrarySettings& s) { return s.GetPrintCommands(); }},
        {"errQuiet yes", "",
         [](LibrarySettings& s) {
             return s.GetErrQuiet() && s.NamesErrQuiet() && !s.NamesDrawAnnotations();
         }},
        {"errQuiet no", "",
         [](LibrarySettings& s) { return !s.GetErrQuiet() && s.NamesErrQuiet(); }},
        {"errQuiet maybe", "Bad 'errQuiet' config file command (%f:%l)",
         [](LibrarySettings& s) { return !s.GetErrQuiet() && !s.NamesErrQuiet(); }},
        {"enableFreeType no extra", "Bad 'enableFreeType' config file command (%f:%l)", nullptr},
        {"errquiet yes", "Unknown config file command 'errquiet' (%f:%l)", nullptr},
        {"fontmap x y",
         "Unknown config file command 'fontmap' (%f:%l)|The config file format has changed since "
         "Ostrel 0.9x",
         nullptr},
        {"displayFontX a b",
         "Unknown config file command 'displayFontX' (%f:%l)|Ostrel no longer supports X fonts",
         nullptr},
        {"t1libControl low",
         "Unknown config file command 't1libControl' (%f:%l)|The t1libControl and "
         "freetypeControl options have been replaced by the enableT1lib, enableFreeType, and "
         "antialias options",
         nullptr},
        {"include missing.cfg", "Couldn't find included config file: 'missing.cfg' (%f:%l)",
         nullptr},
        {"nameToUnicode missing.txt", "Couldn't open 'nameToUnicode' file 'missing.txt'", nullptr},
    };
    for (const KeywordCase& c : cases) {
        // Two lines before the tested one, so the line number is 3.
        std::string path;
        Reports reports;
        // Two lines come before the tested one, so %l always becomes 3.
        auto s = FromText("# first\n\n" + std::string(c.line) + "\n", &path);
        std::string expected = c.message;
        for (size_t p; (p = expected.find("%f")) != std::string::npos;) {
            expected.replace(p, 2, path);
        }
        for (size_t p; (p = expected.find("%l")) != std::string::npos;) expected.replace(p, 2, "3");
        std::string got;
        // All messages are joined by "|" so that one comparison checks their count, order and
        // text; a case with no message expects "".
        for (const std::string& m : reports.messages()) got += (got.empty() ? "" : "|") + m;
        EXPECT_EQ(got, expected) << "line: " << c.line;
        for (ErrorCategory cat : reports.categories) EXPECT_EQ(cat, errConfig);
        if (c.check) {
            EXPECT_TRUE(c.check(*s)) << "line: " << c.line;
        }
    }
}

TEST_F(SettingsTest, TablesAndListsKeepFileOrder) {
    fs::create_directories(dir_ / "cm1");
    fs::create_directories(dir_ / "cm2");
    WriteFile(dir_ / "cm2" / "UniJIS-UCS2-H", "cmap2");
    WriteFile(dir_ / "cm1" / "Other", "cmap1");
    // Two cMapDir lines for one collection are kept in file order. Of the two cidToUnicode lines
    // for Adobe-Japan1, GetCidToUnicodeFile gives the later one, b.txt.
    auto s = FromText("cMapDir Adobe-Japan1 " + (dir_ / "cm1").string() + "\n" +
                      "cMapDir Adobe-Japan1 " + (dir_ / "cm2").string() + "\n" +
                      "cidToUnicode Adobe-Japan1 a.txt\n"
                      "cidToUnicode Adobe-Japan1 b.txt\n"
                      "unicodeToUnicode Bold bold.u2u\n"
                      "unicodeToUnicode Arial arial.u2u\n"
                      "unicodeToUnicode Bold bold2.u2u\n");
    EXPECT_EQ(s->GetCMapDirs("Adobe-Japan1"),
              (std::vector<std::string>{(dir_ / "cm1").string(), (dir_ / "cm2").string()}));

    ByteString collection("Adobe-Japan1");
    ByteString found("UniJIS-UCS2-H");
    // UniJIS-UCS2-H exists only in cm2, so a match there shows that both folders are searched in
    // order.
    std::FILE* f = s->OpenCMapFile(&collection, &found);
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 5, f), 5u);
    EXPECT_STREQ(buf, "cmap2");
    std::fclose(f);
    ByteString other("Other");
    f = s->OpenCMapFile(&collection, &other);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ByteString missing("Nope");
    EXPECT_EQ(s->OpenCMapFile(&collection, &missing), nullptr);
    ByteString wrongCollection("Adobe-GB1");
    // A folder listed for one collection is not searched for another.
    EXPECT_EQ(s->OpenCMapFile(&wrongCollection, &found), nullptr);
    // A name from a file never leaves the directory.
    ByteString climb("../cm2/UniJIS-UCS2-H");
    EXPECT_EQ(s->OpenCMapFile(&collection, &climb), nullptr);

    std::unique_ptr<ByteString> cid(s->GetCidToUnicodeFile(&collection));
    ASSERT_NE(cid, nullptr);
    EXPECT_STREQ(cid->GetCString(), "b.txt");
    ByteString font("Arial-BoldMT");
    // "Arial-BoldMT" contains both "Arial" and "Bold", and the answer is bold2.u2u, not arial.u2u
    // or bold.u2u. A name containing neither gives null.
    std::unique_ptr<ByteString> u2u(s->GetUnicodeToUnicodeFile(&font));
    ASSERT_NE(u2u, nullptr);
    EXPECT_STREQ(u2u->GetCString(), "bold2.u2u");
    ByteString plain("Times");
    EXPECT_EQ(s->GetUnicodeToUnicodeFile(&plain), nullptr);
}

TEST_F(SettingsTest, FontFilesAndToUnicodeFilesAreFound) {
    fs::create_directories(dir_ / "fonts1");
    fs::create_directories(dir_ / "fonts2");
    WriteFile(dir_ / "fonts2" / "Courier.pfb", "x");
    WriteFile(dir_ / "fonts1" / "Courier.ttf", "x");
    fs::create_directories(dir_ / "tu");
    WriteFile(dir_ / "tu" / "Identity", "x");
    auto s =
        FromText("fontDir " + (dir_ / "fonts1").string() + "\nfontDir " +
                 (dir_ / "fonts2").string() + "\ntoUnicodeDir " + (dir_ / "tu").string() + "\n");
    const char* const extensions[] = {".pfa", ".pfb", ".ttf", nullptr};
    ByteString courier("Courier");
    std::unique_ptr<ByteString> path(s->FindFontFile(&courier, extensions));
    ASSERT_NE(path, nullptr);
    // Directories first, extensions within each.
    EXPECT_EQ(std::string(path->GetCString()), (dir_ / "fonts1" / "Courier.ttf").string());
    ByteString none("Helvetica");
    EXPECT_EQ(s->FindFontFile(&none, extensions), nullptr);
    ByteString identity("Identity");
    std::FILE* f = s->OpenToUnicodeFile(&identity);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(SettingsTest, IncludeReadsTheFileInPlace) {
    WriteFile(dir_ / "inner.cfg", "fontDir /inner\nbogus\n");
    std::string path;
    Reports reports;
    auto s = FromText("fontDir /before\ninclude inner.cfg\nfontDir /after\n", &path);
    // The included file's lines take the place of the include line, so its fontDir comes between
    // the two around it.
    EXPECT_EQ(s->GetFontDirs(), (std::vector<std::string>{"/before", "/inner", "/after"}));
    // Messages name the included file and its own line numbers.
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.messages()[0], "Unknown config file command 'bogus' (inner.cfg:2)");
}

TEST_F(SettingsTest, IncludeLoopsStop) {
    WriteFile(dir_ / "a.cfg", "fontDir /a\ninclude b.cfg\n");
    WriteFile(dir_ / "b.cfg", "fontDir /b\ninclude a.cfg\n");
    Reports reports;
    LibrarySettings s("a.cfg");
    // a.cfg includes b.cfg, which includes a.cfg again. The second include is refused with one
    // message, so each fontDir is read once.
    EXPECT_EQ(s.GetFontDirs(), (std::vector<std::string>{"/a", "/b"}));
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.messages()[0], "Config file include loop: 'a.cfg' (b.cfg:2)");

    WriteFile(dir_ / "self.cfg", "include self.cfg\nfontDir /self\n");
    Reports selfReports;
    LibrarySettings self("self.cfg");
    // The refused self-include does not end the file: the line after it is still read.
    EXPECT_EQ(self.GetFontDirs(), std::vector<std::string>{"/self"});
    EXPECT_EQ(selfReports.messages().size(), 1u);
}

TEST_F(SettingsTest, IncludeChainsStopAtTheDepthLimit) {
    // A chain of distinct files, longer than the limit.
    const int n = LibrarySettings::kMaxIncludeDepth + 5;
    for (int i = 0; i < n; ++i) {
        WriteFile(
            dir_ / ("c" + std::to_string(i) + ".cfg"),
            "fontDir /" + std::to_string(i) + "\ninclude c" + std::to_string(i + 1) + ".cfg\n");
    }
    Reports reports;
    LibrarySettings s("c0.cfg");
    // Each of the first kMaxIncludeDepth files adds one folder; the next include is refused once
    // and the files beyond it are never read.
    EXPECT_EQ(static_cast<int>(s.GetFontDirs().size()), LibrarySettings::kMaxIncludeDepth);
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_NE(reports.messages()[0].find("included too deeply"), std::string::npos);
}

TEST_F(SettingsTest, OnlyRegularFilesAreRead) {
    // A folder named like the settings file does not hide the home folder's.
    fs::create_directories(dir_ / ".pdfkompax");
    WriteFile(dir_ / "home" / "ostrelrc", "fontDir /from-home\n");
    LibrarySettings s(".pdfkompax");
    // A folder with the settings file's name counts as missing, so the home file is read.
    EXPECT_EQ(s.GetFontDirs(), std::vector<std::string>{"/from-home"});
    // A device never ends: it is refused like a missing file.
    std::string path;
    Reports reports;
    auto dev = FromText("include /dev/zero\nnameToUnicode /dev/zero\nfontDir /after\n", &path);
    // /dev/zero is refused for include and nameToUnicode alike, each with its missing-file
    // message, and reading goes on to the next line.
    EXPECT_EQ(dev->GetFontDirs(), std::vector<std::string>{"/after"});
    EXPECT_EQ(reports.messages(),
              (std::vector<std::string>{
                  "Couldn't find included config file: '/dev/zero' (settings.cfg:1)",
                  "Couldn't open 'nameToUnicode' file '/dev/zero'"}));
}

TEST_F(SettingsTest, NameToUnicodeFileExtendsTheTable) {
    WriteFile(dir_ / "names.txt",
              "E000 myglyph\n0041\tA2\r\n\nzz bad\n123456789 toolong\n20AC Euro\n");
    Reports reports;
    auto s = FromText("nameToUnicode names.txt\n");
    EXPECT_EQ(s->MapNameToUnicode("myglyph"), 0xE000);
    EXPECT_EQ(s->MapNameToUnicode("A2"), 0x41);
    EXPECT_EQ(s->MapNameToUnicode("Euro"), 0x20AC);
    EXPECT_EQ(s->MapNameToUnicode("bad"), 0);
    EXPECT_EQ(reports.messages(),
              (std::vector<std::string>{"Bad line in 'nameToUnicode' file (names.txt:3)",
                                        "Bad line in 'nameToUnicode' file (names.txt:4)",
                                        "Bad line in 'nameToUnicode' file (names.txt:5)"}));
}

TEST_F(SettingsTest, KeyBindings) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case bad[] = {
        {"bind ctrl- any quit", "Bad key/modifier in 'bind' config file command (settings.cfg:1)"},
        {"bind f36 any quit", "Bad key/modifier in 'bind' config file command (settings.cfg:1)"},
        {"bind mousePress0 any quit",
         "Bad key/modifier in 'bind' config file command (settings.cfg:1)"},
        {"bind ab any quit", "Bad key/modifier in 'bind' config file command (settings.cfg:1)"},
        {"bind x window,bogus quit", "Bad context in 'bind' config file command (settings.cfg:1)"},
        {"bind x any", "Bad 'bind' config file command (settings.cfg:1)"},
        {"unbind x", "Bad 'unbind' config file command (settings.cfg:1)"},
        {"unbind x nowhere", "Bad context in 'unbind' config file command (settings.cfg:1)"},
    };
    for (const Case& c : bad) {
        Reports reports;
        auto s = FromText(std::string(c.line) + "\n");
        // Every bad line makes exactly one message naming the part that failed: key or modifier,
        // context, or a missing argument.
        ASSERT_EQ(reports.messages().size(), 1u) << c.line;
        EXPECT_EQ(reports.messages()[0], c.message);
    }

    Reports reports;
    auto s = FromText(
        "bind shift-ctrl-f12 window,mainWin zoomIn redraw\n"
        "bind mouseRelease3 any menu\n"
        "bind alt-space fullScreen one\n"
        "bind alt-space fullScreen two\n"
        "bind q any\tquit\n"
        "unbind q any\n");
    EXPECT_TRUE(reports.messages().empty());
    auto bindings = s->GetRecorded().keyBindings;
    auto find = [&](int code, int mods, int context) -> const KeyBinding* {
        for (const KeyBinding& b : bindings) {
            if (b.code == code && b.mods == mods && b.context == context) return &b;
        }
        return nullptr;
    };
    const KeyBinding* f12 = find(LibrarySettings::kKeyF1 + 11,
                                 LibrarySettings::kModShift | LibrarySettings::kModCtrl, 2 | 128);
    ASSERT_NE(f12, nullptr);
    EXPECT_EQ(f12->commands, (std::vector<std::string>{"zoomIn", "redraw"}));
    ASSERT_NE(find(LibrarySettings::kMouseRelease + 3, 0, 0), nullptr);
    const KeyBinding* space = find(32, LibrarySettings::kModAlt, 1);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->commands, std::vector<std::string>{"two"});
    EXPECT_EQ(find('q', 0, 0), nullptr);
}

TEST_F(SettingsTest, LongLinesArriveInPieces) {
    // A line longer than 511 bytes is read as several lines; the second piece
    // here is a command of its own.
    std::string line = "fontDir /" + std::string(511 - 9, 'x') + "fontDir /tail\n";
    Reports reports;
    auto s = FromText(line);
    auto dirs = s->GetFontDirs();
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[1], "/tail");
}

TEST_F(SettingsTest, ARunStartsWithTheFilesSwitchesAndKeepsItsOwn) {
    WriteFile(dir_ / "quiet.cfg", "errQuiet yes\ndrawAnnotations no\n");
    const LibrarySettings quiet("quiet.cfg");
    EXPECT_TRUE(quiet.GetErrQuiet());
    // Without a run the library speaks; a run that uses quiet settings does not.
    EXPECT_TRUE(LibraryErrorsEnabled());
    EXPECT_EQ(RunLibrarySettings(), nullptr);
    RunContext run;
    // UseSettings copies the file's switches into the run, so drawAnnotations is already false
    // before any scope is entered.
    run.UseSettings(&quiet);
    EXPECT_FALSE(run.drawAnnotations);
    {
        RunContextScope scope(&run);
        EXPECT_EQ(RunLibrarySettings(), &quiet);
        EXPECT_FALSE(LibraryErrorsEnabled());
        // The run changes its own switch; the settings stay as read.
        run.quietErrors = false;
        EXPECT_TRUE(LibraryErrorsEnabled());
        EXPECT_TRUE(quiet.GetErrQuiet());
    }
    EXPECT_EQ(RunLibrarySettings(), nullptr);
    EXPECT_TRUE(LibraryErrorsEnabled());

    // The defaults: annotations drawn, reports delivered.
    const LibrarySettings plain(nullptr);
    RunContext other;
    other.UseSettings(&plain);
    EXPECT_TRUE(other.drawAnnotations);
    EXPECT_FALSE(other.quietErrors);
    other.UseSettings(nullptr);
    EXPECT_EQ(other.settings, nullptr);
    // With null settings, drawAnnotations is false, not the default true that plain settings give.
    EXPECT_FALSE(other.drawAnnotations);
}

TEST_F(SettingsTest, RealsIgnoreTheProcessLocale) {
    // CommaLocale sets the process locale to one with a comma as its decimal separator; if none
    // can be built, the test is skipped or fails.
    CommaLocale comma;
    if (!comma.active()) KOMPAX_SKIP_OR_FAIL("could not build a comma locale");
    Reports reports;
    auto s = FromText("psRasterResolution 150.25\nscreenGamma 2,5\n");
    EXPECT_EQ(s->GetRecorded().psRasterResolution, 150.25);
    // A comma is not a decimal separator in a settings file, whatever the locale.
    EXPECT_EQ(s->GetRecorded().screenGamma, 1.0);
    EXPECT_EQ(reports.messages(),
              std::vector<std::string>{"Bad 'screenGamma' config file command (settings.cfg:2)"});
}

TEST_F(SettingsTest, RunsOnThreadsShareOneSettingsObjectWithTheirOwnSwitches) {
    WriteFile(dir_ / "shared.cfg", "errQuiet yes\n");
    const LibrarySettings s("shared.cfg");
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&s, &wrong, t] {
            RunContext run;
            run.UseSettings(&s);
            run.drawAnnotations = t % 2 == 0;
            // Even threads draw annotations and threads 0 and 1 run quietly, so errors are enabled
            // only for t of 2 or more, whatever the shared file says.
            run.quietErrors = t < 2;
            RunContextScope scope(&run);
            for (int i = 0; i < 2000; ++i) {
                const RunContext* mine = CurrentRunContext();
                if (RunLibrarySettings() != &s || mine->drawAnnotations != (t % 2 == 0) ||
                    LibraryErrorsEnabled() != (t >= 2) || s.MapNameToUnicode("Euro") != 0x20AC)
                    ++wrong[size_t(t)];
                // GetTextEncoding returns a map that must be handed back with Release; the custom
                // deleter does that on every iteration.
                std::unique_ptr<TextEncodingMap, void (*)(TextEncodingMap*)> utf8(
                    s.GetTextEncoding("UTF-8"), [](TextEncodingMap* m) { m->Release(); });
                if (!utf8) ++wrong[size_t(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    // wrong counts mismatches per thread, so a failure shows which thread saw another run's
    // switches.
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_TRUE(s.GetErrQuiet());
}

}  // namespace

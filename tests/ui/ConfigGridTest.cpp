// The configuration list over a scratch settings folder.
#include <wx/confbase.h>
#include <wx/fileconf.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <set>

#include "UiTestSupport.h"
#include "ui/ConfigGrid.h"
#include "ui/Prefs.h"

namespace {

using kompax_test::ReadAll;
using kompax_test::Scratch;
using kompax_test::WriteAll;
using Orvane::KompaxConfig;
using Orvane::ConfigGrid::Table;

// Builds an unsaved configuration with only a name and a description; tests hand it to Add, Remove
// and Rename and later compare it by pointer, so the same object must be kept.
std::shared_ptr<KompaxConfig> Named(const std::string& name, const std::string& description = "") {
    auto config = std::make_shared<KompaxConfig>();
    config->Name = Orvane::RString(name);
    config->Description = description;
    return config;
}

// Collects the names of the entries directly inside the folder, folders included, into a sorted
// set so that two listings compare equal whatever order the folder yields them in.
std::set<std::string> FilesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Reads the configuration names in the table's own row order, so an expected vector also checks
// how the table sorts.
std::vector<std::string> RowNames(Table& table) {
    std::vector<std::string> names;
    for (int row = 0; row < table.GetNumberRows(); ++row)
        names.push_back(table.GetConfigAt(row)->Name.Str());
    return names;
}

// A settings folder with a preferences store of its own.
class ListFixture : public ::testing::Test {
protected:
    // The scratch folder is named after the running test, so no two tests share files; scratch_ is
    // declared before settings_, which is why settings_ can be built from it.
    ListFixture()
        : scratch_(::testing::UnitTest::GetInstance()->current_test_info()->name()),
          settings_(scratch_ / "Settings") {
        std::filesystem::create_directories(settings_);
        // Installs a file store at scratch/prefs.conf as the global preferences store and deletes
        // whatever store was there before, so preferences written by the table land in this test's
        // folder.
        delete wxConfigBase::Set(new wxFileConfig("PDF Kompax", "Orvane",
                                                  (scratch_ / "prefs.conf").string(), wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
    }
    // Removes the global store and deletes it before the scratch folder goes, so a later test
    // cannot write into this one's file.
    ~ListFixture() override { delete wxConfigBase::Set(nullptr); }

    // Writes a configuration file straight into the settings folder, bypassing the table, under a
    // file name that need not match the configuration's name.
    void SaveAs(const std::string& file, const std::string& name) {
        ASSERT_TRUE(Named(name)->Save(settings_ / file, KompaxConfig::kFormXml));
    }

    Scratch scratch_;
    std::filesystem::path settings_;
};

// IsValidName must decide from the text alone: TMPDIR points at a scratch folder holding one file,
// and after every check that folder must still hold only that file with its old content.
TEST(ConfigNames, ValidityIsJudgedOnTheTextAlone) {
    Scratch scratch("names");
    const std::string victim = "victim";
    WriteAll(scratch / victim, "keep me");
    wxString oldTmp;
    // TMPDIR is saved here and put back at the end, so later tests see the environment unchanged.
    const bool hadTmp = wxGetEnv("TMPDIR", &oldTmp);
    wxSetEnv("TMPDIR", scratch.Path().string());
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"Web", true},
        {"my config 2", true},
        {"Ünïcode", true},
        {"a.b", true},
        {victim, true},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a/b", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {std::string(230, 'x'), true},
        {std::string(231, 'x'), false},
    };
    // Each name is checked as a string and again as a C string; the name with an embedded NUL is
    // checked only as a string, since as a C string it would end at the NUL and read as the valid
    // "a".
    for (const auto& c : cases) {
        EXPECT_EQ(Table::IsValidName(c.name), c.valid) << "'" << c.name << "'";
        if (c.name.find('\0') == std::string::npos) {
            EXPECT_EQ(Table::IsValidName(c.name.c_str()), c.valid) << "'" << c.name << "'";
        }
    }
    EXPECT_FALSE(Table::IsValidName(static_cast<const char*>(nullptr)));
    EXPECT_EQ(FilesIn(scratch.Path()), std::set<std::string>{victim});
    EXPECT_EQ(ReadAll(scratch / victim), "keep me");
    if (hadTmp)
        wxSetEnv("TMPDIR", oldTmp);
    else
        wxUnsetEnv("TMPDIR");
}

// The fourth name, "web", differs from "Web" only in case, so it is stored as "web - 1"; rows sort
// without regard to case, which puts "Web" at row 2.
TEST_F(ListFixture, NamesAreUniqueWithoutRegardToCase) {
    KompaxPrefs prefs;
    Table table(&prefs, settings_);
    ASSERT_TRUE(table.Add(Named("Web")));
    ASSERT_TRUE(table.Add(Named("apple")));
    ASSERT_TRUE(table.Add(Named("Banana")));
    ASSERT_TRUE(table.Add(Named("web")));
    EXPECT_EQ(RowNames(table), (std::vector<std::string>{"apple", "Banana", "Web", "web - 1"}));
    // The lookup ignores case as well, so "WEB" counts as used.
    EXPECT_FALSE(table.IsNameUnused(std::string("WEB")));
    EXPECT_FALSE(table.IsNameUnused(Orvane::RString("web - 1")));
    EXPECT_TRUE(table.IsNameUnused(std::string("web - 2")));
    // The suffix is added to the text as the caller gave it, keeping "APPLE" in capitals, while
    // the clash is found against "apple".
    EXPECT_EQ(table.MakeUniqueName("APPLE").Str(), "APPLE - 1");
    // Each accepted Add has written one file named after the stored name, suffix included.
    EXPECT_EQ(FilesIn(settings_),
              (std::set<std::string>{"Web.pdfkompax5", "apple.pdfkompax5", "Banana.pdfkompax5",
                                     "web - 1.pdfkompax5"}));
    // The first one added is the default, remembered in the preferences.
    EXPECT_EQ(table.GetDefaultRow(), 2);
    EXPECT_EQ(prefs.defaultConfig, "Web");
    // An invalid name and a null configuration are refused, and the earlier rows and default stay.
    EXPECT_FALSE(table.Add(Named("a/b")));
    EXPECT_FALSE(table.Add(nullptr));
}

// The first Load settles the clashes, X against X and Web against web, by renaming files so that
// each file matches its stored name; the later starts must then find the same rows and the same
// files.
TEST_F(ListFixture, ClashesAndCaseTwinsGiveTheSameFilesAtTheNextStart) {
    SaveAs("A.pdfkompax5", "X");
    SaveAs("B.pdfkompax5", "X");
    SaveAs("Web.pdfkompax5", "Web");
    SaveAs("web.pdfkompax5", "web");
    // The previous-version file is expected to be left where it is, unchanged in name.
    SaveAs("old.pdfkompax4", "Old");  // a previous-version file: not looked at, kept
    std::set<std::string> first;
    std::vector<std::string> firstRows;
    {
        KompaxPrefs prefs;
        Table table(&prefs, settings_);
        ASSERT_TRUE(table.Load());
        firstRows = RowNames(table);
        first = FilesIn(settings_);
    }
    EXPECT_EQ(firstRows, (std::vector<std::string>{"Web", "web - 1", "X", "X - 1"}));
    EXPECT_EQ(first, (std::set<std::string>{"Web.pdfkompax5", "web - 1.pdfkompax5", "X.pdfkompax5",
                                            "X - 1.pdfkompax5", "old.pdfkompax4"}));
    // Two more starts make sure the renaming does not drift from one start to the next.
    for (int start = 0; start < 2; ++start) {
        KompaxPrefs prefs;
        Table table(&prefs, settings_);
        ASSERT_TRUE(table.Load());
        EXPECT_EQ(RowNames(table), firstRows);
        EXPECT_EQ(FilesIn(settings_), first);
    }
}

// A name starting with a dot, a file without the extension and a folder carrying the extension are
// all left out, so only Print and Web become rows.
TEST_F(ListFixture, OnlyCurrentFilesLoadAndTheNamedDefaultWins) {
    SaveAs("Print.pdfkompax5", "Print");
    SaveAs("Web.pdfkompax5", "Web");
    SaveAs(".Hidden.pdfkompax5", "Hidden");
    SaveAs("Legacy", "Legacy");
    std::filesystem::create_directory(settings_ / "Folder.pdfkompax5");
    KompaxPrefs prefs;
    // The default is named in the preferences before the table exists, and Load takes it instead
    // of making its first row the default.
    ASSERT_TRUE(prefs.SetDefaultConfig("Web"));
    Table table(&prefs, settings_);
    ASSERT_TRUE(table.Load());
    EXPECT_EQ(RowNames(table), (std::vector<std::string>{"Print", "Web"}));
    EXPECT_EQ(table.GetDefaultRow(), 1);
    EXPECT_TRUE(table.IsDefault(1));
    EXPECT_FALSE(table.IsDefault(0));
    // The name cell holds the name, with " (default)" on the default's row, as its first line.
    EXPECT_EQ(table.GetText(1, Orvane::ConfigGrid::kNameColumn).BeforeFirst('\n'), "Web (default)");
}

// Files in the previous version's form, one with the old extension and one with none, are read and
// written again in the current form beside the originals, which stay.
TEST_F(ListFixture, PreviousVersionFilesAreImportedAndKept) {
    const auto fixture =
        std::filesystem::path(KOMPAX_SOURCE_DIR) / "tests/fixtures/config/Brochure.pdfkompax4";
    std::filesystem::copy_file(fixture, settings_ / "Brochure.pdfkompax4");
    std::filesystem::copy_file(fixture, settings_ / "Leaflet");
    {
        KompaxPrefs prefs;
        Table table(&prefs, settings_);
        ASSERT_TRUE(table.Load());
        EXPECT_EQ(RowNames(table), (std::vector<std::string>{"Brochure", "Leaflet"}));
    }
    EXPECT_EQ(FilesIn(settings_),
              (std::set<std::string>{"Brochure.pdfkompax4", "Leaflet", "Brochure.pdfkompax5",
                                     "Leaflet.pdfkompax5"}));
    // The next start takes the current files only.
    KompaxPrefs prefs;
    Table table(&prefs, settings_);
    ASSERT_TRUE(table.Load());
    EXPECT_EQ(RowNames(table), (std::vector<std::string>{"Brochure", "Leaflet"}));
    EXPECT_EQ(table.GetConfigAt(0)->FileFormat, KompaxConfig::kFormXml);
}

// Rows sort as A, B, C while B, the first one added, is the default; removing it deletes its file
// and hands the default to A.
TEST_F(ListFixture, RemovingTheDefaultMovesItAndWritesTheName) {
    KompaxPrefs prefs;
    Table table(&prefs, settings_);
    auto b = Named("B"), a = Named("A"), c = Named("C");
    ASSERT_TRUE(table.Add(b));
    ASSERT_TRUE(table.Add(a));
    ASSERT_TRUE(table.Add(c));
    EXPECT_EQ(table.GetDefault(), b);
    ASSERT_TRUE(table.Remove(b));
    EXPECT_FALSE(std::filesystem::exists(settings_ / "B.pdfkompax5"));
    EXPECT_EQ(table.GetDefault(), a);
    EXPECT_EQ(prefs.defaultConfig, "A");
    // The name is looked for in the store's file, so it has been written to disk, not only kept in
    // memory.
    EXPECT_NE(ReadAll(scratch_ / "prefs.conf").find("default_config=A"), std::string::npos);
    // A configuration that is no longer in the table cannot be removed a second time.
    EXPECT_FALSE(table.Remove(b));
    ASSERT_TRUE(table.Remove(a));
    ASSERT_TRUE(table.Remove(c));
    // With no rows left there is no default row and no default.
    EXPECT_EQ(table.GetDefaultRow(), -1);
    EXPECT_FALSE(table.GetDefault());
}

// A default whose name the preferences refuse is still the default until the program ends,
// and the table says the name was not stored (the main window tells the user).
TEST_F(ListFixture, ARefusedDefaultNameIsToldAndTheDefaultStillMoves) {
    KompaxPrefs prefs;
    Table table(&prefs, settings_);
    auto a = Named("A"), b = Named("B");
    ASSERT_TRUE(table.Add(a));
    ASSERT_TRUE(table.Add(b));
    ASSERT_EQ(table.GetDefault(), a);
    EXPECT_TRUE(table.IsDefaultStored());
    // The store's save renames its new file onto a folder: it fails.
    const auto file = scratch_ / "prefs.conf";
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_FALSE(table.SetDefault(b));
    EXPECT_EQ(table.GetDefault(), b);
    EXPECT_FALSE(table.IsDefaultStored());
    EXPECT_EQ(prefs.defaultConfig, "A");
    // Already the default: nothing is written, nothing changes.
    EXPECT_TRUE(table.SetDefault(b));
    EXPECT_FALSE(table.IsDefaultStored());
    std::filesystem::remove(file);
    EXPECT_FALSE(table.SetDefault(a));
    EXPECT_TRUE(table.IsDefaultStored());
    EXPECT_EQ(prefs.defaultConfig, "A");
}

// The rename writes the file under the new name first, then deletes the old file; afterwards only
// Web.pdfkompax5 remains, and the default's stored name follows the rename.
TEST_F(ListFixture, RenameWritesTheNewFileThenDeletesTheOld) {
    KompaxPrefs prefs;
    Table table(&prefs, settings_);
    auto web = Named("web", "for the web");
    ASSERT_TRUE(table.Add(web));
    ASSERT_TRUE(table.Add(Named("Zeta")));
    ASSERT_TRUE(table.Rename(web, "Web"));  // a case change is a rename
    EXPECT_EQ(RowNames(table), (std::vector<std::string>{"Web", "Zeta"}));
    EXPECT_EQ(FilesIn(settings_), (std::set<std::string>{"Web.pdfkompax5", "Zeta.pdfkompax5"}));
    EXPECT_EQ(prefs.defaultConfig, "Web");
    ASSERT_TRUE(table.Rename(web, "Alpha"));
    EXPECT_EQ(RowNames(table), (std::vector<std::string>{"Alpha", "Zeta"}));
    // Loading the renamed file from disk shows that the whole configuration, description included,
    // was written under the new name.
    auto loaded = KompaxConfig::Load(settings_ / "Alpha.pdfkompax5");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Name.Str(), "Alpha");
    EXPECT_EQ(loaded->Description, "for the web");
    // An invalid new name, or a configuration the table does not hold, is refused.
    EXPECT_FALSE(table.Rename(web, "bad/name"));
    EXPECT_FALSE(table.Rename(Named("absent"), "Other"));
}

// A name that another configuration has, in any letter case, is refused: the answer is
// false and the list, the files, the name and the default stay as they were.
TEST_F(ListFixture, RenameToANameInUseChangesNothing) {
    KompaxPrefs prefs;
    Table table(&prefs, settings_);
    auto web = Named("Web");
    ASSERT_TRUE(table.Add(web));
    ASSERT_TRUE(table.Add(Named("Zeta")));
    const auto files = FilesIn(settings_);
    // Each spelling of the taken name is tried in turn, and after each one the whole state is
    // checked again.
    for (const char* taken : {"Zeta", "zeta", "ZETA"}) {
        SCOPED_TRACE(taken);
        EXPECT_FALSE(table.Rename(web, taken));
        EXPECT_EQ(RowNames(table), (std::vector<std::string>{"Web", "Zeta"}));
        EXPECT_EQ(web->Name.Str(), "Web");
        EXPECT_EQ(FilesIn(settings_), files);
        EXPECT_EQ(table.GetDefault(), web);
        EXPECT_EQ(prefs.defaultConfig, "Web");
    }
}

TEST_F(ListFixture, AFailedRenameSaveKeepsTheConfiguration) {
    KompaxPrefs prefs;
    Table table(&prefs, settings_);
    auto keep = Named("Keep");
    ASSERT_TRUE(table.Add(keep));
    // The settings folder becomes a regular file: every save fails, even for root.
    const auto moved = scratch_ / "moved";
    // The real folder is moved aside so it can be put back, with Keep's file, once the failure has
    // been seen.
    std::filesystem::rename(settings_, moved);
    WriteAll(settings_, "not a folder");
    EXPECT_FALSE(table.Rename(keep, "New"));
    std::filesystem::remove(settings_);
    std::filesystem::rename(moved, settings_);
    EXPECT_EQ(RowNames(table), std::vector<std::string>{"Keep"});
    EXPECT_EQ(keep->Name.Str(), "Keep");
    EXPECT_EQ(table.GetDefault(), keep);
    EXPECT_EQ(FilesIn(settings_), std::set<std::string>{"Keep.pdfkompax5"});
    // Once the folder is back, the same rename succeeds and the old file is gone.
    EXPECT_TRUE(table.Rename(keep, "New"));
    EXPECT_EQ(FilesIn(settings_), std::set<std::string>{"New.pdfkompax5"});
}

// A damaged file gives no row, yet its name still counts as taken: the new "Web" is stored as "Web
// - 1", and the damaged file is not written over.
TEST_F(ListFixture, NewNamesNeverOverwriteAFileThatDidNotLoad) {
    WriteAll(settings_ / "Web.pdfkompax5", "damaged");
    KompaxPrefs prefs;
    Table table(&prefs, settings_);
    table.LoadSettingsFiles();
    EXPECT_EQ(table.GetNumberRows(), 0);
    ASSERT_TRUE(table.Add(Named("Web")));
    EXPECT_EQ(RowNames(table), std::vector<std::string>{"Web - 1"});
    EXPECT_EQ(ReadAll(settings_ / "Web.pdfkompax5"), "damaged");
}

}  // namespace

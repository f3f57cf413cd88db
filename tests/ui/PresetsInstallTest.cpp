// The embedded preset archive and the first start that installs it.
#include <wx/confbase.h>
#include <wx/fileconf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "UiTestSupport.h"
#include "ui/ConfigGrid.h"
#include "ui/EmbeddedArchives.h"
#include "ui/Prefs.h"

namespace {

using kompax_test::ReadAll;
using kompax_test::Scratch;
using kompax_test::WriteAll;
using Orvane::KompaxConfig;
using Orvane::ConfigGrid::Table;

class PresetFixture : public ::testing::Test {
protected:
    // The scratch folder is named after the running test; the settings folder is not created,
    // which is the state of a first start.
    PresetFixture()
        : scratch_(::testing::UnitTest::GetInstance()->current_test_info()->name()),
          settings_(scratch_ / "Settings") {
        // The embedded archive is mounted before any Table is made, so the presets are installed
        // from it.
        Orvane::MountEmbeddedArchives();
        delete wxConfigBase::Set(new wxFileConfig("PDF Kompax", "Orvane",
                                                  (scratch_ / "prefs.conf").string(), wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
    }
    ~PresetFixture() override { delete wxConfigBase::Set(nullptr); }

    // Gives the row names in grid order.
    std::vector<std::string> RowNames(Table& table) {
        std::vector<std::string> names;
        for (int row = 0; row < table.GetNumberRows(); ++row)
            names.push_back(table.GetConfigAt(row)->Name.Str());
        return names;
    }

    Scratch scratch_;
    std::filesystem::path settings_;
};

// The first row becomes the default, and its name is also stored in prefs.defaultConfig.
TEST_F(PresetFixture, AFirstStartInstallsTheFourPresets) {
    KompaxPrefs prefs;
    Table table(&prefs, settings_);
    ASSERT_TRUE(table.Load());
    EXPECT_EQ(RowNames(table), (std::vector<std::string>{"Email", "Print", "Smartphone", "Web"}));
    EXPECT_EQ(table.GetDefaultRow(), 0);
    EXPECT_EQ(prefs.defaultConfig, "Email");
    for (const char* name : {"Email", "Print", "Smartphone", "Web"}) {
        const auto installed = settings_ / (std::string(name) + ".pdfkompax5");
        ASSERT_TRUE(std::filesystem::exists(installed)) << name;
        // Each one holds the values of the preset made at build time.
        auto mine = KompaxConfig::Load(installed);
        auto built = KompaxConfig::Load(std::filesystem::path(KOMPAX_PRESETS_DIR) /
                                        (std::string(name) + ".pdfkompax5"));
        ASSERT_TRUE(mine && built) << name;
        std::string a, b;
        ASSERT_TRUE(mine->SaveToBytes(KompaxConfig::kFormXml, a));
        ASSERT_TRUE(built->SaveToBytes(KompaxConfig::kFormXml, b));
        EXPECT_EQ(a, b) << name;
        EXPECT_TRUE(mine->OutputDestination.empty()) << name;
    }
}

// An existing file that cannot be read is kept unchanged, and the preset goes in beside it as
// "Email - 1".
TEST_F(PresetFixture, AnUnreadableSettingsFileSurvivesAFirstStart) {
    std::filesystem::create_directories(settings_);
    WriteAll(settings_ / "Email.pdfkompax5", "not a settings file");
    KompaxPrefs prefs;
    Table table(&prefs, settings_);
    ASSERT_TRUE(table.Load());
    EXPECT_EQ(RowNames(table),
              (std::vector<std::string>{"Email - 1", "Print", "Smartphone", "Web"}));
    EXPECT_EQ(ReadAll(settings_ / "Email.pdfkompax5"), "not a settings file");
}

// Rerunning the archive script on the same four presets must give bytes identical to the embedded
// archive.
TEST(EmbeddedArchives, TheArchiveIsMadeReproducibly) {
    Scratch scratch("archive-again");
    const std::string root = std::filesystem::path(KOMPAX_PRESETS_DIR).parent_path().string();
    const std::string zip = (scratch / "again.zip").string();
    const std::string command = "python3 '" KOMPAX_SOURCE_DIR
                                "/resources/archives/make-archive.py' '" +
                                zip + "' '" + root +
                                "' Settings/Email.pdfkompax5 Settings/Print.pdfkompax5 "
                                "Settings/Smartphone.pdfkompax5 Settings/Web.pdfkompax5";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string again = ReadAll(zip);
    const std::string embedded(reinterpret_cast<const char*>(Orvane::kMySettingsZip),
                               Orvane::kMySettingsZipSize);
    EXPECT_EQ(again, embedded);
    // Deflated entries (method 8 in each local header).
    EXPECT_EQ(embedded.substr(0, 4), std::string("PK\3\4"));
    // Byte 8 of a zip local header is the low byte of the method field; only the first entry's
    // header is checked.
    EXPECT_EQ(embedded[8], '\x08');
}

}  // namespace

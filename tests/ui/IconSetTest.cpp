// The icon set: drawn reproducibly, packed into the embedded "MyIcons.zip", registered
// as Orvane:about to Orvane:zoomo, met again by the presets' own icons, and read by the
// windows through their resource names.
#include <wx/bitmap.h>
#include <wx/confbase.h>
#include <wx/fileconf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "UiTestSupport.h"
#include "config/IconImage.h"
#include "config/IconRegistry.h"
#include "ui/ConfigGrid.h"
#include "ui/EmbeddedArchives.h"
#include "ui/IconRegistration.h"
#include "ui/Prefs.h"

namespace {

using kompax_test::ReadAll;
using kompax_test::Scratch;
using kompax_test::WriteAll;
using Orvane::GetIconRegistry;
using Orvane::IconImage;
using Orvane::RString;
using Orvane::VarString;

// The kept icon files in the source tree. Both the generator's output and the embedded archive are
// checked against them.
const std::filesystem::path kIconRoot =
    std::filesystem::path(KOMPAX_SOURCE_DIR) / "resources" / "icons" / "MyIcons";

// The 81 avatar stems. Each registers as "Orvane:" plus the stem, and a test checks that they form
// 81 distinct names.
const char* const kAvatars[] = {
    "about", "addbk", "add",   "adfav", "apps",  "back",  "calc",  "cal",   "cancl",
    "cart",  "cd",    "chart", "close", "confg", "copy",  "cut",   "del",   "docs",
    "down",  "edit",  "exp",   "fastf", "favs",  "fax",   "flag",  "foldr", "forwd",
    "games", "go",    "group", "hd",    "help",  "hist",  "home",  "image", "impt",
    "lgicn", "lock",  "mail",  "move",  "music", "new",   "notep", "ntwrk", "odnu",
    "open",  "opnbr", "opts",  "paint", "paste", "pause", "phone", "picts", "play",
    "prefs", "print", "prtpv", "redo",  "ref",   "remov", "rewnd", "savas", "save",
    "sinfo", "skipb", "skipf", "smicn", "splay", "srch",  "stop",  "timer", "tools",
    "trash", "ulock", "undo",  "up",    "user",  "web",   "wiz",   "zoomi", "zoomo"};

// Every file below the folder, by its path relative to it.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& root) {
    // Keys are paths relative to root with forward slashes (generic_string), so the maps compare
    // equal across platforms. std::map keeps them sorted by path. Directories are skipped and each
    // file is read whole.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = ReadAll(entry.path());
    }
    return files;
}

// Names come in the registry's ForEach order. A name met twice would make the vector longer than
// the set built from it.
std::vector<std::string> RegisteredNames() {
    std::vector<std::string> names;
    GetIconRegistry().ForEach([&names](const VarString& name, const Orvane::IconEntry&) {
        names.emplace_back(name.CStr());
    });
    return names;
}

TEST(IconSet, TheGeneratorGivesTheKeptBytesAgain) {
    Scratch scratch("icons-again");
    // The generator script runs with python3 into a scratch folder. Its exit code must be 0 before
    // any output is compared.
    const std::string command = "python3 '" KOMPAX_SOURCE_DIR "/resources/icons/make-icons.py' '" +
                                (scratch / "out").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto again = FilesBelow(scratch / "out");
    const auto kept = FilesBelow(kIconRoot);
    // The kept set holds 87 files, and the generator must give exactly as many.
    EXPECT_EQ(again.size(), 81u + 4u + 2u);
    ASSERT_EQ(again.size(), kept.size());
    for (const auto& file : kept) {
        const auto it = again.find(file.first);
        ASSERT_NE(it, again.end()) << file.first;
        // The bytes are compared with == inside EXPECT_TRUE, so a failure prints only the file's
        // name, not both binary contents.
        EXPECT_TRUE(it->second == file.second) << file.first << " differs";
    }
}

TEST(IconSet, TheArchiveIsMadeReproduciblyFromTheKeptFiles) {
    Scratch scratch("icons-zip");
    std::string entries;
    // The entries come in the map's sorted path order, so the archive is built from the same files
    // in the same order each time.
    for (const auto& file : FilesBelow(kIconRoot)) entries += " '" + file.first + "'";
    const std::string zip = (scratch / "again.zip").string();
    const std::string command = "python3 '" KOMPAX_SOURCE_DIR
                                "/resources/archives/make-archive.py' '" +
                                zip + "' '" + kIconRoot.string() + "'" + entries;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string embedded(reinterpret_cast<const char*>(Orvane::kMyIconsZip),
                               Orvane::kMyIconsZipSize);
    // The rebuilt archive must equal the embedded kMyIconsZip byte for byte.
    EXPECT_TRUE(ReadAll(zip) == embedded);
    // "PK\3\4" is the ZIP local file header signature. Byte 8 is the first entry's compression
    // method, where 8 means deflate.
    EXPECT_EQ(embedded.substr(0, 4), std::string("PK\3\4"));
    EXPECT_EQ(embedded[8], '\x08');  // deflated
}

TEST(IconSet, TheAvatarsRegisterAsOrvaneNamesAndTheIconsOfThePresetsMeetThem) {
    Scratch scratch("icon-names");
    GetIconRegistry().Clear();
    std::filesystem::create_directories(scratch / "Icons");
    // An empty Icons folder registers no user icons, so the registry then holds only the embedded
    // avatars.
    Orvane::RegisterConfigIcons(wxString::FromUTF8((scratch / "Icons").string()));

    std::set<std::string> expected;
    for (const char* name : kAvatars) expected.insert(std::string("Orvane:") + name);
    ASSERT_EQ(expected.size(), 81u);
    const std::vector<std::string> names = RegisteredNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), 81u);

    // No two are equal (equal images would have met under one name), and each is an
    // icon as drawn: 32 x 32 with an alpha channel.
    std::vector<IconImage> images;
    for (const std::string& name : names) {
        IconImage image;
        ASSERT_TRUE(GetIconRegistry().Find(VarString(RString(name)), image)) << name;
        EXPECT_EQ(image.Width(), 32) << name;
        EXPECT_EQ(image.Height(), 32) << name;
        EXPECT_TRUE(image.HasAlpha()) << name;
        images.push_back(image);
    }
    // Every pair is compared once: 81 images give 3240 comparisons.
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t j = i + 1; j < images.size(); ++j)
            EXPECT_FALSE(Orvane::ImagesEqual(images[i], images[j])) << names[i] << " " << names[j];
    }

    // The presets carry the same pictures: installing them adds no name.
    Orvane::MountEmbeddedArchives();
    // wxConfigBase::Set returns the config it replaces, which is deleted here. The new file config
    // keeps the preferences in the scratch folder.
    delete wxConfigBase::Set(new wxFileConfig("PDF Kompax", "Orvane",
                                              (scratch / "prefs.conf").string(), wxEmptyString,
                                              wxCONFIG_USE_LOCAL_FILE));
    {
        KompaxPrefs prefs;
        // Loading fills the empty Settings folder with the presets: four rows are expected.
        Orvane::ConfigGrid::Table table(&prefs, scratch / "Settings");
        ASSERT_TRUE(table.Load());
        const std::map<std::string, std::string> icons = {{"Email", "Orvane:mail"},
                                                          {"Print", "Orvane:print"},
                                                          {"Smartphone", "Orvane:phone"},
                                                          {"Web", "Orvane:web"}};
        ASSERT_EQ(table.GetNumberRows(), 4);
        for (int row = 0; row < 4; ++row) {
            const auto config = table.GetConfigAt(row);
            EXPECT_EQ(config->IconName.Str(), icons.at(config->Name.Str())) << config->Name.Str();
        }
        // A second start reads them back from the settings folder, again without "_1".
        Orvane::ConfigGrid::Table again(&prefs, scratch / "Settings");
        ASSERT_TRUE(again.Load());
        for (int row = 0; row < again.GetNumberRows(); ++row) {
            const auto config = again.GetConfigAt(row);
            EXPECT_EQ(config->IconName.Str(), icons.at(config->Name.Str())) << config->Name.Str();
        }
    }
    // Set(nullptr) removes the file config and returns it for deletion.
    delete wxConfigBase::Set(nullptr);
    // The presets' icons matched avatars already registered, so the count is still 81.
    EXPECT_EQ(RegisteredNames().size(), 81u);
}

TEST(IconSet, ThePresetsKeepTheirIconNameWhenLoadedBeforeTheSet) {
    // The registry may meet a preset's icon first: the avatar then registers under the
    // same name, as the same image.
    Scratch scratch("icons-late");
    GetIconRegistry().Clear();
    // The registry is empty here, so the Email preset registers its icon before the avatars do.
    auto email =
        Orvane::KompaxConfig::Load(std::filesystem::path(KOMPAX_PRESETS_DIR) / "Email.pdfkompax5");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->IconName.Str(), "Orvane:mail");
    std::filesystem::create_directories(scratch / "Icons");
    Orvane::RegisterConfigIcons(wxString::FromUTF8((scratch / "Icons").string()));
    const std::vector<std::string> names = RegisteredNames();
    // The avatar met the preset's equal image under the same name, so no name was added and none
    // gained "_1".
    EXPECT_EQ(names.size(), 81u);
    EXPECT_FALSE(GetIconRegistry().Contains(VarString(RString("Orvane:mail_1"))));
}

TEST(IconSet, ResourceNamesGiveTheArchivesImages) {
    const struct {
        const char* name;
        int width, height;
    } cases[] = {
        {"../../icons/PDFKompax/Logo_32x32.png", 32, 32},
        {"../../icons/PDFKompax/Logo_64x64.png", 64, 64},
        {"../../icons/PDFKompax/Logo_128x128.png", 128, 128},
        {"../../icons/PDFKompax/WizardBackground.png", 116, 260},
        {"../../icons/PDFKompax/Orvane_100x39.png", 100, 39},
        {"../../icons/PDFKompax/Orvane_200x78.png", 200, 78},
        {"../../icons/AvatarIcons/play_32x32.png", 32, 32},
        {"../../icons/AvatarIcons/flag_32x32.png", 32, 32},
    };
    for (const auto& c : cases) {
        // Resource names begin with "../../icons/", and the rest is the path inside the icon
        // archive.
        const wxImage image = Orvane::GetResourceImage(c.name);
        ASSERT_TRUE(image.IsOk()) << c.name;
        EXPECT_EQ(image.GetWidth(), c.width) << c.name;
        EXPECT_EQ(image.GetHeight(), c.height) << c.name;
        // Transparent around the picture (the wizard's picture is opaque).
        if (c.height != 260) {
            ASSERT_TRUE(image.HasAlpha()) << c.name;
            EXPECT_EQ(image.GetAlpha(0, 0), 0) << c.name;
        }
    }
    EXPECT_EQ(wxString(Orvane::kMakerLogoResource), "../../icons/PDFKompax/Orvane_100x39.png");
    // The same pixels as the kept file.
    const IconImage kept =
        IconImage::DecodePng(ReadAll(kIconRoot / "PDFKompax" / "Logo_64x64.png"));
    const wxImage logo = Orvane::GetResourceImage("../../icons/PDFKompax/Logo_64x64.png");
    ASSERT_TRUE(kept.IsOk() && logo.IsOk());
    // std::equal reads logo's buffers for the kept image's length. Both are 64 x 64, as checked in
    // the loop above.
    EXPECT_TRUE(std::equal(kept.Rgb().begin(), kept.Rgb().end(), logo.GetData()));
    EXPECT_TRUE(std::equal(kept.Alpha().begin(), kept.Alpha().end(), logo.GetAlpha()));

    // Refused names: a missing file, no prefix, the bare prefix, a path climbing back through
    // "..", "#zip:" or "file:" inside the name, and the empty name.
    for (const char* name : {"../../icons/PDFKompax/Missing.png", "PDFKompax/Logo_32x32.png",
                             "../../icons/", "../../icons/../../icons/PDFKompax/Logo_32x32.png",
                             "../../icons/#zip:x.png", "../../icons/file:/etc/passwd", ""}) {
        EXPECT_FALSE(Orvane::GetResourceImage(name).IsOk()) << name;
    }
}

TEST(IconSet, ResourceBitmapsAndTheWindowIcon) {
    KOMPAX_NEED_DISPLAY();
    const wxBitmap maker = Orvane::GetResourceBitmap(Orvane::kMakerLogoResource);
    ASSERT_TRUE(maker.IsOk());
    EXPECT_EQ(maker.GetWidth(), 100);
    EXPECT_EQ(maker.GetHeight(), 39);
    const wxIcon icon = Orvane::GetResourceIcon("../../icons/PDFKompax/Logo_32x32.png");
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 32);
    // An unknown resource gives a bitmap and an icon that are not OK rather than failing the call.
    EXPECT_FALSE(Orvane::GetResourceBitmap("../../icons/nothing.png").IsOk());
    EXPECT_FALSE(Orvane::GetResourceIcon("../../icons/nothing.png").IsOk());
}

}  // namespace

// One version everywhere: the About box, both programs' --version and the built AppStream
// metainfo say the same version and build, and an update feed that announces that version is
// not offered to the running program as a new one (a newer one is).

#include <wx/modalhook.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ShellTestSupport.h"
#include "app/UpdateCheck.h"
#include "app/UpdateDlg.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/LoopbackServer.h"
#include "ui/AboutKompax.h"

namespace version_test {

namespace fs = std::filesystem;
using app_test::App;
using app_test::AppTest;
using app_test::ExpectDialog;
using app_test::Frame;
using app_test::PumpUntil;
using app_test::RunBuiltProgram;

// The first group of the pattern in the text; empty when it does not match.
std::string Match(const std::string& text, const std::string& pattern, std::string* second) {
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(pattern))) return std::string();
    if (second != nullptr) *second = found.size() > 2 ? found[2].str() : std::string();
    return found[1].str();
}

std::string MetainfoVersion() {
    const std::string metainfo = kompax_test::ReadAll(fs::path(KOMPAX_BINARY_DIR) / "resources" /
                                                      "com.orvane.PDFKompax.metainfo.xml");
    return Match(metainfo, "<release version=\"([^\"]*)\"", nullptr);
}

class OneVersion : public AppTest {};

TEST_F(OneVersion, AboutBothProgramsAndTheMetainfoAgree) {
    const std::string metainfo = MetainfoVersion();
    ASSERT_FALSE(metainfo.empty()) << "no release in the built metainfo";

    struct Shown {
        std::string where, version, build;
    };
    std::vector<Shown> shown;
    const fs::path scratch = kompax_test::ScratchDir();
    for (const auto& program :
         {std::make_pair(app_test::WindowProgram(), std::string("PDF Kompax")),
          std::make_pair(app_test::CliProgram(), std::string("pdfkompax-cli"))}) {
        const app_test::ProgramRun run = RunBuiltProgram({program.first, "--version"}, scratch);
        EXPECT_EQ(run.status, 0) << program.first;
        Shown line{program.second + " --version", "", ""};
        line.version = Match(run.out, "^" + program.second + " ([0-9.]+) \\(build ([0-9]+)\\)\n$",
                             &line.build);
        EXPECT_FALSE(line.version.empty()) << run.out;
        shown.push_back(line);
    }
    wxString about;
    wxTEST_DIALOG(app_test::Command(wxID_ABOUT), ExpectDialog<AboutKompax>([&](AboutKompax* box) {
                      about = box->m_versionText->GetLabel();
                      return wxID_OK;
                  }));
    Shown aboutLine{"About", "", ""};
    aboutLine.version =
        Match(about.utf8_string(), "^Version ([0-9.]+) \\(build ([0-9]+)\\)$", &aboutLine.build);
    EXPECT_FALSE(aboutLine.version.empty()) << about;
    shown.push_back(aboutLine);

    for (const Shown& line : shown) {
        SCOPED_TRACE(line.where);
        // About shows 4.5 for 4.5.0: the same version read as numbers.
        EXPECT_EQ(Orvane::Update::CheckVersion(line.version, metainfo),
                  Orvane::Update::kSameVersion)
            << line.version << " against the metainfo's " << metainfo;
        EXPECT_EQ(line.build, shown[0].build);
    }
    EXPECT_EQ(App().GetVersionString(3).utf8_string(), metainfo);
}

// The feed an update server answers, announcing this version of the program with a download.
std::string Feed(const kompax_test::TestServer& server, const std::string& version) {
    return "<webupdate><package id=\"PDF Kompax\"><latest-version>" + version +
           "</latest-version><latest-download><uri>" + server.BaseUrl() +
           "d.deb</uri></latest-download></package></webupdate>";
}

// Counts the update dialogs shown and closes each with Cancel.
class OfferedUpdates : public wxModalDialogHook {
public:
    OfferedUpdates() { Register(); }
    ~OfferedUpdates() override { Unregister(); }
    int offers = 0;
    wxString status;

protected:
    int Enter(wxDialog* dialog) override {
        auto* update = dynamic_cast<UpdateDlg*>(dialog);
        if (update == nullptr) return wxID_NONE;
        ++offers;
        status = update->StatusText()->GetLabel();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

class UpdateFeed : public AppTest {
protected:
    void BeforeStart() override {
        app_test::WritePrefs(home, "base_url=" + server.BaseUrl() + "\n[updates]\ncheck=0\n");
    }
    // A background check of the running program against the feed; the update dialogs shown
    // (one is expected when `status` is given, which then gets the dialog's status line).
    int Offers(const std::string& announced, wxString* status) {
        server.Answer(200, Feed(server, announced));
        const size_t before = server.Requests().size();
        OfferedUpdates hook;
        EXPECT_TRUE(App().CheckForUpdates(Frame(), false));
        EXPECT_TRUE(PumpUntil([] { return !App().IsCheckingForUpdates(); }, 20));
        EXPECT_EQ(server.Requests().size(), before + 1);
        // The found version's event and its offer come on later rounds: waited for when one
        // is expected, given a second otherwise.
        PumpUntil([&hook] { return hook.offers > 0; }, status != nullptr ? 10 : 1);
        if (status != nullptr) *status = hook.status;
        return hook.offers;
    }
    kompax_test::TestServer server;
};

TEST_F(UpdateFeed, TheVersionTheProgramsShowIsNotOfferedAsNewANewerOneIs) {
    const std::string metainfo = MetainfoVersion();
    ASSERT_FALSE(metainfo.empty());
    EXPECT_EQ(Offers(metainfo, nullptr), 0) << "the metainfo's " << metainfo;
    const app_test::ProgramRun run =
        RunBuiltProgram({app_test::WindowProgram(), "--version"}, kompax_test::ScratchDir());
    const std::string printed = Match(run.out, "^PDF Kompax ([0-9.]+) ", nullptr);
    EXPECT_FALSE(printed.empty()) << run.out;
    if (!printed.empty()) {
        EXPECT_EQ(Offers(printed, nullptr), 0) << "pdfkompax --version's " << printed;
    }
    Orvane::Update::Version current;
    ASSERT_TRUE(Orvane::Update::ParseVersion(metainfo, current));
    const std::string newer = std::to_string(current.part[0] + 1) + ".0.0";
    wxString status;
    EXPECT_EQ(Offers(newer, &status), 1) << newer;
    EXPECT_EQ(status, "New version available.");
}

}  // namespace version_test

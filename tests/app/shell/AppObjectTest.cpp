// The application object: identity, build texts and version strings, the command line,
// files handed over for later and the idle steps, the user's guide.
#include <wx/cmdline.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <fstream>

#include "ShellTestSupport.h"
#include "common/ProgramVersion.h"
#include "tests/support/KompaxTest.h"
#include "ui/ConfigGrid.h"

namespace {

namespace fs = std::filesystem;
using app_test::App;
using app_test::AppTest;
using app_test::Frame;
using app_test::Pump;
using app_test::PumpUntil;

// Collects warnings and trace lines while it is the active log target.
class CollectLog : public wxLog {
public:
    CollectLog() { previous_ = wxLog::SetActiveTarget(this); }
    ~CollectLog() override { wxLog::SetActiveTarget(previous_); }
    std::vector<wxString> warnings;
    std::vector<wxString> traces;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level == wxLOG_Warning) warnings.push_back(msg);
        if (level == wxLOG_Trace) traces.push_back(msg);
    }

private:
    wxLog* previous_;
};

TEST(AppIdentity, VendorNameVersionAndBuild) {
    if (!app_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display");
    EXPECT_EQ(App().GetVendorName(), "Orvane");
    EXPECT_EQ(App().GetAppName(), "PDF Kompax");
    EXPECT_EQ(App().GetBuildText(), "5856");
    EXPECT_EQ(App().GetBuildNumber(), 5856);
    EXPECT_EQ(App().GetVersionString(-2), "4.5");
}

TEST(AppIdentity, BuildTextTable) {
    if (!app_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display");
    struct Case {
        const char* text;
        int number;
        bool warns;
    };
    const Case cases[] = {
        {"5856", 5856, false}, {"1234:5856", 5856, true}, {"5856b", 5856, true},
        {"beta", 0, false},    {"12 34", 12, true},       {"7:x", 7, true},
    };
    for (const Case& c : cases) {
        App().SetBuildNumber("0");
        CollectLog log;
        App().SetBuildNumber(c.text);
        wxLog::FlushActive();
        EXPECT_EQ(App().GetBuildNumber(), c.number) << c.text;
        EXPECT_EQ(App().GetBuildText(), c.text);
        EXPECT_EQ(log.warnings.size(), c.warns ? 1u : 0u) << c.text;
        if (c.warns && !log.warnings.empty()) {
            EXPECT_NE(log.warnings[0].Find("contains a non-numeric"), wxNOT_FOUND);
        }
    }
    App().SetBuildNumber(Orvane::ProgramVersion::kBuildText);
}

TEST(AppIdentity, VersionStringTable) {
    if (!app_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display");
    struct Case {
        int major, minor, release, parts;
        const char* expected;
    };
    const Case cases[] = {
        {4, 5, 0, 4, "4.5.0.5856"},  {4, 5, 0, 3, "4.5.0"},  {4, 5, 0, 1, "4"},
        {4, 5, 0, 0, "4.5"},         {4, 5, 0, -2, "4.5"},   {4, 5, 0, -3, "4.5.0"},
        {4, 5, 0, -4, "4.5.0.5856"}, {4, 0, 3, 0, "4.0.3"},  {4, 0, 0, 0, "4"},
        {4, 0, 0, -2, "4.0"},        {4, 5, 2, -2, "4.5.2"}, {4, 5, 0, 2, "4.5"},
    };
    for (const Case& c : cases) {
        App().SetVersion(c.major, c.minor, c.release);
        EXPECT_EQ(App().GetVersionString(c.parts), c.expected)
            << c.major << "." << c.minor << "." << c.release << " parts " << c.parts;
    }
    App().SetVersion(4, 5, 0);
}

// The command line as the program's own parser reads it.
wxArrayString ParsedFiles(const wxString& commandLine) {
    wxArrayString before = App().GetPendingFiles();
    wxCmdLineParser parser;
    App().OnInitCmdLine(parser);
    parser.SetCmdLine(commandLine);
    EXPECT_EQ(parser.Parse(false), 0);
    App().OnCmdLineParsed(parser);
    wxArrayString files = App().GetPendingFiles();
    files.erase(files.begin(), files.begin() + before.size());
    return files;
}

class AppFiles : public AppTest {};

TEST_F(AppFiles, CommandLinePathsAreTakenLiterallyKeepingTheirStepsUp) {
    const fs::path work = fs::path(kompax_test::ScratchDir()) / "work dir";
    fs::create_directories(work / "sub");
    const fs::path keep = fs::current_path();
    fs::current_path(work);
    const wxArrayString files =
        ParsedFiles("\"~report.pdf\" sub/../a.pdf ./sub/b.pdf /x/./y/../z.pdf \"~/c.pdf\"");
    fs::current_path(keep);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0], (work / "~report.pdf").string());
    // ".." is left to the system (it follows links before it steps up); "." goes.
    EXPECT_EQ(files[1], (work / "sub" / ".." / "a.pdf").string());
    EXPECT_EQ(files[2], (work / "sub" / "b.pdf").string());
    EXPECT_EQ(files[3], "/x/y/../z.pdf");
    // "~/c.pdf" names a folder "~" in the working folder, not the home folder.
    EXPECT_EQ(files[4], (work / "~" / "c.pdf").string());
    // No file on the command line: nothing pending.
    EXPECT_TRUE(ParsedFiles("").empty());
    // None of these exists: the main window says so once they are handed over.
    wxTEST_DIALOG(ASSERT_TRUE(PumpUntil([] { return App().GetPendingFiles().empty(); })),
                  app_test::ExpectMessage(wxID_OK));
}

TEST_F(AppFiles, FilesWaitWhileAModalDialogIsOpenAndGoOverInOneList) {
    ASSERT_TRUE(PumpUntil([] { return App().IsStartupComplete(); }));
    wxLog::AddTraceMask("kompax-intake");
    CollectLog log;
    wxArrayString first;
    first.Add("/data/a.pdf");
    first.Add("/data/b.pdf");
    App().OpenFiles(first);
    wxArrayString waitingInside;
    bool ran = false;
    {
        wxDialog dialog(Frame(), wxID_ANY, "Busy");
        dialog.CallAfter([&] {
            for (int round = 0; round < 5; ++round) Pump();
            wxArrayString more;
            more.Add("/data/c.pdf");
            App().OpenFiles(more);
            for (int round = 0; round < 5; ++round) Pump();
            waitingInside = App().GetPendingFiles();
            ran = true;
            dialog.EndModal(wxID_OK);
        });
        dialog.ShowModal();
    }
    wxLog::FlushActive();
    ASSERT_TRUE(ran);
    ASSERT_EQ(waitingInside.size(), 3u);
    EXPECT_TRUE(log.traces.empty()) << log.traces[0];
    // The files do not exist: the main window names them in one message.
    wxString told;
    wxTEST_DIALOG(ASSERT_TRUE(PumpUntil([] { return App().GetPendingFiles().empty(); })),
                  app_test::ExpectMessage(wxID_OK, &told));
    for (const char* name : {"/data/a.pdf", "/data/b.pdf", "/data/c.pdf"})
        EXPECT_NE(told.Find(wxString(name) + ": the file does not exist"), wxNOT_FOUND) << told;
    wxLog::FlushActive();
    ASSERT_GE(log.traces.size(), 1u);
    EXPECT_NE(log.traces[0].Find("3 file(s)"), wxNOT_FOUND) << log.traces[0];
    EXPECT_NE(log.traces[0].Find("/data/a.pdf|/data/b.pdf|/data/c.pdf"), wxNOT_FOUND)
        << log.traces[0];
    wxLog::RemoveTraceMask("kompax-intake");
}

TEST_F(AppFiles, AnEmptyHandOverRaisesTheWindowAndKeepsThePendingList) {
    wxArrayString files;
    files.Add("/data/a.pdf");
    App().OpenFiles(files);
    App().OpenFiles(wxArrayString());
    EXPECT_EQ(App().GetPendingFiles().size(), 1u);
    wxTEST_DIALOG(ASSERT_TRUE(PumpUntil([] { return App().GetPendingFiles().empty(); })),
                  app_test::ExpectMessage(wxID_OK));
}

// An update check is due: the first idle round starts it (no check service yet: nothing
// runs), the next hands the files over, only then is start-up complete.
class AppIdle : public AppTest {
protected:
    void BeforeStart() override {
        app_test::WritePrefs(home, "[updates]\ncheck=1\nlast_check=2001-02-03\n");
    }
};

TEST_F(AppIdle, UpdateCheckFirstThenFilesThenStartupComplete) {
    // The start-up pumped until the window was on screen; start again without idle rounds.
    app_test::StopApp();
    app_test::UseHome(home);
    ASSERT_TRUE(wxTheApp->CallOnInit());
    EXPECT_TRUE(App().IsUpdateDue());
    EXPECT_FALSE(App().IsStartupComplete());
    wxArrayString files;
    files.Add("/data/a.pdf");
    App().OpenFiles(files);
    App().ProcessIdle();
    EXPECT_FALSE(App().IsUpdateDue());
    EXPECT_EQ(App().GetPendingFiles().size(), 1u);
    EXPECT_FALSE(App().IsStartupComplete());
    // The file does not exist: the main window says so.
    wxTEST_DIALOG(App().ProcessIdle(), app_test::ExpectMessage(wxID_OK));
    EXPECT_TRUE(App().GetPendingFiles().empty());
    EXPECT_FALSE(App().IsStartupComplete());
    App().ProcessIdle();
    EXPECT_TRUE(App().IsStartupComplete());
}

class AppIdleNoChecks : public AppTest {
protected:
    void BeforeStart() override {
        app_test::WritePrefs(home, "[updates]\ncheck=0\nlast_check=2001-02-03\n");
    }
};

TEST_F(AppIdleNoChecks, NoUpdateDueWhenChecksAreOff) {
    app_test::StopApp();
    app_test::UseHome(home);
    ASSERT_TRUE(wxTheApp->CallOnInit());
    EXPECT_FALSE(App().IsUpdateDue());
    App().ProcessIdle();
    EXPECT_TRUE(App().IsStartupComplete());
}

// The guide lives in the installed data folder; its command is off while it is absent and
// it opens through xdg-open with its path as one argument.
TEST_F(AppFiles, UsersGuideCommandFollowsTheFileAndOpensWithAnArgumentVector) {
    const fs::path scratch(kompax_test::ScratchDir());
    const fs::path prefix = scratch / "pre fix '$(touch owned)' ;";
    auto& paths = static_cast<wxStandardPaths&>(wxStandardPaths::Get());
    const wxString oldPrefix = paths.GetInstallPrefix();
    paths.SetInstallPrefix(prefix.string());
    const fs::path guide = prefix / "share" / "PDF Kompax" / "PDF Kompax Users Guide.pdf";
    EXPECT_EQ(App().UsersGuidePath(), guide.string());
    EXPECT_FALSE(app_test::CommandEnabled(MainFrame::ID_MANUAL));
    EXPECT_FALSE(App().OpenUsersGuide());

    fs::create_directories(guide.parent_path());
    kompax_test::WriteAll(guide, "%PDF-1.4\n");
    EXPECT_TRUE(app_test::CommandEnabled(MainFrame::ID_MANUAL));

    // A stand-in opener records its arguments, one per line.
    const fs::path bin = scratch / "bin";
    fs::create_directories(bin);
    const fs::path record = scratch / "opened.txt";
    kompax_test::WriteAll(bin / "xdg-open",
                          "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                              record.string() + ".part'\nmv '" + record.string() + ".part' '" +
                              record.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    wxString oldPath;
    wxGetEnv("PATH", &oldPath);
    wxSetEnv("PATH", bin.string() + ":" + oldPath);
    app_test::Command(MainFrame::ID_MANUAL);
    wxSetEnv("PATH", oldPath);
    paths.SetInstallPrefix(oldPrefix);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(record); }));
    EXPECT_EQ(kompax_test::ReadAll(record), guide.string() + "\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "owned"));
    EXPECT_FALSE(fs::exists(prefix / "owned"));
}

}  // namespace

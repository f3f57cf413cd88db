// The Debug menu's crash tests in the real program, each in a child process: the queue
// crash tests show the crash dialog once and end with the fault status; the GUI thread's
// division by zero ends it too, without a dialog, and the next start offers its record; a
// report that no server takes is left where the user is told, and the next start removes it.

#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ShellTestSupport.h"
#include "app/CrashReportDlg.h"
#include "jobs/CrashHandler.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/LoopbackServer.h"

namespace {

namespace fs = std::filesystem;
using app_test::App;

// Counts crash dialogs (a line each in a file of the home) and cancels them.
class CrashDialogs : public wxModalDialogHook {
public:
    explicit CrashDialogs(fs::path log) : log_(std::move(log)) { Register(); }
    ~CrashDialogs() override { Unregister(); }
    int shown = 0;

protected:
    int Enter(wxDialog* dialog) override {
        if (dynamic_cast<CrashReportDlg*>(dialog) == nullptr) return wxID_NONE;
        ++shown;
        std::ofstream(log_, std::ios::app) << "dialog\n";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

private:
    fs::path log_;
};

fs::path DialogLog(const fs::path& home) {
    return home / "crash-dialogs";
}

fs::path Records(const fs::path& home) {
    return home / "data" / "PDF Kompax" / "Crashes";
}

std::vector<fs::path> RecordFiles(const fs::path& home) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Records(home), ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

// Child: starts the program with the Debug menu and runs one crash-test command.
int RunCrashCommand() {
    const fs::path home = std::getenv("KOMPAX_CHILD_HOME");
    app_test::UseHome(home);
    if (!app_test::StartApp() || app_test::Frame()->GetDebugMenu() == nullptr) return 2;
    CrashDialogs dialogs(DialogLog(home));
    app_test::Command(std::atoi(std::getenv("KOMPAX_CHILD_COMMAND")));
    app_test::PumpUntil([] { return false; }, 30);
    std::fprintf(stderr, "the crash test did not end the program\n");
    return 3;
}

const bool debugCrashRegistered = app_test::RegisterChild("debug-crash", RunCrashCommand);

// Sends the crash report with an e-mail entered, and notes each message shown as a line of
// its title, a tab and its text (line ends written as "\\n").
class SendCrashReports : public wxModalDialogHook {
public:
    explicit SendCrashReports(fs::path log) : log_(std::move(log)) { Register(); }
    ~SendCrashReports() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* crash = dynamic_cast<CrashReportDlg*>(dialog)) {
            crash->CallAfter([crash] {
                crash->EmailField()->SetValue("ann@example.org");
                wxCommandEvent send(wxEVT_BUTTON, wxID_OK);
                send.SetEventObject(crash->FindWindow(wxID_OK));
                crash->GetEventHandler()->ProcessEvent(send);
            });
            return wxID_NONE;
        }
        if (auto* message = dynamic_cast<wxMessageDialog*>(dialog)) {
            wxString text = message->GetMessage();
            text.Replace("\n", "\\n");
            std::ofstream(log_, std::ios::app)
                << message->GetTitle().utf8_string() << "\t" << text.utf8_string() << "\n";
            return wxID_OK;
        }
        return wxID_NONE;  // the upload's progress window runs as it is
    }
    void Exit(wxDialog*) override {}

private:
    fs::path log_;
};

fs::path MessageLog(const fs::path& home) {
    return home / "messages";
}

// Child: the queue crash test, its report sent to the base URL of the preferences.
int RunCrashAndSend() {
    const fs::path home = std::getenv("KOMPAX_CHILD_HOME");
    app_test::UseHome(home);
    if (!app_test::StartApp() || app_test::Frame()->GetDebugMenu() == nullptr) return 2;
    SendCrashReports hook(MessageLog(home));
    app_test::Command(MainFrame::ID_TEST_QUEUE_CRASH);
    app_test::PumpUntil([] { return false; }, 60);
    std::fprintf(stderr, "the crash test did not end the program\n");
    return 3;
}

const bool crashSendRegistered = app_test::RegisterChild("debug-crash-send", RunCrashAndSend);

class DebugCrash : public ::testing::Test {
protected:
    void SetUp() override {
        if (!app_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display");
        home = fs::path(kompax_test::ScratchDir()) / "home";
        fs::create_directories(home);
        app_test::WritePrefs(home, "show_debug=1\n");
    }
    int Run(int command) {
        return app_test::RunChild("debug-crash",
                                  {{"KOMPAX_CHILD_HOME", home.string()},
                                   {"KOMPAX_CHILD_COMMAND", std::to_string(command)}});
    }
    fs::path home;
};

TEST_F(DebugCrash, QueueCrashTestsShowTheDialogOnceAndEndWithTheFaultStatus) {
    for (int command :
         {int(MainFrame::ID_TEST_QUEUE_CRASH), int(MainFrame::ID_TEST_MULTIPLE_QUEUE_CRASH)}) {
        SCOPED_TRACE(command);
        fs::remove(DialogLog(home));
        EXPECT_EQ(Run(command), Orvane::Queue::kFaultExitStatus);
        EXPECT_EQ(kompax_test::ReadAll(DialogLog(home)), "dialog\n");
        EXPECT_TRUE(RecordFiles(home).empty());  // shown with the report, then removed
    }
}

TEST_F(DebugCrash, AGuiThreadCrashEndsWithoutADialogAndTheNextStartOffersItsRecord) {
    EXPECT_EQ(Run(MainFrame::ID_TEST_CRASH), Orvane::Queue::kFaultExitStatus);
    EXPECT_FALSE(fs::exists(DialogLog(home)));
    const auto records = RecordFiles(home);
    ASSERT_EQ(records.size(), 1u);
    const std::string text = kompax_test::ReadAll(records[0]);
    EXPECT_NE(text.find("signal: SIGFPE"), std::string::npos) << text;
    EXPECT_NE(text.find("(main)"), std::string::npos) << text;

    app_test::UseHome(home);
    CrashDialogs dialogs(DialogLog(home));
    ASSERT_TRUE(app_test::StartApp());
    EXPECT_TRUE(app_test::PumpUntil([&] { return dialogs.shown == 1; }));
    EXPECT_TRUE(RecordFiles(home).empty());
    app_test::StopApp();
    app_test::PumpUntil([] { return App().GetMainFrame() == nullptr; });
    EXPECT_EQ(dialogs.shown, 1);
}

// No server answers the upload: after "Unable to connect!" the user is told the folder the
// report was left in (it holds the e-mail they entered); the program ends, and the next start
// removes the folder, whose process has ended.
TEST_F(DebugCrash, AReportNoServerTookIsLeftWhereTheUserIsToldAndTheNextStartRemovesIt) {
    app_test::WritePrefs(
        home, "base_url=http://127.0.0.1:" + std::to_string(kompax_test::ClosedPort()) + "/\n");
    EXPECT_EQ(app_test::RunChild("debug-crash-send", {{"KOMPAX_CHILD_HOME", home.string()}}),
              Orvane::Queue::kFaultExitStatus);
    std::vector<std::string> messages;
    {
        std::ifstream log(MessageLog(home));
        for (std::string line; std::getline(log, line);) messages.push_back(line);
    }
    ASSERT_EQ(messages.size(), 2u) << kompax_test::ReadAll(MessageLog(home));
    EXPECT_EQ(messages[0], "Message\tUnable to connect!");
    const std::string start =
        "Crash Report\tThe crash report was not sent. It was left in the folder\\n\\n";
    const std::string end =
        "\\n\\nwith what you entered in it. To send it later, keep a copy of \"PDF "
        "Kompax.zip\" from there: the folder is removed the next time PDF Kompax starts.";
    ASSERT_EQ(messages[1].rfind(start, 0), 0u) << messages[1];
    ASSERT_GT(messages[1].size(), start.size() + end.size());
    EXPECT_EQ(messages[1].substr(messages[1].size() - end.size()), end);
    const fs::path folder =
        messages[1].substr(start.size(), messages[1].size() - start.size() - end.size());
    EXPECT_EQ(folder.parent_path(), fs::path(kompax_test::ScratchDir()));
    EXPECT_EQ(folder.filename().string().rfind("PDF Kompax_dbgrpt-", 0), 0u) << folder;
    EXPECT_EQ(kompax_test::ReadAll(folder / "Contact.txt"), "Email:  ann@example.org\n");
    EXPECT_TRUE(fs::exists(folder / "PDF Kompax.zip"));

    app_test::UseHome(home);
    ASSERT_TRUE(app_test::StartApp());
    EXPECT_FALSE(fs::exists(folder));
    app_test::StopApp();
}

}  // namespace

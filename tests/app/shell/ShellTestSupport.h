// Running the real application object in-process: scratch HOME and XDG folders per start,
// event pumping with deadlines, modal dialogs answered through wxTEST_DIALOG expectations
// (failures reported to GoogleTest), screenshots, and child processes of this program for
// what must happen over two starts.
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

class GTestModalHook;
#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook
#include <wx/testing.h>

#include "app/PDFKompax5App.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/ScratchFiles.h"
#include "ui/MainFrame.h"

// wxTEST_DIALOG's hook with its failures reported as test failures.
class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file, int line, const char* func)
        : wxTestingModalHook(file, line, func), file_(file), line_(line) {}

protected:
    void ReportFailure(const wxString& msg) override {
        ADD_FAILURE_AT(file_, line_) << msg.utf8_string();
    }

private:
    const char* file_;
    int line_;
};

namespace app_test {

extern bool g_haveDisplay;

#define APP_NEED_DISPLAY()                                                             \
    do {                                                                               \
        if (!app_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display (set DISPLAY)"); \
    } while (0)

PDFKompax5App& App();

// Handles what is pending now: toolkit events, queued events, one idle round.
void Pump();
// Pumps until the condition holds; false after the deadline.
bool PumpUntil(const std::function<bool()>& condition, double seconds = 10.0);

// Points HOME and the XDG folders into `home` (made when missing) and drops the
// process's preferences store, so the next start reads that home's files.
void UseHome(const std::filesystem::path& home);
// Starts the application (its real OnInit) in the home set by UseHome; the main window is
// shown. False when start-up failed.
bool StartApp();
// Destroys the main window (no close event) and lets the toolkit delete it.
void StopApp();
MainFrame* Frame();

std::filesystem::path ConfigFile(const std::filesystem::path& home);
std::filesystem::path SettingsFolder(const std::filesystem::path& home);
// Writes "key=value" lines into the preferences file of the home before a start.
void WritePrefs(const std::filesystem::path& home, const std::string& lines);

// Saves what the window shows on screen as PNG; false when it could not be captured.
bool SaveScreenshot(wxWindow* window, const std::filesystem::path& file);
// Where screenshots go: <build>/tests/app/<name>.png
std::filesystem::path ShotPath(const std::string& name);

// Sends a command to the main window as the menu or toolbar would.
void Command(int id);
// The enabled state of a command after the window's update-UI pass: its toolbar tool
// (when it has one) and its menu item must agree; `both` reports a disagreement.
bool CommandEnabled(int id, bool* both = nullptr);

// Runs this test program again as a child with `--child=<name>`, the environment extended
// by `env`; answers the exit status (0 when the child's checks held).
int RunChild(const std::string& name, const std::map<std::string, std::string>& env);
// Child procedures, found by name; each answers its exit status.
using ChildProcedure = std::function<int()>;
bool RegisterChild(const std::string& name, ChildProcedure procedure);
int RunChildProcedure(const std::string& name);

// A program of the build (the window program, the CLI) run as a user runs it.
struct ProgramRun {
    int status = -1;  // the exit status; 128 + the signal when one ended it; -1: not run
    std::string out;  // what it wrote on standard output
    std::string err;  // and on standard error
};
// Runs the argument vector (its program looked up on PATH) in `folder`, with this process's
// environment changed by `env` (a variable given no value is taken out), and handles this process's
// events while it runs (a running application here can then take a hand-over from it). Ended with
// SIGKILL after `seconds`.
ProgramRun RunBuiltProgram(const std::vector<std::string>& args,
                           const std::filesystem::path& folder,
                           const std::map<std::string, std::optional<std::string>>& env = {},
                           double seconds = 60.0);
// The build's programs.
std::string WindowProgram();  // app/program/pdfkompax
std::string CliProgram();     // engine/cli/pdfkompax-cli

// A message box answered with `answer`; its text is kept in `text` when given.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    explicit ExpectMessage(int answer, wxString* text = nullptr, wxString* caption = nullptr)
        : answer_(answer), text_(text), caption_(caption) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        if (text_ != nullptr) *text_ = dialog->GetMessage();
        if (caption_ != nullptr) *caption_ = dialog->GetTitle();
        return answer_;
    }

private:
    int answer_;
    wxString* text_;
    wxString* caption_;
};

// The text-entry dialog answered with `value` and OK (or `answer`).
class ExpectTextEntry : public wxExpectModalBase<wxTextEntryDialog, ExpectTextEntry> {
public:
    explicit ExpectTextEntry(const wxString& value, int answer = wxID_OK, wxString* shown = nullptr)
        : value_(value), answer_(answer), shown_(shown) {}

protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override {
        if (shown_ != nullptr) *shown_ = dialog->GetValue();
        dialog->SetValue(value_);
        return answer_;
    }

private:
    wxString value_;
    int answer_;
    wxString* shown_;
};

// Any dialog of class T, handled by a function that answers its modal result.
template <class T>
class ExpectDialog : public wxExpectModalBase<T, ExpectDialog<T>> {
public:
    explicit ExpectDialog(std::function<int(T*)> handle) : handle_(std::move(handle)) {}

protected:
    int OnInvoked(T* dialog) const override { return handle_(dialog); }

private:
    std::function<int(T*)> handle_;
};

// A fresh home per test, removed afterwards; the application started in it.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path home;
    // Set before SetUp starts the application (WritePrefs into `home`).
    virtual void BeforeStart() {}
};

// An AppTest for tests that drive the windows with xdotool: xdotool is there (skips, or
// fails with strict tests, when it is missing) and the application has done starting.
class XdotoolAppTest : public AppTest {
protected:
    void SetUp() override;
};

// The main window in front, the pointer on it (without a window manager the keys go to
// the window under the pointer).
void FrontMainWindow();

}  // namespace app_test

// Child checks: print the failure, mark the child failed, go on.
#define CHILD_CHECK(cond)                                                                       \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s:%d: child check failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                                         \
        }                                                                                       \
    } while (0)

// The windows driven from the keyboard (and the right mouse button) through the X server, as
// a user does: the update dialog over three failed checks and over "No update available"
// (its size, Enter and Esc), the queue window's lists (arrow keys, Tab, Shift+Space,
// Ctrl+Space, a right click, the log dialog's Enter), the configuration list's Esc and
// Ctrl+O, and Enter in Preferences. The tests press keys, so their names hold "Click" (they
// run while no other test shows windows).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "ShellTestSupport.h"
#include "UserInput.h"
#include "app/UpdateDlg.h"
#include "jobs/Manager.h"
#include "tests/support/KompaxTest.h"
#include "ui/ConfigGrid.h"
#include "ui/LogDialog.h"
#include "ui/PreferencesDlg.h"
#include "ui/QueueFrame.h"

namespace {

namespace fs = std::filesystem;
using app_test::App;
using app_test::AppTest;
using app_test::ClickAt;
using app_test::Frame;
using app_test::FrontMainWindow;
using app_test::ModalDialog;
using app_test::ModalOf;
using app_test::MoveTo;
using app_test::PumpUntil;
using app_test::UserScript;
using app_test::XdotoolAppTest;
using Strings = std::vector<std::string>;

// Binds the socket to a free port on 127.0.0.1; answers the port.
int BindToFreeLoopbackPort(int fd) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A port on 127.0.0.1 that nothing listens on: the update server is down.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int port = BindToFreeLoopbackPort(fd);
    ::close(fd);
    return port;
}

// An HTTP server on 127.0.0.1 answering every request with one status and body.
class Server {
public:
    Server() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        port_ = BindToFreeLoopbackPort(fd_);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Server() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    void Answer(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        body_ = body;
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    void Serve() {
        for (;;) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answer = "HTTP/1.0 " + std::to_string(status_) +
                         " Answer\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n" +
                         body_;
            }
            (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }
    std::mutex mutex_;
    int status_ = 404;
    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

UserScript& Pause(UserScript& user, int ticks) {
    return user.Then("a pause",
                     [count = std::make_shared<int>(0), ticks] { return ++*count > ticks; });
}

// Presses a key (xdotool's name for it), lets ten ticks pass, then notes what it changed.
UserScript& PressThenNote(UserScript& user, const std::string& what, const std::string& key,
                          std::function<void()> note) {
    user.Xdotool(what, Strings{"key", key});
    return Pause(user, 10).Then("note", [note = std::move(note)] {
        note();
        return true;
    });
}

// Opens a menu of the main window with Alt and its key, then chooses an item by its key.
void ChooseFromMainMenu(UserScript& user, const std::string& menuKey, const std::string& itemKey) {
    user.Xdotool("point at the main window",
                 [] { return MoveTo(app_test::Middle(Frame()->GetGrid()->GetScreenRect())); })
        .Xdotool("open the menu", Strings{"key", "alt+" + menuKey});
    Pause(user, 10).Xdotool("choose the item", Strings{"key", itemKey});
}

// ---------------------------------------------------------------------------------------
// The update dialog.

UpdateDlg* Update() {
    return ModalOf<UpdateDlg>();
}

struct Seen {
    wxSize size;
    wxSize fitting;  // what its content needs now
    wxString status;
    bool onTop = false;
};

// File -> Check for updates, until the dialog shows `state` on the screen; what it shows is
// noted, then `key` is pressed on it and it must close.
void CheckAndClose(int state, const std::string& key, Seen& seen) {
    UserScript user;
    ChooseFromMainMenu(user, "f", "u");
    user.WaitFor("the dialog in its state", [state] {
        return Update() != nullptr && Update()->GetState() == state && Update()->IsShownOnScreen();
    });
    Pause(user, 15)
        .Then("note the dialog",
              [&seen] {
                  UpdateDlg* dialog = Update();
                  seen.size = dialog->GetSize();
                  seen.fitting = dialog->GetSizer()->ComputeFittingWindowSize(dialog);
                  seen.status = dialog->StatusText()->GetLabel();
                  return true;
              })
        .Xdotool("point at the dialog",
                 [] { return MoveTo(app_test::Middle(Update()->GetScreenRect())); })
        .Xdotool("press " + key, Strings{"key", key})
        .WaitFor("the dialog closed", [] { return ModalDialog() == nullptr; });
    EXPECT_TRUE(user.Run(40)) << "stopped at: " << user.FailedStep();
}

class UpdateServerDown : public AppTest {
protected:
    void BeforeStart() override {
        app_test::WritePrefs(home, "base_url=http://127.0.0.1:" + std::to_string(ClosedPort()) +
                                       "/\n[updates]\ncheck=0\n");
    }
};

class UpdateServerHere : public AppTest {
protected:
    void BeforeStart() override {
        app_test::WritePrefs(home, "base_url=" + server.BaseUrl() + "\n[updates]\ncheck=0\n");
    }
    Server server;
};

// Three failed checks in one session: the dialog keeps the size its content needs (it
// neither shrinks to a line nor keeps blank space), and Esc and Enter close it each time.
void ThreeFailedChecks() {
    if (!kompax_test::HaveTool("xdotool")) KOMPAX_SKIP_OR_FAIL("xdotool is missing");
    FrontMainWindow();
    const char* keys[] = {"Escape", "Return", "Escape"};
    wxSize first;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Seen seen;
        CheckAndClose(UpdateDlg::kFailed, keys[round], seen);
        EXPECT_EQ(seen.status, "Update check failed");
        EXPECT_GE(seen.size.x, seen.fitting.x);
        EXPECT_GE(seen.size.y, seen.fitting.y);
        EXPECT_LE(seen.size.y, seen.fitting.y + 2);
        if (round == 0) first = seen.size;
        EXPECT_EQ(seen.size, first);
        EXPECT_GE(seen.size.x, 200);
    }
    EXPECT_FALSE(App().IsCheckingForUpdates());
}

TEST_F(UpdateServerDown, ClickThreeChecksKeepTheDialogWholeAndEscAndEnterCloseIt) {
    ThreeFailedChecks();
}

TEST_F(UpdateServerHere, ClickThreeChecksAnswered404KeepTheDialogWholeAndEscAndEnterCloseIt) {
    server.Answer(404, "not here");
    ThreeFailedChecks();
}

// "No update available" after a failed check: the dialog fits its two lines and its OK
// button (no blank area left from the choice box), and Enter presses OK.
TEST_F(UpdateServerHere, ClickNoUpdateAvailableFitsItsContentAndEnterClosesIt) {
    if (!kompax_test::HaveTool("xdotool")) KOMPAX_SKIP_OR_FAIL("xdotool is missing");
    FrontMainWindow();
    Seen failed, same;
    server.Answer(404, "");
    CheckAndClose(UpdateDlg::kFailed, "Escape", failed);
    server.Answer(200,
                  "<webupdate><package id=\"PDF Kompax\"><latest-version>4.5</latest-version>"
                  "<latest-download><uri>/d.deb</uri></latest-download></package></webupdate>");
    CheckAndClose(UpdateDlg::kFound, "Return", same);
    EXPECT_EQ(same.status, "No update available.");
    EXPECT_GE(same.size.x, same.fitting.x);
    EXPECT_GE(same.size.y, same.fitting.y);
    EXPECT_LE(same.size.y, same.fitting.y + 2) << "blank space below the OK button";
    EXPECT_LE(same.size.x, std::max(same.fitting.x, failed.size.x) + 2);
}

// ---------------------------------------------------------------------------------------
// The queue window's lists from the keyboard.

// Assertions of the toolkit, noted instead of shown.
class AssertionLog {
public:
    AssertionLog() {
        Current() = this;
        previous_ = wxSetAssertHandler(&AssertionLog::Handle);
    }
    ~AssertionLog() {
        wxSetAssertHandler(previous_);
        Current() = nullptr;
    }
    std::vector<std::string> seen;

private:
    static AssertionLog*& Current() {
        static AssertionLog* current = nullptr;
        return current;
    }
    static void Handle(const wxString& file, int line, const wxString&, const wxString& cond,
                       const wxString& msg) {
        if (Current() != nullptr)
            Current()->seen.push_back(file.ToStdString() + ":" + std::to_string(line) + " " +
                                      cond.ToStdString() + " " + msg.ToStdString());
    }
    wxAssertHandler_t previous_;
};

class QueueKeys : public XdotoolAppTest {
protected:
    void SetUp() override {
        XdotoolAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Three finished jobs in the history.
        const fs::path in = fs::path(kompax_test::ScratchDir()) / "in";
        fs::create_directories(in);
        app_test::Child make;
        ASSERT_TRUE(make.Start(
            {"python3", std::string(KOMPAX_SOURCE_DIR) + "/resources/samples/make-sample.py",
             (in / "a.pdf").string()}));
        ASSERT_TRUE(PumpUntil([&] { return make.Ended(); }, 60));
        ASSERT_EQ(make.Status(), 0);
        fs::copy_file(in / "a.pdf", in / "b.pdf");
        fs::copy_file(in / "a.pdf", in / "c.pdf");
        wxArrayString paths;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
            paths.Add(wxString::FromUTF8((in / name).string()));
        Frame()->ProcessFiles(paths, {App().GetConfigTable()->GetDefault()});
        ASSERT_NE(Queue(), nullptr);
        ASSERT_TRUE(PumpUntil([this] { return Completed()->GetNumberRows() == 3; }, 120));
        Queue()->SetPosition(wxPoint(40, 40));
        Queue()->Raise();
        PumpUntil([] { return false; }, 0.5);
    }
    QueueFrame* Queue() { return Frame()->GetQueueFrame(); }
    wxGrid* Completed() { return Queue()->GetCompletedGrid(); }
    std::vector<int> SelectedRows() {
        std::vector<int> rows;
        for (int row = 0; row < Completed()->GetNumberRows(); ++row)
            if (Completed()->IsInSelection(row, 0)) rows.push_back(row);
        return rows;
    }
    bool Enabled(int id) {
        Queue()->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return Queue()->GetMenuBar()->IsEnabled(id);
    }
    wxPoint RowPoint(int row) {
        const wxRect cell = Completed()->CellToRect(row, 1);
        const wxPoint at = Completed()->CalcScrolledPosition(cell.GetPosition());
        return Completed()->GetGridWindow()->ClientToScreen(at + wxPoint(10, cell.height / 2));
    }
};

TEST_F(QueueKeys, ClickTabArrowsAndSpacesSelectWholeRowsWithoutAssertions) {
    AssertionLog assertions;
    // The cursor on the top row, nothing selected.
    Completed()->SetGridCursor(0, 0);
    PumpUntil([] { return false; }, 0.2);
    Completed()->ClearSelection();
    Queue()->GetQueueGrid()->ClearSelection();
    std::vector<int> afterTab, afterDown, afterShiftSpace, afterCtrlSpace, afterAll;
    bool openAfterTab = false, logAfterTab = false;
    UserScript user;
    user.Xdotool("click the empty queue list", [this] {
        return ClickAt(app_test::Middle(Queue()->GetQueueGrid()->GetScreenRect()));
    });
    PressThenNote(user, "press Tab", "Tab", [&] {
        afterTab = SelectedRows();
        openAfterTab = Enabled(QueueFrame::ID_OPEN_OUTPUT);
        logAfterTab = Enabled(QueueFrame::ID_SHOW_LOG);
    });
    PressThenNote(user, "press Down", "Down", [&] { afterDown = SelectedRows(); });
    PressThenNote(user, "press Shift+Space", "shift+space",
                  [&] { afterShiftSpace = SelectedRows(); });
    PressThenNote(user, "press Ctrl+Space", "ctrl+space", [&] { afterCtrlSpace = SelectedRows(); });
    PressThenNote(user, "press Ctrl+Shift+Space", "ctrl+shift+space",
                  [&] { afterAll = SelectedRows(); });
    ASSERT_TRUE(user.Run(60)) << "stopped at: " << user.FailedStep();
    EXPECT_EQ(afterTab, std::vector<int>{0});
    EXPECT_TRUE(openAfterTab);
    EXPECT_TRUE(logAfterTab);
    EXPECT_EQ(afterDown, std::vector<int>{1});
    EXPECT_EQ(afterShiftSpace, std::vector<int>{1});
    EXPECT_EQ(afterCtrlSpace, std::vector<int>{});
    EXPECT_EQ(afterAll, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(assertions.seen, std::vector<std::string>{});
}

TEST_F(QueueKeys, ClickARightClickSelectsTheRowAndEnterClosesItsLog) {
    AssertionLog assertions;
    int menus = 0;
    Queue()->Bind(wxEVT_MENU_OPEN, [&menus](wxMenuEvent& event) {
        if (event.GetMenu() != nullptr && event.GetMenu()->FindItem(QueueFrame::ID_POPUP_SHOW_LOG))
            ++menus;
        event.Skip();
    });
    Completed()->ClearSelection();
    std::vector<int> afterRightClick;
    UserScript user;
    user.Xdotool("right click the third row", [this] { return ClickAt(RowPoint(2), "3"); })
        .WaitFor("the menu open", [&] { return menus == 1; })
        .Then("note",
              [&] {
                  afterRightClick = SelectedRows();
                  return true;
              })
        .Xdotool("choose Show log", Strings{"key", "l"})
        .WaitFor("the log shown",
                 [] {
                     return ModalOf<LogDialog>() != nullptr &&
                            ModalOf<LogDialog>()->IsShownOnScreen();
                 })
        .Xdotool("point at the log",
                 [] { return MoveTo(app_test::Middle(ModalOf<LogDialog>()->GetScreenRect())); })
        .Xdotool("press Enter", Strings{"key", "Return"})
        .WaitFor("the log closed", [] { return ModalDialog() == nullptr; });
    const bool ran = user.Run(40);
    EXPECT_TRUE(ran) << "stopped at: " << user.FailedStep();
    EXPECT_EQ(afterRightClick, std::vector<int>{2});
    EXPECT_EQ(assertions.seen, std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------
// The configuration list and Preferences.

class ListKeys : public XdotoolAppTest {
protected:
    void SetUp() override {
        XdotoolAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        FrontMainWindow();
    }
};

int KeyboardRowOf(const std::string& name) {
    const auto table = App().GetConfigTable();
    for (int row = 0; row < table->GetNumberRows(); ++row)
        if (table->GetConfigAt(row)->Name.Str() == name) return row;
    return -1;
}

wxPoint NamePoint(int row) {
    wxGrid* grid = Frame()->GetGrid();
    const wxRect cell = grid->CellToRect(row, 1);
    const wxPoint at = grid->CalcScrolledPosition(cell.GetPosition());
    return grid->GetGridWindow()->ClientToScreen(at + wxPoint(30, cell.height / 4));
}

// Esc leaves the selection, so Process PDF (Ctrl+O), Rename and the others stay offered.
TEST_F(ListKeys, ClickEscKeepsTheSelectionAndItsCommands) {
    const int web = KeyboardRowOf("Web");
    ASSERT_GE(web, 0);
    bool processEnabled = false, renameEnabled = false;
    std::vector<std::shared_ptr<Orvane::KompaxConfig>> selected;
    UserScript user;
    user.Xdotool("click Web", [&] { return ClickAt(NamePoint(web)); })
        .WaitFor("Web selected alone",
                 [&] {
                     const auto now = App().GetConfigTable()->GetSelected();
                     return now.size() == 1 && now[0]->Name.Str() == "Web";
                 })
        .Xdotool("press Esc", Strings{"key", "Escape"});
    Pause(user, 10).Then("note", [&] {
        selected = App().GetConfigTable()->GetSelected();
        processEnabled = app_test::CommandEnabled(MainFrame::ID_PROCESS_PDF);
        renameEnabled = app_test::CommandEnabled(MainFrame::ID_RENAME);
        return true;
    });
    EXPECT_TRUE(user.Run(40)) << "stopped at: " << user.FailedStep();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->Name.Str(), "Web");
    EXPECT_TRUE(processEnabled);
    EXPECT_TRUE(renameEnabled);
}

class PreferencesKeys : public ListKeys {
protected:
    void BeforeStart() override {
        app_test::WritePrefs(home, "base_url=http://127.0.0.1:" + std::to_string(ClosedPort()) +
                                       "/\n[updates]\ncheck=1\ndays_between_checks=30\n"
                                       "last_check=" +
                                       wxDateTime::Today().FormatISODate().ToStdString() + "\n");
    }
};

// Preferences is the modal dialog and on the screen.
bool PreferencesShown() {
    return ModalOf<PreferencesDlg>() != nullptr && ModalOf<PreferencesDlg>()->IsShownOnScreen();
}

Strings PointAtPreferences() {
    return MoveTo(app_test::Middle(ModalOf<PreferencesDlg>()->GetScreenRect()));
}

// Enter presses OK wherever the focus is: the focused check box is not toggled.
TEST_F(PreferencesKeys, ClickEnterOnTheCheckBoxPressesOk) {
    bool focusOnBox = false, boxBefore = false, boxAfter = true;
    UserScript user;
    ChooseFromMainMenu(user, "f", "p");
    user.WaitFor("Preferences shown", PreferencesShown)
        .Then("focus the update box",
              [&] {
                  PreferencesDlg* dialog = ModalOf<PreferencesDlg>();
                  dialog->m_checkUpdates->SetFocus();
                  boxBefore = dialog->m_checkUpdates->GetValue();
                  return true;
              })
        .Xdotool("point at Preferences", PointAtPreferences)
        .Then("note the focus",
              [&] {
                  PreferencesDlg* dialog = ModalOf<PreferencesDlg>();
                  focusOnBox = wxWindow::FindFocus() == dialog->m_checkUpdates;
                  return true;
              })
        .Xdotool("press Enter", Strings{"key", "Return"});
    Pause(user, 10)
        .Then("note the box",
              [&] {
                  if (PreferencesDlg* dialog = ModalOf<PreferencesDlg>())
                      boxAfter = dialog->m_checkUpdates->GetValue();
                  else
                      boxAfter = boxBefore;
                  return true;
              })
        .WaitFor("Preferences closed", [] { return ModalDialog() == nullptr; });
    EXPECT_TRUE(user.Run(30)) << "stopped at: " << user.FailedStep();
    EXPECT_TRUE(focusOnBox);
    EXPECT_TRUE(boxBefore);
    EXPECT_EQ(boxAfter, boxBefore);
    EXPECT_TRUE(App().GetKompaxPrefs()->checkForUpdates);
    EXPECT_EQ(App().GetKompaxPrefs()->daysBetweenChecks, 30);
}

// Without an update server the update command is greyed, and Preferences agrees: the box is
// unticked and greyed with the interval; OK keeps the stored choice.
TEST_F(ListKeys, ClickWithoutAServerPreferencesShowsNoUpdateCheck) {
    ASSERT_TRUE(App().GetKompaxPrefs()->checkForUpdates);
    EXPECT_FALSE(app_test::CommandEnabled(MainFrame::ID_CHECK_UPDATES));
    bool ticked = true, boxEnabled = true, intervalEnabled = true;
    UserScript user;
    ChooseFromMainMenu(user, "f", "p");
    user.WaitFor("Preferences shown", PreferencesShown);
    Pause(user, 10)
        .Then("note",
              [&] {
                  PreferencesDlg* dialog = ModalOf<PreferencesDlg>();
                  ticked = dialog->m_checkUpdates->GetValue();
                  boxEnabled = dialog->m_checkUpdates->IsEnabled();
                  intervalEnabled = dialog->m_interval->IsEnabled();
                  return true;
              })
        .Xdotool("point at Preferences", PointAtPreferences)
        .Xdotool("press Enter", Strings{"key", "Return"})
        .WaitFor("Preferences closed", [] { return ModalDialog() == nullptr; });
    EXPECT_TRUE(user.Run(30)) << "stopped at: " << user.FailedStep();
    EXPECT_FALSE(ticked);
    EXPECT_FALSE(boxEnabled);
    EXPECT_FALSE(intervalEnabled);
    EXPECT_TRUE(App().GetKompaxPrefs()->checkForUpdates);
}

}  // namespace

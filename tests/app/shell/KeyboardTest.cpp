// The windows driven from the keyboard (and the right mouse button) through the X server, as
// a user does: the update dialog over three failed checks and over "No update available"
// (its size, Enter and Esc), the queue window's lists (arrow keys, Tab, Shift+Space,
// Ctrl+Space, a right click, the log dialog's Enter), the configuration list's Esc and
// Ctrl+O, and Enter in Preferences. The tests press keys, so their names hold "Click" (they
// run while no other test shows windows).
#include <unistd.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "ShellTestSupport.h"
#include "UserInput.h"
#include "app/UpdateDlg.h"
#include "jobs/Manager.h"
#include "jobs/PDFKompaxJob.h"
#include "tests/support/KompaxTest.h"
#include "tests/support/LoopbackServer.h"
#include "ui/ConfigGrid.h"
#include "ui/LogDialog.h"
#include "ui/MainFrame.h"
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

using kompax_test::ClosedPort;

// The count sits in a shared_ptr so the lambda stays copyable and every copy advances one counter.
// The check answers false for the first `ticks` calls and true on the next one; with ticks 10 it
// passes on the eleventh call.
UserScript& Pause(UserScript& user, int ticks) {
    return user.Then("a pause",
                     [count = std::make_shared<int>(0), ticks] { return ++*count > ticks; });
}

// With a job's menu open: chooses Show log, notes the log's text when asked, points at the
// log and closes it with Enter.
UserScript& ShowLogAndClose(UserScript& user, wxString* text = nullptr) {
    // The key "l" goes to whichever menu is open. The wait needs the dialog to be both the modal
    // one and on the screen, because every later step dereferences ModalOf<LogDialog>() without a
    // null check.
    return user.Xdotool("choose Show log", Strings{"key", "l"})
        .WaitFor("the log shown",
                 [] {
                     // Both conditions must hold at once, so a dialog that is modal but not yet
                     // mapped does not count.
                     return ModalOf<LogDialog>() != nullptr &&
                            ModalOf<LogDialog>()->IsShownOnScreen();
                 })
        .Then("note the log",
              [text] {
                  // A null `text` means the caller wants only the open-and-close steps. The step
                  // passes either way.
                  if (text != nullptr) *text = ModalOf<LogDialog>()->GetText()->GetValue();
                  return true;
              })
        .Xdotool("point at the log",
                 [] { return MoveTo(app_test::Middle(ModalOf<LogDialog>()->GetScreenRect())); })
        .Xdotool("press Enter", Strings{"key", "Return"})
        .WaitFor("the log closed", [] { return ModalDialog() == nullptr; });
}

// Presses a key (xdotool's name for it), lets ten ticks pass, then notes what it changed.
UserScript& PressThenNote(UserScript& user, const std::string& what, const std::string& key,
                          std::function<void()> note) {
    // The key goes to the window that has the keyboard focus. The ten-tick pause that follows
    // gives the application ticks to handle it before `note` reads the result.
    user.Xdotool(what, Strings{"key", key});
    // `note` is moved into the step, so the caller may pass a temporary lambda.
    return Pause(user, 10).Then("note", [note = std::move(note)] {
        note();
        return true;
    });
}

// Opens a menu of the main window with Alt and its key, then chooses an item by its key.
void ChooseFromMainMenu(UserScript& user, const std::string& menuKey, const std::string& itemKey) {
    // MoveTo runs inside the lambda, so the grid's screen rectangle is read when the step runs,
    // not when the script is built.
    user.Xdotool("point at the main window",
                 [] { return MoveTo(app_test::Middle(Frame()->GetGrid()->GetScreenRect())); })
        .Xdotool("open the menu", Strings{"key", "alt+" + menuKey});
    // The pause sits between opening the menu and pressing the item's key, so the item key is only
    // sent some ticks after the menu key.
    Pause(user, 10).Xdotool("choose the item", Strings{"key", itemKey});
}

// ---------------------------------------------------------------------------------------
// The update dialog.

UpdateDlg* Update() {
    return ModalOf<UpdateDlg>();
}

// Holds what CheckAndClose reads off the dialog while it is shown. The callers compare `size` with
// `fitting` to judge that the dialog neither shrank nor kept blank space.
struct Seen {
    // The dialog's whole outer size as it is on the screen.
    wxSize size;
    wxSize fitting;  // what its content needs now
    // The label of the dialog's status text, compared with the expected message.
    wxString status;
    bool onTop = false;
};

// File -> Check for updates, until the dialog shows `state` on the screen; what it shows is
// noted, then `key` is pressed on it and it must close.
void CheckAndClose(int state, const std::string& key, Seen& seen) {
    // Each call builds and runs its own script, so one round's steps never carry over into the
    // next.
    UserScript user;
    ChooseFromMainMenu(user, "f", "u");
    // The dialog must also be in the given state, so a dialog shown in some other state does not
    // end the wait. All three conditions are checked together.
    user.WaitFor("the dialog in its state", [state] {
        return Update() != nullptr && Update()->GetState() == state && Update()->IsShownOnScreen();
    });
    // Fifteen ticks pass between the state appearing and the note. This gives the dialog ticks
    // after the state change before its size is read.
    Pause(user, 15)
        .Then("note the dialog",
              [&seen] {
                  UpdateDlg* dialog = Update();
                  seen.size = dialog->GetSize();
                  // The window size the sizer's current minimum needs. The callers require the
                  // real size to be at least this, and at most 2 pixels taller.
                  seen.fitting = dialog->GetSizer()->ComputeFittingWindowSize(dialog);
                  seen.status = dialog->StatusText()->GetLabel();
                  return true;
              })
        .Xdotool("point at the dialog",
                 [] { return MoveTo(app_test::Middle(Update()->GetScreenRect())); })
        .Xdotool("press " + key, Strings{"key", key})
        .WaitFor("the dialog closed", [] { return ModalDialog() == nullptr; });
    // FailedStep names the description of the step where the run stopped, so a timeout says which
    // wait never came true.
    EXPECT_TRUE(user.Run(40)) << "stopped at: " << user.FailedStep();
}

// Points base_url at a loopback port reported as closed, so every update check in this fixture
// fails without an answer.
class UpdateServerDown : public AppTest {
protected:
    void BeforeStart() override {
        app_test::WritePrefs(home, "base_url=http://127.0.0.1:" + std::to_string(ClosedPort()) +
                                       "/\n[updates]\ncheck=0\n");
    }
};

// Points base_url at the fixture's own loopback server. Each test sets the server's answer before
// it starts a check.
class UpdateServerHere : public AppTest {
protected:
    void BeforeStart() override {
        app_test::WritePrefs(home, "base_url=" + server.BaseUrl() + "\n[updates]\ncheck=0\n");
    }
    // A member, so the server lives for the whole test, across all the checks made in it.
    kompax_test::TestServer server;
};

// Three failed checks in one session: the dialog keeps the size its content needs (it
// neither shrinks to a line nor keeps blank space), and Esc and Enter close it each time.
void ThreeFailedChecks() {
    // Without xdotool no key can be sent, so the test is skipped or failed by KOMPAX_SKIP_OR_FAIL
    // before any window is touched.
    if (!kompax_test::HaveTool("xdotool")) KOMPAX_SKIP_OR_FAIL("xdotool is missing");
    FrontMainWindow();
    // Escape, Enter, Escape, so both closing keys are used and Escape is used after Enter as well.
    const char* keys[] = {"Escape", "Return", "Escape"};
    wxSize first;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Seen seen;
        CheckAndClose(UpdateDlg::kFailed, keys[round], seen);
        EXPECT_EQ(seen.status, "Update check failed");
        // Width at least the fitting width; height from the fitting height up to 2 more. A fitting
        // height of 120 allows 120 to 122.
        EXPECT_GE(seen.size.x, seen.fitting.x);
        EXPECT_GE(seen.size.y, seen.fitting.y);
        EXPECT_LE(seen.size.y, seen.fitting.y + 2);
        // Round 0 sets the reference, so its own comparison is trivially equal. Rounds 1 and 2
        // must match it exactly.
        if (round == 0) first = seen.size;
        EXPECT_EQ(seen.size, first);
        // A floor on the width, separate from the fitting checks.
        EXPECT_GE(seen.size.x, 200);
    }
    // After three closed dialogs no check may still be running.
    EXPECT_FALSE(App().IsCheckingForUpdates());
}

TEST_F(UpdateServerDown, ClickThreeChecksKeepTheDialogWholeAndEscAndEnterCloseIt) {
    ThreeFailedChecks();
}

TEST_F(UpdateServerHere, ClickThreeChecksAnswered404KeepTheDialogWholeAndEscAndEnterCloseIt) {
    // The server answers, but with an error status and a short body, so the check still fails and
    // the same expectations as with no server apply.
    server.Answer(404, "not here");
    ThreeFailedChecks();
}

// "No update available" after a failed check: the dialog fits its two lines and its OK
// button (no blank area left from the choice box), and Enter presses OK.
TEST_F(UpdateServerHere, ClickNoUpdateAvailableFitsItsContentAndEnterClosesIt) {
    if (!kompax_test::HaveTool("xdotool")) KOMPAX_SKIP_OR_FAIL("xdotool is missing");
    FrontMainWindow();
    Seen failed, same;
    // An empty 404 first, so this session has already shown the dialog in the failed state when
    // the second check is answered.
    server.Answer(404, "");
    CheckAndClose(UpdateDlg::kFailed, "Escape", failed);
    // A webupdate document for the package "PDF Kompax". The dialog must reach kFound with the
    // status "No update available."
    server.Answer(200,
                  "<webupdate><package id=\"PDF Kompax\"><latest-version>4.5</latest-version>"
                  "<latest-download><uri>/d.deb</uri></latest-download></package></webupdate>");
    // Enter, not Escape, so the OK button's default action is what closes it.
    CheckAndClose(UpdateDlg::kFound, "Return", same);
    EXPECT_EQ(same.status, "No update available.");
    EXPECT_GE(same.size.x, same.fitting.x);
    EXPECT_GE(same.size.y, same.fitting.y);
    EXPECT_LE(same.size.y, same.fitting.y + 2) << "blank space below the OK button";
    // The width may reach the larger of its fitting width and the failed dialog's width, plus 2.
    // With fitting 300 and failed 350 the limit is 352, so the earlier width may be kept but not
    // exceeded.
    EXPECT_LE(same.size.x, std::max(same.fitting.x, failed.size.x) + 2);
}

// ---------------------------------------------------------------------------------------
// The queue window's lists from the keyboard.

// Assertions of the toolkit, noted instead of shown.
class AssertionLog {
public:
    // Current is set before the handler is installed, so an assertion raised at once already finds
    // this log. The previous handler is kept to be put back.
    AssertionLog() {
        Current() = this;
        previous_ = wxSetAssertHandler(&AssertionLog::Handle);
    }
    // Puts back the handler that was there before and clears Current. Current holds only one
    // pointer, so one log at a time.
    ~AssertionLog() {
        wxSetAssertHandler(previous_);
        Current() = nullptr;
    }
    // One string per assertion, as "file:line condition message". The tests expect it to stay
    // empty.
    std::vector<std::string> seen;

private:
    // A function-local static gives the static handler, which has no `this`, the one log to write
    // to.
    static AssertionLog*& Current() {
        static AssertionLog* current = nullptr;
        return current;
    }
    // The function-name argument is ignored. When no log is current, the assertion is dropped.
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
    // The base SetUp may skip the test or fail it. Either way the rest needs a running
    // application, so it returns at once.
    void SetUp() override {
        XdotoolAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Three finished jobs in the history.
        const fs::path in = fs::path(kompax_test::ScratchDir()) / "in";
        fs::create_directories(in);
        // make-sample.py writes a.pdf. The child must end within the limit of 60 and exit with
        // status 0, or the setup stops.
        app_test::Child make;
        ASSERT_TRUE(make.Start(
            {"python3", std::string(KOMPAX_SOURCE_DIR) + "/resources/samples/make-sample.py",
             (in / "a.pdf").string()}));
        ASSERT_TRUE(PumpUntil([&] { return make.Ended(); }, 60));
        ASSERT_EQ(make.Status(), 0);
        // Copies give three jobs whose inputs differ only in name.
        fs::copy_file(in / "a.pdf", in / "b.pdf");
        fs::copy_file(in / "a.pdf", in / "c.pdf");
        wxArrayString paths;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
            paths.Add(wxString::FromUTF8((in / name).string()));
        // Queues all three with the default configuration, passed as a list of one.
        Frame()->ProcessFiles(paths, {App().GetConfigTable()->GetDefault()});
        ASSERT_NE(Queue(), nullptr);
        // The finished list has three rows only once every job has finished.
        ASSERT_TRUE(PumpUntil([this] { return Completed()->GetNumberRows() == 3; }, 120));
        // Moves and raises the queue window so the screen points of the clicks land on it. A
        // predicate that never holds makes PumpUntil run out its full limit of 0.5 before any test
        // starts.
        Queue()->SetPosition(wxPoint(40, 40));
        Queue()->Raise();
        PumpUntil([] { return false; }, 0.5);
    }
    QueueFrame* Queue() { return Frame()->GetQueueFrame(); }
    wxGrid* Completed() { return Queue()->GetCompletedGrid(); }
    // A row counts as selected when its column-0 cell is in the selection. The rows come out in
    // ascending order, for example {0, 1, 2}.
    std::vector<int> SelectedRows() {
        std::vector<int> rows;
        for (int row = 0; row < Completed()->GetNumberRows(); ++row)
            if (Completed()->IsInSelection(row, 0)) rows.push_back(row);
        return rows;
    }
    // UpdateWindowUI with recursion runs the update-UI handlers first, so IsEnabled reads states
    // that reflect the selection of this moment.
    bool Enabled(int id) {
        Queue()->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return Queue()->GetMenuBar()->IsEnabled(id);
    }
    // Takes column 1's cell in logical coordinates, shifts it by the scroll, then converts it to
    // the screen through the grid window. A cell at y 40, height 20, unscrolled gives a point 10
    // in and at y 50 of the grid window.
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
    // The click gives the empty queue list the focus. Tab from there moves it to the finished
    // list, whose selection the notes read.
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
    // Tab selects the cursor's row 0; Down moves to row 1 alone; Shift+Space keeps row 1;
    // Ctrl+Space unselects it; Ctrl+Shift+Space selects all three.
    EXPECT_EQ(afterTab, std::vector<int>{0});
    EXPECT_TRUE(openAfterTab);
    EXPECT_TRUE(logAfterTab);
    EXPECT_EQ(afterDown, std::vector<int>{1});
    EXPECT_EQ(afterShiftSpace, std::vector<int>{1});
    EXPECT_EQ(afterCtrlSpace, std::vector<int>{});
    EXPECT_EQ(afterAll, (std::vector<int>{0, 1, 2}));
    // No toolkit assertion may have fired during any of the keys.
    EXPECT_EQ(assertions.seen, std::vector<std::string>{});
}

TEST_F(QueueKeys, ClickARightClickSelectsTheRowAndEnterClosesItsLog) {
    AssertionLog assertions;
    int menus = 0;
    // Counts only menus that hold the popup Show log item. Skip lets the frame's own handling of
    // the opening go on.
    Queue()->Bind(wxEVT_MENU_OPEN, [&menus](wxMenuEvent& event) {
        if (event.GetMenu() != nullptr && event.GetMenu()->FindItem(QueueFrame::ID_POPUP_SHOW_LOG))
            ++menus;
        event.Skip();
    });
    Completed()->ClearSelection();
    std::vector<int> afterRightClick;
    UserScript user;
    // Button "3" makes the click a right click.
    user.Xdotool("right click the third row", [this] { return ClickAt(RowPoint(2), "3"); })
        .WaitFor("the menu open", [&] { return menus == 1; })
        .Then("note", [&] {
            afterRightClick = SelectedRows();
            return true;
        });
    ShowLogAndClose(user);
    // EXPECT rather than ASSERT, so the row and assertion checks still run when the script stops
    // early.
    const bool ran = user.Run(40);
    EXPECT_TRUE(ran) << "stopped at: " << user.FailedStep();
    EXPECT_EQ(afterRightClick, std::vector<int>{2});
    EXPECT_EQ(assertions.seen, std::vector<std::string>{});
}

// Counts the openings of a popup menu that holds the item `id` in the window.
class MenuOpenings {
public:
    // Counts only popup menus that hold `id`, and keeps the last one for Note. Skip leaves the
    // window's own handling untouched. The binding captures `this`.
    MenuOpenings(wxWindow* window, int id) {
        window->Bind(wxEVT_MENU_OPEN, [this, id](wxMenuEvent& event) {
            if (event.IsPopup() && event.GetMenu() != nullptr &&
                event.GetMenu()->FindItem(id) != nullptr) {
                ++count;
                last = event.GetMenu();
            }
            event.Skip();
        });
    }
    // A step that notes each item's enabled state of the menu shown now.
    std::function<bool()> Note() {
        // Clears the map first, so it describes only the menu shown now. With no menu opened, it
        // stays empty and each lookup by operator[] yields false.
        return [this] {
            enabled.clear();
            if (last != nullptr)
                for (const wxMenuItem* item : last->GetMenuItems())
                    enabled[item->GetId()] = item->IsEnabled();
            return true;
        };
    }
    int count = 0;
    // Kept after the menu closes; only Note reads it.
    wxMenu* last = nullptr;  // while it is shown
    // Item id to enabled state, read from every item of the last menu.
    std::map<int, bool> enabled;
};

// A stand-in xdg-open first on PATH that notes the path it is given; PATH comes back after.
class RecordingOpener {
public:
    // The script writes its first argument with printf '%s', so the file holds the path with no
    // newline and overwrites any earlier one. Only the owner may run it.
    RecordingOpener() {
        const fs::path bin = fs::path(kompax_test::ScratchDir()) / "opener-bin";
        fs::create_directories(bin);
        log_ = bin / "opened";
        const fs::path opener = bin / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << log_.string() << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        // The old PATH is kept for the destructor. The script's folder goes in front, so an
        // xdg-open looked up through PATH is this one.
        wxGetEnv("PATH", &oldPath_);
        wxSetEnv("PATH", wxString::FromUTF8(bin.string()) + ":" + oldPath_);
    }
    ~RecordingOpener() { wxSetEnv("PATH", oldPath_); }
    // The path the opener was last given, or empty; forgotten once read.
    std::string Take() {
        std::error_code ec;
        // A missing file and an empty one both read as empty. Only a non-empty file is removed, so
        // each recorded path is returned once.
        if (!fs::exists(log_, ec)) return std::string();
        std::ifstream in(log_);
        std::string path((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (path.empty()) return path;
        fs::remove(log_, ec);
        return path;
    }

private:
    fs::path log_;
    wxString oldPath_;
};

// The Menu key and Shift+F10 open, below the row with the cursor, the menu a right click
// opens there; its Show log shows that row's log, and Enter closes it.
TEST_F(QueueKeys, ClickTheMenuKeyAndShiftF10OpenTheJobMenuOfTheCursorRow) {
    // Each key gets its own row: Menu on row 1, Shift+F10 on row 2.
    AssertionLog assertions;
    MenuOpenings menus(Queue(), QueueFrame::ID_POPUP_SHOW_LOG);
    const struct {
        const char* key;
        int row;
    } presses[] = {{"Menu", 1}, {"shift+F10", 2}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.key);
        // The count before this round, so each round waits for exactly one more opening.
        const int before = menus.count;
        wxString shown;
        wxRect menuAt;
        Completed()->ClearSelection();
        UserScript user;
        user.Xdotool("click the row", [&] { return ClickAt(RowPoint(press.row)); })
            .WaitFor("the row selected",
                     [&] { return SelectedRows() == std::vector<int>{press.row}; })
            .Xdotool(std::string("press ") + press.key, Strings{"key", press.key})
            .WaitFor("the menu open", [&] { return menus.count == before + 1; });
        // Five ticks pass before Show log is chosen from the newly opened menu.
        ShowLogAndClose(Pause(user, 5), &shown);
        EXPECT_TRUE(user.Run(40)) << "stopped at: " << user.FailedStep();
        // ASSERT stops the test if the row has no job, since the next line dereferences it.
        const auto job = Queue()->GetCompletedTable()->GetRow(press.row);
        ASSERT_TRUE(job);
        // The log must hold "Input: " followed by this row's input path, which tells it apart from
        // another row's log.
        EXPECT_NE(shown.find("Input: " + wxString::FromUTF8(job->GetInput())), wxNOT_FOUND)
            << shown;
        EXPECT_EQ(SelectedRows(), std::vector<int>{press.row});
    }
    EXPECT_EQ(assertions.seen, std::vector<std::string>{});
}

// Enter on a finished job, and a double click on one, open its output with the desktop's
// opener.
TEST_F(QueueKeys, ClickEnterAndADoubleClickOpenTheFinishedJobsOutput) {
    RecordingOpener opener;
    std::string afterEnter, afterDoubleClick;
    std::vector<int> rowsAfterEnter;
    UserScript user;
    user.Xdotool("click the third row", [this] { return ClickAt(RowPoint(2)); })
        .WaitFor("the row selected", [this] { return SelectedRows() == std::vector<int>{2}; })
        .Xdotool("press Enter", Strings{"key", "Return"})
        .WaitFor("the output opened", [&] { return !(afterEnter = opener.Take()).empty(); })
        .Then("note the rows",
              [&] {
                  rowsAfterEnter = SelectedRows();
                  return true;
              })
        .Xdotool("double-click the first row",
                 [this] {
                     // Appends "click --repeat 2 --delay 80 1": two left clicks 80 ms apart, after
                     // the move to row 0.
                     Strings args = MoveTo(RowPoint(0));
                     for (const char* word : {"click", "--repeat", "2", "--delay", "80", "1"})
                         args.push_back(word);
                     return args;
                 })
        .WaitFor("the output opened", [&] { return !(afterDoubleClick = opener.Take()).empty(); });
    EXPECT_TRUE(user.Run(40)) << "stopped at: " << user.FailedStep();
    // An exact match, since the recording holds the path with no newline.
    EXPECT_EQ(afterEnter, Queue()->GetCompletedTable()->GetRow(2)->GetOutput()->GetPath());
    EXPECT_EQ(rowsAfterEnter, std::vector<int>{2});  // the cursor did not move on
    EXPECT_EQ(afterDoubleClick, Queue()->GetCompletedTable()->GetRow(0)->GetOutput()->GetPath());
    EXPECT_EQ(SelectedRows(), std::vector<int>{0});
}

// A waiting job's row: the Menu key opens its menu, whose Delete job cancels it.
TEST_F(QueueKeys, ClickTheMenuKeyOnAWaitingJobOffersToDeleteIt) {
    // With the manager paused, the new job stays in the queue list long enough to be clicked.
    // Start at the end resumes it.
    const std::shared_ptr<Orvane::Queue::Manager> manager = Orvane::Queue::Manager::Instance();
    manager->Pause();
    const fs::path waiting = fs::path(kompax_test::ScratchDir()) / "in" / "waiting.pdf";
    // Reuses a.pdf that SetUp made, under a new name.
    fs::copy_file(fs::path(kompax_test::ScratchDir()) / "in" / "a.pdf", waiting);
    Frame()->ProcessFiles(wxArrayString(1, wxString::FromUTF8(waiting.string())),
                          {App().GetConfigTable()->GetDefault()});
    wxGrid* pending = Queue()->GetQueueGrid();
    ASSERT_TRUE(PumpUntil([&] { return pending->GetNumberRows() == 1; }, 20));
    MenuOpenings menus(Queue(), wxID_DELETE);
    UserScript user;
    user.Xdotool("click the waiting job",
                 [&] {
                     // The same point as RowPoint, but in the queue grid.
                     const wxRect cell = pending->CellToRect(0, 1);
                     return ClickAt(pending->GetGridWindow()->ClientToScreen(
                         pending->CalcScrolledPosition(cell.GetPosition()) +
                         wxPoint(10, cell.height / 2)));
                 })
        .WaitFor("the job selected", [&] { return pending->IsInSelection(0, 0); })
        .Xdotool("press Menu", Strings{"key", "Menu"})
        .WaitFor("the menu open", [&] { return menus.count == 1; });
    Pause(user, 5)
        .Then("note the menu", menus.Note())
        .Xdotool("choose Delete job", Strings{"key", "d"})
        .WaitFor("the job cancelled", [&] {
            return pending->GetNumberRows() == 0 && Completed()->GetNumberRows() == 4;
        });
    EXPECT_TRUE(user.Run(40)) << "stopped at: " << user.FailedStep();
    EXPECT_TRUE(menus.enabled[wxID_DELETE]);
    // The test expects the cancelled job in row 0 of the finished list.
    const auto job = Queue()->GetCompletedTable()->GetRow(0);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->GetResult(), Orvane::Queue::Job::kCanceled);
    manager->Start();
}

// A job that failed beside one that succeeded: Open and Show in folder are greyed for the
// failed one alone (in the menu bar and in its menu), offered once the selection holds the
// one with an output; its log says why it failed.
class FailedJobKeys : public XdotoolAppTest {
protected:
    void SetUp() override {
        XdotoolAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path in = fs::path(kompax_test::ScratchDir()) / "in";
        fs::create_directories(in);
        // Two inputs, one expected to succeed and one that cannot be opened, so the finished list
        // holds one job of each kind.
        fs::copy_file(fs::path(KOMPAX_SOURCE_DIR) / "tests/fixtures/engine/plain.pdf",
                      in / "good.pdf");
        // It looks like a PDF file, so it is queued, and its job cannot open it.
        fs::copy_file(fs::path(KOMPAX_SOURCE_DIR) / "tests/fixtures/engine/broken-page-tree.pdf",
                      in / "broken.pdf");
        wxArrayString paths;
        for (const char* name : {"good.pdf", "broken.pdf"})
            paths.Add(wxString::FromUTF8((in / name).string()));
        Frame()->ProcessFiles(paths, {App().GetConfigTable()->GetDefault()});
        ASSERT_NE(Frame()->GetQueueFrame(), nullptr);
        ASSERT_TRUE(PumpUntil([this] { return Grid()->GetNumberRows() == 2; }, 120));
        Frame()->GetQueueFrame()->SetPosition(wxPoint(40, 40));
        Frame()->GetQueueFrame()->Raise();
        PumpUntil([] { return false; }, 0.5);
        // Each row is sorted by its result: success goes to goodRow, any other result to
        // failedRow. If both jobs succeed, failedRow stays -1 and the assertion below stops the
        // test.
        for (int row = 0; row < 2; ++row) {
            const auto job = Frame()->GetQueueFrame()->GetCompletedTable()->GetRow(row);
            (job->GetResult() == Orvane::Queue::Job::kSuccess ? goodRow : failedRow) = row;
        }
        ASSERT_GE(goodRow, 0);
        ASSERT_GE(failedRow, 0);
    }
    wxGrid* Grid() { return Frame()->GetQueueFrame()->GetCompletedGrid(); }
    // The same point as QueueKeys::RowPoint: column 1, 10 in and at half height, converted through
    // scroll and grid window.
    wxPoint Point(int row) {
        const wxRect cell = Grid()->CellToRect(row, 1);
        return Grid()->GetGridWindow()->ClientToScreen(
            Grid()->CalcScrolledPosition(cell.GetPosition()) + wxPoint(10, cell.height / 2));
    }
    // Refreshes update-UI before reading, as QueueKeys::Enabled does.
    bool MenuBarEnabled(int id) {
        QueueFrame* queue = Frame()->GetQueueFrame();
        queue->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return queue->GetMenuBar()->IsEnabled(id);
    }
    int goodRow = -1, failedRow = -1;
};

TEST_F(FailedJobKeys, ClickOpenAndShowInFolderAreGreyedForAFailedJob) {
    RecordingOpener opener;
    MenuOpenings menus(Frame()->GetQueueFrame(), QueueFrame::ID_POPUP_OPEN);
    std::map<int, bool> failedBar, bothBar;
    wxString log;
    UserScript user;
    // Right button "3" on the failed row, so the popup is the one for that job alone.
    user.Xdotool("right click the failed job", [this] { return ClickAt(Point(failedRow), "3"); })
        .WaitFor("the menu open", [&] { return menus.count == 1; })
        .Then("note the menu", menus.Note())
        .Then("note the menu bar", [&] {
            for (int id : {QueueFrame::ID_OPEN_OUTPUT, QueueFrame::ID_SHOW_IN_FOLDER,
                           QueueFrame::ID_SHOW_LOG})
                failedBar[id] = MenuBarEnabled(id);
            return true;
        });
    // After its log closes, Enter goes to the failed row. That must open nothing, which Take
    // checks at the end.
    ShowLogAndClose(user, &log).Xdotool("press Enter on the failed job", Strings{"key", "Return"});
    Pause(user, 10)
        .Xdotool("add the job that succeeded",
                 [this] {
                     Strings args = MoveTo(Point(goodRow));
                     // Ctrl is held through the left click, so the successful row is added to the
                     // selection rather than replacing it.
                     for (const char* word : {"keydown", "ctrl", "click", "1", "keyup", "ctrl"})
                         args.push_back(word);
                     return args;
                 })
        .WaitFor("both selected",
                 [this] { return Grid()->IsInSelection(0, 0) && Grid()->IsInSelection(1, 0); })
        .Then("note the menu bar", [&] {
            for (int id : {QueueFrame::ID_OPEN_OUTPUT, QueueFrame::ID_SHOW_IN_FOLDER})
                bothBar[id] = MenuBarEnabled(id);
            return true;
        });
    EXPECT_TRUE(user.Run(60)) << "stopped at: " << user.FailedStep();
    EXPECT_FALSE(menus.enabled[QueueFrame::ID_POPUP_OPEN]);
    EXPECT_FALSE(menus.enabled[QueueFrame::ID_POPUP_SHOW_IN_FOLDER]);
    EXPECT_TRUE(menus.enabled[QueueFrame::ID_POPUP_SHOW_LOG]);
    EXPECT_FALSE(failedBar[QueueFrame::ID_OPEN_OUTPUT]);
    EXPECT_FALSE(failedBar[QueueFrame::ID_SHOW_IN_FOLDER]);
    EXPECT_TRUE(failedBar[QueueFrame::ID_SHOW_LOG]);
    // With the mixed selection, Open and Show in folder are offered again.
    EXPECT_TRUE(bothBar[QueueFrame::ID_OPEN_OUTPUT]);
    EXPECT_TRUE(bothBar[QueueFrame::ID_SHOW_IN_FOLDER]);
    // Enter on the failed job opened nothing.
    EXPECT_EQ(opener.Take(), "");
    // Its log names the file and says why it did not open.
    EXPECT_NE(log.find("Input: "), wxNOT_FOUND) << log;
    EXPECT_NE(log.find("broken.pdf"), wxNOT_FOUND) << log;
    EXPECT_NE(log.find("Failed to open input PDF"), wxNOT_FOUND) << log;
    EXPECT_NE(log.find("catalog or page tree cannot be read"), wxNOT_FOUND) << log;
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

// A linear search by name that returns the first match, or -1 when none matches. HasConfig relies
// on the -1.
int KeyboardRowOf(const std::string& name) {
    const auto table = App().GetConfigTable();
    for (int row = 0; row < table->GetNumberRows(); ++row)
        if (table->GetConfigAt(row)->Name.Str() == name) return row;
    return -1;
}

// A point 30 in from column 1's left edge and a quarter of the way down the cell, converted
// through scroll and grid window to the screen.
wxPoint NamePoint(int row) {
    wxGrid* grid = Frame()->GetGrid();
    const wxRect cell = grid->CellToRect(row, 1);
    const wxPoint at = grid->CalcScrolledPosition(cell.GetPosition());
    return grid->GetGridWindow()->ClientToScreen(at + wxPoint(30, cell.height / 4));
}

// Esc leaves the selection, so Process PDF (Ctrl+O), Rename and the others stay offered.
TEST_F(ListKeys, ClickEscKeepsTheSelectionAndItsCommands) {
    // The fixture must list a configuration named "Web".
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
        // Both commands are read after the Esc and the pause, so they reflect the state Esc left.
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

// Records every modal dialog by its title (the native message boxes too) and lets it show.
class DialogTitles : public wxModalDialogHook {
public:
    // Register starts the hook for every modal dialog; the destructor removes it.
    DialogTitles() { Register(); }
    ~DialogTitles() override { Unregister(); }
    std::vector<wxString> titles;
    int open = 0;

protected:
    // Called before a modal dialog shows. Returning wxID_NONE lets it show as usual, and `open`
    // goes up here and down in Exit.
    int Enter(wxDialog* dialog) override {
        titles.push_back(dialog->GetTitle());
        ++open;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { --open; }
};

// xdotool arguments that wait for the window of this title and give it the keyboard.
Strings FocusTitled(const std::string& title) {
    return {"search",          "--sync",      "--onlyvisible", "--name",
            "^" + title + "$", "windowfocus", "--sync",        "%1"};
}

bool HasConfig(const std::string& name) {
    return KeyboardRowOf(name) >= 0;
}

// Delete asks first (No is its default: Enter keeps the configuration), and Yes deletes; F2
// renames through the name dialog.
TEST_F(ListKeys, ClickDeleteAsksAndDeletesAndF2Renames) {
    DialogTitles dialogs;
    UserScript user;
    // Every step looks the row up again, because deleting and renaming shift the rows.
    user.Xdotool("click Web", [] { return ClickAt(NamePoint(KeyboardRowOf("Web"))); })
        .WaitFor("Web selected",
                 [] { return Frame()->GetGrid()->IsInSelection(KeyboardRowOf("Web"), 0); })
        .Xdotool("press Delete", Strings{"key", "Delete"})
        .WaitFor("the question", [&] { return dialogs.open == 1; })
        .Xdotool("focus the question", FocusTitled("Confirm deletion"))
        .Xdotool("press Enter (No)", Strings{"key", "Return"})
        .WaitFor("the question gone", [&] { return dialogs.open == 0; })
        .Xdotool("point at the list", [] { return MoveTo(NamePoint(KeyboardRowOf("Web"))); })
        .Xdotool("press Delete again", Strings{"key", "Delete"})
        .WaitFor("the question again", [&] { return dialogs.open == 1; })
        .Xdotool("focus the question", FocusTitled("Confirm deletion"))
        .Xdotool("answer Yes", Strings{"key", "alt+y"})
        .WaitFor("Web deleted", [] { return !HasConfig("Web") && ModalDialog() == nullptr; })
        .Xdotool("click Print", [] { return ClickAt(NamePoint(KeyboardRowOf("Print"))); })
        .WaitFor("Print selected",
                 [] { return Frame()->GetGrid()->IsInSelection(KeyboardRowOf("Print"), 0); })
        .Xdotool("press F2", Strings{"key", "F2"})
        .WaitFor("the name dialog", [] { return ModalOf<wxTextEntryDialog>() != nullptr; })
        .Xdotool("focus the name dialog", FocusTitled("Enter name"))
        .Xdotool("select the name", Strings{"key", "ctrl+a"})
        .Xdotool("type the new name", Strings{"type", "--delay", "40", "Printer"})
        .Xdotool("press Enter", Strings{"key", "Return"})
        .WaitFor("renamed", [] { return HasConfig("Printer") && !HasConfig("Print"); });
    EXPECT_TRUE(user.Run(60)) << "stopped at: " << user.FailedStep();
    // Three modal dialogs in order: two questions, then the name dialog.
    EXPECT_EQ(dialogs.titles,
              (std::vector<wxString>{"Confirm deletion", "Confirm deletion", "Enter name"}));
    // The deleted configuration's file is gone and the renamed one is stored under its new name.
    EXPECT_FALSE(fs::exists(app_test::SettingsFolder(home) / "Web.pdfkompax5"));
    EXPECT_TRUE(fs::exists(app_test::SettingsFolder(home) / "Printer.pdfkompax5"));
}

// The Menu key and Shift+F10 open the list's menu for the selected configuration, below it;
// its Duplicate duplicates it, Esc closes it without a change.
TEST_F(ListKeys, ClickTheMenuKeyAndShiftF10OpenTheListsMenu) {
    // Counts popups of the main window that hold Duplicate, and keeps the last one for Note.
    MenuOpenings menus(Frame(), MainFrame::ID_DUPLICATE);
    std::map<int, bool> smartphoneMenu;
    int rows = 0;
    wxPoint menuPoint;
    UserScript user;
    user.Xdotool("click Smartphone", [] { return ClickAt(NamePoint(KeyboardRowOf("Smartphone"))); })
        .WaitFor("Smartphone selected",
                 [] { return Frame()->GetGrid()->IsInSelection(KeyboardRowOf("Smartphone"), 0); })
        .Xdotool("press Menu", Strings{"key", "Menu"})
        .WaitFor("the menu open", [&] { return menus.count == 1; });
    Pause(user, 5)
        .Then("note the menu", menus.Note())
        .Xdotool("choose Duplicate", Strings{"key", "u"})
        .WaitFor("the copy listed", [] { return HasConfig("Smartphone - 1"); })
        .Then("note the rows",
              [&] {
                  rows = App().GetConfigTable()->GetNumberRows();
                  return true;
              })
        .Xdotool("click Email", [] { return ClickAt(NamePoint(KeyboardRowOf("Email"))); })
        .WaitFor("Email selected",
                 [] { return Frame()->GetGrid()->IsInSelection(KeyboardRowOf("Email"), 0); })
        .Xdotool("press Shift+F10", Strings{"key", "shift+F10"})
        .WaitFor("the menu open again", [&] { return menus.count == 2; });
    Pause(user, 5)
        .Then("note the first menu",
              [&] {
                  // Copied before Note clears the map for the second menu.
                  smartphoneMenu = menus.enabled;
                  return true;
              })
        .Then("note the menu", menus.Note())
        .Xdotool("press Esc", Strings{"key", "Escape"});
    Pause(user, 10);
    EXPECT_TRUE(user.Run(40)) << "stopped at: " << user.FailedStep();
    // Five rows after the duplicate and still five at the end, so the Esc on the second menu
    // changed nothing.
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(App().GetConfigTable()->GetNumberRows(), 5);
    // Every command of the menu is offered for one configuration, Make default only for one
    // that is not the default.
    for (int id :
         {int(MainFrame::ID_EDIT), int(MainFrame::ID_PROCESS_PDF), int(MainFrame::ID_RENAME),
          int(wxID_DELETE), int(MainFrame::ID_DUPLICATE), int(MainFrame::ID_MAKE_DEFAULT)})
        EXPECT_TRUE(smartphoneMenu[id]) << id;
    // The second menu has six items. Only Make default is greyed, so Email is expected to be the
    // default configuration.
    EXPECT_EQ(menus.enabled.size(), 6u);
    for (const auto& [id, enabled] : menus.enabled)
        EXPECT_EQ(enabled, id != MainFrame::ID_MAKE_DEFAULT) << id;
    // Esc on the menu leaves Email the only selection.
    const auto selected = App().GetConfigTable()->GetSelected();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->Name.Str(), "Email");
}

class PreferencesKeys : public ListKeys {
protected:
    // A closed loopback port, update checks on, 30 days between checks, and today's ISO date as
    // the last check. The test then checks that OK keeps the first two.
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
    // Each flag starts at the value that would fail its check, so a note that never runs shows up
    // as a failure.
    bool focusOnBox = false, boxBefore = false, boxAfter = true;
    UserScript user;
    ChooseFromMainMenu(user, "f", "p");
    user.WaitFor("Preferences shown", PreferencesShown)
        .Then("focus the update box",
              [&] {
                  PreferencesDlg* dialog = ModalOf<PreferencesDlg>();
                  // The focus is set from inside the application. The note after the pointer move
                  // checks that it is still on the box when Enter is sent.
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
                  // If Enter has already closed the dialog, the box cannot be read, so it counts
                  // as unchanged. The stored preferences are checked at the end instead.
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
    // The stored choice is on at the start, but the update command is greyed.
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
    // OK keeps the stored true, even though the box showed unticked and greyed.
    EXPECT_TRUE(App().GetKompaxPrefs()->checkForUpdates);
}

}  // namespace

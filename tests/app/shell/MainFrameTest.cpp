// The main window over the real configuration list at a fresh first start (the four
// presets): menus and toolbar, update-UI rules under simulated clicks, and the
// configuration commands with their dialogs answered through wxTEST_DIALOG.
#include <signal.h>
#include <sys/resource.h>

#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "ShellTestSupport.h"
#include "tests/support/KompaxTest.h"
#include "ui/ConfigGrid.h"
#include "ui/wizard/ConfigWizard.h"

namespace {

namespace fs = std::filesystem;
using app_test::App;
using app_test::AppTest;
using app_test::CommandEnabled;
using app_test::ExpectDialog;
using app_test::ExpectMessage;
using app_test::ExpectTextEntry;
using app_test::Frame;
using app_test::PumpUntil;
using Orvane::KompaxConfig;

// Drives the real main window through gtest fixtures. Small helpers read names and row numbers
// from the frame's configuration table, select rows, and map a configuration name to its settings
// file under the test home, while the tests assert on menus, toolbar, enabled commands and files
// on disk. Commands that open dialogs run inside wxTEST_DIALOG, whose handlers answer the dialogs
// in the order given, so each handler list must match the exact sequence of dialogs a command
// shows. FileSizeLimit changes process-wide resource limits and signal handling, so it is kept in
// a tight scope around the one edit meant to fail.
std::shared_ptr<Orvane::ConfigGrid::Table> MainFrameTable() {
    return App().GetConfigTable();
}

// Rows are read in table order, and the table is fetched again on every pass, so the current row
// count is always the one used.
std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int row = 0; row < MainFrameTable()->GetNumberRows(); ++row)
        names.push_back(MainFrameTable()->GetConfigAt(row)->Name.Str());
    return names;
}

// Linear search with an exact, case-sensitive comparison; returns -1 when no row has the name, a
// value that SelectOnly would pass straight to the grid, so tests check existence first (as with
// ASSERT_GE) where a name may be absent.
int MainFrameRowOf(const std::string& name) {
    for (int row = 0; row < MainFrameTable()->GetNumberRows(); ++row)
        if (MainFrameTable()->GetConfigAt(row)->Name.Str() == name) return row;
    return -1;
}

void SelectOnly(const std::string& name) {
    // False as SelectRow's second argument replaces any earlier selection instead of adding to it,
    // so exactly one row ends up selected.
    Frame()->GetGrid()->SelectRow(MainFrameRowOf(name), false);
}

fs::path SettingsFile(const fs::path& home, const std::string& name) {
    // A settings file is the configuration name plus ".pdfkompax5" inside the settings folder, so
    // "Web" maps to the folder's "Web.pdfkompax5"; tests use it to check saves, renames and
    // deletes on disk.
    return app_test::SettingsFolder(home) / (name + ".pdfkompax5");
}

// The screen point in the middle of a row's name cell.
wxPoint RowPoint(int row) {
    wxGrid* grid = Frame()->GetGrid();
    // Scrolls the row into view first; otherwise the point could fall outside the visible grid
    // window and the simulated click would miss.
    grid->MakeCellVisible(row, 1);
    const wxRect cell = grid->CellToRect(row, 1);
    // CellToRect gives unscrolled grid coordinates; shifting them by the scroll position and then
    // to screen coordinates of the grid window gives the point that wxUIActionSimulator must move
    // to.
    const wxPoint inside = grid->CalcScrolledPosition(cell.GetPosition());
    return grid->GetGridWindow()->ClientToScreen(
        wxPoint(inside.x + cell.width / 2, inside.y + cell.height / 2));
}

// Writes of more than a few bytes fail while it lives (root may write anywhere, so a
// read-only folder would not do).
class FileSizeLimit {
public:
    // Saves the current limit and the SIGXFSZ disposition before lowering only the soft limit to
    // 16 bytes; ignoring SIGXFSZ makes an oversized write fail with an error instead of the
    // signal's default action ending the process.
    FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_;
        small.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // Puts back the saved limit and handler; the object must be gone before the test reads files
    // back or anything else writes more than 16 bytes.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    // The disposition that signal returned, restored in the destructor.
    sighandler_t oldHandler_;
};

class MainWindow : public AppTest {};

TEST_F(MainWindow, AFreshStartShowsTheFourPresetsWithTheDefaultFirst) {
    EXPECT_EQ(Frame()->GetTitle(), "PDF Kompax");
    EXPECT_EQ(Frame()->GetId(), MainFrame::ID_MAIN_FRAME);
    EXPECT_FALSE(Frame()->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_EQ(Frame()->GetSize(), wxSize(600, 400));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Email", "Print", "Smartphone", "Web"}));
    wxGrid* grid = Frame()->GetGrid();
    EXPECT_EQ(grid->GetTable(), MainFrameTable().get());
    EXPECT_EQ(grid->GetColLabelSize(), 0);
    EXPECT_EQ(grid->GetRowLabelSize(), 0);
    // The name cell holds more than one line; only the first carries the name and the "(default)"
    // mark.
    EXPECT_EQ(grid->GetCellValue(0, 1).BeforeFirst('\n'), "Email (default)");
    EXPECT_TRUE(MainFrameTable()->IsDefault(0));
    // The icons were registered before the list was loaded: every row's icon draws.
    for (int row = 0; row < 4; ++row) {
        const wxString icon = grid->GetCellValue(row, 0);
        EXPECT_TRUE(Orvane::ConfigGrid::GetIconBitmap(Orvane::RString(icon.utf8_string())).IsOk())
            << row << " " << icon;
    }
    // Saves an image of the window; the test fails if the file cannot be written.
    EXPECT_TRUE(app_test::SaveScreenshot(Frame(), app_test::ShotPath("main-window")));
}

TEST_F(MainWindow, MenusAndToolbarCarryTheirCommands) {
    wxMenuBar* bar = Frame()->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 4u);  // no Debug menu unless asked for
    EXPECT_EQ(bar->GetMenuLabelText(0), "File");
    EXPECT_EQ(bar->GetMenuLabelText(1), "Configuration");
    EXPECT_EQ(bar->GetMenuLabelText(2), "Window");
    EXPECT_EQ(bar->GetMenuLabelText(3), "Help");
    // One list of expected command ids per menu, in menu-bar order; each menu must hold exactly
    // these items at these positions, so adding an item means updating this table.
    const std::vector<std::vector<int>> ids = {
        {MainFrame::ID_PROCESS_PDF, wxID_PREFERENCES, MainFrame::ID_CHECK_UPDATES, wxID_EXIT},
        {wxID_NEW, MainFrame::ID_RENAME, wxID_DELETE, MainFrame::ID_DUPLICATE,
         MainFrame::ID_MAKE_DEFAULT},
        {MainFrame::ID_SHOW_QUEUE},
        {wxID_ABOUT, MainFrame::ID_MANUAL},
    };
    for (size_t m = 0; m < ids.size(); ++m) {
        wxMenu* menu = bar->GetMenu(m);
        ASSERT_EQ(menu->GetMenuItemCount(), ids[m].size()) << m;
        for (size_t i = 0; i < ids[m].size(); ++i) {
            wxMenuItem* item = menu->FindItemByPosition(i);
            EXPECT_EQ(item->GetId(), ids[m][i]) << m << " " << i;
            EXPECT_FALSE(item->GetItemLabelText().empty()) << m << " " << i;
        }
    }
    // GetLabel returns the raw label, with the mnemonic ampersand and the accelerator after the
    // tab.
    EXPECT_EQ(bar->GetLabel(MainFrame::ID_PROCESS_PDF), "Pr&ocess PDF\tCtrl-O");
    EXPECT_EQ(bar->GetHelpString(wxID_DELETE), "Delete the selected configuration");
    wxToolBar* tools = Frame()->GetToolBar();
    const int toolIds[] = {MainFrame::ID_PROCESS_PDF, wxID_NEW,
                           MainFrame::ID_RENAME,      wxID_DELETE,
                           MainFrame::ID_DUPLICATE,   MainFrame::ID_MAKE_DEFAULT};
    const char* labels[] = {"Process PDF", "New", "Rename", "Delete", "Duplicate", "Make default"};
    // Six tools, matched by position against the ids and labels above.
    ASSERT_EQ(tools->GetToolsCount(), 6u);
    for (int i = 0; i < 6; ++i) {
        const wxToolBarToolBase* tool = tools->GetToolByPos(i);
        EXPECT_EQ(tool->GetId(), toolIds[i]);
        EXPECT_EQ(tool->GetLabel(), labels[i]);
        EXPECT_TRUE(tool->GetNormalBitmap().IsOk()) << labels[i];
        EXPECT_TRUE(tool->GetShortHelp().empty());
    }
    // The completed-jobs context menu speaks of the file manager.
    std::unique_ptr<wxMenu> jobs(MakeCompletedJobMenu());
    EXPECT_EQ(jobs->GetLabel(MainFrame::ID_JOB_SHOW_IN_FOLDER), "&Show in folder");
    EXPECT_EQ(jobs->GetMenuItemCount(), 3u);
}

TEST_F(MainWindow, ClicksDriveTheUpdateUiRules) {
    wxUIActionSimulator sim;
    wxGrid* grid = Frame()->GetGrid();
    // Starts with no selection: Delete and Process PDF need a selected row, New does not.
    grid->ClearSelection();
    EXPECT_FALSE(CommandEnabled(wxID_DELETE));
    EXPECT_FALSE(CommandEnabled(MainFrame::ID_PROCESS_PDF));
    EXPECT_TRUE(CommandEnabled(wxID_NEW));

    // The default row: Make default is off, Rename on.
    sim.MouseMove(RowPoint(0));
    sim.MouseClick();
    // Simulated clicks reach the grid only through the event loop, so the test pumps until the
    // selection shows up instead of checking at once.
    ASSERT_TRUE(PumpUntil([&] { return grid->IsInSelection(0, 0); }));
    bool agree = false;
    EXPECT_FALSE(CommandEnabled(MainFrame::ID_MAKE_DEFAULT, &agree));
    EXPECT_TRUE(agree);
    EXPECT_TRUE(CommandEnabled(MainFrame::ID_RENAME, &agree));
    EXPECT_TRUE(agree);

    // Another row alone: Make default on.
    sim.MouseMove(RowPoint(1));
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return grid->IsInSelection(1, 0) && !grid->IsInSelection(0, 0); }));
    EXPECT_TRUE(CommandEnabled(MainFrame::ID_MAKE_DEFAULT));

    // A second row with Ctrl: Rename and Make default off, the others on.
    // (Ctrl is let go once the click has been taken, as a user's finger would.)
    sim.KeyDown(WXK_CONTROL);
    sim.MouseMove(RowPoint(2));
    sim.MouseClick();
    // The result is stored rather than asserted at once so that Ctrl is released even if the
    // second row never got selected; the assertion follows the key-up.
    const bool two = PumpUntil([&] { return MainFrameTable()->GetSelected().size() == 2; });
    sim.KeyUp(WXK_CONTROL);
    // Lets the key-up event be handled before the command states are queried.
    app_test::Pump();
    ASSERT_TRUE(two) << MainFrameTable()->GetSelected().size();
    EXPECT_FALSE(CommandEnabled(MainFrame::ID_RENAME, &agree));
    EXPECT_TRUE(agree);
    EXPECT_FALSE(CommandEnabled(MainFrame::ID_MAKE_DEFAULT));
    EXPECT_TRUE(CommandEnabled(wxID_DELETE));
    EXPECT_TRUE(CommandEnabled(MainFrame::ID_DUPLICATE));
    EXPECT_TRUE(CommandEnabled(MainFrame::ID_PROCESS_PDF));
    EXPECT_TRUE(CommandEnabled(MainFrame::ID_SHOW_QUEUE));
    EXPECT_TRUE(CommandEnabled(wxID_PREFERENCES));
    // Update checks only with a server address: none by default (no network use).
    EXPECT_FALSE(CommandEnabled(MainFrame::ID_CHECK_UPDATES));
    // Setting a base URL turns the command on; the address is set back to empty afterwards so the
    // default state is restored.
    ASSERT_TRUE(App().GetKompaxPrefs()->SetBaseUrl("http://127.0.0.1:9/"));
    EXPECT_TRUE(CommandEnabled(MainFrame::ID_CHECK_UPDATES));
    ASSERT_TRUE(App().GetKompaxPrefs()->SetBaseUrl(""));
}

TEST_F(MainWindow, ADoubleClickEditsThatRow) {
    wxUIActionSimulator sim;
    std::string oldName;
    bool shown = false;
    // The block pumps until the handler has run, because the double click opens the wizard only
    // once the event loop has delivered it; the handler then edits the configuration and accepts.
    wxTEST_DIALOG(
        {
            sim.MouseMove(RowPoint(1));
            sim.MouseDblClick();
            EXPECT_TRUE(PumpUntil([&] { return shown; }));
        },
        ExpectDialog<ConfigWizard>([&](ConfigWizard* wizard) {
            shown = true;
            // m_oldName holds the name the configuration had when the wizard opened; it is empty
            // for a new configuration (see the New test).
            oldName = wizard->m_oldName.Str();
            EXPECT_EQ(wizard->m_config->Name.Str(), "Print");
            wizard->m_config->Description = "Edited by a double click";
            return wxID_OK;
        }));
    EXPECT_EQ(oldName, "Print");
    const auto print = MainFrameTable()->GetConfigAt(MainFrameRowOf("Print"));
    ASSERT_TRUE(print);
    EXPECT_EQ(print->Description, "Edited by a double click");
    // The edit has reached the settings file on disk, not only the object in memory.
    EXPECT_NE(kompax_test::ReadAll(SettingsFile(home, "Print")).find("Edited by a double click"),
              std::string::npos);
    EXPECT_EQ(Names().size(), 4u);
}

TEST_F(MainWindow, DeleteAsksAndYesRemovesRowAndFile) {
    SelectOnly("Web");
    wxString text, caption;
    // Answering No must leave both the row and its settings file in place.
    wxTEST_DIALOG(app_test::Command(wxID_DELETE), ExpectMessage(wxID_NO, &text, &caption));
    EXPECT_EQ(text, "Are you sure you want to delete the configuration \"Web\"?");
    EXPECT_EQ(caption, "Confirm deletion");
    EXPECT_EQ(Names().size(), 4u);
    EXPECT_TRUE(fs::exists(SettingsFile(home, "Web")));

    SelectOnly("Web");
    wxTEST_DIALOG(app_test::Command(wxID_DELETE), ExpectMessage(wxID_YES));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Email", "Print", "Smartphone"}));
    EXPECT_FALSE(fs::exists(SettingsFile(home, "Web")));

    // Two at once: the plural question lists both.
    Frame()->GetGrid()->SelectRow(MainFrameRowOf("Print"), false);
    Frame()->GetGrid()->SelectRow(MainFrameRowOf("Smartphone"), true);
    wxTEST_DIALOG(app_test::Command(wxID_DELETE), ExpectMessage(wxID_YES, &text));
    EXPECT_EQ(text, "Are you sure you want to delete these configurations?\n\tPrint\n\tSmartphone");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Email"}));
}

TEST_F(MainWindow, RenameRefusesBadAndTakenNamesAndAsksAgain) {
    SelectOnly("Web");
    wxString invalid, taken, firstShown, againShown;
    // The handlers match each round of dialogs: a name with a slash is refused with a message and
    // the entry opens again, then "print" is refused as taken although it differs from "Print"
    // only in case, and the third entry, "Web site", is accepted.
    wxTEST_DIALOG(app_test::Command(MainFrame::ID_RENAME),
                  ExpectTextEntry("a/b", wxID_OK, &firstShown), ExpectMessage(wxID_OK, &invalid),
                  ExpectTextEntry("print", wxID_OK, &againShown), ExpectMessage(wxID_OK, &taken),
                  ExpectTextEntry("Web site"));
    EXPECT_EQ(firstShown, "Web");
    EXPECT_EQ(againShown, "a/b");  // the dialog still holds what was entered
    EXPECT_EQ(invalid, "The configuration name \"a/b\" is invalid.");
    EXPECT_NE(taken.Find("\"print\" is already used"), wxNOT_FOUND) << taken;
    EXPECT_EQ(Names(), (std::vector<std::string>{"Email", "Print", "Smartphone", "Web site"}));
    EXPECT_TRUE(fs::exists(SettingsFile(home, "Web site")));
    EXPECT_FALSE(fs::exists(SettingsFile(home, "Web")));
    EXPECT_TRUE(fs::exists(SettingsFile(home, "Print")));

    // Its own name in other letter case changes nothing; Cancel changes nothing.
    SelectOnly("Email");
    // Only a text entry is expected and no message, so the configuration's own name in another
    // letter case is not refused as taken.
    wxTEST_DIALOG(app_test::Command(MainFrame::ID_RENAME), ExpectTextEntry("EMAIL"));
    wxTEST_DIALOG(app_test::Command(MainFrame::ID_RENAME), ExpectTextEntry("Other", wxID_CANCEL));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Email", "Print", "Smartphone", "Web site"}));
    EXPECT_TRUE(fs::exists(SettingsFile(home, "Email")));
}

TEST_F(MainWindow, NewGivesUntitledThenUntitledOne) {
    std::vector<std::string> offered;
    // Shared by both accepted runs: each wizard from New starts with an empty old name, and the
    // name it offers is recorded.
    const auto finish = [&](ConfigWizard* wizard) {
        offered.push_back(wizard->m_config->Name.Str());
        EXPECT_TRUE(wizard->m_oldName.IsEmpty());
        return wxID_OK;
    };
    wxTEST_DIALOG(app_test::Command(wxID_NEW), ExpectDialog<ConfigWizard>(finish));
    wxTEST_DIALOG(app_test::Command(wxID_NEW), ExpectDialog<ConfigWizard>(finish));
    // A cancelled wizard adds nothing.
    wxTEST_DIALOG(app_test::Command(wxID_NEW),
                  ExpectDialog<ConfigWizard>([](ConfigWizard*) { return wxID_CANCEL; }));
    // The second run gets the " - 1" suffix because "Untitled" already exists; four presets plus
    // two accepted runs give six rows, and the cancelled run leaves no "Untitled - 2" file.
    EXPECT_EQ(offered, (std::vector<std::string>{"Untitled", "Untitled - 1"}));
    EXPECT_EQ(Names().size(), 6u);
    EXPECT_TRUE(fs::exists(SettingsFile(home, "Untitled")));
    EXPECT_TRUE(fs::exists(SettingsFile(home, "Untitled - 1")));
    EXPECT_FALSE(fs::exists(SettingsFile(home, "Untitled - 2")));
}

TEST_F(MainWindow, DuplicateOfWebGivesWebOne) {
    SelectOnly("Web");
    app_test::Command(MainFrame::ID_DUPLICATE);
    ASSERT_GE(MainFrameRowOf("Web - 1"), 0);
    EXPECT_TRUE(fs::exists(SettingsFile(home, "Web - 1")));
    const auto web = MainFrameTable()->GetConfigAt(MainFrameRowOf("Web"));
    const auto copy = MainFrameTable()->GetConfigAt(MainFrameRowOf("Web - 1"));
    // The copy is a distinct object whose fields equal the original's.
    EXPECT_NE(web, copy);
    EXPECT_EQ(copy->Description, web->Description);
}

TEST_F(MainWindow, MakeDefaultMovesTheMark) {
    SelectOnly("Smartphone");
    app_test::Command(MainFrame::ID_MAKE_DEFAULT);
    EXPECT_TRUE(MainFrameTable()->IsDefault(MainFrameRowOf("Smartphone")));
    // The default choice is stored in the main config file as a "default_config=" line.
    EXPECT_NE(kompax_test::ReadAll(app_test::ConfigFile(home)).find("default_config=Smartphone"),
              std::string::npos);
}

TEST_F(MainWindow, EditingTheDefaultUnderANewNameKeepsItDefault) {
    const auto email = MainFrameTable()->GetConfigAt(MainFrameRowOf("Email"));
    ASSERT_TRUE(MainFrameTable()->IsDefault(MainFrameRowOf("Email")));
    // EditConfigAt opens the wizard for a row directly, without a simulated click.
    wxTEST_DIALOG(Frame()->EditConfigAt(MainFrameRowOf("Email")),
                  ExpectDialog<ConfigWizard>([](ConfigWizard* wizard) {
                      EXPECT_EQ(wizard->m_oldName.Str(), "Email");
                      // A rename inside the wizard: the row keeps the same object, the default
                      // mark follows the new name, and the settings file moves to the new name.
                      wizard->m_config->Name = Orvane::RString("Mail");
                      wizard->m_config->Description = "Mail it";
                      return wxID_OK;
                  }));
    ASSERT_GE(MainFrameRowOf("Mail"), 0);
    // The same object: jobs holding it see the edit.
    EXPECT_EQ(MainFrameTable()->GetConfigAt(MainFrameRowOf("Mail")), email);
    EXPECT_EQ(email->Description, "Mail it");
    EXPECT_TRUE(MainFrameTable()->IsDefault(MainFrameRowOf("Mail")));
    EXPECT_TRUE(fs::exists(SettingsFile(home, "Mail")));
    EXPECT_FALSE(fs::exists(SettingsFile(home, "Email")));
    EXPECT_NE(kompax_test::ReadAll(app_test::ConfigFile(home)).find("default_config=Mail"),
              std::string::npos);
    // A cancelled edit changes nothing.
    wxTEST_DIALOG(Frame()->EditConfigAt(MainFrameRowOf("Mail")),
                  ExpectDialog<ConfigWizard>([](ConfigWizard* wizard) {
                      wizard->m_config->Description = "never";
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(email->Description, "Mail it");
}

TEST_F(MainWindow, AnEditThatCannotBeSavedKeepsTheOldConfigurationAndFile) {
    const auto print = MainFrameTable()->GetConfigAt(MainFrameRowOf("Print"));
    const std::string before = kompax_test::ReadAll(SettingsFile(home, "Print"));
    // Copied before the edit so that a failed save which still changed the shared object would be
    // caught.
    const std::string description = print->Description;
    ASSERT_FALSE(before.empty());
    // Tries an edit that keeps the name and one that renames; with writes capped at 16 bytes the
    // save fails and an error message is expected, and the object, its name and its file must stay
    // as they were, with no "Printer" file left behind.
    for (const char* newName : {"Print", "Printer"}) {
        wxString error;
        {
            FileSizeLimit limit;
            wxTEST_DIALOG(Frame()->EditConfigAt(MainFrameRowOf("Print")),
                          ExpectDialog<ConfigWizard>([&](ConfigWizard* wizard) {
                              wizard->m_config->Name = Orvane::RString(newName);
                              wizard->m_config->Description = "lost?";
                              return wxID_OK;
                          }),
                          ExpectMessage(wxID_OK, &error));
        }
        EXPECT_NE(error.Find("could not be saved"), wxNOT_FOUND) << newName << ": " << error;
        EXPECT_EQ(print->Description, description) << newName;
        EXPECT_EQ(print->Name.Str(), "Print");
        EXPECT_EQ(MainFrameTable()->GetConfigAt(MainFrameRowOf("Print")), print);
        EXPECT_EQ(kompax_test::ReadAll(SettingsFile(home, "Print")), before) << newName;
        EXPECT_FALSE(fs::exists(SettingsFile(home, "Printer")));
    }
}

// The Debug menu: shown with "show_debug"; hidden for good by its own command.
class DebugMenu : public AppTest {
protected:
    // The preference is written before the app starts so the first window is built with the Debug
    // menu.
    void BeforeStart() override { app_test::WritePrefs(home, "show_debug=1\n"); }
};

TEST_F(DebugMenu, HideDebugMenuStaysHiddenAtTheNextStart) {
    wxMenuBar* bar = Frame()->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 5u);
    EXPECT_EQ(bar->GetMenuLabelText(4), "Debug");
    ASSERT_NE(Frame()->GetDebugMenu(), nullptr);
    EXPECT_EQ(Frame()->GetDebugMenu()->GetMenuItemCount(), 5u);

    // Write etsopts follows and sets "dump_options".
    EXPECT_FALSE(App().GetKompaxPrefs()->dumpOptions);
    // Sends a checked menu event directly (SetInt(1), as a check item would send), then forces an
    // update-UI pass so the menu's check mark shows the stored preference.
    wxCommandEvent check(wxEVT_MENU, MainFrame::ID_WRITE_ETSOPTS);
    check.SetInt(1);
    Frame()->GetEventHandler()->ProcessEvent(check);
    EXPECT_TRUE(App().GetKompaxPrefs()->dumpOptions);
    Frame()->UpdateWindowUI(wxUPDATE_UI_NONE);
    EXPECT_TRUE(bar->IsChecked(MainFrame::ID_WRITE_ETSOPTS));

    app_test::Command(MainFrame::ID_HIDE_DEBUG);
    EXPECT_EQ(bar->GetMenuCount(), 4u);
    EXPECT_EQ(Frame()->GetDebugMenu(), nullptr);
    EXPECT_FALSE(App().GetKompaxPrefs()->showDebug);

    // Restarting on the same home shows that both the hidden menu and dump_options were saved, not
    // just held in memory.
    app_test::StopApp();
    app_test::UseHome(home);
    ASSERT_TRUE(app_test::StartApp());
    EXPECT_EQ(Frame()->GetMenuBar()->GetMenuCount(), 4u);
    EXPECT_EQ(Frame()->GetDebugMenu(), nullptr);
    EXPECT_TRUE(App().GetKompaxPrefs()->dumpOptions);
}

}  // namespace

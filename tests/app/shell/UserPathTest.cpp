// The main window as a user meets it, driven through the X server (xdotool clicks and keys, a
// real drag from a drag source of its own process) and checked on the screen's pixels: a
// drop goes to the row it is dropped on; a double click on any cell, and Enter, edit the row;
// the list shows one default row and no boxes behind the selected row's text, also after
// Make default twice and after Preferences; the About box closes with Esc and its Close
// button; every toolbar tool shows at the default width. The tests move the pointer, so
// their names hold "Click" (they run while no other test shows windows).
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/textdlg.h>
#include <wx/toolbar.h>

#include <cmath>
#include <mutex>
#include <sstream>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include "ShellTestSupport.h"
#include "UserInput.h"
#include "jobs/Manager.h"
#include "jobs/PDFKompaxJob.h"
#include "tests/support/KompaxTest.h"
#include "ui/AboutKompax.h"
#include "ui/ConfigGrid.h"
#include "ui/PreferencesDlg.h"
#include "ui/wizard/ConfigWizard.h"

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
using Orvane::Queue::Manager;
using UserPathStrings = std::vector<std::string>;

std::shared_ptr<Orvane::ConfigGrid::Table> UserPathTable() {
    return App().GetConfigTable();
}

int UserPathRowOf(const std::string& name) {
    for (int row = 0; row < UserPathTable()->GetNumberRows(); ++row)
        if (UserPathTable()->GetConfigAt(row)->Name.Str() == name) return row;
    return -1;
}

wxGrid* Grid() {
    return Frame()->GetGrid();
}

// A cell's rectangle on the screen (the list scrolled to show it).
wxRect CellOnScreen(int row, int col) {
    Grid()->MakeCellVisible(row, col);
    const wxRect cell = Grid()->CellToRect(row, col);
    const wxPoint at = Grid()->CalcScrolledPosition(cell.GetPosition());
    return wxRect(Grid()->GetGridWindow()->ClientToScreen(at), cell.GetSize());
}

// Points in a row: on its icon, on the name line and on the description line.
wxPoint IconPoint(int row) {
    return app_test::Middle(CellOnScreen(row, 0));
}
wxPoint NameLinePoint(int row) {
    const wxRect cell = CellOnScreen(row, 1);
    return wxPoint(cell.x + 30, cell.y + cell.height / 4);
}
wxPoint DescriptionLinePoint(int row) {
    const wxRect cell = CellOnScreen(row, 1);
    return wxPoint(cell.x + 60, cell.y + cell.height * 3 / 4);
}

bool OnlySelected(int row) {
    for (int r = 0; r < UserPathTable()->GetNumberRows(); ++r)
        if (Grid()->IsInSelection(r, 0) != (r == row)) return false;
    return true;
}

// Every job the queue is handed, as (configuration, input file name).
class UserPathAddedJobs : public Manager::Monitor {
public:
    bool OnInfo(Manager*, const Manager::InfoPtr& info) override {
        if (info->type != Manager::Info::JobAdded) return true;
        const auto* job = boost::any_cast<Orvane::Queue::JobPtr>(&info->payload);
        auto pdf = job ? std::dynamic_pointer_cast<Orvane::PDFKompaxJob>(*job) : nullptr;
        if (!pdf) return true;
        std::lock_guard<std::mutex> lock(mutex_);
        added_.emplace_back(pdf->GetConfig()->Name.Str(),
                            fs::path(pdf->GetInputFile().GetPath()).filename().string());
        return true;
    }
    std::vector<std::pair<std::string, std::string>> Added() {
        std::lock_guard<std::mutex> lock(mutex_);
        return added_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> added_;
};

// Lets go of the mouse button (a drag cut short must not leave it pressed for later tests).
void ReleaseButton() {
    app_test::Child release;
    if (release.Start({"xdotool", "mouseup", "1"})) PumpUntil([&] { return release.Ended(); }, 10);
}

bool QueueIdle() {
    std::list<Orvane::Queue::JobPtr> running, pending;
    Manager::Instance()->GetJobs(&running, &pending);
    return running.empty() && pending.empty();
}

class UserPath : public XdotoolAppTest {
protected:
    void SetUp() override {
        XdotoolAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        FrontMainWindow();
    }
};

// ---------------------------------------------------------------------------------------
// A drop goes to the row under the drop point.

TEST_F(UserPath, ClickADropOnAnotherRowRunsWithThatRowsConfiguration) {
    const fs::path in = fs::path(kompax_test::ScratchDir()) / "in";
    fs::create_directories(in);
    const fs::path pdf = in / "dropped.pdf";
    {
        app_test::Child make;
        ASSERT_TRUE(make.Start(
            {"python3", std::string(KOMPAX_SOURCE_DIR) + "/resources/samples/make-sample.py",
             pdf.string()}));
        ASSERT_TRUE(PumpUntil([&] { return make.Ended(); }, 60));
        ASSERT_EQ(make.Status(), 0);
    }
    auto added = std::make_shared<UserPathAddedJobs>();
    Manager::Instance()->ConnectReceiver(added, 1 << Manager::Info::JobAdded);

    const int phone = UserPathRowOf("Smartphone");
    const int web = UserPathRowOf("Web");
    ASSERT_GE(phone, 0);
    ASSERT_GE(web, 0);
    // The drag source stands beside the main window, not over it.
    const wxRect frame = Frame()->GetScreenRect();
    const wxPoint sourceAt(frame.GetRight() + 40 < 1100 ? frame.GetRight() + 40 : 20, 60);
    app_test::Child source;
    wxRect sourceRect;
    bool highlighted = false;

    // The xdotool run that presses on the drag source (the last one made).
    auto presser = std::make_shared<std::unique_ptr<app_test::Child>>();
    UserScript user;
    user.Xdotool("click Smartphone", [&] { return ClickAt(NameLinePoint(phone)); })
        .WaitFor("Smartphone selected", [&] { return OnlySelected(phone); })
        .Then("start the drag source",
              [&] {
                  EXPECT_TRUE(source.Start(
                      {std::string(KOMPAX_BINARY_DIR) + "/tests/app/dragsource/kompax-drag-source",
                       "--at=" + std::to_string(sourceAt.x) + "," + std::to_string(sourceAt.y),
                       pdf.string()}));
                  return true;
              })
        .WaitFor("the drag source shown",
                 [&] {
                     std::istringstream words(source.Output());
                     std::string word;
                     if (!(words >> word) || word != "ready") return source.Ended();
                     words >> sourceRect.x >> sourceRect.y >> sourceRect.width >> sourceRect.height;
                     return true;
                 })
        .Then(
            "press on the drag source and pull until the drag starts",
            [&, presser, pressedAt = std::make_shared<std::chrono::steady_clock::time_point>()]() {
                if (source.Output().find("dragging") != std::string::npos) return true;
                std::unique_ptr<app_test::Child>& xdotool = *presser;
                if (xdotool && !xdotool->Ended()) return false;
                // A press the source has not taken within a few seconds (a busy machine)
                // is let go and made again.
                if (xdotool &&
                    std::chrono::steady_clock::now() - *pressedAt < std::chrono::seconds(3))
                    return false;
                const wxPoint from = app_test::Middle(sourceRect);
                UserPathStrings args = {"xdotool", "mouseup", "1"};
                const UserPathStrings to = MoveTo(from);
                args.insert(args.end(), to.begin(), to.end());
                args.insert(args.end(), {"mousedown", "1"});
                for (int step = 1; step <= 4; ++step) {
                    const UserPathStrings move = MoveTo(from + wxPoint(4 * step, 4 * step));
                    args.insert(args.end(), move.begin(), move.end());
                }
                xdotool = std::make_unique<app_test::Child>();
                EXPECT_TRUE(xdotool->Start(args));
                *pressedAt = std::chrono::steady_clock::now();
                return false;
            })
        .Xdotool("carry the file over the Web row",
                 [&] {
                     const wxPoint from = app_test::Middle(sourceRect);
                     const wxPoint to = NameLinePoint(web);
                     UserPathStrings args;
                     for (int step = 1; step <= 10; ++step) {
                         const wxPoint at(from.x + (to.x - from.x) * step / 10,
                                          from.y + (to.y - from.y) * step / 10);
                         const UserPathStrings move = MoveTo(at);
                         args.insert(args.end(), move.begin(), move.end());
                         args.insert(args.end(), {"sleep", "0.05"});
                     }
                     const UserPathStrings last = MoveTo(to + wxPoint(3, 1));
                     args.insert(args.end(), last.begin(), last.end());
                     return args;
                 })
        .WaitFor("the Web row shown as the target",
                 [&] {
                     highlighted = OnlySelected(web);
                     return highlighted;
                 })
        .Xdotool("let go", UserPathStrings{"mouseup", "1"})
        .WaitFor("the drag source done", [&] { return source.Ended(); })
        .WaitFor("the job queued", [&] { return !added->Added().empty(); });
    const bool ran = user.Run(90);
    // A script that stopped early lets go of the button, once a press still on its way has
    // been made: a button left down stands in the way of every later test's clicks.
    if (!ran || !source.Ended()) {
        if (*presser) PumpUntil([&] { return (*presser)->Ended(); }, 10);
        ReleaseButton();
    }
    ASSERT_TRUE(ran) << "stopped at: " << user.FailedStep() << "; drag source said "
                     << source.Output();
    EXPECT_TRUE(highlighted);
    EXPECT_EQ(source.Status(), 0) << source.Output();
    EXPECT_EQ(added->Added(),
              (std::vector<std::pair<std::string, std::string>>{{"Web", "dropped.pdf"}}));
    // The selection from before the drag is back.
    EXPECT_TRUE(PumpUntil([&] { return OnlySelected(phone); }, 5));
    // The job writes the Web configuration's output.
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(in / "dropped-web.pdf") && QueueIdle(); }, 120));
    EXPECT_FALSE(fs::exists(in / "dropped-phone.pdf"));
}

// ---------------------------------------------------------------------------------------
// A double click on any cell of a row, or Enter on a selected row, edits that row.

// Runs the script up to the wizard, notes which configuration it edits and cancels it.
std::string EditedBy(UserScript& user) {
    std::string edited;
    bool editorShown = false;
    user.WaitFor("the wizard",
                 [&] {
                     ConfigWizard* wizard = ModalOf<ConfigWizard>();
                     if (wizard == nullptr || !wizard->IsShownOnScreen()) return false;
                     edited = wizard->m_oldName.Str();
                     editorShown = Grid()->IsCellEditControlShown();
                     wizard->EndModal(wxID_CANCEL);
                     return true;
                 })
        .WaitFor("the wizard closed", [] { return ModalDialog() == nullptr; });
    if (!user.Run(30)) {
        ADD_FAILURE() << "stopped at: " << user.FailedStep();
        return std::string();
    }
    EXPECT_FALSE(editorShown) << "a text editor opened over the list";
    return edited;
}

TEST_F(UserPath, ClickADoubleClickOnAnyCellOfARowEditsThatRow) {
    struct Case {
        const char* where;
        const char* row;
        std::function<wxPoint(int)> point;
    };
    const Case cases[] = {
        {"the icon", "Print", IconPoint},
        {"the name line", "Smartphone", NameLinePoint},
        {"the description line", "Web", DescriptionLinePoint},
        {"the name line of the default row", "Email", NameLinePoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " of " + c.row);
        const int row = UserPathRowOf(c.row);
        ASSERT_GE(row, 0);
        // As a user does: the row is selected first (its cell is then the current one),
        // later it is double-clicked.
        UserScript user;
        user.Xdotool("select the row", [&] { return ClickAt(c.point(row)); })
            .WaitFor("the row selected", [&] { return OnlySelected(row); })
            .Then("a pause longer than a double click",
                  [start = std::make_shared<std::chrono::steady_clock::time_point>()]() {
                      const auto now = std::chrono::steady_clock::now();
                      if (*start == std::chrono::steady_clock::time_point()) *start = now;
                      return now - *start > std::chrono::milliseconds(700);
                  })
            .Xdotool("double click", [&] {
                UserPathStrings args = MoveTo(c.point(row));
                args.insert(args.end(), {"click", "--repeat", "2", "--delay", "60", "1"});
                return args;
            });
        EXPECT_EQ(EditedBy(user), c.row);
        EXPECT_TRUE(PumpUntil([] { return !Grid()->IsCellEditControlShown(); }, 2));
    }
}

TEST_F(UserPath, ClickEnterOnASelectedRowEditsIt) {
    const int row = UserPathRowOf("Web");
    UserScript user;
    user.Xdotool("select Web", [&] { return ClickAt(NameLinePoint(row)); })
        .WaitFor("Web selected", [&] { return OnlySelected(row); })
        .Xdotool("press Enter", UserPathStrings{"key", "Return"});
    EXPECT_EQ(EditedBy(user), "Web");
    // The list stayed as it was: no cursor moved down, no editor.
    EXPECT_TRUE(OnlySelected(row));
    EXPECT_FALSE(Grid()->IsCellEditControlShown());
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// What the list shows on the screen.

// Counts the menus opened in the main window (a menu is open before its item's key goes).
class MenuWatch {
public:
    MenuWatch() {
        Frame()->Bind(wxEVT_MENU_OPEN, &MenuWatch::OnOpen, this);
        Frame()->Bind(wxEVT_MENU_CLOSE, &MenuWatch::OnClose, this);
    }
    ~MenuWatch() {
        if (Frame() == nullptr) return;
        Frame()->Unbind(wxEVT_MENU_OPEN, &MenuWatch::OnOpen, this);
        Frame()->Unbind(wxEVT_MENU_CLOSE, &MenuWatch::OnClose, this);
    }
    int Opened() const { return opened_; }
    int Closed() const { return closed_; }

private:
    void OnOpen(wxMenuEvent& event) {
        ++opened_;
        event.Skip();
    }
    void OnClose(wxMenuEvent& event) {
        ++closed_;
        event.Skip();
    }
    int opened_ = 0;
    int closed_ = 0;
};

// Opens a menu of the main window with Alt and its key, then chooses an item by its key.
void ChooseFromMenu(UserScript& user, const MenuWatch& menus, const std::string& menuKey,
                    const std::string& itemKey) {
    auto before = std::make_shared<int>(0);
    user.Then("note the menus opened",
              [&menus, before] {
                  *before = menus.Opened();
                  return true;
              })
        .Xdotool("open the menu", UserPathStrings{"key", "alt+" + menuKey})
        .WaitFor("the menu open", [&menus, before] { return menus.Opened() > *before; })
        .Xdotool("choose the item", UserPathStrings{"key", itemKey});
}

// A cell's rectangle in a picture of the grid's cell window.
wxRect CellInPicture(int row, int col) {
    const wxRect cell = Grid()->CellToRect(row, col);
    return wxRect(Grid()->CalcScrolledPosition(cell.GetPosition()), cell.GetSize());
}

struct Rgb {
    double r, g, b;
};

Rgb PixelAt(const wxImage& image, int x, int y) {
    return {double(image.GetRed(x, y)), double(image.GetGreen(x, y)), double(image.GetBlue(x, y))};
}

// How far a colour is from every blend of two colours (anti-aliased text over a background
// lies on that line).
double DistanceFromBlend(const Rgb& p, const Rgb& a, const Rgb& b) {
    const double dr = b.r - a.r, dg = b.g - a.g, db = b.b - a.b;
    const double length = dr * dr + dg * dg + db * db;
    double t = length > 0 ? ((p.r - a.r) * dr + (p.g - a.g) * dg + (p.b - a.b) * db) / length : 0;
    t = std::min(1.0, std::max(0.0, t));
    const double er = p.r - (a.r + t * dr), eg = p.g - (a.g + t * dg), eb = p.b - (a.b + t * db);
    return std::sqrt(er * er + eg * eg + eb * eb);
}

// Pixels of a selected row's name cell that are neither its background, nor its text colour,
// nor a blend of the two: a box of another colour behind the text shows here.
int StrayPixelsInSelectedRow(const wxImage& picture, int row) {
    wxRect cell = CellInPicture(row, 1);
    cell.Deflate(2);
    cell.Intersect(wxRect(picture.GetSize()));
    if (cell.IsEmpty()) return -1;
    const Rgb background = PixelAt(picture, cell.GetRight(), cell.GetBottom());
    const wxColour text = Grid()->GetSelectionForeground();
    const Rgb foreground{double(text.Red()), double(text.Green()), double(text.Blue())};
    int stray = 0;
    for (int y = cell.y; y <= cell.GetBottom(); ++y)
        for (int x = cell.x; x <= cell.GetRight(); ++x)
            if (DistanceFromBlend(PixelAt(picture, x, y), background, foreground) > 30) ++stray;
    return stray;
}

// The rows whose name line reads longer than the name alone: those showing " (default)".
std::vector<int> RowsShowingDefault(const wxImage& picture) {
    std::vector<int> rows;
    wxClientDC dc(Grid()->GetGridWindow());
    for (int row = 0; row < UserPathTable()->GetNumberRows(); ++row) {
        wxFont bold = Grid()->GetCellFont(row, 1);
        bold.SetWeight(wxFONTWEIGHT_BOLD);
        bold.SetPointSize(bold.GetPointSize() + 1);
        dc.SetFont(bold);
        const wxString name = wxString::FromUTF8(UserPathTable()->GetConfigAt(row)->Name.Str());
        const wxSize plain = dc.GetTextExtent(name);
        const int marked = dc.GetTextExtent(name + " (default)").GetWidth();
        wxRect cell = CellInPicture(row, 1);
        cell.Intersect(wxRect(picture.GetSize()));
        if (cell.IsEmpty()) continue;
        const Rgb background = PixelAt(picture, cell.GetRight() - 2, cell.y + 3);
        int inkRight = -1;
        for (int y = cell.y + 1; y < std::min(cell.GetBottom(), cell.y + 1 + plain.GetHeight());
             ++y)
            for (int x = cell.x + 1; x < cell.GetRight() - 2; ++x) {
                const Rgb p = PixelAt(picture, x, y);
                if (std::abs(p.r - background.r) + std::abs(p.g - background.g) +
                        std::abs(p.b - background.b) >
                    90)
                    inkRight = std::max(inkRight, x);
            }
        if (inkRight - (cell.x + 1) > (plain.GetWidth() + marked) / 2) rows.push_back(row);
    }
    return rows;
}

int SelectedRow() {
    for (int row = 0; row < UserPathTable()->GetNumberRows(); ++row)
        if (Grid()->IsInSelection(row, 0)) return row;
    return -1;
}

TEST_F(UserPath, ClickTheListShowsOneDefaultRowAndNoBoxesBehindTheSelectedText) {
    MenuWatch menus;
    const int email = UserPathRowOf("Email"), phone = UserPathRowOf("Smartphone");
    wxImage start, afterPhone, afterEmail, withPreferences, afterPreferences;
    const auto grid = [] { return static_cast<wxWindow*>(Grid()->GetGridWindow()); };
    UserScript user;
    user.Screenshot("the list at the start", grid, app_test::ShotPath("list-at-start"), &start)
        .Xdotool("click Smartphone", [&] { return ClickAt(NameLinePoint(phone)); })
        .WaitFor("Smartphone selected", [&] { return OnlySelected(phone); });
    ChooseFromMenu(user, menus, "c", "m");
    user.WaitFor("Smartphone the default", [&] { return UserPathTable()->IsDefault(phone); })
        .Screenshot("after Make default on Smartphone", grid,
                    app_test::ShotPath("list-default-smartphone"), &afterPhone)
        .Xdotool("click Email", [&] { return ClickAt(NameLinePoint(email)); })
        .WaitFor("Email selected", [&] { return OnlySelected(email); });
    ChooseFromMenu(user, menus, "c", "m");
    user.WaitFor("Email the default", [&] { return UserPathTable()->IsDefault(email); })
        .Screenshot("after Make default on Email", grid, app_test::ShotPath("list-default-email"),
                    &afterEmail);
    ChooseFromMenu(user, menus, "f", "p");
    user.Screenshot(
            "Preferences open", [] { return static_cast<wxWindow*>(ModalOf<PreferencesDlg>()); },
            app_test::ShotPath("preferences-over-list"), &withPreferences)
        .Xdotool(
            "point at Preferences",
            [] { return MoveTo(app_test::Middle(ModalOf<PreferencesDlg>()->GetScreenRect())); })
        .Xdotool("press Esc", UserPathStrings{"key", "Escape"})
        .WaitFor("Preferences closed", [] { return ModalDialog() == nullptr; })
        .Screenshot("the list after Preferences", grid,
                    app_test::ShotPath("list-after-preferences"), &afterPreferences);
    ASSERT_TRUE(user.Run(60)) << "stopped at: " << user.FailedStep();

    struct Step {
        const char* what;
        const wxImage& picture;
        int defaultRow;
    };
    const Step steps[] = {{"start", start, email},
                          {"Make default on Smartphone", afterPhone, phone},
                          {"Make default on Email", afterEmail, email},
                          {"after Preferences", afterPreferences, email}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.picture.IsOk());
        EXPECT_EQ(RowsShowingDefault(step.picture), std::vector<int>{step.defaultRow});
    }
    // The selected row: its background and its text, nothing else.
    EXPECT_EQ(StrayPixelsInSelectedRow(start, email), 0);
    EXPECT_EQ(StrayPixelsInSelectedRow(afterPhone, phone), 0);
    EXPECT_EQ(StrayPixelsInSelectedRow(afterEmail, email), 0);
    EXPECT_EQ(SelectedRow(), email);
    EXPECT_EQ(StrayPixelsInSelectedRow(afterPreferences, email), 0);

    // After Preferences the screen shows what a full repaint of the list draws.
    Grid()->ForceRefresh();
    wxImage repainted;
    UserScript again;
    again.Screenshot("the list repainted", grid, app_test::ShotPath("list-repainted"), &repainted);
    ASSERT_TRUE(again.Run(20));
    ASSERT_EQ(repainted.GetSize(), afterPreferences.GetSize());
    int differing = 0;
    const unsigned char* seen = afterPreferences.GetData();
    const unsigned char* fresh = repainted.GetData();
    for (int i = 0; i < repainted.GetWidth() * repainted.GetHeight(); ++i)
        if (seen[3 * i] != fresh[3 * i] || seen[3 * i + 1] != fresh[3 * i + 1] ||
            seen[3 * i + 2] != fresh[3 * i + 2])
            ++differing;
    EXPECT_EQ(differing, 0) << "stale patches after Preferences closed";
}

// How many pixels of a column of a picture, from `top` down to `bottom`, show the colour.
int PixelsOfColour(const wxImage& picture, int x, int top, int bottom, const wxColour& colour) {
    int count = 0;
    for (int y = std::max(0, top); y <= std::min(bottom, picture.GetHeight() - 1); ++y)
        if (picture.GetRed(x, y) == colour.Red() && picture.GetGreen(x, y) == colour.Green() &&
            picture.GetBlue(x, y) == colour.Blue())
            ++count;
    return count;
}

// Configuration, Rename of Print to "Print HQ" through the menu and the name dialog: the row
// keeps its height (the icon and the description fit, counted in pixels of the selection
// colour) and stays selected, so Rename is still enabled.
TEST_F(UserPath, ClickRenameKeepsTheRowsHeightAndItsSelection) {
    MenuWatch menus;
    const int print = UserPathRowOf("Print");
    ASSERT_GE(print, 0);
    const int height = Grid()->GetRowSize(print);
    const auto grid = [] { return static_cast<wxWindow*>(Grid()->GetGridWindow()); };
    wxImage renamed;
    UserScript user;
    user.Xdotool("click Print", [&] { return ClickAt(NameLinePoint(print)); })
        .WaitFor("Print selected", [&] { return OnlySelected(print); });
    ChooseFromMenu(user, menus, "c", "r");
    user.WaitFor("the name dialog", [] { return ModalOf<wxTextEntryDialog>() != nullptr; })
        .Xdotool(
            "point at the dialog",
            [] { return MoveTo(app_test::Middle(ModalOf<wxTextEntryDialog>()->GetScreenRect())); })
        .Xdotool("select the old name", UserPathStrings{"key", "ctrl+a"})
        .Xdotool("type the new name", UserPathStrings{"type", "--delay", "30", "Print HQ"})
        .Xdotool("press Enter", UserPathStrings{"key", "Return"})
        .WaitFor("the dialog closed", [] { return ModalDialog() == nullptr; })
        .WaitFor("Print HQ in the list", [] { return UserPathRowOf("Print HQ") >= 0; })
        .Screenshot("the renamed list", grid, app_test::ShotPath("list-renamed"), &renamed);
    ASSERT_TRUE(user.Run(60)) << "stopped at: " << user.FailedStep();

    const int row = UserPathRowOf("Print HQ");
    ASSERT_GE(row, 0);
    EXPECT_EQ(Grid()->GetRowSize(row), height);
    EXPECT_EQ(UserPathTable()->GetSelected(), std::vector<std::shared_ptr<Orvane::KompaxConfig>>{
                                                  UserPathTable()->GetConfigAt(row)});
    EXPECT_TRUE(app_test::CommandEnabled(MainFrame::ID_RENAME));
    // On the screen: near the right end of the name cell, past its text, the selected row is
    // its selection colour from its top to its bottom (less the grid line).
    ASSERT_TRUE(renamed.IsOk());
    const wxRect cell = CellInPicture(row, 1);
    const wxColour selection = Grid()->GetSelectionBackground();
    const int x = std::min(cell.GetRight() - 3, renamed.GetWidth() - 1);
    EXPECT_GE(PixelsOfColour(renamed, x, cell.y, cell.GetBottom(), selection), height - 2)
        << "cell " << cell.y << ".." << cell.GetBottom() << " of height " << height;
}

// The pixels of the list as the screen shows them differ from those of a full repaint.
int StalePixels(const wxImage& seen) {
    Grid()->ForceRefresh();
    wxImage repainted;
    UserScript again;
    again.Screenshot(
        "the list repainted", [] { return static_cast<wxWindow*>(Grid()->GetGridWindow()); },
        app_test::ShotPath("list-repainted-after-menu"), &repainted);
    if (!again.Run(20) || repainted.GetSize() != seen.GetSize()) return -1;
    int differing = 0;
    const unsigned char* a = seen.GetData();
    const unsigned char* b = repainted.GetData();
    for (int i = 0; i < 3 * seen.GetWidth() * seen.GetHeight(); ++i)
        if (a[i] != b[i]) ++differing;
    return differing;
}

// A menu opened over the selected row and closed with Esc leaves the row as a repaint draws
// it: no part of it stays in the colour of a list without the keyboard focus.
TEST_F(UserPath, ClickAMenuClosedOverTheSelectedRowLeavesNoGreyPart) {
    MenuWatch menus;
    const int web = UserPathRowOf("Web");
    const auto grid = [] { return static_cast<wxWindow*>(Grid()->GetGridWindow()); };
    wxImage afterMenu;
    UserScript user;
    user.Xdotool("click Web", [&] { return ClickAt(NameLinePoint(web)); })
        .WaitFor("Web selected", [&] { return OnlySelected(web); });
    ChooseFromMenu(user, menus, "c", "Escape");
    // (On a loaded machine the screen can hold still with the menu on it before Esc is
    // handled: the picture is taken once the menu has closed.)
    user.WaitFor("the menu closed", [&menus] { return menus.Closed() >= menus.Opened(); })
        .Screenshot("the list after the menu", grid, app_test::ShotPath("list-after-menu"),
                    &afterMenu);
    ASSERT_TRUE(user.Run(60)) << "stopped at: " << user.FailedStep();
    ASSERT_TRUE(afterMenu.IsOk());
    EXPECT_EQ(StalePixels(afterMenu), 0) << "stale patches after the menu closed";

    // The same with the name dialog of Rename over the row, closed with Esc.
    wxImage afterDialog;
    UserScript again;
    ChooseFromMenu(again, menus, "c", "r");
    again.WaitFor("the name dialog", [] { return ModalOf<wxTextEntryDialog>() != nullptr; })
        .Xdotool("press Esc", UserPathStrings{"key", "Escape"})
        .WaitFor("the dialog closed", [] { return ModalDialog() == nullptr; })
        .Screenshot("the list after the dialog", grid, app_test::ShotPath("list-after-dialog"),
                    &afterDialog);
    ASSERT_TRUE(again.Run(60)) << "stopped at: " << again.FailedStep();
    EXPECT_EQ(StalePixels(afterDialog), 0) << "stale patches after the dialog closed";
}

// ---------------------------------------------------------------------------------------
// The About box.

TEST_F(UserPath, ClickTheAboutBoxClosesWithEscAndWithItsCloseButton) {
    MenuWatch menus;
    const auto about = [] { return ModalOf<AboutKompax>(); };
    const auto closeButton = []() -> wxWindow* {
        AboutKompax* box = ModalOf<AboutKompax>();
        return box != nullptr ? box->FindWindow(wxID_CLOSE) : nullptr;
    };
    bool hadButton = false;
    UserScript user;
    ChooseFromMenu(user, menus, "h", "a");
    user.Screenshot(
            "the About box", [&] { return static_cast<wxWindow*>(about()); },
            app_test::ShotPath("about-dialog"))
        .Then("its Close button",
              [&] {
                  hadButton = dynamic_cast<wxButton*>(closeButton()) != nullptr &&
                              closeButton()->IsShownOnScreen();
                  return true;
              })
        .Xdotool("point at the box",
                 [&] { return MoveTo(app_test::Middle(about()->GetScreenRect())); })
        .Xdotool("press Esc", UserPathStrings{"key", "Escape"})
        .WaitFor("the box closed by Esc", [] { return ModalDialog() == nullptr; });
    ASSERT_TRUE(user.Run(30)) << "stopped at: " << user.FailedStep();
    EXPECT_TRUE(hadButton);

    UserScript second;
    second.Xdotool("point at the main window", [] { return MoveTo(NameLinePoint(0)); });
    ChooseFromMenu(second, menus, "h", "a");
    second
        .WaitFor("the About box again",
                 [&] { return closeButton() != nullptr && closeButton()->IsShownOnScreen(); })
        .Xdotool("click Close",
                 [&] { return ClickAt(app_test::Middle(closeButton()->GetScreenRect())); })
        .WaitFor("the box closed by its button", [] { return ModalDialog() == nullptr; });
    ASSERT_TRUE(second.Run(30)) << "stopped at: " << second.FailedStep();
    EXPECT_TRUE(PumpUntil([] {
        for (wxWindow* window : wxTopLevelWindows)
            if (dynamic_cast<AboutKompax*>(window) != nullptr) return false;
        return true;
    }));
}

// ---------------------------------------------------------------------------------------
// The toolbar at the window's default size.

#ifdef __WXGTK__
template <class Function>
Function* Gtk(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
}
#endif

class Toolbar : public AppTest {};

TEST_F(Toolbar, EveryToolShowsInTheBarAtTheDefaultSize) {
    EXPECT_EQ(Frame()->GetSize(), wxSize(600, 400));
    wxToolBar* tools = Frame()->GetToolBar();
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return tools->IsShownOnScreen(); }));
    PumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(app_test::SaveScreenshot(Frame(), app_test::ShotPath("main-window-toolbar")));
#ifdef __WXGTK__
    // GTK hides the tools that do not fit and offers them in an overflow menu instead.
    auto* binChild = Gtk<void*(void*)>("gtk_bin_get_child");
    auto* count = Gtk<int(void*)>("gtk_toolbar_get_n_items");
    auto* nth = Gtk<void*(void*, int)>("gtk_toolbar_get_nth_item");
    auto* childVisible = Gtk<int(void*)>("gtk_widget_get_child_visible");
    ASSERT_TRUE(binChild && count && nth && childVisible);
    void* bar = binChild(tools->GetHandle());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(count(bar), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(childVisible(nth(bar, i))) << tools->GetToolByPos(i)->GetLabel();
#endif
}

}  // namespace

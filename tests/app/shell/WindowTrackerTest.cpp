// Window geometry: the stored text, keeping a window on a display, the main window over two
// starts (child processes), and a tracked window made again at the same address.
#include <wx/confbase.h>
#include <wx/display.h>
#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "ShellTestSupport.h"
#include "tests/support/KompaxTest.h"
#include "ui/WindowTracker.h"

namespace {

namespace fs = std::filesystem;
using app_test::App;
using app_test::AppTest;
using app_test::Frame;
using app_test::PumpUntil;

// Parses each text into a geometry seeded with other values. The current form is "x,y WIDTHxHEIGHT
// maximised" and the legacy form is five comma-separated numbers; each is refused under the
// other's flag. A zero or negative size, a missing maximised field, trailing words, empty text and
// garbage all fail. FormatGeometry writes the current form and keeps a negative x as "-3".
TEST(WindowGeometry, StoredTextTable) {
    struct Case {
        const char* text;
        bool legacy;
        bool ok;
        WindowTracker::Geometry g;
    };
    const Case cases[] = {
        {"10,20 600x400 0", false, true, {10, 20, 600, 400, false}},
        {"-5,-7 300x200 1", false, true, {-5, -7, 300, 200, true}},
        {"10,20 0x400 0", false, false, {}},
        {"10,20 600x-4 0", false, false, {}},
        {"10,20 600x400", false, false, {}},
        {"10,20 600x400 0 and more", false, false, {}},
        {"garbage", false, false, {}},
        {"", false, false, {}},
        {"10,20,600,400,1", true, true, {10, 20, 600, 400, true}},
        {"10,20,600,400,1", false, false, {}},
        {"10,20 600x400 0", true, false, {}},
    };
    for (const Case& c : cases) {
        // The seed differs from every expected result, so the x check below shows that a refused
        // text did not write into the geometry.
        WindowTracker::Geometry g{1, 2, 3, 4, false};
        EXPECT_EQ(WindowTracker::ParseGeometry(c.text, c.legacy, g), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(g.x, 1) << c.text;  // untouched
            continue;
        }
        EXPECT_EQ(g.x, c.g.x) << c.text;
        EXPECT_EQ(g.y, c.g.y) << c.text;
        EXPECT_EQ(g.width, c.g.width) << c.text;
        EXPECT_EQ(g.height, c.g.height) << c.text;
        EXPECT_EQ(g.maximised, c.g.maximised) << c.text;
    }
    EXPECT_EQ(WindowTracker::FormatGeometry({10, 20, 600, 400, false}), "10,20 600x400 0");
    EXPECT_EQ(WindowTracker::FormatGeometry({-3, 0, 1, 2, true}), "-3,0 1x2 1");
}

TEST(WindowGeometry, RectanglesAreKeptOnTheDisplay) {
    if (!app_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display");
    const wxRect area = wxDisplay(0u).GetClientArea();
    // Every expected rectangle below is worked out for a 1280 x 1024 client area at 0,0, so on any
    // other screen the test stops here.
    ASSERT_EQ(area, wxRect(0, 0, 1280, 1024)) << "tests expect a 1280 x 1024 screen";
    struct Case {
        wxRect in, out;
    };
    // A rectangle already inside stays as it is. At 5000,5000 it is pulled back until its far
    // edges meet the area's: 1280 - 600 = 680 and 1024 - 400 = 624. Negative corners go to 0, and
    // one larger than the area is cut to 1280 x 1024. Only an overflowing coordinate changes: 1000
    // becomes 680 while 20 stays. Coordinates near the int limits still give 0 and 624.
    const Case cases[] = {
        {{100, 100, 600, 400}, {100, 100, 600, 400}},
        {{5000, 5000, 600, 400}, {680, 624, 600, 400}},
        {{-300, -200, 600, 400}, {0, 0, 600, 400}},
        {{10, 10, 3000, 2000}, {0, 0, 1280, 1024}},
        {{1000, 20, 600, 400}, {680, 20, 600, 400}},
        {{-2000000000, 2000000000, 600, 400}, {0, 624, 600, 400}},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowTracker::FitToDisplay(c.in), c.out) << c.in.x;
}

// Child: start, move and resize the main window, close it.
int MoveMainWindow() {
    int failures = 0;
    // Both children get the parent's home, so the config file there is the only state that carries
    // from one start to the next.
    app_test::UseHome(std::getenv("KOMPAX_CHILD_HOME"));
    CHILD_CHECK(app_test::StartApp());
    MainFrame* frame = Frame();
    if (frame == nullptr) return 1;
    frame->Move(100, 120);
    frame->SetSize(700, 500);
    // The close waits until the frame reports the requested rectangle, so the geometry written is
    // 100,120 700x500 and not an earlier one.
    CHILD_CHECK(PumpUntil([frame] { return frame->GetRect() == wxRect(100, 120, 700, 500); }));
    frame->Close(false);
    CHILD_CHECK(PumpUntil([] { return App().GetMainFrame() == nullptr; }));
    return failures == 0 ? 0 : 1;
}

// Child: start and compare the main window's rectangle with KOMPAX_CHILD_EXPECT
// ("x,y,w,h").
int CheckMainWindow() {
    int failures = 0;
    app_test::UseHome(std::getenv("KOMPAX_CHILD_HOME"));
    CHILD_CHECK(app_test::StartApp());
    MainFrame* frame = Frame();
    if (frame == nullptr) return 1;
    wxRect expected;
    std::sscanf(std::getenv("KOMPAX_CHILD_EXPECT"), "%d,%d,%d,%d", &expected.x, &expected.y,
                &expected.width, &expected.height);
    // The window may take its stored place only after it is shown, so the comparison is retried
    // while events are pumped. If it never matches, the last rectangle seen is printed to stderr.
    const bool same = PumpUntil([&] { return frame->GetRect() == expected; }, 5);
    const wxRect got = frame->GetRect();
    if (!same)
        std::fprintf(stderr, "main window at %d,%d %dx%d\n", got.x, got.y, got.width, got.height);
    CHILD_CHECK(same);
    frame->Destroy();
    PumpUntil([] { return App().GetMainFrame() == nullptr; });
    return failures == 0 ? 0 : 1;
}

// Registered during static initialisation, so both names are known when RunChild starts a child
// under either one.
const bool windowTrackerRegistered = app_test::RegisterChild("move-main", MoveMainWindow) &&
                                     app_test::RegisterChild("check-main", CheckMainWindow);

// Each start is a fresh child process run in the home made here, so only what the program stores
// under that home persists between starts.
class TwoStarts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!app_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display");
        home = fs::path(kompax_test::ScratchDir()) / "home";
        fs::create_directories(home);
    }
    int Check(const std::string& rect) {
        return app_test::RunChild(
            "check-main", {{"KOMPAX_CHILD_HOME", home.string()}, {"KOMPAX_CHILD_EXPECT", rect}});
    }
    fs::path home;
};

// With nothing stored, 340,312 centres 600 x 400 in 1280 x 1024: (1280 - 600) / 2 = 340 and (1024
// - 400) / 2 = 312.
TEST_F(TwoStarts, AMovedAndResizedMainWindowComesBack) {
    // First start: nothing stored, the window opens centred at 600 x 400.
    EXPECT_EQ(Check("340,312,600,400"), 0);
    EXPECT_EQ(app_test::RunChild("move-main", {{"KOMPAX_CHILD_HOME", home.string()}}), 0);
    // The move-main child left the frame's geometry in the config file under the key main, in the
    // form FormatGeometry writes.
    EXPECT_NE(kompax_test::ReadAll(app_test::ConfigFile(home)).find("main=100,120 700x500 0"),
              std::string::npos)
        << kompax_test::ReadAll(app_test::ConfigFile(home));
    EXPECT_EQ(Check("100,120,700,500"), 0);
}

TEST_F(TwoStarts, AGeometryOffTheScreenOpensInsideIt) {
    // The geometry is stored off the screen, so the window is fitted inside at 680,624, as in the
    // 5000,5000 case of the display table.
    app_test::WritePrefs(home, "[windows]\nmain=5000,5000 600x400 0\n");
    EXPECT_EQ(Check("680,624,600,400"), 0);
}

TEST_F(TwoStarts, AZeroWidthIsIgnored) {
    // The parser refuses a zero width, so the window opens as on a first start, centred.
    app_test::WritePrefs(home, "[windows]\nmain=10,20 0x400 0\n");
    EXPECT_EQ(Check("340,312,600,400"), 0);
}

// Frames made always at the same address, as a freed window's memory may be reused.
class ReusedFrame : public wxFrame {
public:
    // The frame starts at 10,10 300x200, a place none of the stored geometries use, so a restored
    // geometry shows as a change.
    ReusedFrame() : wxFrame(nullptr, wxID_ANY, "Queue", wxPoint(10, 10), wxSize(300, 200)) {}
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer) noexcept;
};

// One static slot, aligned for any type, is the only memory ReusedFrame's operator new hands out,
// and g_slotUsed marks it as taken.
alignas(std::max_align_t) unsigned char g_slot[sizeof(ReusedFrame)];
bool g_slotUsed = false;

void* ReusedFrame::operator new(std::size_t size) {
    // A second frame made while one still lives throws bad_alloc instead of getting other memory,
    // so every frame gets the slot's address.
    if (g_slotUsed || size > sizeof g_slot) throw std::bad_alloc();
    g_slotUsed = true;
    return g_slot;
}

void ReusedFrame::operator delete(void*) noexcept {
    g_slotUsed = false;
}

// Destroy deletes a frame later, from the event loop, so the tests pump until the slot is free.
bool Gone() {
    return !g_slotUsed;
}

class TrackedAgain : public AppTest {};

TEST_F(TrackedAgain, AWindowMadeAgainAtTheSameAddressGetsItsGeometry) {
    // This is the first of two frames made at one address. The second should be treated as a new
    // window that picks up the geometry stored for "queue".
    ReusedFrame* first = new ReusedFrame;
    ASSERT_TRUE(App().TrackWindow("queue", first));
    first->Show();
    ASSERT_TRUE(PumpUntil([first] { return first->IsShownOnScreen(); }));
    first->Move(210, 220);
    first->SetSize(320, 240);
    ASSERT_TRUE(PumpUntil([first] { return first->GetRect() == wxRect(210, 220, 320, 240); }));
    // Destroyed without a close (as with its owner): still written, and forgotten.
    first->Destroy();
    // With the slot free, the first frame is deleted, and the tracker no longer counts that
    // address as tracked.
    ASSERT_TRUE(PumpUntil(Gone));
    EXPECT_FALSE(WindowTracker::Get().IsTracked(first));
    EXPECT_NE(kompax_test::ReadAll(app_test::ConfigFile(home)).find("queue=210,220 320x240 0"),
              std::string::npos);

    ReusedFrame* second = new ReusedFrame;
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    ASSERT_TRUE(App().TrackWindow("queue", second));
    // Moves before the first show do not replace the waiting geometry.
    second->Move(30, 40);
    // The stored 210,220 320x240 is applied at this first show and overrides the earlier move to
    // 30,40.
    second->Show();
    EXPECT_TRUE(PumpUntil([second] { return second->GetRect() == wxRect(210, 220, 320, 240); }))
        << second->GetRect().x << "," << second->GetRect().y;
    // Closing writes the present geometry.
    second->Move(250, 260);
    ASSERT_TRUE(PumpUntil([second] { return second->GetPosition() == wxPoint(250, 260); }));
    // The close is forced. The stored text keeps the size 320x240 at the new place, 250,260.
    second->Close(true);
    ASSERT_TRUE(PumpUntil(Gone));
    EXPECT_NE(kompax_test::ReadAll(app_test::ConfigFile(home)).find("queue=250,260 320x240 0"),
              std::string::npos);
}

TEST_F(TrackedAgain, OnlyTopLevelWindowsAreTracked) {
    // A plain child of the main frame is not top-level, so TrackWindow refuses it, while the main
    // frame itself is already tracked.
    wxWindow* child = new wxWindow(Frame(), wxID_ANY);
    EXPECT_FALSE(App().TrackWindow("child", child));
    EXPECT_FALSE(WindowTracker::Get().IsTracked(child));
    EXPECT_TRUE(WindowTracker::Get().IsTracked(Frame()));
    // A window tracked twice is taken once.
    EXPECT_TRUE(App().TrackWindow("main", Frame()));
    child->Destroy();
}

}  // namespace

// The grid-table adaptor under a real grid (Xvfb in CI).
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "UiTestSupport.h"
#include "ui/GridTable.h"

namespace {

enum class Cols { kA = 0, kB = 1, kC = 2, kD = 3 };

class TestTable : public Orvane::GridTable::Table<Cols> {
public:
    explicit TestTable(bool allFour = true) {
        AddColumn(0, static_cast<int>(Cols::kA), false);
        AddColumn(1, static_cast<int>(Cols::kB), true);
        if (allFour) {
            AddColumn(3, static_cast<int>(Cols::kC), false);
            AddColumn(2, static_cast<int>(Cols::kD), false);
        }
        stretchColumn = Cols::kB;
    }
    int GetNumberRows() override { return 3; }
    void Clear() override {}
    wxString GetText(int row, Cols id) override {
        return wxString::Format("r%d c%d", row, static_cast<int>(id));
    }
    wxString GetLabel(Cols id) override { return wxString::Format("L%d", static_cast<int>(id)); }
    const Orvane::RString& GetInternedText(int, Cols) override { return interned_; }
    void OnChange(const boost::any& change) override {
        ++changes;
        onGuiThread = onGuiThread && wxThread::IsMain();
        last = boost::any_cast<int>(change);
    }
    void SetStretch(int id) { stretchColumn = static_cast<Cols>(id); }

    int changes = 0;
    bool onGuiThread = true;
    int last = 0;
    Orvane::RString interned_ = "Shared name";
};

TEST(GridTable, ColumnsAreAnsweredById) {
    TestTable table;
    EXPECT_FALSE(table.AddColumn(5, static_cast<int>(Cols::kA), false));
    EXPECT_EQ(table.GetNumberCols(), 4);
    EXPECT_EQ(table.ColumnIdAt(2), static_cast<int>(Cols::kD));
    EXPECT_EQ(table.ColumnIdAt(3), static_cast<int>(Cols::kC));
    EXPECT_EQ(table.ColumnIdAt(7), -1);
    EXPECT_EQ(table.ColumnOf(static_cast<int>(Cols::kC)), 3);
    EXPECT_EQ(table.GetStretchColumn(), 1);
    EXPECT_EQ(table.GetValue(1, 3), "r1 c2");
    EXPECT_EQ(table.GetValue(0, 1), "Shared name");
    EXPECT_EQ(table.GetColLabelValue(2), "L3");
    table.SetValue(0, 0, "ignored");
    EXPECT_EQ(table.GetValue(0, 0), "r0 c0");
    // Two handles of one text share the cached string.
    EXPECT_EQ(&Orvane::GridTable::ToWxString(Orvane::RString("Shared name")),
              &Orvane::GridTable::ToWxString(table.interned_));
}

TEST(GridTable, APostWithoutAGridIsDropped) {
    TestTable table;
    EXPECT_FALSE(table.PostChange(boost::any(1)));
    EXPECT_EQ(table.changes, 0);
}

TEST(GridTable, APostReachesOnChangeOnceOnTheGuiThread) {
    KOMPAX_NEED_DISPLAY();
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "grid");
    wxGrid* grid = new wxGrid(frame, wxID_ANY);
    TestTable table;
    grid->SetTable(&table, false);
    std::thread poster([&] { EXPECT_TRUE(table.PostChange(boost::any(42))); });
    poster.join();
    EXPECT_EQ(table.changes, 0);  // not before the GUI thread handles its events
    kompax_test::ProcessPending();
    EXPECT_EQ(table.changes, 1);
    EXPECT_EQ(table.last, 42);
    EXPECT_TRUE(table.onGuiThread);
    kompax_test::ProcessPending();
    EXPECT_EQ(table.changes, 1);
    delete frame;
    kompax_test::ProcessPending();
    // The grid's end detached the table: later posts are dropped.
    EXPECT_EQ(table.GetView(), nullptr);
    EXPECT_FALSE(table.PostChange(boost::any(7)));
}

TEST(GridTable, PostingWhileTheGridIsDestroyedIsSafe) {
    KOMPAX_NEED_DISPLAY();
    TestTable table;
    for (int round = 0; round < 20; ++round) {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "grid");
        wxGrid* grid = new wxGrid(frame, wxID_ANY);
        grid->SetTable(&table, false);
        std::atomic<bool> stop{false};
        std::atomic<int> posted{0};
        std::thread poster([&] {
            while (!stop.load()) {
                if (table.PostChange(boost::any(round))) ++posted;
            }
        });
        while (posted.load() == 0) std::this_thread::yield();
        delete frame;  // destroys the grid now, while the thread posts
        stop = true;
        poster.join();
        EXPECT_EQ(table.GetView(), nullptr);
        const int applied = table.changes;  // those handled while the grid still lived
        kompax_test::ProcessPending();
        EXPECT_EQ(table.changes, applied) << "a change queued for a destroyed grid was applied";
    }
}

TEST(GridTable, StretchColumnFillsTheWidth) {
    KOMPAX_NEED_DISPLAY();
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "grid", wxDefaultPosition, wxSize(800, 400));
    wxGrid* grid = new wxGrid(frame, wxID_ANY);
    TestTable table;
    grid->SetTable(&table, false);
    table.StretchColumn(600, false);
    int others = 0;
    for (int col : {0, 2, 3}) others += grid->GetColSize(col);
    const int thumb = grid->GetScrollThumb(wxVERTICAL);
    EXPECT_EQ(grid->GetColSize(1), 600 - 2 * thumb - 2 - 8 - others);
    // The same width again changes nothing, not even the auto-sizing.
    grid->SetColSize(0, 123);
    table.StretchColumn(600, false);
    EXPECT_EQ(grid->GetColSize(0), 123);
    // -1 stands for the width given last.
    grid->SetColSize(1, 50);
    table.StretchColumn(-1, false);
    EXPECT_EQ(grid->GetColSize(1), 600 - 2 * thumb - 2 - 8 - others);
    // Without a shown stretch column only the auto-sizing happens.
    table.SetStretch(-1);
    grid->SetColSize(1, 77);
    table.StretchColumn(500, false);
    EXPECT_NE(grid->GetColSize(1), 500 - 2 * thumb - 2 - 8 - others);
    grid->SetTable(nullptr);
    delete frame;
    kompax_test::ProcessPending();
}

// The same case as the main window builds it: the grid fills a frame through a sizer, so
// the width comes from the sizer's item when the table is attached and from size events
// afterwards.
TEST(GridTable, StretchColumnThroughASizer) {
    KOMPAX_NEED_DISPLAY();
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "grid");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    frame->SetSizer(sizer);
    wxGrid* grid = new wxGrid(frame, wxID_ANY, wxDefaultPosition, wxSize(200, 150));
    sizer->Add(grid, 1, wxEXPAND | wxALL, 0);
    frame->SetClientSize(600, 300);
    frame->Layout();
    TestTable table;
    auto expected = [&] {
        int others = 0;
        for (int col : {0, 2, 3}) others += grid->GetColSize(col);
        return 600 - 2 * grid->GetScrollThumb(wxVERTICAL) - 2 - 8 - others;
    };
    // Attaching takes the width of the sizer's item.
    grid->SetTable(&table, false);
    ASSERT_EQ(sizer->GetItem(grid)->GetSize().GetWidth(), 600);
    EXPECT_EQ(grid->GetColSize(1), expected());

    // A new width arrives with the size event, once the toolkit has laid the frame out.
    frame->SetClientSize(450, 300);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto wanted = [&] {
        int others = 0;
        for (int col : {0, 2, 3}) others += grid->GetColSize(col);
        return 450 - 2 * grid->GetScrollThumb(wxVERTICAL) - 2 - 8 - others;
    };
    while (grid->GetColSize(1) != wanted() && std::chrono::steady_clock::now() < deadline) {
        kompax_test::ProcessPending();
        wxTheApp->Yield(true);
    }
    EXPECT_EQ(grid->GetSize().GetWidth(), 450);
    EXPECT_EQ(grid->GetColSize(1), wanted());

    grid->SetTable(nullptr);
    delete frame;
    kompax_test::ProcessPending();
}

}  // namespace

// The configuration list under a real grid: what its two renderers draw, pixel by pixel,
// and the selection it gives and takes.
#include <wx/confbase.h>
#include <wx/dcmemory.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/settings.h>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "config/IconImage.h"
#include "config/KompaxConfig.h"
#include "ui/ConfigGrid.h"
#include "ui/Prefs.h"

namespace {

using kompax_test::Scratch;
using Orvane::KompaxConfig;
using Orvane::ConfigGrid::Table;

const wxColour kUntouched(1, 2, 3);

std::shared_ptr<KompaxConfig> ConfigGridViewNamed(const std::string& name,
                                                  const std::string& icon = "",
                                                  const std::string& description = "") {
    auto config = std::make_shared<KompaxConfig>();
    config->Name = Orvane::RString(name);
    config->IconName = Orvane::RString(icon);
    config->Description = description;
    return config;
}

// A 32 x 32 icon of four opaque quarters: red, green / blue, white.
const char* QuarterIcon() {
    static const std::string name = [] {
        Orvane::IconImage image(32, 32, true);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                if (y < 16)
                    image.SetPixel(x, y, x < 16 ? 255 : 0, x < 16 ? 0 : 255, 0);
                else
                    image.SetPixel(x, y, x < 16 ? 0 : 255, x < 16 ? 0 : 255, 255);
            }
        }
        return KompaxConfig::SaveIconToUserDirByName(image, "Test:quarters", false).Str();
    }();
    return name.c_str();
}

wxColour At(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// The toolkit draws a selected cell in the selection colour, or in the shadow colour while
// the grid has no focus.
bool IsSelectionColour(const wxGrid& grid, const wxColour& colour) {
    return colour == grid.GetSelectionBackground() ||
           colour == wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
}

// A grid over a list in a scratch settings folder, in a frame that is never shown (no
// window of these tests takes the focus from tests that click).
class GridFixture : public ::testing::Test {
protected:
    GridFixture() : scratch_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        delete wxConfigBase::Set(new wxFileConfig("PDF Kompax", "Orvane",
                                                  (scratch_ / "prefs.conf").string(), wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
        prefs_ = std::make_unique<KompaxPrefs>();
    }
    ~GridFixture() override {
        if (frame_ != nullptr) {
            grid_->SetTable(nullptr);
            delete frame_;
            kompax_test::ProcessPending();
        }
        table_.reset();
        prefs_.reset();
        delete wxConfigBase::Set(nullptr);
    }

    void MakeGrid() {
        table_ = std::make_unique<Table>(prefs_.get(), scratch_ / "Settings");
        frame_ = new wxFrame(nullptr, wxID_ANY, "list", wxDefaultPosition, wxSize(400, 300));
        grid_ = new wxGrid(frame_, wxID_ANY);
        grid_->SetTable(table_.get(), false, wxGrid::wxGridSelectRows);
    }

    // Draws a cell with the column's renderer into a canvas of kUntouched.
    wxImage DrawCell(int row, int col, const wxRect& rect, bool selected) {
        wxBitmap canvas(rect.GetRight() + 20, rect.GetBottom() + 20, 24);
        {
            wxMemoryDC dc(canvas);
            dc.SetBackground(wxBrush(kUntouched));
            dc.Clear();
            wxGridCellAttr* attr = grid_->GetTable()->GetAttr(row, col, wxGridCellAttr::Any);
            EXPECT_NE(attr, nullptr);
            if (attr == nullptr) return wxImage();
            if (!attr->HasFont()) attr->SetFont(grid_->GetDefaultCellFont());
            if (!attr->HasTextColour()) attr->SetTextColour(grid_->GetDefaultCellTextColour());
            if (!attr->HasBackgroundColour())
                attr->SetBackgroundColour(grid_->GetDefaultCellBackgroundColour());
            wxGridCellRenderer* renderer = attr->GetRenderer(grid_, row, col);
            renderer->Draw(*grid_, *attr, dc, rect, row, col, selected);
            renderer->DecRef();
            attr->DecRef();
        }
        return canvas.ConvertToImage();
    }

    Scratch scratch_;
    std::unique_ptr<KompaxPrefs> prefs_;  // after the store is set: it keeps the store
    std::unique_ptr<Table> table_;
    wxFrame* frame_ = nullptr;
    wxGrid* grid_ = nullptr;
};

TEST_F(GridFixture, TheIconIsCentredInItsCellAndClippedToIt) {
    KOMPAX_NEED_DISPLAY();
    MakeGrid();
    ASSERT_TRUE(table_->Add(ConfigGridViewNamed("Quarters", QuarterIcon())));
    ASSERT_TRUE(table_->Add(ConfigGridViewNamed("Unknown", "Test:nothing")));
    ASSERT_TRUE(table_->Add(ConfigGridViewNamed("Without")));
    const wxColour red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), white(255, 255, 255);

    // A cell of 50 x 40 at (10, 5): the icon at (10 + 9, 5 + 4).
    wxImage image = DrawCell(0, 0, wxRect(10, 5, 50, 40), false);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(At(image, 19, 9), red);
    EXPECT_EQ(At(image, 34, 24), red);
    EXPECT_EQ(At(image, 35, 9), green);
    EXPECT_EQ(At(image, 50, 24), green);
    EXPECT_EQ(At(image, 19, 25), blue);
    EXPECT_EQ(At(image, 50, 40), white);
    const wxColour cell = grid_->GetDefaultCellBackgroundColour();
    EXPECT_EQ(At(image, 18, 9), cell);  // the background left of the icon
    EXPECT_EQ(At(image, 51, 40), cell);
    EXPECT_EQ(At(image, 10, 5), cell);
    EXPECT_EQ(At(image, 59, 44), cell);
    EXPECT_EQ(At(image, 9, 5), kUntouched);  // nothing outside the cell
    EXPECT_EQ(At(image, 60, 44), kUntouched);
    EXPECT_EQ(At(image, 59, 45), kUntouched);

    // Selected: the selection's background around the icon.
    image = DrawCell(0, 0, wxRect(10, 5, 50, 40), true);
    EXPECT_TRUE(IsSelectionColour(*grid_, At(image, 18, 9)));
    EXPECT_NE(At(image, 18, 9), cell);
    EXPECT_EQ(At(image, 19, 9), red);

    // A cell smaller than the icon: drawn from its corner and cut at its edges.
    image = DrawCell(0, 0, wxRect(10, 5, 20, 20), false);
    EXPECT_EQ(At(image, 10, 5), red);
    EXPECT_EQ(At(image, 29, 5), green);
    EXPECT_EQ(At(image, 10, 24), blue);
    EXPECT_EQ(At(image, 30, 5), kUntouched);
    EXPECT_EQ(At(image, 10, 25), kUntouched);

    // No registered icon, or none named: only the background.
    for (int row : {1, 2}) {
        image = DrawCell(row, 0, wxRect(0, 0, 40, 40), false);
        for (int y = 0; y < 40; y += 3)
            for (int x = 0; x < 40; x += 3) ASSERT_EQ(At(image, x, y), cell) << row;
    }

    wxBitmap scratchBitmap(10, 10, 24);
    wxMemoryDC dc(scratchBitmap);
    Orvane::ConfigGrid::wxGridCellBitmapRenderer renderer;
    wxGridCellAttr* attr = grid_->GetOrCreateCellAttr(0, 0);
    EXPECT_EQ(renderer.GetBestSize(*grid_, *attr, dc, 0, 0), wxSize(34, 34));
    EXPECT_EQ(renderer.GetBestSize(*grid_, *attr, dc, 1, 0), wxSize(0, 0));
    EXPECT_EQ(renderer.GetBestSize(*grid_, *attr, dc, 2, 0), wxSize(0, 0));
    attr->DecRef();
}

// Rows (and columns) of the image in the rectangle that hold a pixel other than `back`.
std::pair<int, int> InkRows(const wxImage& image, const wxRect& r, const wxColour& back) {
    int first = -1, last = -1;
    for (int y = r.y; y <= r.GetBottom(); ++y) {
        for (int x = r.x; x <= r.GetRight(); ++x) {
            if (At(image, x, y) != back) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

TEST_F(GridFixture, TheNameCellShowsTwoLinesInsideTheCell) {
    KOMPAX_NEED_DISPLAY();
    MakeGrid();
    const std::string longName(80, 'W');
    ASSERT_TRUE(table_->Add(
        ConfigGridViewNamed("Alpha", "", "first description line\nsecond line, not shown")));
    ASSERT_TRUE(table_->Add(ConfigGridViewNamed(longName, "", "described")));
    ASSERT_TRUE(table_->Add(ConfigGridViewNamed("Gamma")));
    const wxColour cell = grid_->GetDefaultCellBackgroundColour();

    // Measure the two lines as the renderer writes them.
    wxBitmap measureBitmap(10, 10, 24);
    wxMemoryDC measure(measureBitmap);
    wxFont base = grid_->GetDefaultCellFont();
    wxFont bold = base;
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    bold.SetPointSize(base.GetPointSize() + 1);
    measure.SetFont(bold);
    const int h1 = measure.GetTextExtent("Alpha (default)").GetHeight();
    wxFont light = base;
    light.SetWeight(wxFONTWEIGHT_LIGHT);
    measure.SetFont(light);
    const int h2 = measure.GetTextExtent("first description line").GetHeight();

    const wxRect rect(5, 5, 300, 3 * (h1 + h2));
    wxImage image = DrawCell(0, 1, rect, false);
    // Ink in the first line's band, then in the second's, and none below: the third line of
    // the text is not drawn. The text starts one pixel inside the cell.
    const wxRect firstBand(rect.x, rect.y, rect.width, 1 + h1);
    const wxRect secondBand(rect.x, rect.y + 1 + h1, rect.width, h2);
    const wxRect below(rect.x, rect.y + 1 + h1 + h2, rect.width,
                       rect.GetBottom() - (rect.y + 1 + h1 + h2) + 1);
    EXPECT_GE(InkRows(image, firstBand, cell).first, 0);
    EXPECT_GE(InkRows(image, secondBand, cell).first, 0);
    EXPECT_EQ(InkRows(image, below, cell).first, -1);
    EXPECT_EQ(InkRows(image, wxRect(rect.x, rect.y, rect.width, 1), cell).first, -1);

    // A name wider than the cell is cut at the cell's edge; outside nothing changes.
    const wxRect narrow(5, 5, 60, h1 + h2 + 2);
    image = DrawCell(1, 1, narrow, false);
    EXPECT_GE(InkRows(image, wxRect(narrow.GetRight() - 10, narrow.y, 10, h1), cell).first, 0);
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (!narrow.Contains(x, y)) {
                ASSERT_EQ(At(image, x, y), kUntouched) << x << "," << y;
            }
        }
    }

    // Selected: the selection's background fills the cell.
    image = DrawCell(2, 1, rect, true);
    EXPECT_TRUE(IsSelectionColour(*grid_, At(image, rect.GetRight(), rect.GetBottom())));
    EXPECT_TRUE(IsSelectionColour(*grid_, At(image, rect.x, rect.y)));
    EXPECT_NE(At(image, rect.x, rect.y), cell);
}

TEST_F(GridFixture, SelectConfigsAndGetSelectedSpeakInRows) {
    KOMPAX_NEED_DISPLAY();
    MakeGrid();
    std::vector<std::shared_ptr<KompaxConfig>> c;
    for (const char* name : {"delta", "Alpha", "charlie", "Bravo", "echo"}) {
        c.push_back(ConfigGridViewNamed(name));
        ASSERT_TRUE(table_->Add(c.back()));
    }
    // Rows: Alpha, Bravo, charlie, delta, echo.
    const auto stranger = ConfigGridViewNamed("Stranger");
    table_->SelectConfigs({c[4], c[1], stranger, c[3], c[4]});
    EXPECT_EQ(table_->GetSelected(),
              (std::vector<std::shared_ptr<KompaxConfig>>{c[1], c[3], c[4]}));
    for (int row : {0, 1, 4}) EXPECT_TRUE(grid_->IsInSelection(row, 1)) << row;
    for (int row : {2, 3}) EXPECT_FALSE(grid_->IsInSelection(row, 0)) << row;

    // The selection is replaced, not added to.
    table_->SelectConfigs({c[2]});
    EXPECT_EQ(table_->GetSelected(), (std::vector<std::shared_ptr<KompaxConfig>>{c[2]}));
    table_->SelectConfigs({});
    EXPECT_TRUE(table_->GetSelected().empty());

    // What the user selects in the grid is what the list answers, in row order.
    grid_->SelectRow(4);
    grid_->SelectRow(0, true);
    EXPECT_EQ(table_->GetSelected(), (std::vector<std::shared_ptr<KompaxConfig>>{c[1], c[4]}));

    // Without a grid there is no selection.
    Table alone(prefs_.get(), scratch_ / "Other");
    ASSERT_TRUE(alone.Add(ConfigGridViewNamed("solo")));
    alone.SelectConfigs({alone.GetConfigAt(0)});
    EXPECT_TRUE(alone.GetSelected().empty());
}

}  // namespace

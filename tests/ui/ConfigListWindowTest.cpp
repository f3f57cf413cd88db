// A grid over the configuration list at a fresh first start (HOME and the XDG folders in
// scratch), as the main window shows it; the screenshot is kept in the build tree.
#include <wx/confbase.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/ConfigGrid.h"
#include "ui/EmbeddedArchives.h"
#include "ui/Prefs.h"

namespace {

using kompax_test::Scratch;

TEST(ConfigListWindow, AFreshHomeShowsTheFourPresetsWithTheirIcons) {
    KOMPAX_NEED_DISPLAY();
    Scratch scratch("fresh-home");
    // HOME and the XDG folders point into scratch, so the settings folder is found under the data
    // folder and the preferences under the config folder, as checked below.
    wxSetEnv("HOME", (scratch / "home").string());
    wxSetEnv("XDG_CONFIG_HOME", (scratch / "config").string());
    wxSetEnv("XDG_DATA_HOME", (scratch / "data").string());
    // Drops any store left by earlier tests, so the preferences come from the scratch config
    // folder.
    delete wxConfigBase::Set(nullptr);
    Orvane::MountEmbeddedArchives();

    KompaxPrefs prefs;
    // No folder is given, so the table uses its own settings folder, which is checked against the
    // data folder below.
    auto* table = new Orvane::ConfigGrid::Table(&prefs);
    wxFrame* frame =
        new wxFrame(nullptr, wxID_ANY, "PDF Kompax", wxDefaultPosition, wxSize(420, 320));
    wxGrid* grid = new wxGrid(frame, wxID_ANY);
    // With ownership passed, the grid deletes the table itself, so the test never deletes it.
    grid->SetTable(table, true);
    grid->SetRowLabelSize(0);
    ASSERT_TRUE(table->Load());
    frame->Show();

    const auto settings = scratch / "data" / "PDF Kompax" / "Settings";
    EXPECT_EQ(table->GetSettingsFolder(), settings);
    for (const char* name : {"Email", "Print", "Smartphone", "Web"})
        EXPECT_TRUE(std::filesystem::exists(settings / (std::string(name) + ".pdfkompax5")))
            << name;
    // The grid shows no column labels, though the test itself only hides the row labels.
    ASSERT_EQ(grid->GetNumberRows(), 4);
    EXPECT_EQ(grid->GetColLabelSize(), 0);
    const char* names[] = {"Email (default)", "Print", "Smartphone", "Web"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(grid->GetCellValue(row, 1).BeforeFirst('\n'), names[row]);
        // The icon column holds an icon name, which must resolve to a usable bitmap.
        const wxString icon = grid->GetCellValue(row, 0);
        EXPECT_FALSE(icon.empty()) << row;
        EXPECT_TRUE(Orvane::ConfigGrid::GetIconBitmap(Orvane::RString(icon.utf8_string())).IsOk())
            << icon;
    }
    EXPECT_NE(kompax_test::ReadAll(scratch / "config" / "PDF Kompax" / "PDF Kompax.conf")
                  .find("default_config=Email"),
              std::string::npos);

    // Yielding lets the shown frame be laid out and painted before its pixels are copied.
    for (int round = 0; round < 20; ++round) wxTheApp->Yield(true);
    grid->Refresh();
    grid->Update();
    wxWindow* cells = grid->GetGridWindow();
    const wxSize size = cells->GetClientSize();
    wxBitmap shot(size.GetWidth(), size.GetHeight());
    {
        wxMemoryDC memory(shot);
        wxClientDC client(cells);
        // Copies the grid's cell area from the screen into the bitmap that is saved below.
        memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &client, 0, 0);
    }
    const std::filesystem::path kept =
        std::filesystem::path(KOMPAX_BINARY_DIR) / "tests" / "ui" / "config-list.png";
    EXPECT_TRUE(shot.SaveFile(kept.string(), wxBITMAP_TYPE_PNG));
    // Deleting the frame also deletes the grid and the table it owns; the store is dropped after
    // it.
    delete frame;
    delete wxConfigBase::Set(nullptr);
}

}  // namespace

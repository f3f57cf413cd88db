// The configuration list: the row model of the main window's configuration grid and the
// keeper of the user's settings files (one "<name>.pdfkompax5" per configuration in the
// settings folder), with the two cell renderers that draw its rows.
#pragma once

#include <wx/grid.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/RString.h"
#include "config/KompaxConfig.h"
#include "ui/GridTable.h"

class KompaxPrefs;

namespace Orvane {
namespace ConfigGrid {

enum Columns { kIconColumn = 0, kNameColumn = 1 };

// The extension of a settings file.
extern const char kSettingsExtension[];  // ".pdfkompax5"

class Table : public GridTable::Table<Columns> {
public:
    // Settings in `settingsFolder` (default: "Settings" in the user's data folder, made
    // when missing); the default's name is kept in `prefs` when given.
    explicit Table(KompaxPrefs* prefs = nullptr,
                   const std::filesystem::path& settingsFolder = std::filesystem::path());
    ~Table() override;

    int GetNumberRows() override { return static_cast<int>(rows_.size()); }
    void SetView(wxGrid* grid) override;
    void Clear() override;
    wxString GetText(int row, Columns id) override;
    wxString GetLabel(Columns id) override;
    const RString& GetInternedText(int row, Columns id) override;

    bool Load();
    bool Add(const std::shared_ptr<KompaxConfig>& config);
    bool Remove(const std::shared_ptr<KompaxConfig>& config);
    bool Rename(const std::shared_ptr<KompaxConfig>& config, const std::string& newName);
    // A name no row has (and whose settings file, when one exists, is `ownFile`): the
    // name itself, else "<name> - 1", "<name> - 2", ...
    RString MakeUniqueName(const RString& name,
                           const std::filesystem::path& ownFile = std::filesystem::path());
    // Judges the text only: not empty, "." or "..", no "/", "\" or NUL, no leading "."
    // (hidden files are never loaded), and "<name>.pdfkompax5" (and the temporary name a save
    // writes first) within the file-name limit. Nothing is created on disk.
    static bool IsValidName(const char* name);
    static bool IsValidName(const std::string& name);
    bool IsNameUnused(const std::string& name) const;
    bool IsNameUnused(const RString& name) const;
    bool SetDefault(const std::shared_ptr<KompaxConfig>& config);
    // False when the preferences refused the name of the default set last: it is the default
    // until the program ends, and the next start finds the one stored before.
    bool IsDefaultStored() const { return defaultStored_; }
    bool IsDefault(int row) const;
    int GetDefaultRow() const;
    std::shared_ptr<KompaxConfig> GetConfigAt(int row) const;
    std::vector<std::shared_ptr<KompaxConfig>> GetSelected() const;
    void SelectConfigs(const std::vector<std::shared_ptr<KompaxConfig>>& configs);

    bool AddFilesMatching(const std::filesystem::path& folder, const char* pattern);
    bool LoadSettingsFiles();
    bool ImportVersion4Files();
    bool InstallPresets();

    const std::filesystem::path& GetSettingsFolder() const { return settingsFolder_; }
    std::shared_ptr<KompaxConfig> GetDefault() const { return default_; }

private:
    struct NameLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Rows = std::map<std::string, std::shared_ptr<KompaxConfig>, NameLess>;

    Rows::iterator FindRow(const std::shared_ptr<KompaxConfig>& config);
    int PositionOf(Rows::const_iterator it) const;
    bool NameFileTaken(const std::string& name, const std::filesystem::path& ownFile) const;
    void Notify(int id, int first, int second);
    void RemoveAllRows();

    KompaxPrefs* prefs_;
    std::filesystem::path settingsFolder_;
    Rows rows_;
    std::shared_ptr<KompaxConfig> default_;
    bool defaultStored_ = true;
};

// The registered icon of a name as a bitmap (null bitmap when none).
wxBitmap GetIconBitmap(const RString& name);

class wxGridCellBitmapRenderer : public ::wxGridCellRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    wxGridCellRenderer* Clone() const override { return new wxGridCellBitmapRenderer; }
};

class wxGridCellConfigNameRenderer : public ::wxGridCellRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    wxGridCellRenderer* Clone() const override { return new wxGridCellConfigNameRenderer; }
};

}  // namespace ConfigGrid
}  // namespace Orvane

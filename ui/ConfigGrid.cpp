/*
 * Keeps the list of saved compression settings shown in the settings grid. Each row is a
 * configuration stored under its name in a map ordered without letter case, and at most one row is
 * marked as the default. Add, Rename and Remove keep each configuration's file in the settings
 * folder in step with its name, and tell the grid of every change through Notify. Load fills the
 * table from current files, then previous-version patterns, then presets in an in-memory archive,
 * and picks the default from the preferences or the first row. The two renderers draw a row's icon
 * from its name, and its name above its description, in italics for the default.
 */
#include "ui/ConfigGrid.h"

#include <wx/dc.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>
#include <wx/wfstream.h>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <system_error>

#include "common/AsciiCase.h"
#include "config/IconRegistry.h"
#include "ui/IconBitmap.h"
#include "ui/Prefs.h"

namespace Orvane {
namespace ConfigGrid {

// The extension of current files; its length also counts toward the name limit in IsValidName.
const char kSettingsExtension[] = ".pdfkompax5";

namespace {

using SharedLock = boost::shared_lock<boost::shared_mutex>;
using UniqueLock = boost::unique_lock<boost::shared_mutex>;

#ifdef NAME_MAX
constexpr std::size_t kNameMax = NAME_MAX;
#else
constexpr std::size_t kNameMax = 255;
#endif

// The length of ".NNNNNNNN.tmp", the suffix of the hidden temporary name a save writes: eight
// digits, two dots and "tmp".
constexpr std::size_t kSaveTempExtra = 13;

// The name is copied under the configuration's shared lock, so the caller gets a snapshot and not
// a reference into the configuration.
std::string NameOf(const KompaxConfig& config) {
    SharedLock lock(*config.GetMutex());
    return config.Name.Str();
}

std::filesystem::path FileOf(const KompaxConfig& config) {
    SharedLock lock(*config.GetMutex());
    return config.SettingsFile;
}

void SetName(KompaxConfig& config, const std::string& name) {
    UniqueLock lock(*config.GetMutex());
    config.Name = RString(name);
}

// A purely lexical comparison: links and letter case are not resolved, so two spellings of one
// file can compare unequal.
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "*." matches only names with no dot at all. A pattern such as "*.pdfkompax4" matches names
// ending that way, and any other pattern must equal the name exactly.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
    if (pattern == "*.") return name.find('.') == std::string::npos;
    if (pattern.size() > 1 && pattern[0] == '*') return EndsWith(name, pattern.substr(1));
    return name == pattern;
}

}  // namespace

// Ordering without letter case makes "Web" and "web" the same map key, so no two rows can differ
// only in case, and rows are shown in this order.
bool Table::NameLess::operator()(const std::string& a, const std::string& b) const {
    return AsciiCompareNoCase(a.c_str(), b.c_str()) < 0;
}

// An empty folder argument selects a "Settings" folder under the user data directory. Errors from
// creating it are ignored here.
Table::Table(KompaxPrefs* prefs, const std::filesystem::path& settingsFolder)
    : prefs_(prefs),
      settingsFolder_(settingsFolder.empty() ? UserDataDirectory() / "Settings" : settingsFolder) {
    std::error_code ec;
    std::filesystem::create_directories(settingsFolder_, ec);
    AddColumn(0, kIconColumn, true);
    AddColumn(1, kNameColumn, false);
    stretchColumn = kNameColumn;
    SetAttrProvider(new wxGridCellAttrProvider);
    // No extra IncRef is needed, unlike the history table: each column takes over the creator's
    // single reference to its own attribute.
    wxGridCellAttr* icon = new wxGridCellAttr;
    icon->SetAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    icon->SetRenderer(new wxGridCellBitmapRenderer);
    SetColAttr(icon, 0);
    wxGridCellAttr* name = new wxGridCellAttr;
    name->SetRenderer(new wxGridCellConfigNameRenderer);
    SetColAttr(name, 1);
}

Table::~Table() = default;

// Row heights are set by AutoSizeRow in Add and Rename, so dragging them is turned off, and the
// column headers are hidden.
void Table::SetView(wxGrid* grid) {
    GridTable::Table<Columns>::SetView(grid);
    if (grid == nullptr) return;
    grid->EnableDragRowSize(false);
    grid->SetColLabelSize(0);
}

void Table::Notify(int id, int first, int second) {
    wxGrid* grid = GetView();
    if (grid == nullptr) return;
    wxGridTableMessage message(this, id, first, second);
    grid->ProcessTableMessage(message);
    // Asking the grid to fetch the values again does not repaint it: the row that lost the
    // default mark would keep reading "(default)" until something else repainted it.
    if (id == wxGRIDTABLE_REQUEST_VIEW_GET_VALUES) grid->ForceRefresh();
}

void Table::Clear() {
    const int count = GetNumberRows();
    rows_.clear();
    // Unlike the history table, an empty table sends no deletion notice.
    if (count > 0) Notify(wxGRIDTABLE_NOTIFY_ROWS_DELETED, 0, count);
}

wxString Table::GetText(int row, Columns id) {
    const std::shared_ptr<KompaxConfig> config = GetConfigAt(row);
    if (!config) return wxString();
    // The name cell holds two lines, the map key (plus the default mark) and then the description;
    // the name renderer splits them at "\n".
    if (id == kNameColumn) {
        auto it = rows_.begin();
        std::advance(it, row);
        wxString text = wxString::FromUTF8(it->first.c_str());
        if (config == default_) text += _(" (default)");
        SharedLock lock(*config->GetMutex());
        return text + "\n" + wxString::FromUTF8(config->Description.c_str());
    }
    if (id == kIconColumn) {
        SharedLock lock(*config->GetMutex());
        return wxString::FromUTF8(config->IconName.SafeCStr());
    }
    return wxString();
}

wxString Table::GetLabel(Columns) {
    return wxString();
}

const RString& Table::GetInternedText(int row, Columns id) {
    static const RString* const empty = new RString("");
    const std::shared_ptr<KompaxConfig> config = GetConfigAt(row);
    if (!config || id != kIconColumn) return *empty;
    // The row keeps the configuration alive; its icon name changes on this thread only.
    return config->IconName;
}

bool Table::IsValidName(const char* name) {
    if (name == nullptr) return false;
    return IsValidName(std::string(name));
}

bool Table::IsValidName(const std::string& name) {
    // Refuses an empty name, "." and "..", any hidden name starting with a dot, and any name with
    // a slash, a backslash or a NUL. The three-character set is built with an explicit length so
    // that the NUL belongs to it.
    if (name.empty() || name == "." || name == "..") return false;
    if (name[0] == '.') return false;
    if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
    // Within the file-name limit with the extension, and with the hidden temporary name
    // that a save writes first ("." + file name + ".NNNNNNNN.tmp").
    return 1 + name.size() + (sizeof kSettingsExtension - 1) + kSaveTempExtra <= kNameMax;
}

bool Table::IsNameUnused(const std::string& name) const {
    return rows_.count(name) == 0;
}

bool Table::IsNameUnused(const RString& name) const {
    return IsNameUnused(name.Str());
}

// True when a file of that name exists in the settings folder and is not the configuration's own
// file. symlink_status counts a dangling link as taken, and with no own file, any existing file
// counts.
bool Table::NameFileTaken(const std::string& name, const std::filesystem::path& ownFile) const {
    const std::filesystem::path file = settingsFolder_ / (name + kSettingsExtension);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return false;
    return ownFile.empty() || !SamePath(file, ownFile);
}

// Returns the name unchanged when it is free. Otherwise it tries "name - 1", "name - 2" and so on,
// until neither a row nor another file holds the name. For "Web", with "Web" and "Web - 1" taken,
// it gives "Web - 2".
RString Table::MakeUniqueName(const RString& name, const std::filesystem::path& ownFile) {
    const std::string base = name.Str();
    if (IsNameUnused(base) && !NameFileTaken(base, ownFile)) return name;
    for (unsigned n = 1;; ++n) {
        const std::string candidate = base + " - " + std::to_string(n);
        if (IsNameUnused(candidate) && !NameFileTaken(candidate, ownFile))
            return RString(candidate);
    }
}

// Looks up the configuration's current name and then checks identity, so another configuration
// under that name is not found, nor is one renamed outside the table.
Table::Rows::iterator Table::FindRow(const std::shared_ptr<KompaxConfig>& config) {
    if (!config) return rows_.end();
    auto it = rows_.find(NameOf(*config));
    if (it == rows_.end() || it->second != config) return rows_.end();
    return it;
}

// Linear in the number of rows, because the map has no random access.
int Table::PositionOf(Rows::const_iterator it) const {
    return static_cast<int>(std::distance(rows_.cbegin(), it));
}

bool Table::Add(const std::shared_ptr<KompaxConfig>& config) {
    if (!config) return false;
    std::string name;
    std::filesystem::path oldFile;
    int format = 0;
    {
        // Name, file and format are read under one shared lock, so they come from the same moment.
        SharedLock lock(*config->GetMutex());
        name = config->Name.Str();
        oldFile = config->SettingsFile;
        format = config->FileFormat;
    }
    if (!IsValidName(name)) return false;
    // A clash with a row or with another file renames the configuration to a numbered variant
    // before it is inserted.
    const std::string unique = MakeUniqueName(RString(name), oldFile).Str();
    if (unique != name) SetName(*config, unique);
    const auto inserted = rows_.emplace(unique, config).first;

    const std::filesystem::path target = settingsFolder_ / (unique + kSettingsExtension);
    // A save is needed when the configuration has no file, has the imported format, has a file
    // stem different from its row name, or has a file outside the settings folder. A current file
    // already named correctly is left as it is.
    const bool save = oldFile.empty() || format == KompaxConfig::kFormImported ||
                      oldFile.stem().string() != unique ||
                      !SamePath(oldFile.parent_path(), settingsFolder_);
    if (save) {
        if (!config->Save(target, KompaxConfig::kFormXml)) {
            // When the save fails, the row and any renaming are undone, leaving the table as it
            // was.
            rows_.erase(inserted);
            if (unique != name) SetName(*config, name);
            return false;
        }
        // A current-version file of the settings folder saved under another name would come
        // back at the next start: it goes. Previous-version files stay.
        if (!oldFile.empty() && SamePath(oldFile.parent_path(), settingsFolder_) &&
            oldFile.extension() == kSettingsExtension && !SamePath(oldFile, target)) {
            std::error_code ec;
            std::filesystem::remove(oldFile, ec);
        }
    }
    // The first configuration added to an empty table becomes the default.
    if (!default_) SetDefault(config);
    const int position = PositionOf(inserted);
    // A row that lands last is announced as an append; any other row as an insertion at its sorted
    // position.
    if (position + 1 == GetNumberRows())
        Notify(wxGRIDTABLE_NOTIFY_ROWS_APPENDED, 1, -1);
    else
        Notify(wxGRIDTABLE_NOTIFY_ROWS_INSERTED, position, 1);
    if (wxGrid* grid = GetView()) {
        const bool only = GetNumberRows() == 1;
        // The icon column is sized to its content only when the first row arrives.
        if (only) grid->AutoSizeColumn(0, true);
        grid->AutoSizeRow(position, true);
        StretchColumn(-1, only);
    }
    return true;
}

bool Table::Remove(const std::shared_ptr<KompaxConfig>& config) {
    const auto it = FindRow(config);
    if (it == rows_.end()) return false;
    // The selection is cleared before the rows shift, so it does not move onto a neighbouring row.
    if (wxGrid* grid = GetView()) grid->ClearSelection();
    const bool wasDefault = config == default_;
    const int position = PositionOf(it);
    // The file is deleted before the row goes; a failed deletion is ignored and the row is removed
    // anyway.
    const std::filesystem::path file = FileOf(*config);
    if (!file.empty()) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    rows_.erase(it);
    // A removed default passes to the first row in name order, or to none when the table is now
    // empty.
    if (wasDefault) {
        if (rows_.empty())
            default_.reset();
        else
            SetDefault(rows_.begin()->second);
    }
    Notify(wxGRIDTABLE_NOTIFY_ROWS_DELETED, position, 1);
    if (!rows_.empty())
        if (wxGrid* grid = GetView()) grid->SelectRow(0, false);
    return true;
}

bool Table::Rename(const std::shared_ptr<KompaxConfig>& config, const std::string& newName) {
    const auto it = FindRow(config);
    if (it == rows_.end() || !IsValidName(newName)) return false;
    // A name that another configuration has is refused, never turned into a neighbour of
    // it: the caller asks the user again. Its own name in other letter case is a rename.
    const auto holder = rows_.find(newName);
    if (holder != rows_.end() && holder->second != config) return false;
    const bool wasDefault = config == default_;
    const std::string oldName = it->first;
    const std::filesystem::path oldFile = FileOf(*config);
    const int oldPosition = PositionOf(it);
    // The rows selected now are selected again once the row has moved to its new place.
    const std::vector<std::shared_ptr<KompaxConfig>> selected = GetSelected();
    // The row is taken out before MakeUniqueName runs, so the configuration's own row does not
    // count its old name as used.
    rows_.erase(it);

    // The new file is written before the old one goes: a failed save changes nothing.
    const std::string unique = MakeUniqueName(RString(newName), oldFile).Str();
    SetName(*config, unique);
    const std::filesystem::path target = settingsFolder_ / (unique + kSettingsExtension);
    if (!config->Save(target, KompaxConfig::kFormXml)) {
        // On a failed save the old name and the row come back. The grid was never told of the
        // removal, so it needs no notice.
        SetName(*config, oldName);
        rows_.emplace(oldName, config);
        return false;
    }
    if (!oldFile.empty() && !SamePath(oldFile, target)) {
        std::error_code ec;
        std::filesystem::remove(oldFile, ec);
    }
    const auto inserted = rows_.emplace(unique, config).first;
    // The deletion is announced at the old position before the insertion at the new one. With rows
    // Alpha, Beta and Gamma, renaming Alpha to Zeta leaves row 0, and the row lands last,
    // announced as an append.
    Notify(wxGRIDTABLE_NOTIFY_ROWS_DELETED, oldPosition, 1);
    const int position = PositionOf(inserted);
    if (position + 1 == GetNumberRows())
        Notify(wxGRIDTABLE_NOTIFY_ROWS_APPENDED, 1, -1);
    else
        Notify(wxGRIDTABLE_NOTIFY_ROWS_INSERTED, position, 1);
    // The grid gives an inserted row its default height: sized again as Add does, so that
    // the icon and the description fit.
    if (wxGrid* grid = GetView()) {
        grid->AutoSizeRow(position, true);
        StretchColumn(-1, false);
        SelectConfigs(selected);
        grid->ForceRefresh();
    }
    if (wasDefault) {
        // The default preference holds the name, so a renamed default must be stored again. The
        // answer then says whether that store succeeded.
        defaultStored_ = prefs_ == nullptr || prefs_->SetDefaultConfig(wxString::FromUTF8(unique));
        Notify(wxGRIDTABLE_REQUEST_VIEW_GET_VALUES, -1, -1);
        return defaultStored_;
    }
    return true;
}

bool Table::SetDefault(const std::shared_ptr<KompaxConfig>& config) {
    if (!config) return false;
    // Compared by identity, so a configuration that is already the default is left alone and
    // nothing is stored.
    if (config == default_) return true;
    default_ = config;
    defaultStored_ =
        prefs_ == nullptr || prefs_->SetDefaultConfig(wxString::FromUTF8(NameOf(*config)));
    // All values are fetched again, so the previous default loses its mark and its italics.
    Notify(wxGRIDTABLE_REQUEST_VIEW_GET_VALUES, -1, -1);
    return false;
}

bool Table::IsDefault(int row) const {
    return default_ && row >= 0 && GetConfigAt(row) == default_;
}

// Walks the map in display order. Answers -1 when no default is set or when the default is no
// longer in the table.
int Table::GetDefaultRow() const {
    if (!default_) return -1;
    int row = 0;
    for (const auto& entry : rows_) {
        if (entry.second == default_) return row;
        ++row;
    }
    return -1;
}

std::shared_ptr<KompaxConfig> Table::GetConfigAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    auto it = rows_.begin();
    std::advance(it, row);
    return it->second;
}

std::vector<std::shared_ptr<KompaxConfig>> Table::GetSelected() const {
    std::vector<std::shared_ptr<KompaxConfig>> selected;
    wxGrid* grid = GetView();
    if (grid == nullptr) return selected;
    int row = 0;
    for (const auto& entry : rows_) {
        if (grid->IsInSelection(row, 0)) selected.push_back(entry.second);
        ++row;
    }
    return selected;
}

// Each search starts just after the row last found and wraps around, so configurations given in
// display order are found in about one pass over the rows. Batching keeps the grid from repainting
// for each row selected.
void Table::SelectConfigs(const std::vector<std::shared_ptr<KompaxConfig>>& configs) {
    wxGrid* grid = GetView();
    if (grid == nullptr) return;
    std::vector<std::shared_ptr<KompaxConfig>> order;
    for (const auto& entry : rows_) order.push_back(entry.second);
    const int count = static_cast<int>(order.size());
    grid->BeginBatch();
    grid->ClearSelection();
    int start = 0;
    for (const auto& config : configs) {
        for (int step = 0; step < count; ++step) {
            const int row = (start + step) % count;
            if (order[static_cast<std::size_t>(row)] == config) {
                grid->SelectRow(row, true);
                start = row + 1;
                break;
            }
        }
    }
    grid->EndBatch();
}

void Table::RemoveAllRows() {
    while (!rows_.empty()) Remove(rows_.begin()->second);
}

// Skips hidden names and entries that are not regular files; a listing error ends the scan early
// with the files found so far. Answers true when at least one file was added.
bool Table::AddFilesMatching(const std::filesystem::path& folder, const char* pattern) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        if (MatchesPattern(name, pattern)) files.push_back(it->path());
    }
    // Name order, so the first one added (the default when none is named) is the same at
    // every start.
    std::sort(files.begin(), files.end());
    bool added = false;
    for (const auto& file : files) {
        std::shared_ptr<KompaxConfig> config = KompaxConfig::Load(file);
        if (config && Add(config)) added = true;
    }
    return added;
}

bool Table::LoadSettingsFiles() {
    return AddFilesMatching(settingsFolder_, "*.pdfkompax5");
}

// Both patterns are tried even when the first one adds files, and the answer is true when either
// added one.
bool Table::ImportVersion4Files() {
    RemoveAllRows();
    const bool previous = AddFilesMatching(settingsFolder_, "*.pdfkompax4");
    const bool bare = AddFilesMatching(settingsFolder_, "*.");
    return previous || bare;
}

bool Table::InstallPresets() {
    RemoveAllRows();
    wxFileSystem fs;
    std::vector<wxString> entries;
    // Every file under Settings/ in the in-memory zip archive, sorted so that the presets are
    // added in name order.
    for (wxString found = fs.FindFirst("memory:MySettings.zip#zip:Settings/*.*", wxFILE);
         !found.empty(); found = fs.FindNext())
        entries.push_back(found);
    if (entries.empty()) return false;
    std::sort(entries.begin(), entries.end());

    // Each preset is copied to one temporary file and loaded from there, because Load takes a
    // filesystem path. The file is overwritten for each entry and removed at the end.
    const wxString temp = wxFileName::CreateTempFileName(wxFileName::GetTempDir() +
                                                         wxFILE_SEP_PATH + "PDFKompaxTempConfig");
    if (temp.empty()) return false;
    const std::filesystem::path tempPath(temp.utf8_string());
    bool added = false;
    for (const wxString& location : entries) {
        std::unique_ptr<wxFSFile> entry(fs.OpenFile(location, wxFS_READ));
        if (!entry || entry->GetStream() == nullptr) continue;
        {
            wxFileOutputStream out(temp);
            // A failure to write the temporary file stops the whole install; presets added before
            // it stay in the table.
            if (!out.IsOk()) break;
            out.Write(*entry->GetStream());
            if (!out.Close()) break;
        }
        std::shared_ptr<KompaxConfig> config = KompaxConfig::Load(tempPath);
        if (!config) continue;
        // A preset of the imported format takes its name from the archive entry, not from its
        // content.
        if (config->FileFormat == KompaxConfig::kFormImported) {
            // "...zip:Settings/Web.pdfkompax4" names the preset Web.
            wxString name = location.AfterLast(':');
            name = name.AfterFirst('/').BeforeLast('.');
            SetName(*config, name.utf8_string());
        }
        if (Add(config)) added = true;
    }
    std::error_code ec;
    std::filesystem::remove(tempPath, ec);
    return added;
}

// Each source is tried only when the one before it added nothing. The answer is false only when
// the presets were needed and none could be added.
bool Table::Load() {
    const wxString wanted = prefs_ != nullptr ? prefs_->defaultConfig : wxString();
    bool answer = true;
    bool loaded = LoadSettingsFiles();
    if (!loaded) loaded = ImportVersion4Files();
    if (!loaded) {
        answer = InstallPresets();
        loaded = answer;
    }
    // The wanted name was read before loading, because Add marks the first configuration as
    // default and stores its name through the preferences.
    if (loaded && !rows_.empty() && !wanted.empty()) {
        const auto it = rows_.find(wanted.utf8_string());
        if (it != rows_.end()) SetDefault(it->second);
    }
    if (!default_ && !rows_.empty()) SetDefault(rows_.begin()->second);
    return answer;
}

wxBitmap GetIconBitmap(const RString& name) {
    // The entry's own bitmap, made once (a copy shares it).
    const wxBitmap* bitmap = GetRegisteredIconBitmap(name);
    return bitmap != nullptr ? *bitmap : wxNullBitmap;
}

// Paints the base background, then centres the icon named by the cell text, clipped to the cell.
// An empty or unknown name leaves only the background; in a cell 40 pixels wide, a 32-pixel icon
// starts 4 pixels in.
void wxGridCellBitmapRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc,
                                    const wxRect& rect, int row, int col, bool isSelected) {
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
    const wxString text = grid.GetCellValue(row, col);
    if (text.empty()) return;
    const wxBitmap bitmap = GetIconBitmap(RString(text.utf8_string()));
    if (!bitmap.IsOk()) return;
    const int x = std::max(0, (rect.width - bitmap.GetWidth()) / 2);
    const int y = std::max(0, (rect.height - bitmap.GetHeight()) / 2);
    wxDCClipper clip(dc, rect);
    dc.DrawBitmap(bitmap, rect.x + x, rect.y + y, false);
}

wxSize wxGridCellBitmapRenderer::GetBestSize(wxGrid& grid, wxGridCellAttr&, wxDC&, int row,
                                             int col) {
    const wxString text = grid.GetCellValue(row, col);
    if (text.empty()) return wxSize(0, 0);
    const wxBitmap bitmap = GetIconBitmap(RString(text.utf8_string()));
    if (!bitmap.IsOk()) return wxSize(0, 0);
    // Two pixels larger than the bitmap, so the centred icon has a one-pixel margin on each side.
    return wxSize(bitmap.GetWidth() + 2, bitmap.GetHeight() + 2);
}

namespace {

// Finds a default row only when the grid shows a table of this type.
bool RowIsDefault(wxGrid& grid, int row) {
    auto* table = dynamic_cast<Table*>(grid.GetTable());
    return table != nullptr && table->IsDefault(row);
}

wxFont NameFont(const wxFont& base, bool italic) {
    wxFont font = base;
    font.SetWeight(wxFONTWEIGHT_BOLD);
    font.SetPointSize(base.GetPointSize() + 1);
    if (italic) font.SetStyle(wxFONTSTYLE_ITALIC);
    return font;
}

wxFont DescriptionFont(const wxFont& base, bool italic) {
    wxFont font = base;
    font.SetWeight(wxFONTWEIGHT_LIGHT);
    if (italic) font.SetStyle(wxFONTSTYLE_ITALIC);
    return font;
}

}  // namespace

void wxGridCellConfigNameRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc,
                                        const wxRect& rect, int row, int col, bool isSelected) {
    // The text goes inside a one-pixel inset, while the base drawing covers the full cell.
    wxRect inset = rect;
    inset.Deflate(1);
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
    const wxColour oldBack = dc.GetTextBackground();
    const wxColour oldFore = dc.GetTextForeground();
    // A selected row uses the grid's selection background while the grid window has focus, and the
    // button-shadow colour otherwise.
    if (isSelected) {
        const bool focused = grid.GetGridWindow() == wxWindow::FindFocus();
        dc.SetTextBackground(focused ? grid.GetSelectionBackground()
                                     : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
        dc.SetTextForeground(grid.GetSelectionForeground());
    } else {
        dc.SetTextForeground(attr.GetTextColour());
    }
    const wxFont oldFont = dc.GetFont();
    const wxArrayString lines =
        wxStringTokenize(grid.GetCellValue(row, col), "\n", wxTOKEN_RET_EMPTY_ALL);
    const bool italic = RowIsDefault(grid, row);
    wxDCClipper clip(dc, rect);
    // The background is painted above, in the colour the grid chose for the row; the text
    // goes over it without boxes of its own (the base drawing leaves the context opaque, and
    // the focus test above need not agree with the grid's).
    const int oldMode = dc.GetBackgroundMode();
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    if (!lines.empty()) {
        dc.SetFont(NameFont(attr.GetFont(), italic));
        dc.DrawText(lines[0], inset.GetTopLeft());
        // The description starts right below the name, one name-line height down, measured in the
        // bold, enlarged font.
        const int h = dc.GetTextExtent(lines[0]).GetHeight();
        if (lines.size() > 1) {
            dc.SetFont(DescriptionFont(attr.GetFont(), italic));
            dc.DrawText(lines[1], inset.x, inset.y + h);
        }
    }
    // Font, background mode and text colours are restored, so the context is left as it was handed
    // in.
    dc.SetFont(oldFont);
    dc.SetBackgroundMode(oldMode);
    dc.SetTextBackground(oldBack);
    dc.SetTextForeground(oldFore);
}

// Measures both lines in the plain (non-italic) fonts. The width is that of the wider line and the
// height is the sum of both, matching the layout of Draw.
wxSize wxGridCellConfigNameRenderer::GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc,
                                                 int row, int col) {
    const wxArrayString lines =
        wxStringTokenize(grid.GetCellValue(row, col), "\n", wxTOKEN_RET_EMPTY_ALL);
    const wxFont oldFont = dc.GetFont();
    wxSize first, second;
    if (!lines.empty()) {
        dc.SetFont(NameFont(attr.GetFont(), false));
        first = dc.GetTextExtent(lines[0]);
        if (lines.size() > 1) {
            dc.SetFont(DescriptionFont(attr.GetFont(), false));
            second = dc.GetTextExtent(lines[1]);
        }
    }
    dc.SetFont(oldFont);
    return wxSize(std::max(first.GetWidth(), second.GetWidth()),
                  first.GetHeight() + second.GetHeight());
}

}  // namespace ConfigGrid
}  // namespace Orvane

/*
 * Implements the upper grid's table: running jobs come first in `running_`, waiting jobs follow in
 * `pending_`, and a row index runs across both lists. A QueueWatcher hears queue notifications and
 * job progress on the delivery thread and hands them to the table through PostChange. OnChange
 * then applies them on the GUI thread: new rows, removed rows, and repaints of the bar and status.
 * SetView subscribes before it takes the snapshot, and detaching unsubscribes and makes a fresh
 * watcher. StatusRenderer paints each running job's bar under its name.
 */
#include "ui/QueueGrid.h"

#include <wx/dc.h>
#include <wx/intl.h>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <mutex>

#include "jobs/PDFKompaxJob.h"

namespace Orvane {
namespace QueueGrid {

namespace {

// Indexed by the job's state value: 0 and 1 both read "Pending".
const char* const kStateTexts[] = {"Pending", "Pending",   "Ready",
                                   "Running", "Canceling", "Finished"};
// Must equal the length of kStateTexts, since StateName bounds its index by it.
constexpr int kStateCount = 6;

// Handed to the creation time's ToCStr for the Submitted column.
const char kTimeFormat[] = "%x %I:%M %p";

// A running job of a paused queue has been asked to wait: its status reads so, and its bar
// is drawn in another colour than a working job's.
const char kPausedText[] = "Paused";

// Draws the name of a running job over a bar as wide as the job's fraction of the cell.
class StatusRenderer : public wxGridCellStringRenderer {
public:
    // Rows that are not running are drawn as plain text; a running row gets its background, then
    // the bar, then the text over both.
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
    // Computed on the first call only and reused for every cell after it.
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    // The clone starts with an empty size cache.
    wxGridCellRenderer* Clone() const override { return new StatusRenderer; }

private:
    // {0, 0} means the best size has not been measured yet.
    wxSize best_{0, 0};
};

}  // namespace

wxString StateName(int state) {
    // A function-local static, so the texts are translated on the first call only.
    static const wxString names[kStateCount] = {
        wxGetTranslation(kStateTexts[0]), wxGetTranslation(kStateTexts[1]),
        wxGetTranslation(kStateTexts[2]), wxGetTranslation(kStateTexts[3]),
        wxGetTranslation(kStateTexts[4]), wxGetTranslation(kStateTexts[5])};
    // For example, -1 or 6 gives an empty string.
    if (state < 0 || state >= kStateCount) return wxString();
    return names[state];
}

wxString PausedName() {
    return wxGetTranslation(kPausedText);
}

const wxBrush& BarBrush(bool paused) {
    return paused ? *wxYELLOW_BRUSH : *wxCYAN_BRUSH;
}

int BarWidth(double fraction, int cellWidth) {
    // Negative fractions also give 0; fractions above 1 are clamped to the full width. For
    // example, 0.37 in 200 pixels gives int(74.5) = 74, and 1.5 gives 200.
    if (!(fraction > 0)) return 0;  // also a NaN
    if (fraction > 1) fraction = 1;
    return static_cast<int>(fraction * cellWidth + 0.5);
}

// Hears the queue and the running jobs on the delivery thread and posts what it heard to
// the table. The table clears the pointer (under the lock) before it goes, and every post
// happens under the same lock, so no post ever reaches a table being destroyed.
class QueueWatcher : public Queue::Manager::Monitor, public Progress::Watcher {
public:
    // Keeps the sending queue with a copy of its payload, so the GUI thread can tell what
    // happened.
    struct QueueMessage {
        Queue::Manager* manager;
        boost::any payload;
    };
    // `job` is null when the worker is not a Queue::Job; FindRow then gives -1, and the message is
    // dropped.
    struct ProgressMessage {
        const Queue::Job* job;
        Progress::InfoPtr info;
    };

    explicit QueueWatcher(Table* table) : table_(table) {}
    ~QueueWatcher() override { StopDeliveries(); }

    // Taking the lock means a post already in progress finishes first; every later post sees null
    // and returns false.
    void Detach() {
        std::lock_guard<std::mutex> guard(lock_);
        table_ = nullptr;
    }

    // Returns false for senders that are not a queue, for a null payload, for bare type payloads,
    // and when posting fails.
    bool Receive(Messaging::Sender* sender, const boost::any* payload) override {
        auto* manager = dynamic_cast<Queue::Manager*>(sender);
        if (manager == nullptr || payload == nullptr) return false;
        // Started and paused come as a bare type: nothing for the rows.
        if (boost::any_cast<Queue::Manager::Info::Type>(payload) != nullptr) return false;
        return Post(boost::any(QueueMessage{manager, *payload}));
    }

    void OnProgress(Progress::Worker* worker, const Progress::InfoPtr& info) override {
        Post(boost::any(ProgressMessage{dynamic_cast<const Queue::Job*>(worker), info}));
    }

private:
    // Returns false once detached or when PostChange refuses the change.
    bool Post(const boost::any& change) {
        std::lock_guard<std::mutex> guard(lock_);
        return table_ != nullptr && table_->PostChange(change);
    }

    std::mutex lock_;
    Table* table_;
};

namespace {

void StatusRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row,
                          int col, bool isSelected) {
    // With any other table type the cell is left entirely undrawn.
    auto* table = dynamic_cast<Table*>(grid.GetTable());
    if (table == nullptr) return;
    const Queue::JobPtr job = table->GetRow(row);
    if (!job || job->GetState() != Queue::Job::kRunning) {
        wxGridCellStringRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
        return;
    }
    // The base renderer paints only the background and selection; the text is drawn below, after
    // the bar.
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
    wxRect bar = rect;
    bar.width = BarWidth(job->GetFraction(), rect.width);
    if (bar.width > 0) {
        // Pen and brush are restored afterwards so the bar's colours do not leak into the next
        // cells drawn with this DC.
        const wxPen pen = dc.GetPen();
        const wxBrush brush = dc.GetBrush();
        dc.SetBrush(BarBrush(table->IsPaused()));
        dc.SetPen(*wxBLACK_PEN);
        dc.DrawRectangle(bar);
        dc.SetPen(pen);
        dc.SetBrush(brush);
    }
    SetTextColoursAndFont(grid, attr, dc, isSelected);
    // The text goes over the bar: no background behind it.
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    wxRect text = rect;
    // The text sits 2 pixels in from each side and 1 pixel from the top and bottom.
    text.Inflate(-2, -1);
    int horizontal = wxALIGN_LEFT, vertical = wxALIGN_CENTRE;
    attr.GetAlignment(&horizontal, &vertical);
    grid.DrawTextRectangle(dc, grid.GetCellValue(row, col), text, horizontal, vertical,
                           wxHORIZONTAL);
}

wxSize StatusRenderer::GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) {
    // Measured once: at least 100 pixels wide and 2 pixels taller than the text.
    if (best_.x == 0 && best_.y == 0) {
        best_ = wxGridCellStringRenderer::GetBestSize(grid, attr, dc, row, col);
        if (best_.x < 100) best_.x = 100;
        best_.y += 2;
    }
    return best_;
}

// Indexed by the Columns value; an out-of-range id gets a static empty string.
const wxString& Title(Columns id) {
    static const wxString empty;
    static const wxString titles[] = {_("Name"), _("Status"), _("Settings"), _("Submitted")};
    if (id < kNameColumn || id > kSubmittedColumn) return empty;
    return titles[id];
}

}  // namespace

// An empty manager means the process-wide queue. One attribute is shared by the three plain
// columns: each SetColAttr takes one reference (hence the IncRef before each), and the final
// DecRef drops the creation reference. The name column's attribute hands over its own creation
// reference.
Table::Table(std::shared_ptr<Queue::Manager> manager)
    : manager_(manager ? std::move(manager) : Queue::Manager::Instance()),
      watcher_(std::make_shared<QueueWatcher>(this)) {
    AddColumn(0, kStatusColumn, false);
    AddColumn(1, kNameColumn, false);
    AddColumn(2, kSettingsColumn, true);
    AddColumn(3, kSubmittedColumn, false);
    stretchColumn = kNameColumn;
    SetAttrProvider(new wxGridCellAttrProvider);
    wxGridCellAttr* plain = new wxGridCellAttr;
    plain->SetReadOnly();
    plain->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    wxGridCellAttr* name = new wxGridCellAttr;
    name->SetReadOnly();
    name->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    name->SetRenderer(new StatusRenderer);
    SetColAttr(name, ColumnOf(kNameColumn));
    for (Columns id : {kStatusColumn, kSettingsColumn, kSubmittedColumn}) {
        plain->IncRef();
        SetColAttr(plain, ColumnOf(id));
    }
    plain->DecRef();
}

// Stops the watcher before the table goes, so no post can reach it.
Table::~Table() {
    Unsubscribe();
}

void Table::Subscribe() {
    manager_->ConnectReceiver(watcher_, 0xFF);
}

// Detach comes first, so a delivery racing with the disconnect finds no table.
void Table::Unsubscribe() {
    watcher_->Detach();
    manager_->DisconnectReceiver(watcher_);
    for (const auto& job : running_) watcher_->Unwatch(*job);
    for (const auto& job : pending_) watcher_->Unwatch(*job);
}

// On attach, subscribing before the snapshot means a job added between the two is seen twice at
// worst, never missed; OnQueueInfo skips duplicates.
void Table::SetView(wxGrid* grid) {
    if (grid == nullptr) {
        // The watcher may be attached again later: make a fresh one now.
        Unsubscribe();
        watcher_ = std::make_shared<QueueWatcher>(this);
    }
    GridTable::Table<Columns>::SetView(grid);
    if (grid == nullptr) return;
    Subscribe();
    TakeSnapshot();
}

// Rebuilds every row from the queue. The grid is told the old rows are gone before the lists
// refill, each running job's fraction is followed, and each job's state is remembered for
// OnChange.
void Table::TakeSnapshot() {
    const int before = GetNumberRows();
    running_.clear();
    pending_.clear();
    remembered_.clear();
    if (before > 0) Notify(wxGRIDTABLE_NOTIFY_ROWS_DELETED, 0, before);
    std::list<Queue::JobPtr> running, pending;
    manager_->GetJobs(&running, &pending);
    for (const auto& job : running) {
        running_.push_back(job);
        watcher_->Watch(*job, Progress::Info::kFraction);
    }
    pending_.assign(pending.begin(), pending.end());
    for (const auto& job : running_) remembered_[job->GetId()] = job->GetState();
    for (const auto& job : pending_) remembered_[job->GetId()] = job->GetState();
    if (GetNumberRows() > 0) {
        Notify(wxGRIDTABLE_NOTIFY_ROWS_APPENDED, GetNumberRows(), -1);
        StretchColumn(-1, true);
    }
}

// Running rows come first, then pending ones.
int Table::GetNumberRows() {
    return static_cast<int>(running_.size() + pending_.size());
}

// For example, with 2 running and 3 pending jobs, row 3 is pending_[1] and row 5 is null.
Queue::JobPtr Table::GetRow(int row) const {
    if (row < 0) return nullptr;
    const auto r = static_cast<std::size_t>(row);
    if (r < running_.size()) return running_[r];
    if (r - running_.size() < pending_.size()) return pending_[r - running_.size()];
    return nullptr;
}

// Matches by pointer identity. The counter carries on from the running list into the pending one,
// so the result is a display row. When removing, the caller must still tell the grid.
int Table::FindRow(const Queue::Job* job, bool remove) {
    if (job == nullptr) return -1;
    int row = 0;
    for (std::deque<Queue::JobPtr>* list : {&running_, &pending_}) {
        for (auto it = list->begin(); it != list->end(); ++it, ++row) {
            if (it->get() != job) continue;
            if (remove) {
                remembered_.erase(job->GetId());
                list->erase(it);
            }
            return row;
        }
    }
    return -1;
}

// A row counts as selected when its first cell is in the grid's selection; the counter spans both
// lists as in GetRow.
std::list<Queue::JobPtr> Table::GetSelectedJobs() const {
    std::list<Queue::JobPtr> selected;
    wxGrid* grid = GetView();
    if (grid == nullptr) return selected;
    int row = 0;
    for (const std::deque<Queue::JobPtr>* list : {&running_, &pending_})
        for (const auto& job : *list)
            if (grid->IsInSelection(row++, 0)) selected.push_back(job);
    return selected;
}

// Settings is empty here; its text comes from GetInternedText.
wxString Table::GetText(int row, Columns id) {
    const Queue::JobPtr job = GetRow(row);
    if (!job) return wxString();
    switch (id) {
        case kNameColumn:
            return wxString::FromUTF8(job->GetName());
        case kStatusColumn: {
            const int state = job->GetState();
            // While the queue does not dispatch, a running job reads "Paused" instead of its state
            // name.
            if (state == Queue::Job::kRunning && IsPaused()) return PausedName();
            return StateName(state);
        }
        case kSubmittedColumn: {
            const LogInfo::Value created = job->Information().GetCreationTime();
            return wxString::FromUTF8(created.ToCStr(kTimeFormat));
        }
        default:
            return wxString();
    }
}

bool Table::IsPaused() const {
    // Pausing asks every running job to wait and stops dispatching; starting again lets
    // them go on. So a running job of a queue that does not dispatch is a paused one.
    return !manager_->IsRunning();
}

wxString Table::GetLabel(Columns id) {
    return Title(id);
}

// The returned reference is to a member that the next call overwrites. The configuration's name is
// read under its shared lock, and jobs that are not PDFKompaxJob or have no configuration get
// empty text.
const RString& Table::GetInternedText(int row, Columns id) {
    settingsText_ = RString("");
    if (id != kSettingsColumn) return settingsText_;
    auto* job = dynamic_cast<PDFKompaxJob*>(GetRow(row).get());
    if (job == nullptr || !job->GetConfig()) return settingsText_;
    const auto& config = *job->GetConfig();
    boost::shared_lock<boost::shared_mutex> lock(*config.GetMutex());
    settingsText_ = config.Name;
    return settingsText_;
}

// With no grid attached, row changes are not announced.
void Table::Notify(int id, int first, int second) {
    wxGrid* grid = GetView();
    if (grid == nullptr) return;
    wxGridTableMessage message(this, id, first, second);
    grid->ProcessTableMessage(message);
}

// Repaints just one cell, after converting its rect to scrolled window coordinates; a hidden
// column or a negative row does nothing.
void Table::RefreshCell(int row, Columns id) {
    wxGrid* grid = GetView();
    const int col = ColumnOf(id);
    if (grid == nullptr || row < 0 || col < 0) return;
    wxRect rect = grid->CellToRect(row, col);
    grid->CalcScrolledPosition(rect.x, rect.y, &rect.x, &rect.y);
    grid->GetGridWindow()->Refresh(true, &rect);
}

// Progress always repaints the name cell, because the bar moves. The status cell is repainted only
// when the state differs from the remembered one, for example running to canceling.
void Table::OnChange(const boost::any& change) {
    if (const auto* progress = boost::any_cast<QueueWatcher::ProgressMessage>(&change)) {
        const int row = FindRow(progress->job, false);
        if (row < 0) return;
        RefreshCell(row, kNameColumn);
        const Queue::JobPtr job = GetRow(row);
        const int state = job->GetState();
        int& remembered = remembered_[job->GetId()];
        if (remembered != state) {
            remembered = state;
            RefreshCell(row, kStatusColumn);
        }
        return;
    }
    if (const auto* message = boost::any_cast<QueueWatcher::QueueMessage>(&change)) {
        if (const auto* info = boost::any_cast<Queue::Manager::InfoPtr>(&message->payload))
            if (*info) OnQueueInfo(**info);
    }
}

// A job already shown is skipped on JobAdded. A waiting job is appended at the bottom. A running
// job goes after the running rows: with 2 running and 3 pending, it becomes row 2 and is inserted.
// Jobs in any later state are ignored.
void Table::OnQueueInfo(const Queue::Manager::Info& info) {
    const auto* held = boost::any_cast<Queue::JobPtr>(&info.payload);
    if (held == nullptr || !*held) return;
    const Queue::JobPtr& job = *held;
    switch (info.type) {
        case Queue::Manager::Info::JobAdded: {
            if (FindRow(job.get(), false) >= 0) return;
            const int state = job->GetState();
            int row;
            if (state <= Queue::Job::kReady) {
                pending_.push_back(job);
                row = GetNumberRows() - 1;
            } else if (state == Queue::Job::kRunning) {
                running_.push_back(job);
                row = static_cast<int>(running_.size()) - 1;
            } else {
                return;
            }
            remembered_[job->GetId()] = state;
            // A running job goes in after the running rows, which may be above others.
            if (row == GetNumberRows() - 1)
                Notify(wxGRIDTABLE_NOTIFY_ROWS_APPENDED, 1, -1);
            else
                Notify(wxGRIDTABLE_NOTIFY_ROWS_INSERTED, row, 1);
            StretchColumn(-1, GetNumberRows() == 1);
            return;
        }
        // The row stays where it is; from now on progress messages redraw it.
        case Queue::Manager::Info::JobStarted:
            watcher_->Watch(*job, Progress::Info::kFraction);
            return;
        // Stops following the job, drops its row and remembered state, and tells the grid about
        // the one deleted row.
        case Queue::Manager::Info::JobFinished:
        case Queue::Manager::Info::JobRemoved: {
            watcher_->Unwatch(*job);
            const int row = FindRow(job.get(), true);
            if (row >= 0) Notify(wxGRIDTABLE_NOTIFY_ROWS_DELETED, row, 1);
            return;
        }
        default:
            return;
    }
}

}  // namespace QueueGrid
}  // namespace Orvane

/*
 * Fills the table of finished jobs shown by the lower grid, using notices from the queue manager.
 * The table registers a QueueWatcher for job-finished and job-removed notices. On the delivery
 * thread, the watcher passes only PDFKompaxJob payloads to the table's PostChange. OnChange takes
 * a posted job and adds it to rows_. rows_ is kept oldest first while display row 0 is the newest,
 * so every row lookup mirrors the index. The destructor detaches the watcher before disconnecting
 * it, so a notice that arrives in between finds no table.
 */
#include "ui/CompletedGrid.h"

#include <wx/intl.h>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <cstdio>
#include <set>

#include "jobs/PDFKompaxJob.h"

namespace Orvane {
namespace CompletedGrid {

namespace {

const char kTimeFormat[] = "%x %I:%M %p";

// The array index matches the Columns values 0..4; any other value gives the empty title instead
// of reading past the array.
const wxString& Title(Columns id) {
    static const wxString empty;
    static const wxString titles[] = {_("Name"), _("Status"), _("Settings"), _("Ended"),
                                      _("Kompaxed")};
    if (id < kNameColumn || id > kKompaxedColumn) return empty;
    return titles[id];
}

}  // namespace

// The names are translated once, at the first call, because they are local statics. A value
// outside 0..3 gives the empty text.
const RString& ResultName(int result) {
    static const RString empty("");
    static const RString names[] = {RString(wxGetTranslation("Unknown").utf8_str()),
                                    RString(wxGetTranslation("Success").utf8_str()),
                                    RString(wxGetTranslation("Canceled").utf8_str()),
                                    RString(wxGetTranslation("Error").utf8_str())};
    if (result < 0 || result > 3) return empty;
    return names[result];
}

// Answers false for an empty notice, a payload that is not a job, or a job of another type;
// otherwise it answers whether the table took the post. Holding the lock makes the check and the
// post one step against Detach, so once Detach returns, no post reaches the table.
bool QueueWatcher::OnInfo(Queue::Manager*, const Queue::Manager::InfoPtr& info) {
    if (!info) return false;
    const auto* job = boost::any_cast<Queue::JobPtr>(&info->payload);
    if (job == nullptr) return false;
    auto pdfJob = std::dynamic_pointer_cast<PDFKompaxJob>(*job);
    if (!pdfJob) return false;
    std::lock_guard<std::mutex> guard(lock_);
    return table_ != nullptr && table_->PostChange(boost::any(pdfJob));
}

void QueueWatcher::Detach() {
    std::lock_guard<std::mutex> guard(lock_);
    table_ = nullptr;
}

// An empty manager pointer falls back to the process-wide instance. The mask sets exactly the two
// bits for the notice types followed here.
Table::Table(std::shared_ptr<Queue::Manager> manager)
    : manager_(manager ? std::move(manager) : Queue::Manager::Instance()),
      watcher_(std::make_shared<QueueWatcher>(this)) {
    manager_->ConnectReceiver(watcher_, (1 << Queue::Manager::Info::JobFinished) |
                                            (1 << Queue::Manager::Info::JobRemoved));
    AddColumn(0, kStatusColumn, true);
    AddColumn(1, kNameColumn, false);
    AddColumn(2, kSettingsColumn, true);
    AddColumn(3, kEndedColumn, false);
    AddColumn(4, kKompaxedColumn, false);
    stretchColumn = kNameColumn;
    // All five columns share one read-only attribute. Each SetColAttr takes over one reference, so
    // IncRef comes before each call, and the final DecRef drops the creator's own reference,
    // leaving five.
    SetAttrProvider(new wxGridCellAttrProvider);
    wxGridCellAttr* attr = new wxGridCellAttr;
    attr->SetReadOnly();
    for (int col = 0; col < 5; ++col) {
        attr->IncRef();
        SetColAttr(attr, col);
    }
    attr->DecRef();
}

Table::~Table() {
    watcher_->Detach();
    manager_->DisconnectReceiver(watcher_);
}

JobPtr Table::GetRow(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    // Row 0 maps to the last element: with three jobs, row 0 is rows_[2] and row 2 is rows_[0].
    return rows_[rows_.size() - 1 - static_cast<std::size_t>(row)];
}

std::list<JobPtr> Table::GetSelectedJobs() const {
    std::list<JobPtr> selected;
    wxGrid* grid = GetView();
    if (grid == nullptr) return selected;
    int row = 0;
    // Walking rows_ backwards makes the counter equal the display row of each element.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it, ++row)
        if (grid->IsInSelection(row, 0)) selected.push_back(*it);
    return selected;
}

std::list<JobPtr> Table::RemoveSelected() {
    std::list<JobPtr> removed;
    wxGrid* grid = GetView();
    if (grid == nullptr) return removed;
    // The selected rows are gathered first and then deleted from the highest display row down.
    // Each erased element lies before the lower rows in rows_, and the size shrinks by one with
    // it, so every lower row keeps its number.
    std::set<int> rows;
    for (int row = GetNumberRows() - 1; row >= 0; --row) {
        if (!grid->IsInSelection(row, 0)) continue;
        removed.push_back(GetRow(row));
        rows.insert(row);
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const int row = *it;
        // With four jobs and display row 3 selected, the element at index 0 is erased.
        rows_.erase(rows_.begin() + static_cast<long>(rows_.size() - 1 - row));
        Notify(wxGRIDTABLE_NOTIFY_ROWS_DELETED, row, 1);
    }
    return removed;
}

void Table::Clear() {
    // The count is taken before clearing because the notice must say how many rows the grid drops.
    const int count = GetNumberRows();
    rows_.clear();
    Notify(wxGRIDTABLE_NOTIFY_ROWS_DELETED, 0, count);
}

wxString Table::GetText(int row, Columns id) {
    const JobPtr job = GetRow(row);
    if (!job) return wxString();
    switch (id) {
        case kNameColumn:
            return wxString::FromUTF8(job->GetName());
        case kEndedColumn: {
            const LogInfo::Value stopped = job->Information().GetStopTime();
            if (stopped.IsEmpty()) return wxString();
            return wxString::FromUTF8(stopped.ToCStr(kTimeFormat));
        }
        case kKompaxedColumn: {
            // A job that did not succeed measured no size change: its cell stays empty.
            if (job->GetResult() != Queue::Job::kSuccess) return wxString();
            char text[64];
            // Two decimals and a percent sign: a change of 12.3456 shows as "12.35%".
            std::snprintf(text, sizeof text, "%.2f%%", job->GetSizeChange());
            return wxString::FromUTF8(text);
        }
        default:
            return wxString();
    }
}

wxString Table::GetLabel(Columns id) {
    return Title(id);
}

// The status text comes from the shared name table. The settings text is copied into settingsText_
// under the configuration's shared lock, so the returned reference for a settings cell holds only
// until the next such call.
const RString& Table::GetInternedText(int row, Columns id) {
    static const RString empty("");
    const JobPtr job = GetRow(row);
    if (!job) return empty;
    if (id == kStatusColumn) return ResultName(job->GetResult());
    if (id != kSettingsColumn || !job->GetConfig()) return empty;
    const auto& config = *job->GetConfig();
    boost::shared_lock<boost::shared_mutex> lock(*config.GetMutex());
    settingsText_ = config.Name;
    return settingsText_;
}

// An empty value or a value that is not a job is ignored. The new job is the newest, so the grid
// is told of an insertion at row 0, not an append; the stretch call's second argument is true only
// when this is the first row.
void Table::OnChange(const boost::any& change) {
    const auto* job = boost::any_cast<JobPtr>(&change);
    if (job == nullptr || !*job) return;
    rows_.push_back(*job);
    Notify(wxGRIDTABLE_NOTIFY_ROWS_INSERTED, 0, 1);
    StretchColumn(-1, GetNumberRows() == 1);
}

// Does nothing while no grid shows the table, so changes made then are never announced to a grid.
void Table::Notify(int id, int first, int second) {
    wxGrid* grid = GetView();
    if (grid == nullptr) return;
    wxGridTableMessage message(this, id, first, second);
    grid->ProcessTableMessage(message);
}

}  // namespace CompletedGrid
}  // namespace Orvane

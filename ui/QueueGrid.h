// The row model of the queue window's upper grid: the jobs that wait or run, running jobs
// first, each running job with a progress bar behind its name. It follows the queue's
// notifications and the running jobs' progress (heard on the message-delivery thread) and
// changes its rows only on the GUI thread.
#pragma once

#include <wx/brush.h>
#include <wx/grid.h>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>

#include "common/RString.h"
#include "jobs/Manager.h"
#include "ui/GridTable.h"

namespace Orvane {
namespace QueueGrid {

enum Columns { kNameColumn = 0, kStatusColumn = 1, kSettingsColumn = 2, kSubmittedColumn = 3 };

class QueueWatcher;

// The shown name of a job state ("Pending", "Ready", "Running", "Canceling", "Finished");
// empty for a value outside the states.
wxString StateName(int state);

// The status shown for a running job while the queue is paused ("Paused").
wxString PausedName();
// The brush of a running job's bar: cyan while it works, yellow while the queue is paused.
const wxBrush& BarBrush(bool paused);

// Width of the bar of a running job in a cell of the given width: int(f x width + 0.5).
int BarWidth(double fraction, int cellWidth);

class Table : public GridTable::Table<Columns> {
public:
    // The queue the table follows (the process-wide queue when empty).
    explicit Table(std::shared_ptr<Queue::Manager> manager = nullptr);
    ~Table() override;

    // Attaching subscribes to the queue first and then takes the queue's snapshot, so no
    // notification falls between the two; detaching ends the subscription.
    void SetView(wxGrid* grid) override;

    int GetNumberRows() override;
    Queue::JobPtr GetRow(int row) const;
    // Display row of the job, -1 when absent; with `remove` the job leaves its list.
    int FindRow(const Queue::Job* job, bool remove);
    std::list<Queue::JobPtr> GetSelectedJobs() const;

    wxString GetText(int row, Columns id) override;
    wxString GetLabel(Columns id) override;
    const RString& GetInternedText(int row, Columns id) override;
    void Clear() override {}
    void OnChange(const boost::any& change) override;

    Queue::Manager& GetManager() const { return *manager_; }
    // The queue does not dispatch: its running jobs have been asked to pause.
    bool IsPaused() const;

private:
    void TakeSnapshot();
    void Subscribe();
    void Unsubscribe();
    void Notify(int id, int first, int second);
    void RefreshCell(int row, Columns id);
    void OnQueueInfo(const Queue::Manager::Info& info);

    std::shared_ptr<Queue::Manager> manager_;
    std::deque<Queue::JobPtr> running_;
    std::deque<Queue::JobPtr> pending_;
    std::map<std::int32_t, int> remembered_;
    std::shared_ptr<QueueWatcher> watcher_;
    RString settingsText_;
};

}  // namespace QueueGrid
}  // namespace Orvane

// The history of finished jobs shown by the queue window's lower grid, newest first: every
// job that ended on a runner and every waiting job that was cancelled. The application keeps
// one table for the life of the process; rows are added only while a grid shows it.
#pragma once

#include <wx/grid.h>

#include <list>
#include <memory>
#include <vector>

#include "common/RString.h"
#include "jobs/Manager.h"
#include "ui/GridTable.h"

namespace Orvane {

class PDFKompaxJob;

namespace CompletedGrid {

enum Columns {
    kNameColumn = 0,
    kStatusColumn = 1,
    kSettingsColumn = 2,
    kEndedColumn = 3,
    kKompaxedColumn = 4
};

using JobPtr = std::shared_ptr<PDFKompaxJob>;

// "Unknown", "Success", "Canceled", "Error"; the empty text for any other value.
const RString& ResultName(int result);

// Hears finished and removed jobs on the delivery thread and posts them to its table; the
// table clears the pointer (under the lock every post takes) before it goes.
class QueueWatcher : public Queue::Manager::Monitor {
public:
    explicit QueueWatcher(class Table* table) : table_(table) {}
    bool OnInfo(Queue::Manager* manager, const Queue::Manager::InfoPtr& info) override;
    bool OnType(Queue::Manager*, Queue::Manager::Info::Type) override { return false; }
    void Detach();

private:
    std::mutex lock_;
    class Table* table_;
};

class Table : public GridTable::Table<Columns> {
public:
    // Follows the given queue (the process-wide queue when empty).
    explicit Table(std::shared_ptr<Queue::Manager> manager = nullptr);
    ~Table() override;

    int GetNumberRows() override { return static_cast<int>(rows_.size()); }
    // The job of a display row (row 0 is the newest); empty out of range.
    JobPtr GetRow(int row) const;
    std::list<JobPtr> GetSelectedJobs() const;
    std::list<JobPtr> RemoveSelected();
    void Clear() override;

    wxString GetText(int row, Columns id) override;
    wxString GetLabel(Columns id) override;
    const RString& GetInternedText(int row, Columns id) override;
    void OnChange(const boost::any& change) override;

private:
    void Notify(int id, int first, int second);

    std::shared_ptr<Queue::Manager> manager_;
    std::shared_ptr<QueueWatcher> watcher_;
    std::vector<JobPtr> rows_;  // oldest first
    RString settingsText_;
};

}  // namespace CompletedGrid
}  // namespace Orvane

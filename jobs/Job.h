// A unit of work for the queue: state, result, rank, time stamps and, once it has
// run, its log. The queue only raises pause and cancel requests; the job's own
// code polls them (ShouldPause, ShouldCancel) and waits (WaitWhilePaused).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <string>

#include "common/Progress.h"
#include "logging/ALFMessage.h"
#include "logging/LogMap.h"

namespace Orvane {
namespace Queue {

class Job;
using JobPtr = std::shared_ptr<Job>;
using JobLog = std::list<CALFMessagePtr>;
using JobLogPtr = std::shared_ptr<const JobLog>;

// Ids are unique in the process; the first job made gets 1.
std::int32_t NextJobId();

struct RunnerEntry;

// A job that is executing already was handed to a second runner. The first execution keeps
// the job: its state, binding and log are left alone by the second.
class ControllingRunnerTaken : public std::runtime_error {
public:
    ControllingRunnerTaken()
        : std::runtime_error("Trying to change the controlling thread of a running job") {}
};

class Job : public Progress::Worker, public std::enable_shared_from_this<Job> {
public:
    enum State { kNew = 0, kPending = 1, kReady = 2, kRunning = 3, kCanceling = 4, kFinished = 5 };
    enum Result { kUnknown = 0, kSuccess = 1, kCanceled = 2, kError = 3 };

    class JobImpl;

    Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() override;

    // A pending job may be picked at any time unless a subclass says otherwise.
    virtual bool IsReady() { return true; }
    // The job's own children, offered one at a time; none by default.
    virtual bool NextChild(JobPtr& child);
    // The work, on the runner thread: 1 success, 2 canceled, 3 error.
    [[nodiscard]] virtual int Run() = 0;
    // What the job works on, for a crash record (the PDF job: its input file).
    virtual std::string GetInput() const { return std::string(); }

    std::int32_t GetId() const { return id_; }
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    // The time stamps "_creation_time", "_start_time" and "_stop_time". Written
    // by the queue before the job is visible as started or finished.
    LogInfo::Map& Information() { return information_; }
    const LogInfo::Map& Information() const { return information_; }

    int GetState() const;
    int GetResult() const;
    int GetRank() const;
    // Empty until the first execution has ended; never changes once handed out.
    JobLogPtr GetLog() const;
    // The job saw a cancel request while waiting, or ended canceled.
    bool WasCanceled() const;

    bool ShouldPause();
    bool ShouldCancel();
    // Blocks while a pause is requested; false when a cancel request ended (or
    // skipped) the wait.
    bool WaitWhilePaused();
    // The test every job of this system makes at each poll.
    bool ShouldStop() { return (ShouldPause() && !WaitWhilePaused()) || ShouldCancel(); }

    // Runs the job on the calling runner thread: log client, time stamps, pause
    // at the start, Run, children, watchdog. Never throws out of Run's faults.
    int Execute();
    int RunChildren();

    JobImpl& GetImpl() const { return *impl_; }

private:
    const std::int32_t id_;
    std::string name_;
    LogInfo::Map information_;
    std::shared_ptr<JobImpl> impl_;
};

// What the queue changes on a job, guarded group by group.
class Job::JobImpl : public Progress::Watcher {
public:
    explicit JobImpl(Job* job) : job_(job) {}
    ~JobImpl() override;

    [[nodiscard]] bool SetRank(int rank);
    void SetState(int state);
    // State 5 with the result, together.
    void Finish(int result);
    // State 4 and a wake-up, also for a finished job (still found by its id), whose
    // result stays: the grids show finished jobs by their result, not their state.
    void RequestCancel();
    void SetPauseRequested(bool paused);
    bool CancelRequested() const;

    // Throws ControllingRunnerTaken when another runner already controls the job.
    void SetControllingThread(const std::shared_ptr<RunnerEntry>& entry);
    void ClearControllingThread();
    std::shared_ptr<RunnerEntry> GetControllingThread() const;

    bool NextChild(JobPtr& child);
    void QueueChild(const JobPtr& child);
    void PushChildFront(const JobPtr& child);
    void ChildDone(Job* child);
    bool HasChildrenInFlight() const;

    void OnProgress(Progress::Worker* worker, const Progress::InfoPtr& info) override;

    // The job's log: replaced as a whole at the end of an execution.
    void StoreLog(JobLogPtr log);
    JobLogPtr GetLog() const;

private:
    friend class Job;

    Job* job_;
    std::condition_variable_any condition_;

    mutable std::shared_mutex stateLock_;
    int state_ = Job::kNew;
    int result_ = Job::kUnknown;
    int rank_ = 0;

    mutable std::mutex logLock_;
    JobLogPtr log_;

    mutable std::mutex childrenLock_;
    std::deque<JobPtr> waitingChildren_;
    std::set<JobPtr> inFlight_;

    mutable std::shared_mutex waitLock_;
    bool sawCancel_ = false;

    mutable std::shared_mutex requestLock_;
    bool pauseRequested_ = false;
    bool cancelRequested_ = false;
    std::shared_ptr<RunnerEntry> controller_;

    mutable std::mutex pollLock_;
    bool polledPause_ = false;
    bool polledCancel_ = false;
};

}  // namespace Queue
}  // namespace Orvane

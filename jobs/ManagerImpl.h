// Inside the queue: the manager's implementation object, the control thread
// object with the job sets and its dispatch loop, and the runners.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "jobs/CrashHandler.h"
#include "jobs/Manager.h"
#include "jobs/RunnerRegistry.h"

namespace Orvane {
namespace Queue {

class Runner;

class Manager::MgrImpl : public std::enable_shared_from_this<Manager::MgrImpl> {
public:
    class Thread;

    MgrImpl(Manager* manager, unsigned maxRunning);
    ~MgrImpl();

    bool Submit(const JobPtr& job, int rank);
    bool Start();
    bool Pause();
    bool Stop();
    bool CancelJob(std::int32_t id);
    bool IsRunning();
    bool GetJobs(std::list<JobPtr>* running, std::list<JobPtr>* pending);
    JobPtr FindJob(std::int32_t id);
    void Shutdown(std::chrono::milliseconds limit);

    void PostType(Info::Type type);
    void PostJobInfo(Info::Type type, const JobPtr& job);
    void PostInfo(Info::Type type, const boost::any& value);

    unsigned MaxRunning() const { return maxRunning_; }
    std::shared_ptr<Thread> GetThread();
    // The manager goes away before its implementation: no posts after that.
    void DetachManager();

private:
    bool StartThreadLocked(bool running);
    void Post(const boost::any& payload, Info::Type type);

    std::mutex postMutex_;
    Manager* manager_;

    std::mutex managerLock_;
    std::shared_ptr<Scheduler> scheduler_;
    const unsigned maxRunning_;
    std::thread controlThread_;
    std::shared_ptr<Thread> thread_;
    bool shutDown_ = false;
};

// The control thread object: the pending, running and finished jobs, the
// runners, and the dispatch loop. One mutex guards all of it, and the one
// queue condition is waited on under that mutex only, so no wake-up is lost.
class Manager::MgrImpl::Thread : public std::enable_shared_from_this<Manager::MgrImpl::Thread> {
public:
    Thread(const std::shared_ptr<MgrImpl>& owner, bool running);

    void Run();
    bool AddJob(const JobPtr& job, int rank);
    bool Resume();
    bool Pause(bool wait);
    bool Stop();
    bool CancelJob(std::int32_t id);
    JobPtr FindJob(std::int32_t id);
    bool GetJobs(std::list<JobPtr>* running, std::list<JobPtr>* pending);
    bool IsRunning();
    void JobFinished(std::thread::id thread, bool nested, const JobPtr& job);
    // Ends dispatching for good, cancels the running jobs, waits for them up to
    // the limit and hands back the runner threads (joined or detached by the caller).
    void Shutdown(std::chrono::milliseconds limit);
    // After a contained fault: ends dispatching for good, cancels the running
    // jobs, tells the runners to end and posts QueueCrashed with the record. A
    // second call does nothing.
    void CrashShutdown(const boost::any& record);

    // How many finished jobs stay findable (CancelJob, FindJob).
    static constexpr std::size_t kFinishedKept = 256;

private:
    struct RunnerSlot {
        std::thread thread;
        std::shared_ptr<Runner> runner;
    };

    void Dispatch(const JobPtr& job, bool isChild, int parentRank);
    bool WaitQueue(std::unique_lock<std::mutex>& lock, std::chrono::seconds limit);
    std::shared_ptr<MgrImpl> Owner() { return owner_.lock(); }

    std::weak_ptr<MgrImpl> owner_;
    std::shared_ptr<Scheduler> scheduler_;
    unsigned maxRunning_;

    std::mutex mutex_;
    std::condition_variable condition_;
    bool running_;
    bool stopRequested_ = false;
    bool resumeAfterStop_ = false;
    bool exitRequested_ = false;
    std::uint64_t acknowledged_ = 0;

    std::set<std::thread::id> idle_;
    std::map<std::thread::id, RunnerSlot> runners_;
    std::map<std::int32_t, JobPtr> runningJobs_;
    std::map<std::int32_t, JobPtr> finishedJobs_;
    std::deque<std::int32_t> finishedOrder_;
    std::list<JobPtr> pending_;
    std::set<std::int32_t> pendingIds_;
    std::map<JobPtr, JobPtr> childParent_;
};

// Runs one job at a time on its own thread and reports each to the control thread.
class Runner : public std::enable_shared_from_this<Runner> {
public:
    explicit Runner(const std::shared_ptr<Manager::MgrImpl::Thread>& control) : control_(control) {}

    void Run();
    // std::logic_error "Thread already has a job to run" when it has one.
    void Assign(const JobPtr& job, bool nested);
    void RequestExit();
    void RunJob(const JobPtr& job);
    bool IsBusy();

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::shared_ptr<Manager::MgrImpl::Thread> control_;
    JobPtr job_;
    bool nested_ = false;
    bool exit_ = false;
};

}  // namespace Queue
}  // namespace Orvane

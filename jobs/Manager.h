// The job queue: the windows submit jobs, start, pause and stop it, cancel single
// jobs and list what it holds; every change is announced as a queue notification
// (Manager::Info) over the message bus. The work is done by one control thread
// and a pool of runner threads (at most one running job per processor).
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>

#include <boost/any.hpp>

#include "common/Messaging.h"
#include "jobs/Job.h"

namespace Orvane {
namespace Queue {

// The processors this process may run on, at least 1.
unsigned ProcessorCount();

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // The next job to dispatch, from the pending jobs (submission order) or the
    // children offered by running jobs; empty for none.
    virtual JobPtr PickNext(const std::list<JobPtr>& pending,
                            const std::list<JobPtr>& children) = 0;
};

class SimpleScheduler : public Scheduler {
public:
    JobPtr PickNext(const std::list<JobPtr>& pending, const std::list<JobPtr>& children) override;
    bool childrenFirst = false;
};

class Manager : public Messaging::Sender {
public:
    class MgrImpl;

    struct Info {
        enum Type : std::int32_t {
            QueueStarted = 0,
            QueuePaused = 1,
            QueueCrashed = 2,
            JobAdded = 3,
            JobStarted = 4,
            JobFinished = 5,
            JobRemoved = 6,
        };
        Type type;
        boost::any payload;  // the job for 3 to 6, the crash record for 2
    };
    using InfoPtr = std::shared_ptr<const Info>;

    // The base of every subscriber: Receive dispatches a bare type to OnType and
    // a shared Info to OnInfo; messages from other senders are not taken.
    class Monitor : public Messaging::Receiver {
    public:
        bool Receive(Messaging::Sender* sender, const boost::any* payload) override;
        virtual bool OnInfo(Manager* manager, const InfoPtr& info);
        virtual bool OnType(Manager* manager, Info::Type type);
    };

    // The process's queue, made on the first call.
    static std::shared_ptr<Manager> Instance();

    // A queue of its own (tests, benchmarks): at most maxRunning jobs at once.
    static std::shared_ptr<Manager> Create(unsigned maxRunning);
    ~Manager() override;

    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Always true; posts JobAdded once the job is pending. The first submission
    // makes the control thread, paused.
    bool Submit(const JobPtr& job, int rank);
    bool Start();
    // Pauses dispatching and raises the pause request of the running jobs.
    bool Pause();
    // Stops dispatching and cancels the running jobs; returns once the control
    // thread has stopped dispatching. False without a control thread.
    bool Stop();
    bool CancelJob(std::int32_t id);
    bool IsRunning();
    // Either list may be null. False without a control thread.
    bool GetJobs(std::list<JobPtr>* running, std::list<JobPtr>* pending);
    // A job held by the queue (running, recently finished or pending), or empty.
    JobPtr FindJob(std::int32_t id);

    // Stops the queue for good: cancels running jobs, waits for them up to the
    // limit and joins every queue thread that has ended. Called before process
    // exit (the static instance does it too); later submissions are refused.
    void Shutdown(std::chrono::milliseconds limit = std::chrono::seconds(10));

    MgrImpl& GetImpl() const { return *impl_; }

private:
    explicit Manager(unsigned maxRunning);
    std::shared_ptr<MgrImpl> impl_;
};

}  // namespace Queue
}  // namespace Orvane

// The control thread object: job sets, the dispatch loop, and the operations
// behind the manager's start, pause, stop, cancel and listing.
#include <algorithm>
#include <stdexcept>

#include "jobs/ManagerImpl.h"

namespace Orvane {
namespace Queue {

using Thread = Manager::MgrImpl::Thread;

// dispatching starts at once only when running is true; maxRunning_ is read from the owner once,
// here, so a later change to the owner's limit does not reach this thread.
Thread::Thread(const std::shared_ptr<MgrImpl>& owner, bool running)
    : owner_(owner),
      scheduler_(std::make_shared<SimpleScheduler>()),
      maxRunning_(owner->MaxRunning()),
      running_(running) {}

// True when a notify (or a spurious wake) ends the wait before the limit, false on timeout; the
// caller's lock is held again on return either way.
bool Thread::WaitQueue(std::unique_lock<std::mutex>& lock, std::chrono::seconds limit) {
    return condition_.wait_for(lock, limit) == std::cv_status::no_timeout;
}

void Thread::Run() {
    // mutex_ is held for the whole loop and given up only inside the waits, so every change other
    // threads make to the job sets is seen between two steps.
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopRequested_) {
            // Acknowledge a pause or stop: dispatching is off from here on.
            stopRequested_ = false;
            running_ = false;
            // Pause and Stop each wait for acknowledged_ to reach the value after the one they saw
            // when they raised stopRequested_, so this counter tells each of them that its own
            // request has been handled.
            ++acknowledged_;
            if (exitRequested_) {
                condition_.notify_all();
                return;
            }
            if (auto owner = Owner()) owner->PostType(Manager::Info::QueuePaused);
            if (resumeAfterStop_) {
                // A start arrived before the stop was acknowledged: it wins.
                resumeAfterStop_ = false;
                running_ = true;
            }
            condition_.notify_all();
        }
        if (exitRequested_) {
            condition_.notify_all();
            return;
        }
        if (!running_) {
            // The predicate keeps a spurious wake from restarting dispatch; only Resume, a new
            // stop request or an exit gets past it.
            condition_.wait(lock, [this] { return running_ || stopRequested_ || exitRequested_; });
            continue;
        }
        // Posted on each entry into dispatching, so after two quiet waits end the inner loop with
        // running_ still true, the outer loop comes back here and posts QueueStarted again.
        if (auto owner = Owner()) owner->PostType(Manager::Info::QueueStarted);

        // Dispatch until there is nothing to do for two waits in a row (about
        // 30 seconds), or a stop or exit request arrives.
        int quietWaits = 0;
        while (!stopRequested_ && !exitRequested_ && quietWaits < 2) {
            // Runners not in idle_ are busy: with 3 runners, 1 idle and maxRunning_ 2, busy is 2
            // and the loop waits; a wait that ends this way does not count toward quietWaits.
            std::size_t busy = runners_.size() - idle_.size();
            if (busy >= maxRunning_) {
                WaitQueue(lock, std::chrono::seconds(15));
                continue;
            }

            std::list<JobPtr> children;
            childParent_.clear();
            // Each running job offers at most one next child, and childParent_ remembers its
            // parent for the rank and the put-back below.
            for (auto& entry : runningJobs_) {
                JobPtr child;
                if (entry.second->GetImpl().NextChild(child) && child) {
                    children.push_back(child);
                    childParent_[child] = entry.second;
                }
            }
            JobPtr picked;
            if (!pending_.empty() || !children.empty())
                picked = scheduler_->PickNext(pending_, children);

            // Children not picked go back to their parents, in front.
            int parentRank = 0;
            bool pickedChild = false;
            for (const JobPtr& child : children) {
                auto parent = childParent_.find(child);
                if (child == picked) {
                    pickedChild = true;
                    // The picked child takes its parent's rank, which Dispatch sets on it.
                    if (parent != childParent_.end()) parentRank = parent->second->GetRank();
                    continue;
                }
                // Pushing to the front makes the parent offer the same child first on the next
                // pass, so refusal keeps the child's place.
                if (parent != childParent_.end()) parent->second->GetImpl().PushChildFront(child);
            }
            childParent_.clear();

            if (!picked) {
                // Any notify resets the count, so only two 15-second timeouts in a row with
                // nothing to pick end the dispatch loop.
                if (WaitQueue(lock, std::chrono::seconds(15)))
                    quietWaits = 0;
                else
                    ++quietWaits;
                continue;
            }
            quietWaits = 0;
            // The lock has been held since the stop check: no job starts after
            // a stop has cancelled the running ones.
            Dispatch(picked, pickedChild, parentRank);
        }
    }
}

void Thread::Dispatch(const JobPtr& job, bool isChild, int parentRank) {
    std::shared_ptr<Runner> runner;
    // An idle runner is reused before a new thread is made; a new runner is registered under its
    // thread's id so that code on that thread can find it through the registry.
    if (!idle_.empty()) {
        auto first = idle_.begin();
        runner = runners_[*first].runner;
        idle_.erase(first);
    } else {
        runner = std::make_shared<Runner>(shared_from_this());
        void* control = this;
        std::thread thread([runner, control] {
            QueueThreadGuard guard(control, false);
            runner->Run();
        });
        std::thread::id id = thread.get_id();
        RunnerRegistry::Add(id, runner);
        runners_[id] = RunnerSlot{std::move(thread), runner};
    }

    // A job whose id is already running is handed over as nested: it is not recorded or announced
    // again, and its finish only frees the runner.
    if (runningJobs_.count(job->GetId()) != 0) {
        runner->Assign(job, true);
        return;
    }
    if (isChild) {
        // Refused only for a job that runs or has finished, which no rank orders any more.
        static_cast<void>(job->GetImpl().SetRank(parentRank));
    } else {
        auto it = std::find(pending_.begin(), pending_.end(), job);
        // Only a job still in pending_ is taken out and started; one no longer there is not
        // started.
        if (it == pending_.end()) return;  // cancelled meanwhile: never dispatched
        pending_.erase(it);
        pendingIds_.erase(job->GetId());
    }
    // Recorded as running before Assign, so JobFinished, which erases it by id, always finds the
    // entry.
    runningJobs_[job->GetId()] = job;
    runner->Assign(job, false);
    if (auto owner = Owner()) owner->PostJobInfo(Manager::Info::JobStarted, job);
}

bool Thread::AddJob(const JobPtr& job, int rank) {
    // Refused only for a job that runs or has finished, which no rank orders any more.
    static_cast<void>(job->GetImpl().SetRank(rank));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (exitRequested_) return false;
        // pendingIds_ keeps a job from being queued twice; a repeated add keeps the first place
        // but has already set the new rank.
        if (pendingIds_.insert(job->GetId()).second) pending_.push_back(job);
    }
    // Wakes the dispatch loop so a new job need not wait out a 15-second wait.
    condition_.notify_all();
    return true;
}

bool Thread::Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (exitRequested_) return false;
    // While a stop is still unacknowledged the start is deferred, so Run first acknowledges the
    // stop and posts QueuePaused, then turns dispatching back on.
    if (stopRequested_)
        resumeAfterStop_ = true;
    else
        running_ = true;
    for (auto& entry : runningJobs_) entry.second->GetImpl().SetPauseRequested(false);
    condition_.notify_all();
    return true;
}

bool Thread::Pause(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto& entry : runningJobs_) entry.second->GetImpl().SetPauseRequested(true);
    resumeAfterStop_ = false;
    // Already paused with no stop pending: nothing to acknowledge, so it returns without waiting.
    if (!running_ && !stopRequested_) return true;
    stopRequested_ = true;
    // When a stop is already pending, this target still matches the acknowledgement that stop will
    // give.
    std::uint64_t target = acknowledged_ + 1;
    condition_.notify_all();
    if (wait) condition_.wait(lock, [&] { return acknowledged_ >= target || exitRequested_; });
    return true;
}

bool Thread::Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Unlike Pause, running jobs are cancelled and the caller always waits for the
    // acknowledgement, or for an exit.
    for (auto& entry : runningJobs_) entry.second->GetImpl().RequestCancel();
    resumeAfterStop_ = false;
    if (!running_ && !stopRequested_) return true;
    stopRequested_ = true;
    std::uint64_t target = acknowledged_ + 1;
    condition_.notify_all();
    condition_.wait(lock, [&] { return acknowledged_ >= target || exitRequested_; });
    return true;
}

bool Thread::IsRunning() {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

// Running jobs are searched first, then the kept finished ones, then pending_ by a linear scan.
JobPtr Thread::FindJob(std::int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto running = runningJobs_.find(id);
    if (running != runningJobs_.end()) return running->second;
    auto finished = finishedJobs_.find(id);
    if (finished != finishedJobs_.end()) return finished->second;
    for (const JobPtr& job : pending_)
        if (job->GetId() == id) return job;
    return nullptr;
}

bool Thread::CancelJob(std::int32_t id) {
    JobPtr job = FindJob(id);
    if (!job) return false;
    // Cancel is requested on whatever job was found, finished ones included; true means only that
    // the id was known.
    job->GetImpl().RequestCancel();
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked again under the lock because the job may have been dispatched after FindJob let
        // go of it; only a still-pending job is finished here as canceled and announced as
        // removed.
        auto it = std::find(pending_.begin(), pending_.end(), job);
        if (it != pending_.end()) {
            pending_.erase(it);
            pendingIds_.erase(id);
            job->GetImpl().Finish(Job::kCanceled);
            removed = true;
        }
    }
    if (removed) {
        if (auto owner = Owner()) owner->PostJobInfo(Manager::Info::JobRemoved, job);
    }
    return true;
}

bool Thread::GetJobs(std::list<JobPtr>* running, std::list<JobPtr>* pending) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running != nullptr) {
        running->clear();
        for (auto& entry : runningJobs_) running->push_back(entry.second);
    }
    if (pending != nullptr) *pending = pending_;
    return true;
}

void Thread::JobFinished(std::thread::id thread, bool nested, const JobPtr& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!nested) {
            runningJobs_.erase(job->GetId());
            // Finished jobs are kept oldest first in finishedOrder_ and trimmed to kFinishedKept,
            // dropping the oldest.
            if (finishedJobs_.emplace(job->GetId(), job).second)
                finishedOrder_.push_back(job->GetId());
            // Keep the recent ones findable; the windows keep their own history.
            while (finishedOrder_.size() > kFinishedKept) {
                finishedJobs_.erase(finishedOrder_.front());
                finishedOrder_.pop_front();
            }
        }
        // After Shutdown has swapped runners_ out, count is 0, so a late finish never puts a
        // runner back into idle_.
        if (!exitRequested_ && runners_.count(thread) != 0) idle_.insert(thread);
        // Wakes both the dispatch loop, whose busy count just fell, and Shutdown's wait for
        // runningJobs_ to empty.
        condition_.notify_all();
    }
    if (!nested) {
        if (auto owner = Owner()) owner->PostJobInfo(Manager::Info::JobFinished, job);
    }
}

void Thread::CrashShutdown(const boost::any& record) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first call acts; runner threads are asked to exit but not joined here.
        if (exitRequested_) return;
        exitRequested_ = true;
        stopRequested_ = true;
        for (auto& entry : runningJobs_) entry.second->GetImpl().RequestCancel();
        for (auto& entry : runners_) entry.second.runner->RequestExit();
        idle_.clear();
        condition_.notify_all();
    }
    if (auto owner = Owner()) owner->PostInfo(Manager::Info::QueueCrashed, record);
}

void Thread::Shutdown(std::chrono::milliseconds limit) {
    std::map<std::thread::id, RunnerSlot> runners;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        exitRequested_ = true;
        stopRequested_ = true;
        for (auto& entry : runningJobs_) entry.second->GetImpl().RequestCancel();
        condition_.notify_all();
        // Waits at most limit for running jobs to finish after their cancel, each finish notifying
        // through JobFinished.
        condition_.wait_for(lock, limit, [this] { return runningJobs_.empty(); });
        // runners_ is taken out under the lock so no runner can be reused or made idle after this
        // point.
        runners.swap(runners_);
        idle_.clear();
    }
    for (auto& entry : runners) {
        entry.second.runner->RequestExit();
        RunnerRegistry::Remove(entry.first);
    }
    for (auto& entry : runners) {
        // A runner still inside a job that ignored its cancel is let go.
        if (!entry.second.runner->IsBusy())
            entry.second.thread.join();
        else
            entry.second.thread.detach();
    }
}

}  // namespace Queue
}  // namespace Orvane

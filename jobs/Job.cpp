/*
 * Implements the job's accessors and the shared state the queue changes through JobImpl, where
 * each group of fields has its own lock: state, result and rank under stateLock_; pause, cancel
 * and the controlling runner under requestLock_; children under childrenLock_; the log under
 * logLock_. The queue raises requests and wakes condition_. The job's own code polls them, and
 * each poll is also recorded for the watchdog. Children are taken from the waiting deque first,
 * then from the job's own NextChild, and they stay in inFlight_ until ChildDone removes them.
 */
#include "jobs/Job.h"

#include <stdexcept>

#include "jobs/RunnerRegistry.h"

namespace Orvane {
namespace Queue {

namespace {
// Guards idCounter, so concurrent constructions never share an id; the counter starts at 1, so the
// first job is 1 and the second is 2.
std::mutex idMutex;
std::int32_t idCounter = 1;
}  // namespace

std::int32_t NextJobId() {
    std::lock_guard<std::mutex> lock(idMutex);
    return idCounter++;
}

Job::Job() : id_(NextJobId()), impl_(std::make_shared<JobImpl>(this)) {
    information_[LogInfo::CreationTimeKey()] = LogInfo::NowUtcSeconds();
}

Job::~Job() = default;

// Clears child as well, so a caller that tests child rather than the answer also stops.
bool Job::NextChild(JobPtr& child) {
    child.reset();
    return false;
}

int Job::GetState() const {
    std::shared_lock<std::shared_mutex> lock(impl_->stateLock_);
    return impl_->state_;
}

int Job::GetResult() const {
    std::shared_lock<std::shared_mutex> lock(impl_->stateLock_);
    return impl_->result_;
}

int Job::GetRank() const {
    std::shared_lock<std::shared_mutex> lock(impl_->stateLock_);
    return impl_->rank_;
}

JobLogPtr Job::GetLog() const {
    return impl_->GetLog();
}

bool Job::WasCanceled() const {
    std::shared_lock<std::shared_mutex> lock(impl_->waitLock_);
    return impl_->sawCancel_;
}

// The poll is marked before the request is read, so the watchdog counts it even when no pause was
// asked.
bool Job::ShouldPause() {
    {
        std::lock_guard<std::mutex> lock(impl_->pollLock_);
        impl_->polledPause_ = true;
    }
    std::shared_lock<std::shared_mutex> lock(impl_->requestLock_);
    return impl_->pauseRequested_;
}

bool Job::ShouldCancel() {
    {
        std::lock_guard<std::mutex> lock(impl_->pollLock_);
        impl_->polledCancel_ = true;
    }
    std::shared_lock<std::shared_mutex> lock(impl_->requestLock_);
    return impl_->cancelRequested_;
}

// Blocks with requestLock_ held shared until the pause is lifted or a cancel arrives. Example:
// with pause true and cancel false it waits; RequestCancel sets cancel and notifies, so this
// returns false and sawCancel_ becomes true. A plain resume writes false there.
bool Job::WaitWhilePaused() {
    JobImpl& impl = *impl_;
    std::shared_lock<std::shared_mutex> lock(impl.requestLock_);
    impl.condition_.wait(lock, [&impl] { return !impl.pauseRequested_ || impl.cancelRequested_; });
    bool canceled = impl.cancelRequested_;
    {
        std::unique_lock<std::shared_mutex> wait(impl.waitLock_);
        impl.sawCancel_ = canceled;
    }
    return !canceled;
}

Job::JobImpl::~JobImpl() {
    StopDeliveries();
}

// Only jobs not yet running and not finished take a new rank.
bool Job::JobImpl::SetRank(int rank) {
    std::unique_lock<std::shared_mutex> lock(stateLock_);
    if (state_ == Job::kRunning || state_ == Job::kFinished) return false;
    rank_ = rank;
    return true;
}

void Job::JobImpl::SetState(int state) {
    std::unique_lock<std::shared_mutex> lock(stateLock_);
    state_ = state;
}

void Job::JobImpl::Finish(int result) {
    std::unique_lock<std::shared_mutex> lock(stateLock_);
    state_ = Job::kFinished;
    result_ = result;
}

// The two locks are taken one after the other and never nested.
void Job::JobImpl::RequestCancel() {
    {
        std::unique_lock<std::shared_mutex> request(requestLock_);
        cancelRequested_ = true;
    }
    {
        // A finished job, still found by its id, turns canceling too; its result stays,
        // and so do the grids that show it by its result.
        std::unique_lock<std::shared_mutex> state(stateLock_);
        state_ = Job::kCanceling;
    }
    // Watchers hear of the job at once: the stored fraction is published again.
    job_->SetFraction(Progress::Fraction(job_->GetFraction()));
    condition_.notify_all();
}

void Job::JobImpl::SetPauseRequested(bool paused) {
    {
        std::unique_lock<std::shared_mutex> lock(requestLock_);
        pauseRequested_ = paused;
    }
    condition_.notify_all();
}

bool Job::JobImpl::CancelRequested() const {
    std::shared_lock<std::shared_mutex> lock(requestLock_);
    return cancelRequested_;
}

void Job::JobImpl::SetControllingThread(const std::shared_ptr<RunnerEntry>& entry) {
    std::unique_lock<std::shared_mutex> lock(requestLock_);
    // This throws only when both the new entry and the current controller carry a runner; an empty
    // or runnerless entry replaces the controller freely.
    if (entry && entry->runner && controller_ && controller_->runner)
        throw ControllingRunnerTaken();
    controller_ = entry;
}

void Job::JobImpl::ClearControllingThread() {
    std::unique_lock<std::shared_mutex> lock(requestLock_);
    controller_.reset();
}

std::shared_ptr<RunnerEntry> Job::JobImpl::GetControllingThread() const {
    std::shared_lock<std::shared_mutex> lock(requestLock_);
    return controller_;
}

// Waiting children come before the job's own ones; either kind is moved into inFlight_ before it
// is watched.
bool Job::JobImpl::NextChild(JobPtr& child) {
    {
        std::lock_guard<std::mutex> lock(childrenLock_);
        if (!waitingChildren_.empty()) {
            child = waitingChildren_.front();
            waitingChildren_.pop_front();
            inFlight_.insert(child);
        }
    }
    if (!child) {
        if (!job_->NextChild(child) || !child) {
            child.reset();
            return false;
        }
        std::lock_guard<std::mutex> lock(childrenLock_);
        inFlight_.insert(child);
    }
    Watch(*child, 7);
    return true;
}

// Moves the child from in flight back to waiting.
void Job::JobImpl::QueueChild(const JobPtr& child) {
    std::lock_guard<std::mutex> lock(childrenLock_);
    waitingChildren_.push_back(child);
    inFlight_.erase(child);
}

// Unlike QueueChild, this leaves inFlight_ untouched.
void Job::JobImpl::PushChildFront(const JobPtr& child) {
    std::lock_guard<std::mutex> lock(childrenLock_);
    waitingChildren_.push_front(child);
}

void Job::JobImpl::ChildDone(Job* child) {
    {
        std::lock_guard<std::mutex> lock(childrenLock_);
        // Matched by raw pointer, since callers such as OnProgress only have the Job*.
        for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
            if (it->get() == child) {
                inFlight_.erase(it);
                break;
            }
        }
    }
    // Wakes the wait in RunChildren, so it can check again for children in flight.
    condition_.notify_all();
}

bool Job::JobImpl::HasChildrenInFlight() const {
    std::lock_guard<std::mutex> lock(childrenLock_);
    // A child still waiting counts as unfinished too.
    return !inFlight_.empty() || !waitingChildren_.empty();
}

void Job::JobImpl::OnProgress(Progress::Worker* worker, const Progress::InfoPtr& info) {
    // A done report from a child job takes it out of flight before the job's own handler sees it.
    if (info && info->done) {
        if (auto* child = dynamic_cast<Job*>(worker)) ChildDone(child);
    }
    job_->OnProgress(worker, info);
}

// The log is swapped as a whole, so a pointer handed out earlier keeps the old list.
void Job::JobImpl::StoreLog(JobLogPtr log) {
    std::lock_guard<std::mutex> lock(logLock_);
    log_ = std::move(log);
}

JobLogPtr Job::JobImpl::GetLog() const {
    std::lock_guard<std::mutex> lock(logLock_);
    return log_;
}

}  // namespace Queue
}  // namespace Orvane

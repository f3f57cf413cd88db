/*
 * Gives the process one job queue and lets code create others, each with its own limit on
 * concurrent jobs. Manager is the public face and forwards each call to its MgrImpl. MgrImpl
 * lazily creates one Thread object and the std::thread that runs its dispatch loop; calls that
 * need that object copy it under managerLock_ and then call it without holding the lock. Changes
 * are announced through Post, which sends an Info::Type or a shared Info on the message bus.
 * Monitor subscribers unpack those two payload shapes. Shutdown is one-way, and once it has run,
 * Submit and Start are refused.
 */
#include "jobs/Manager.h"

#include <sched.h>
#include <unistd.h>

#include <stdexcept>
#include <typeinfo>

#include "jobs/ManagerImpl.h"

namespace Orvane {
namespace Queue {

// Counts the CPUs in this process's affinity mask first, so a pinned process does not overcommit.
// If that fails or gives 0, it falls back to the online processor count, and if that also fails it
// returns 1, so the result is never 0.
unsigned ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

// Returns the first pending job that is non-null and ready, skipping the ones that are not ready,
// or the front child.
JobPtr SimpleScheduler::PickNext(const std::list<JobPtr>& pending,
                                 const std::list<JobPtr>& children) {
    auto fromPending = [&pending]() -> JobPtr {
        for (const JobPtr& job : pending)
            if (job && job->IsReady()) return job;
        return nullptr;
    };
    auto fromChildren = [&children]() -> JobPtr {
        return children.empty() ? nullptr : children.front();
    };
    // With childrenFirst false, a ready pending job wins and a child is taken only when none is
    // ready. For example, pending {A not ready, B ready} and children {C} give B. Setting the flag
    // reverses the preference.
    JobPtr picked = childrenFirst ? fromChildren() : fromPending();
    if (!picked) picked = childrenFirst ? fromPending() : fromChildren();
    return picked;
}

// Accepts only messages whose sender is a Manager. The payload is either a bare Info::Type, as
// from PostType, or an InfoPtr, as from PostInfo and PostJobInfo. Any other payload returns false.
bool Manager::Monitor::Receive(Messaging::Sender* sender, const boost::any* payload) {
    auto* manager = dynamic_cast<Manager*>(sender);
    if (manager == nullptr || payload == nullptr) return false;
    if (const auto* type = boost::any_cast<Info::Type>(payload)) return OnType(manager, *type);
    if (const auto* info = boost::any_cast<InfoPtr>(payload)) return OnInfo(manager, *info);
    return false;
}

// Default handlers accept every message, so a subclass overrides only the one it needs.
bool Manager::Monitor::OnInfo(Manager*, const InfoPtr&) {
    return true;
}
bool Manager::Monitor::OnType(Manager*, Info::Type) {
    return true;
}

// A limit of 0 is raised to 1, so the queue can always run at least one job.
Manager::Manager(unsigned maxRunning)
    : impl_(std::make_shared<MgrImpl>(this, maxRunning == 0 ? 1u : maxRunning)) {}

// Shuts down first and only then detaches, so notifications the queue threads post during shutdown
// still reach this manager. After DetachManager, posts from any surviving thread are dropped.
Manager::~Manager() {
    impl_->Shutdown(std::chrono::seconds(10));
    impl_->DetachManager();
}

std::shared_ptr<Manager> Manager::Instance() {
    // Shut down at exit even while queued notifications still hold the manager:
    // no queue thread may outlive the static objects it uses.
    struct Holder {
        std::shared_ptr<Manager> manager{new Manager(ProcessorCount())};
        ~Holder() { manager->Shutdown(std::chrono::seconds(10)); }
    };
    static Holder holder;
    return holder.manager;
}

std::shared_ptr<Manager> Manager::Create(unsigned maxRunning) {
    return std::shared_ptr<Manager>(new Manager(maxRunning));
}

// Returns true for any non-null job, whether or not the queue took it. JobAdded is posted only
// when it was taken, which after Shutdown it is not.
bool Manager::Submit(const JobPtr& job, int rank) {
    if (!job) return false;
    bool taken = impl_->Submit(job, rank);
    if (taken) impl_->PostJobInfo(Info::JobAdded, job);
    return true;
}

bool Manager::Start() {
    return impl_->Start();
}
bool Manager::Pause() {
    return impl_->Pause();
}
bool Manager::Stop() {
    return impl_->Stop();
}
bool Manager::CancelJob(std::int32_t id) {
    return impl_->CancelJob(id);
}
bool Manager::IsRunning() {
    return impl_->IsRunning();
}
bool Manager::GetJobs(std::list<JobPtr>* running, std::list<JobPtr>* pending) {
    return impl_->GetJobs(running, pending);
}
JobPtr Manager::FindJob(std::int32_t id) {
    return impl_->FindJob(id);
}
void Manager::Shutdown(std::chrono::milliseconds limit) {
    impl_->Shutdown(limit);
}

// ---------------------------------------------------------------------------

Manager::MgrImpl::MgrImpl(Manager* manager, unsigned maxRunning)
    : manager_(manager), scheduler_(std::make_shared<SimpleScheduler>()), maxRunning_(maxRunning) {}

// The control thread is joined by Shutdown. If it is still joinable here, it is detached rather
// than left joinable, because destroying a joinable std::thread calls std::terminate.
Manager::MgrImpl::~MgrImpl() {
    if (controlThread_.joinable()) controlThread_.detach();
}

// Takes the same mutex as Post, so a post in progress finishes before manager_ is cleared.
void Manager::MgrImpl::DetachManager() {
    std::lock_guard<std::mutex> lock(postMutex_);
    manager_ = nullptr;
}

std::shared_ptr<Manager::MgrImpl::Thread> Manager::MgrImpl::GetThread() {
    std::lock_guard<std::mutex> lock(managerLock_);
    return thread_;
}

// Requires managerLock_ to be held. On an existing Thread it only resumes or pauses it. Otherwise
// shared_from_this needs this MgrImpl to be owned by a shared_ptr, which the Manager constructor
// guarantees.
bool Manager::MgrImpl::StartThreadLocked(bool running) {
    if (thread_) {
        if (running)
            thread_->Resume();
        else
            thread_->Pause(true);
        return true;
    }
    thread_ = std::make_shared<Thread>(shared_from_this(), running);
    std::shared_ptr<Thread> body = thread_;
    // The lambda holds its own shared_ptr, so the Thread object outlives its run even if thread_
    // is reset.
    controlThread_ = std::thread([body] {
        QueueThreadGuard guard(body.get(), true);
        try {
            body->Run();
        } catch (const std::exception& error) {
            // An exception that ContainException refuses is rethrown and leaves the thread, which
            // ends the process through std::terminate. A contained one shuts the queue down and
            // posts the crash record.
            if (!ContainException(typeid(error).name(), error.what())) throw;
            body->CrashShutdown(GetCrashRecord());
        } catch (...) {
            if (!ContainException("unknown exception", "")) throw;
            body->CrashShutdown(GetCrashRecord());
        }
    });
    return true;
}

// The first submission starts the control thread paused, so jobs only collect until Start is
// called.
bool Manager::MgrImpl::Submit(const JobPtr& job, int rank) {
    std::shared_ptr<Thread> thread;
    {
        std::lock_guard<std::mutex> lock(managerLock_);
        if (shutDown_) return false;
        if (!thread_) StartThreadLocked(false);
        thread = thread_;
    }
    // AddJob runs outside managerLock_, so the manager lock is never held while the Thread takes
    // its own mutex.
    return thread->AddJob(job, rank);
}

// Returns false after Shutdown. Otherwise it resumes the existing thread or creates one already
// running.
bool Manager::MgrImpl::Start() {
    std::lock_guard<std::mutex> lock(managerLock_);
    if (shutDown_) return false;
    if (thread_) return thread_->Resume();
    return StartThreadLocked(true);
}

// Returns true even when no control thread exists yet.
bool Manager::MgrImpl::Pause() {
    std::shared_ptr<Thread> thread = GetThread();
    if (thread) thread->Pause(false);
    return true;
}

bool Manager::MgrImpl::Stop() {
    std::shared_ptr<Thread> thread = GetThread();
    return thread ? thread->Stop() : false;
}

bool Manager::MgrImpl::CancelJob(std::int32_t id) {
    std::shared_ptr<Thread> thread = GetThread();
    return thread ? thread->CancelJob(id) : false;
}

bool Manager::MgrImpl::IsRunning() {
    std::shared_ptr<Thread> thread = GetThread();
    return thread ? thread->IsRunning() : false;
}

bool Manager::MgrImpl::GetJobs(std::list<JobPtr>* running, std::list<JobPtr>* pending) {
    std::shared_ptr<Thread> thread = GetThread();
    return thread ? thread->GetJobs(running, pending) : false;
}

JobPtr Manager::MgrImpl::FindJob(std::int32_t id) {
    std::shared_ptr<Thread> thread = GetThread();
    return thread ? thread->FindJob(id) : nullptr;
}

// Only the first call does anything. A later call, such as the destructor after the static
// holder's call, returns at once without waiting.
void Manager::MgrImpl::Shutdown(std::chrono::milliseconds limit) {
    std::shared_ptr<Thread> thread;
    std::thread control;
    {
        std::lock_guard<std::mutex> lock(managerLock_);
        if (shutDown_) return;
        shutDown_ = true;
        thread = thread_;
        // The std::thread is moved out under the lock and joined outside it, so other calls can
        // still take managerLock_ while this waits.
        control = std::move(controlThread_);
    }
    if (thread) thread->Shutdown(limit);
    if (control.joinable()) control.join();
}

// The notification mask has one bit per type. For example, JobAdded (3) gives 1 << 3 = 8.
void Manager::MgrImpl::Post(const boost::any& payload, Info::Type type) {
    std::lock_guard<std::mutex> lock(postMutex_);
    if (manager_ != nullptr) manager_->Send(payload, 1 << static_cast<int>(type), false);
}

void Manager::MgrImpl::PostType(Info::Type type) {
    Post(boost::any(type), type);
}

void Manager::MgrImpl::PostJobInfo(Info::Type type, const JobPtr& job) {
    PostInfo(type, boost::any(job));
}

// Wraps the type and value in one immutable Info shared by every receiver.
void Manager::MgrImpl::PostInfo(Info::Type type, const boost::any& value) {
    auto info = std::make_shared<const Info>(Info{type, value});
    Post(boost::any(InfoPtr(info)), type);
}

}  // namespace Queue
}  // namespace Orvane

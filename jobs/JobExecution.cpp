// What happens to a job on its runner thread: the runner's loop, the job's
// execution with its own log client, children, the watchdog, and the runner
// registry.
#include <chrono>
#include <exception>
#include <map>
#include <shared_mutex>
#include <stdexcept>
#include <typeinfo>

#include "jobs/JobALFDestination.h"
#include "jobs/ManagerImpl.h"
#include "logging/ALFClient.h"
#include "logging/ALFRoute.h"

namespace Orvane {
namespace Queue {

namespace {

std::shared_mutex& RegistryLock() {
    static std::shared_mutex lock;
    return lock;
}

std::map<std::thread::id, std::shared_ptr<RunnerEntry>>& Registry() {
    static auto* registry = new std::map<std::thread::id, std::shared_ptr<RunnerEntry>>();
    return *registry;
}

// Past this, a job that never polled gets a warning in its log.
constexpr std::chrono::microseconds kWatchdogLimit(200000);

void LogJobMessage(int level, const char* format, const Job& job) {
    LogInfo::Map map(level);
    map[LogInfo::FormatKey()] = format;
    map["job_id"] = static_cast<int>(job.GetId());
    map["job_name"] = job.GetName();
    ALFGetCurrentClient()->Log(map);
}

void LogJobError(const Job& job, const char* what) {
    LogInfo::Map map(ALF_LEVEL_ERROR);
    map[LogInfo::FormatKey()] = "Job %[job_id] (%[job_name]) failed: %[error]";
    map["job_id"] = static_cast<int>(job.GetId());
    map["job_name"] = job.GetName();
    map["error"] = what;
    ALFGetCurrentClient()->Log(map);
}

}  // namespace

namespace RunnerRegistry {
void Add(std::thread::id thread, const std::shared_ptr<Runner>& runner) {
    std::unique_lock<std::shared_mutex> lock(RegistryLock());
    Registry()[thread] = std::make_shared<RunnerEntry>(RunnerEntry{thread, runner});
}

void Remove(std::thread::id thread) {
    std::unique_lock<std::shared_mutex> lock(RegistryLock());
    Registry().erase(thread);
}
}  // namespace RunnerRegistry

std::shared_ptr<RunnerEntry> CurrentRunnerEntry() {
    std::shared_lock<std::shared_mutex> lock(RegistryLock());
    auto it = Registry().find(std::this_thread::get_id());
    if (it == Registry().end()) return std::make_shared<RunnerEntry>();
    return it->second;
}

// ---------------------------------------------------------------------------

void Runner::Run() {
    for (;;) {
        JobPtr job;
        bool nested = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            condition_.wait(lock, [this] { return job_ || exit_; });
            if (!job_) break;
            job = job_;
            nested = nested_;
        }
        bool contained = false;
        bool reported = nested;  // nested jobs are reported by their parent's execution
        if (!nested) {
            try {
                RunJob(job);
            } catch (const ControllingRunnerTaken& error) {
                // The job is executing on another runner, which finishes and reports it:
                // this runner only goes idle again.
                contained = ContainException(typeid(error).name(), error.what());
                reported = true;
            } catch (const std::exception& error) {
                contained = ContainException(typeid(error).name(), error.what());
                job->GetImpl().Finish(Job::kError);
            } catch (...) {
                contained = ContainException("unknown exception", "");
                job->GetImpl().Finish(Job::kError);
            }
            SetCurrentJob(nullptr);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_.reset();
        }
        // Whatever escaped, the job is reported, so the queue's sets stay right; a job that
        // another runner executes is reported by that runner (this one only goes idle).
        control_->JobFinished(std::this_thread::get_id(), reported, job);
        if (contained) {
            control_->CrashShutdown(GetCrashRecord());
            break;
        }
    }
}

void Runner::Assign(const JobPtr& job, bool nested) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (job_) throw std::logic_error("Thread already has a job to run");
        job_ = job;
        nested_ = nested;
    }
    condition_.notify_all();
}

void Runner::RequestExit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exit_ = true;
    }
    condition_.notify_all();
}

bool Runner::IsBusy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(job_);
}

void Runner::RunJob(const JobPtr& job) {
    SetCurrentJob(job.get());
    job->GetImpl().SetState(Job::kRunning);
    int result = job->Execute();
    job->GetImpl().Finish(job->WasCanceled() ? Job::kCanceled : result);
}

// ---------------------------------------------------------------------------

int Job::Execute() {
    JobImpl& impl = *impl_;
    // Bound first: a job that another runner is executing throws ControllingRunnerTaken out
    // of here before anything of that execution (times, state, binding, log) is touched.
    impl.SetControllingThread(CurrentRunnerEntry());

    auto client = std::make_unique<CALFClient>();
    // A new client has no destination of that name: the addition cannot be refused.
    static_cast<void>(client->AddDestination(std::make_shared<JobALFDestination>(impl_)));
    client->AddRoute(CALFRoute("everything", "", "job"));
    ALFPushClient(client.get());

    auto start = std::chrono::system_clock::now();
    information_[LogInfo::StartTimeKey()] = LogInfo::NowUtcSeconds();

    int result = kError;
    bool canceled = false;
    if (!WaitWhilePaused()) {
        canceled = true;
        result = kCanceled;
    } else {
        try {
            int answer = Run();
            result = answer == kSuccess ? RunChildren() : answer;
        } catch (const std::exception& error) {
            LogJobError(*this, error.what());
            result = kError;
        } catch (...) {
            LogJobError(*this, "unknown exception");
            result = kError;
        }
        canceled = result == kCanceled;
    }
    if (canceled) {
        std::unique_lock<std::shared_mutex> lock(impl.waitLock_);
        impl.sawCancel_ = true;
    }

    information_[LogInfo::StopTimeKey()] = LogInfo::NowUtcSeconds();

    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now() - start);
    if (elapsed > kWatchdogLimit) {
        bool polledPause;
        bool polledCancel;
        {
            std::lock_guard<std::mutex> lock(impl.pollLock_);
            polledPause = impl.polledPause_;
            polledCancel = impl.polledCancel_;
        }
        if (!polledPause)
            LogJobMessage(ALF_LEVEL_WARNING,
                          "Job %[job_id] (%[job_name]) did not check to see if it should pause",
                          *this);
        if (!polledCancel)
            LogJobMessage(ALF_LEVEL_WARNING,
                          "Job %[job_id] (%[job_name]) did not check to see if it should cancel",
                          *this);
    }

    // The log is stored before the job is seen finished: whoever waits for the finished state
    // (a watcher, the history) then finds the job's whole log.
    client.reset();

    {
        std::unique_lock<std::shared_mutex> lock(impl.stateLock_);
        impl.state_ = kFinished;
        impl.result_ = result;
    }
    SetDone();
    impl.ClearControllingThread();
    return result;
}

int Job::RunChildren() {
    JobImpl& impl = *impl_;
    // Children that are ready run inline on this job's runner.
    JobPtr child;
    while (impl.NextChild(child) && child) {
        std::shared_ptr<RunnerEntry> controller = impl.GetControllingThread();
        if (controller && controller->runner) controller->runner->RunJob(child);
        impl.ChildDone(child.get());
        child.reset();
    }
    // Then wait for children run elsewhere.
    for (;;) {
        if (!impl.HasChildrenInFlight()) {
            JobPtr next;
            if (NextChild(next) && next) {
                impl.QueueChild(next);
                continue;
            }
            return kSuccess;
        }
        {
            std::unique_lock<std::mutex> lock(impl.childrenLock_);
            impl.condition_.wait_for(lock, std::chrono::milliseconds(100));
        }
        if (ShouldCancel()) return kCanceled;
        if (ShouldPause() && !WaitWhilePaused()) return kCanceled;
    }
}

// ---------------------------------------------------------------------------

JobALFDestination::JobALFDestination(const std::shared_ptr<Job::JobImpl>& job, std::size_t cap)
    : CALFDestination(RString("job")),
      job_(job),
      messages_(std::make_shared<JobLog>()),
      cap_(cap) {}

JobALFDestination::~JobALFDestination() {
    if (dropped_ > 0) {
        LogInfo::Map map(ALF_LEVEL_WARNING);
        std::string text = std::to_string(dropped_) + " further messages were not kept in this log";
        map[LogInfo::MessageKey()] = text;
        messages_->push_back(std::make_shared<const CALFMessage>(map));
    }
    if (job_) job_->StoreLog(std::move(messages_));
}

bool JobALFDestination::Write(CALFClient*, const CALFMessagePtr& message) {
    if (messages_->size() < cap_)
        messages_->push_back(message);
    else
        ++dropped_;
    return true;
}

}  // namespace Queue
}  // namespace Orvane

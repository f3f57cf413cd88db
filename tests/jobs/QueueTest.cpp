// The queue with fake jobs driven by latches: concurrency, order, runner reuse,
// pause, resume, stop and cancel races, notifications, logs, watchdog, children.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sched.h>

#include "jobs/JobALFDestination.h"
#include "jobs/Manager.h"
#include "jobs/ManagerImpl.h"
#include "logging/ALFClient.h"

namespace Orvane {
namespace Queue {
namespace {

using namespace std::chrono_literals;

// Generous bound for waits that should end at once; a failure, not a sleep.
constexpr auto kPatience = 10s;

// A one-shot gate. Once opened it stays open, since nothing resets it, so each latch marks one
// event. Wait answers true as soon as the latch is open and false when the limit passes first.
class Latch {
public:
    // The flag is set under the mutex so that a waiter cannot check it and miss the notify. The
    // notify comes after the lock is released, so woken waiters can take the mutex at once.
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        condition_.notify_all();
    }
    bool Wait(std::chrono::milliseconds limit = kPatience) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate form checks open_ again after spurious wakeups and returns its value at
        // the end. A latch opened just as the limit runs out still answers true.
        return condition_.wait_for(lock, limit, [this] { return open_; });
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// A job that opens `started`, then polls until `release` opens (or it is told
// to stop) and answers `answer`.
class FakeJob : public Job {
public:
    // The answer defaults to kSuccess. The name "fake" is what the watchdog test later expects to
    // find under job_name in the warnings.
    explicit FakeJob(int answer = kSuccess) : answer_(answer) { SetName("fake"); }

    // The thread and run count are recorded before started opens, so a test that waited on started
    // reads them already set. A body, when given, replaces the polling loop entirely and decides
    // the result.
    int Run() override {
        runThread = std::this_thread::get_id();
        ++runs;
        started.Open();
        if (body) return body(*this);
        // Each turn waits at most 5 ms for release and then asks ShouldStop. A stop or cancel
        // therefore ends the job with kCanceled within a few milliseconds, while release ends it
        // with answer_.
        while (!release.Wait(5ms)) {
            if (ShouldStop()) return kCanceled;
        }
        return answer_;
    }

    Latch started;
    Latch release;
    // This is atomic because Run increments it on a runner thread while tests read it from their
    // own thread.
    std::atomic<int> runs{0};
    std::thread::id runThread;
    // This is optional. It receives the job itself, so it can use the job's latches, log and pause
    // or cancel checks.
    std::function<int(FakeJob&)> body;

private:
    int answer_;
};

std::shared_ptr<FakeJob> MakeJob(int answer = Job::kSuccess) {
    return std::make_shared<FakeJob>(answer);
}

// Waits for the job to end on its runner (state 5 is set before the report).
bool WaitFinished(Manager& queue, const JobPtr& job) {
    // The loop polls every millisecond until kPatience runs out. Both conditions are needed: the
    // state turns kFinished before the runner reports, so the job must also have left the running
    // list. It returns false on timeout, so the callers' ASSERT fails instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        std::list<JobPtr> running;
        queue.GetJobs(&running, nullptr);
        bool stillRunning = false;
        // Jobs are matched by pointer identity, not by id.
        for (const JobPtr& r : running) stillRunning |= r == job;
        if (job->GetState() == Job::kFinished && !stillRunning) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Collects every notification type in arrival order. For notices whose payload is a job, it also
// keeps a per-job list keyed by id. Notices can arrive on other threads, so every access goes
// through the mutex.
class Recorder : public Manager::Monitor {
public:
    // Type-only notices land in types but never in a job's list.
    bool OnType(Manager*, Manager::Info::Type type) override {
        std::lock_guard<std::mutex> lock(mutex);
        types.push_back(type);
        return true;
    }
    bool OnInfo(Manager*, const Manager::InfoPtr& info) override {
        std::lock_guard<std::mutex> lock(mutex);
        types.push_back(info->type);
        // The pointer form of any_cast yields null when the payload is not a JobPtr, so
        // queue-level notices are skipped here.
        if (const auto* job = boost::any_cast<JobPtr>(&info->payload))
            events[(*job)->GetId()].push_back(info->type);
        return true;
    }
    // Returns a copy, so callers compare it without holding the lock. For a job never announced,
    // operator[] inserts and returns an empty list.
    std::vector<int> EventsOf(const JobPtr& job) {
        std::lock_guard<std::mutex> lock(mutex);
        return events[job->GetId()];
    }
    // Counts over both kinds of notices, type-only and with info.
    int Count(int type) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (int t : types) n += t == type;
        return n;
    }

    std::mutex mutex;
    std::vector<int> types;
    std::map<std::int32_t, std::vector<int>> events;
};

// A fresh job has no log until something is logged into it. Its creation time is already recorded
// in its information.
TEST(Job, IdsAreConsecutiveAndStatesStartNew) {
    auto a = MakeJob();
    auto b = MakeJob();
    EXPECT_EQ(b->GetId(), a->GetId() + 1);
    EXPECT_EQ(a->GetState(), Job::kNew);
    EXPECT_EQ(a->GetResult(), Job::kUnknown);
    EXPECT_FALSE(a->GetLog());
    EXPECT_TRUE(a->Information().Has(LogInfo::CreationTimeKey()));
}

// With no pause requested, WaitWhilePaused answers true at once. After a cancel request the state
// becomes kCanceling and it answers false.
TEST(Job, WaitWhilePausedAnswers) {
    auto job = MakeJob();
    EXPECT_TRUE(job->WaitWhilePaused());
    EXPECT_FALSE(job->WasCanceled());

    auto canceled = MakeJob();
    canceled->GetImpl().RequestCancel();
    EXPECT_EQ(canceled->GetState(), Job::kCanceling);
    EXPECT_FALSE(canceled->WaitWhilePaused());
    EXPECT_TRUE(canceled->WasCanceled());
}

// The same scenario runs twice: a cancel must make the paused waiter answer false (0), and a
// resume must make it answer true (1).
TEST(Job, CancelAndResumeWakeAPausedJob) {
    for (bool cancel : {true, false}) {
        auto job = MakeJob();
        job->GetImpl().SetPauseRequested(true);
        std::atomic<int> answer{-1};
        std::thread waiter([&] { answer = job->WaitWhilePaused() ? 1 : 0; });
        while (answer == -1 && !job->ShouldPause()) std::this_thread::yield();
        // Whether the waiter is already blocked or has not reached its wait yet, the request must
        // be seen and the waiter must return.
        if (cancel)
            job->GetImpl().RequestCancel();
        else
            job->GetImpl().SetPauseRequested(false);
        waiter.join();
        EXPECT_EQ(answer, cancel ? 0 : 1) << (cancel ? "cancel" : "resume");
    }
}

// Rank can change only before the job runs. Once it is running or finished, SetRank answers false
// and the rank stays 5.
TEST(Job, RankIsRefusedForRunningAndFinishedJobs) {
    auto job = MakeJob();
    EXPECT_TRUE(job->GetImpl().SetRank(5));
    job->GetImpl().SetState(Job::kRunning);
    EXPECT_FALSE(job->GetImpl().SetRank(7));
    EXPECT_EQ(job->GetRank(), 5);
    job->GetImpl().Finish(Job::kSuccess);
    EXPECT_FALSE(job->GetImpl().SetRank(7));
}

// Both a successful and a failed result are checked. The cancel moves the state to kCanceling but
// leaves the result as Finish set it.
TEST(Job, CancelOfAFinishedJobTurnsItCancelingAndKeepsItsResult) {
    for (int result : {Job::kSuccess, Job::kError}) {
        auto job = MakeJob();
        job->GetImpl().Finish(result);
        job->GetImpl().RequestCancel();
        EXPECT_EQ(job->GetState(), Job::kCanceling);
        EXPECT_EQ(job->GetResult(), result);
        EXPECT_TRUE(job->GetImpl().CancelRequested());
    }
}

// The queue still finds a finished job by its id: canceling it changes its state only. It
// is announced again to nobody (no second finish, no removal) and is listed neither as
// running nor as pending, so the windows keep showing it as finished with its result.
TEST(Queue, CancelOfAFinishedJobKeepsItsResultAndItsPlaceInTheHistory) {
    // A single runner is used, so this job is the only one ever running.
    auto queue = Manager::Create(1);
    auto recorder = std::make_shared<Recorder>();
    queue->ConnectReceiver(recorder, 0xFF);
    auto job = MakeJob();
    job->release.Open();
    queue->Submit(job, 0);
    queue->Start();
    ASSERT_TRUE(WaitFinished(*queue, job));
    // The exact sequence of notices a job gets when it runs normally.
    const std::vector<int> before = {Manager::Info::JobAdded, Manager::Info::JobStarted,
                                     Manager::Info::JobFinished};
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Notices are delivered asynchronously and may trail WaitFinished, so the list is polled until
    // it matches or patience runs out.
    while (recorder->EventsOf(job) != before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(recorder->EventsOf(job), before);

    EXPECT_TRUE(queue->CancelJob(job->GetId()));
    EXPECT_EQ(job->GetState(), Job::kCanceling);
    EXPECT_EQ(job->GetResult(), Job::kSuccess);
    std::list<JobPtr> running, pending;
    queue->GetJobs(&running, &pending);
    EXPECT_TRUE(running.empty());
    EXPECT_TRUE(pending.empty());
    // The 50 ms grace period gives any notice posted by the cancel time to arrive before the list
    // is compared again.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder->EventsOf(job), before);
}

// Both entries carry the same thread id, so the refusal depends on a binding already being
// present, not on which thread asks. After ClearControllingThread, the other entry is accepted.
TEST(Job, SecondControllingRunnerIsRefused) {
    auto job = MakeJob();
    auto entryA = std::make_shared<RunnerEntry>(
        RunnerEntry{std::this_thread::get_id(), std::make_shared<Runner>(nullptr)});
    auto entryB = std::make_shared<RunnerEntry>(
        RunnerEntry{std::this_thread::get_id(), std::make_shared<Runner>(nullptr)});
    job->GetImpl().SetControllingThread(entryA);
    try {
        job->GetImpl().SetControllingThread(entryB);
        ADD_FAILURE() << "a second runner was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Trying to change the controlling thread of a running job");
    }
    EXPECT_EQ(job->GetImpl().GetControllingThread(), entryA);
    job->GetImpl().ClearControllingThread();
    job->GetImpl().SetControllingThread(entryB);
    EXPECT_EQ(job->GetImpl().GetControllingThread(), entryB);
}

// A job handed to a second runner while it runs: the error leaves the second run, and the
// first run's state, binding, times and log stay its own.
TEST(Job, ASecondRunnerLeavesTheRunningExecutionAlone) {
    // This body logs one line through the default client (nullptr) and ignores ShouldStop, so only
    // release can end the first run.
    auto job = MakeJob();
    job->body = [](FakeJob& self) {
        ALFLogInfo(nullptr, "first run");
        while (!self.release.Wait(5ms)) {
        }
        return Job::kSuccess;
    };
    auto first = std::make_shared<Runner>(nullptr);
    auto second = std::make_shared<Runner>(nullptr);
    // Each runner is registered under its thread id for the length of its run. The test thread
    // does the same for the second runner below.
    std::thread firstThread([&] {
        RunnerRegistry::Add(std::this_thread::get_id(), first);
        first->RunJob(job);
        RunnerRegistry::Remove(std::this_thread::get_id());
    });
    // Run opens started only after the first runner bound the job, so the binding can be read
    // here.
    ASSERT_TRUE(job->started.Wait());
    const auto binding = job->GetImpl().GetControllingThread();
    ASSERT_TRUE(binding);
    ASSERT_EQ(binding->runner, first);

    RunnerRegistry::Add(std::this_thread::get_id(), second);
    try {
        // The second RunJob must throw ControllingRunnerTaken without calling Run, setting a stop
        // time or storing a log. The checks after the catch prove that nothing of the first run
        // changed.
        second->RunJob(job);
        ADD_FAILURE() << "the second run did not report the running execution";
    } catch (const ControllingRunnerTaken& error) {
        EXPECT_STREQ(error.what(), "Trying to change the controlling thread of a running job");
    }
    RunnerRegistry::Remove(std::this_thread::get_id());
    EXPECT_EQ(job->GetState(), Job::kRunning);
    EXPECT_EQ(job->GetImpl().GetControllingThread(), binding);
    EXPECT_FALSE(job->Information().Has(LogInfo::StopTimeKey()));
    EXPECT_FALSE(job->GetLog()) << "the second run stored a log";
    EXPECT_EQ(job->runs.load(), 1);

    // Releasing the first run lets it finish normally. It clears the binding and stores a log
    // holding only its own line, so the refused call added nothing.
    job->release.Open();
    firstThread.join();
    EXPECT_EQ(job->GetState(), Job::kFinished);
    EXPECT_EQ(job->GetResult(), Job::kSuccess);
    EXPECT_FALSE(job->GetImpl().GetControllingThread());
    ASSERT_TRUE(job->GetLog());
    ASSERT_EQ(job->GetLog()->size(), 1u);
    EXPECT_EQ(std::string(job->GetLog()->front()->GetText(LogInfo::MessageKey())), "first run");
}

// Create leaves the queue stopped, and a submission alone does not start it. The job waits pending
// until Start.
TEST(Queue, FirstSubmissionLeavesTheQueuePaused) {
    auto queue = Manager::Create(2);
    EXPECT_FALSE(queue->IsRunning());
    auto job = MakeJob();
    job->release.Open();
    queue->Submit(job, 0);
    EXPECT_FALSE(queue->IsRunning());
    // Fifty milliseconds is long enough for a runner to have started the job, had the submission
    // started the queue.
    EXPECT_FALSE(job->started.Wait(50ms));
    std::list<JobPtr> pending;
    ASSERT_TRUE(queue->GetJobs(nullptr, &pending));
    EXPECT_EQ(pending.size(), 1u);

    queue->Start();
    ASSERT_TRUE(WaitFinished(*queue, job));
    EXPECT_EQ(job->GetResult(), Job::kSuccess);
    EXPECT_TRUE(queue->IsRunning());
}

// Without a Start there is no control thread, so these calls answer false, including GetJobs with
// two null lists.
TEST(Queue, NoControlThreadAnswersFalse) {
    auto queue = Manager::Create(1);
    EXPECT_FALSE(queue->Stop());
    EXPECT_FALSE(queue->CancelJob(12345));
    EXPECT_FALSE(queue->GetJobs(nullptr, nullptr));
    EXPECT_FALSE(queue->IsRunning());
}

// With a maximum of 2, jobs 0 and 1 start while 2 and 3 stay pending in submission order.
// Releasing job 0 frees a runner, which takes job 2 next.
TEST(Queue, AtMostMaximumJobsRunAtOnce) {
    auto queue = Manager::Create(2);
    std::vector<std::shared_ptr<FakeJob>> jobs;
    for (int i = 0; i < 4; ++i) jobs.push_back(MakeJob());
    for (auto& job : jobs) queue->Submit(job, 0);
    queue->Start();
    ASSERT_TRUE(jobs[0]->started.Wait());
    ASSERT_TRUE(jobs[1]->started.Wait());
    // Had a third runner existed, jobs[2] would have started within these 100 ms.
    EXPECT_FALSE(jobs[2]->started.Wait(100ms));
    std::list<JobPtr> running, pending;
    queue->GetJobs(&running, &pending);
    EXPECT_EQ(running.size(), 2u);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending.front(), jobs[2]);

    jobs[0]->release.Open();
    ASSERT_TRUE(jobs[2]->started.Wait());
    for (auto& job : jobs) job->release.Open();
    for (auto& job : jobs) {
        ASSERT_TRUE(WaitFinished(*queue, job));
        EXPECT_EQ(job->GetResult(), Job::kSuccess);
        EXPECT_EQ(job->runs, 1);
    }
}

// A single runner takes the jobs one after another, in the order they were submitted, on one
// thread that is not the test's.
TEST(Queue, OneRunnerRunsJobsInSubmissionOrderOnOneThread) {
    auto queue = Manager::Create(1);
    std::mutex orderMutex;
    std::vector<std::int32_t> order;
    std::vector<std::shared_ptr<FakeJob>> jobs;
    for (int i = 0; i < 3; ++i) {
        auto job = MakeJob();
        // All three bodies push into the same vector from the runner thread, hence the mutex.
        job->body = [&](FakeJob& self) {
            std::lock_guard<std::mutex> lock(orderMutex);
            order.push_back(self.GetId());
            return Job::kSuccess;
        };
        jobs.push_back(job);
        queue->Submit(job, 0);
    }
    queue->Start();
    for (auto& job : jobs) ASSERT_TRUE(WaitFinished(*queue, job));
    ASSERT_EQ(order.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(order[i], jobs[i]->GetId());
    EXPECT_EQ(jobs[0]->runThread, jobs[1]->runThread);
    EXPECT_EQ(jobs[1]->runThread, jobs[2]->runThread);
    EXPECT_NE(jobs[0]->runThread, std::this_thread::get_id());
}

// The bodies of a and b cooperate with pauses. When ShouldPause is true they count the pause and
// block in WaitWhilePaused, and a false answer from it means a cancel. The loop waits 2 ms per
// turn.
TEST(Queue, PauseHoldsRunningJobsAndDispatchesNothingUntilStart) {
    auto queue = Manager::Create(2);
    auto a = MakeJob(), b = MakeJob(), c = MakeJob();
    std::atomic<int> pausedWaits{0};
    for (auto& job : {a, b}) {
        job->body = [&](FakeJob& self) {
            while (!self.release.Wait(2ms)) {
                if (self.ShouldPause()) {
                    ++pausedWaits;
                    if (!self.WaitWhilePaused()) return Job::kCanceled;
                }
                if (self.ShouldCancel()) return Job::kCanceled;
            }
            return Job::kSuccess;
        };
    }
    queue->Submit(a, 0);
    queue->Submit(b, 0);
    queue->Start();
    ASSERT_TRUE(a->started.Wait());
    ASSERT_TRUE(b->started.Wait());

    // The test spins until both runners have counted their pause. The releases that follow then
    // happen while both are held.
    queue->Pause();
    while (pausedWaits < 2) std::this_thread::yield();
    queue->Submit(c, 0);
    c->release.Open();
    a->release.Open();
    // Release is open for all three, yet a and b stay blocked in WaitWhilePaused, and c is pending
    // but not dispatched while the queue is paused.
    b->release.Open();
    // Both wait in their pause; nothing new starts.
    EXPECT_FALSE(c->started.Wait(100ms));
    EXPECT_NE(a->GetState(), Job::kFinished);

    // Start wakes a and b, whose loops then see release open and return kSuccess. The freed
    // runners then take c.
    queue->Start();
    for (auto& job : {a, b, c}) {
        ASSERT_TRUE(WaitFinished(*queue, job));
        EXPECT_EQ(job->GetResult(), Job::kSuccess);
    }
}

TEST(Queue, StartRightAfterPauseKeepsTheQueueRunning) {
    auto queue = Manager::Create(1);
    auto first = MakeJob();
    first->release.Open();
    queue->Submit(first, 0);
    queue->Start();
    ASSERT_TRUE(WaitFinished(*queue, first));
    // The pause may still be unacknowledged when the start arrives: the start wins.
    queue->Pause();
    // Start is issued right after Pause. The second job must still be dispatched, and the queue
    // must report itself running.
    queue->Start();
    auto second = MakeJob();
    second->release.Open();
    queue->Submit(second, 0);
    ASSERT_TRUE(WaitFinished(*queue, second));
    EXPECT_EQ(second->GetResult(), Job::kSuccess);
    EXPECT_TRUE(queue->IsRunning());
}

// A single runner: running occupies it and waiting stays pending. Stop must return within a
// second, because the fake job sees ShouldStop within about 5 ms and answers kCanceled.
TEST(Queue, StopCancelsRunningJobsPromptlyAndKeepsPendingOnes) {
    auto queue = Manager::Create(1);
    auto running = MakeJob(), waiting = MakeJob();
    queue->Submit(running, 0);
    queue->Submit(waiting, 0);
    queue->Start();
    ASSERT_TRUE(running->started.Wait());

    auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(queue->Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(queue->IsRunning());
    ASSERT_TRUE(WaitFinished(*queue, running));
    EXPECT_EQ(running->GetResult(), Job::kCanceled);
    // Nothing is dispatched after the stop.
    EXPECT_FALSE(waiting->started.Wait(100ms));
    // The stop keeps the pending job in the list, and a later Start runs it to success.
    std::list<JobPtr> pending;
    queue->GetJobs(nullptr, &pending);
    EXPECT_EQ(pending.size(), 1u);

    waiting->release.Open();
    queue->Start();
    ASSERT_TRUE(WaitFinished(*queue, waiting));
    EXPECT_EQ(waiting->GetResult(), Job::kSuccess);
}

// Canceling a pending job finishes it at once as kCanceled without calling Run. It gets a
// JobRemoved notice and never a JobStarted.
TEST(Queue, CancelOfAPendingJobRemovesItAndNeverRunsIt) {
    auto queue = Manager::Create(1);
    auto recorder = std::make_shared<Recorder>();
    queue->ConnectReceiver(recorder, 0xFF);
    auto blocker = MakeJob(), victim = MakeJob();
    queue->Submit(blocker, 0);
    queue->Submit(victim, 0);
    queue->Start();
    ASSERT_TRUE(blocker->started.Wait());

    EXPECT_TRUE(queue->CancelJob(victim->GetId()));
    EXPECT_EQ(victim->GetState(), Job::kFinished);
    EXPECT_EQ(victim->GetResult(), Job::kCanceled);
    // An id far beyond any job created here is unknown to the queue, so CancelJob answers false.
    EXPECT_FALSE(queue->CancelJob(victim->GetId() + 100000));

    blocker->release.Open();
    ASSERT_TRUE(WaitFinished(*queue, blocker));
    EXPECT_EQ(victim->runs, 0);
    // Waits until posted notices have reached the recorder, so the events read next are complete.
    ASSERT_TRUE(Messaging::WaitForDelivery(kPatience));
    std::vector<int> events = recorder->EventsOf(victim);
    EXPECT_NE(std::find(events.begin(), events.end(), Manager::Info::JobRemoved), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), Manager::Info::JobStarted), events.end());
}

// Three runners, five jobs. Submitting jobs[0] a second time yields a second JobAdded notice but
// no second pending entry, so it still runs once.
TEST(Queue, EveryJobIsAnnouncedAddedStartedAndFinished) {
    auto queue = Manager::Create(3);
    auto recorder = std::make_shared<Recorder>();
    queue->ConnectReceiver(recorder, 0xFF);
    std::vector<std::shared_ptr<FakeJob>> jobs;
    for (int i = 0; i < 5; ++i) {
        jobs.push_back(MakeJob());
        jobs.back()->release.Open();
        queue->Submit(jobs.back(), 0);
    }
    queue->Submit(jobs[0], 0);  // twice: one pending entry, two announcements
    queue->Start();
    for (auto& job : jobs) ASSERT_TRUE(WaitFinished(*queue, job));
    // A runner posts the finished notice just after it lets the job go: wait for the notices
    // themselves, then for anything posted after them.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The test waits until all five JobFinished notices arrive, since each is posted after the
    // runner lets its job go.
    while (recorder->Count(Manager::Info::JobFinished) < static_cast<int>(jobs.size()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(Messaging::WaitForDelivery(kPatience));
    for (auto& job : jobs) {
        std::multiset<int> seen;
        for (int e : recorder->EventsOf(job)) seen.insert(e);
        EXPECT_EQ(seen.count(Manager::Info::JobAdded), job == jobs[0] ? 2u : 1u);
        EXPECT_EQ(seen.count(Manager::Info::JobStarted), 1u);
        EXPECT_EQ(seen.count(Manager::Info::JobFinished), 1u);
        EXPECT_EQ(job->runs, 1);
    }
    // One QueueStarted notice at least, for the Start above.
    EXPECT_GE(recorder->Count(Manager::Info::QueueStarted), 1);
}

// An exception thrown out of Run ends the job as kError with the exception text in its log under
// "error". The single runner then goes on to run the next job.
TEST(Queue, ExceptionOutOfRunEndsTheJobAndFreesItsRunner) {
    auto queue = Manager::Create(1);
    auto thrower = MakeJob();
    thrower->body = [](FakeJob&) -> int { throw std::runtime_error("disk on fire"); };
    auto next = MakeJob();
    next->release.Open();
    queue->Submit(thrower, 0);
    queue->Submit(next, 0);
    queue->Start();
    ASSERT_TRUE(WaitFinished(*queue, thrower));
    ASSERT_TRUE(WaitFinished(*queue, next));
    EXPECT_EQ(thrower->GetResult(), Job::kError);
    EXPECT_EQ(next->GetResult(), Job::kSuccess);
    ASSERT_TRUE(thrower->GetLog());
    bool found = false;
    for (const auto& message : *thrower->GetLog()) {
        // GetText gives null for a message without an "error" entry, so the null is mapped to an
        // empty string before the comparison.
        std::string text = message->GetText("error") ? message->GetText("error") : "";
        found |= text == "disk on fire";
    }
    EXPECT_TRUE(found);
}

// Lines logged through the default client during Run are kept in the job's log in order. Start and
// stop times are recorded as well.
TEST(Queue, TheJobLogHoldsWhatWasLoggedInOrder) {
    auto queue = Manager::Create(1);
    auto job = MakeJob();
    job->body = [](FakeJob& self) {
        // Inside Run the job has no log yet: it is stored only when the run ends.
        EXPECT_FALSE(self.GetLog());
        for (int i = 0; i < 3; ++i) ALFLogInfo(nullptr, "line %d", i);
        return Job::kSuccess;
    };
    queue->Submit(job, 0);
    queue->Start();
    ASSERT_TRUE(WaitFinished(*queue, job));
    ASSERT_TRUE(job->GetLog());
    std::vector<std::string> lines;
    for (const auto& message : *job->GetLog())
        lines.push_back(message->GetText(LogInfo::MessageKey()));
    EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    EXPECT_TRUE(job->Information().Has(LogInfo::StartTimeKey()));
    EXPECT_TRUE(job->Information().Has(LogInfo::StopTimeKey()));
}

// The destination keeps at most 3 messages for the job. Ten are logged, so the log holds 3 kept
// lines plus one summary, 4 in all, reporting 10 - 3 = 7 dropped.
TEST(Queue, TheJobLogIsBoundedAndSaysHowManyWereDropped) {
    auto job = MakeJob();
    {
        // The client lives only inside this block, and the log is read after the block ends.
        CALFClient client;
        ASSERT_TRUE(client.AddDestination(std::make_shared<JobALFDestination>(
            std::shared_ptr<Job::JobImpl>(job, &job->GetImpl()), 3)));
        client.AddRoute(CALFRoute("everything", "", "job"));
        for (int i = 0; i < 10; ++i) ALFLogInfo(&client, "line %d", i);
    }
    ASSERT_TRUE(job->GetLog());
    ASSERT_EQ(job->GetLog()->size(), 4u);
    std::string last = job->GetLog()->back()->GetText(LogInfo::MessageKey());
    EXPECT_EQ(last, "7 further messages were not kept in this log");
}

TEST(Queue, WatchdogWarnsAboutLongJobsThatNeverPoll) {
    struct Case {
        std::chrono::milliseconds duration;
        bool polls;
        std::size_t warnings;
    };
    // Each case gets a fresh queue. Zero ms without a poll gives no warning. 300 ms without a poll
    // gives two warnings. 300 ms with one poll at the start gives none.
    for (const Case& c : {Case{0ms, false, 0}, Case{300ms, false, 2}, Case{300ms, true, 0}}) {
        auto queue = Manager::Create(1);
        auto job = MakeJob();
        job->body = [c](FakeJob& self) {
            // A single ShouldStop call at the start is enough to keep the 300 ms run free of
            // warnings.
            if (c.polls) self.ShouldStop();
            std::this_thread::sleep_for(c.duration);
            return Job::kSuccess;
        };
        queue->Submit(job, 0);
        queue->Start();
        ASSERT_TRUE(WaitFinished(*queue, job));
        std::size_t warnings = 0;
        for (const auto& message : *job->GetLog()) {
            const char* format = message->GetText(LogInfo::FormatKey());
            if (format && std::string(format).find("did not check") != std::string::npos) {
                ++warnings;
                EXPECT_STREQ(message->GetText("job_name"), "fake");
            }
        }
        EXPECT_EQ(warnings, c.warnings) << c.duration.count() << " ms, polls " << c.polls;
        EXPECT_EQ(job->GetResult(), Job::kSuccess);
    }
}

TEST(Queue, CancelDuringAPauseAtTheStartSkipsRun) {
    auto job = MakeJob();
    job->GetImpl().SetPauseRequested(true);
    std::atomic<int> result{-1};
    std::thread runner([&] { result = job->Execute(); });
    // Before or during the wait at the start: either way Run is never called.
    job->GetImpl().RequestCancel();
    // Execute is called directly on a thread of the test's own, with a pause requested. Whether
    // the cancel lands before or during the wait at the start, Execute answers kCanceled without
    // running Run and still records a stop time.
    runner.join();
    EXPECT_EQ(result, Job::kCanceled);
    EXPECT_EQ(job->runs, 0);
    EXPECT_TRUE(job->WasCanceled());
    EXPECT_TRUE(job->Information().Has(LogInfo::StopTimeKey()));
}

// Hands out its children one per call, in vector order, and answers false once offered reaches the
// count.
class ParentJob : public FakeJob {
public:
    bool NextChild(JobPtr& child) override {
        if (offered >= children.size()) return false;
        child = children[offered++];
        return true;
    }
    std::vector<std::shared_ptr<FakeJob>> children;
    std::size_t offered = 0;
};

// With one runner, both children run exactly once and succeed, and the parent then finishes with
// kSuccess.
TEST(Queue, ChildrenRunBeforeTheParentSucceeds) {
    auto queue = Manager::Create(1);
    auto parent = std::make_shared<ParentJob>();
    parent->release.Open();
    for (int i = 0; i < 2; ++i) {
        parent->children.push_back(MakeJob());
        parent->children.back()->release.Open();
    }
    queue->Submit(parent, 0);
    queue->Start();
    ASSERT_TRUE(WaitFinished(*queue, parent));
    EXPECT_EQ(parent->GetResult(), Job::kSuccess);
    for (auto& child : parent->children) {
        EXPECT_EQ(child->runs, 1);
        EXPECT_EQ(child->GetResult(), Job::kSuccess);
    }
}

TEST(Queue, ShutdownCancelsRunningJobsAndRefusesNewOnes) {
    auto queue = Manager::Create(2);
    auto job = MakeJob();
    queue->Submit(job, 0);
    queue->Start();
    ASSERT_TRUE(job->started.Wait());
    auto before = std::chrono::steady_clock::now();
    // Shutdown is allowed 5 s but must return within 2, because the running fake job polls
    // ShouldStop. The job ends as canceled, and a job submitted afterwards does not start within
    // 50 ms.
    queue->Shutdown(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(job->GetState(), Job::kFinished);
    EXPECT_EQ(job->GetResult(), Job::kCanceled);
    auto late = MakeJob();
    queue->Submit(late, 0);
    EXPECT_FALSE(late->started.Wait(50ms));
}

// The queue runs as many jobs at once as the processors the program may use (taskset, a
// container's share), not as the machine has.
TEST(Queue, ProcessorCountFollowsTheAffinity) {
    // ProcessorCount must equal the number of CPUs in this thread's affinity mask.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(ProcessorCount(), static_cast<unsigned>(CPU_COUNT(&allowed)));
    std::vector<int> cpus;
    // Collects at most the first two allowed CPUs. On a single-CPU mask only the count 1 is
    // checked.
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    // Affinity belongs to a thread: a thread of its own narrows it and leaves the test's.
    std::thread([&cpus] {
        // The mask is narrowed to the first n collected CPUs, and ProcessorCount must then answer
        // n, for n = 1 and then 2.
        for (std::size_t n = 1; n <= cpus.size(); ++n) {
            cpu_set_t narrow;
            CPU_ZERO(&narrow);
            for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &narrow);
            ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
            EXPECT_EQ(ProcessorCount(), n);
        }
    }).join();
}

}  // namespace
}  // namespace Queue
}  // namespace Orvane

/*
 * Tests for progress reporting. Each Worker setter publishes one Info record whose fields mask
 * names only what that call set. Watchers receive records on the messaging delivery thread,
 * filtered by the mask they passed to Watch. Fraction checks its value when it is constructed.
 * Subclasses call StopDeliveries or StopReporting first in their destructors, and the last two
 * tests show that this makes destruction wait for a handler that is still using the object.
 */
#include "common/Progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Orvane::VarString;
using Orvane::Messaging::WaitForDelivery;
using Orvane::Progress::Fraction;
using Orvane::Progress::Info;
using Orvane::Progress::InfoPtr;
using Orvane::Progress::Watcher;
using Orvane::Progress::Worker;

namespace {

// Bound for waiting on queued progress records.
constexpr std::chrono::milliseconds kProgressWait{5000};

class Collector : public Watcher {
public:
    // Stopping deliveries before the members go keeps a running OnProgress from writing into
    // destroyed vectors.
    ~Collector() override { StopDeliveries(); }
    // Called on the delivery thread, so the lock guards against the test thread reading the
    // vectors at the same time.
    void OnProgress(Worker* worker, const InfoPtr& info) override {
        std::lock_guard<std::mutex> guard(mutex_);
        records_.push_back(info);
        workers_.push_back(worker);
    }
    std::vector<InfoPtr> Records() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return records_;
    }
    std::vector<Worker*> Workers() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return workers_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<InfoPtr> records_;
    std::vector<Worker*> workers_;
};

}  // namespace

// 1.00001 is accepted but 1.0001 is rejected, so a small tolerance lies above 1. The expected text
// for 1.00002 shows the message prints the value with full round-trip precision. NaN is rejected
// as well.
TEST(ProgressTest, FractionRange) {
    for (double ok : {0.0, 0.5, 1.0, 1.00001}) EXPECT_EQ(Fraction(ok).Value(), ok);
    struct Case {
        double value;
        const char* text;
    } bad[] = {
        {-0.0001, "-0.0001 is not in the range 0-1"},
        {1.0001, "1.0001 is not in the range 0-1"},
        {1.00002, "1.0000199999999999 is not in the range 0-1"},
    };
    for (const Case& c : bad) {
        try {
            Fraction f(c.value);
            FAIL() << c.text;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    EXPECT_THROW(Fraction(std::nan("")), std::logic_error);
}

// The second Watch of the same worker is refused. SetDone publishes a kFraction record with
// fraction 1.0 and done set, yet GetFraction stays at 0.4, so SetDone does not change the stored
// fraction. The message record leaves fraction at its default of 0.
TEST(ProgressTest, RecordsCarryOnlyTheirOwnFields) {
    Worker worker;
    auto watcher = std::make_shared<Collector>();
    ASSERT_TRUE(watcher->Watch(worker, 7));
    EXPECT_FALSE(watcher->Watch(worker, 7));
    worker.SetFraction(Fraction(0.4));
    worker.SetMessage(VarString("Scanning PDF...", VarString::kPlain));
    worker.SetDone();
    ASSERT_TRUE(WaitForDelivery(kProgressWait));
    const auto records = watcher->Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->fields, Info::kFraction);
    EXPECT_DOUBLE_EQ(records[0]->fraction, 0.4);
    EXPECT_FALSE(records[0]->done);
    EXPECT_EQ(records[1]->fields, Info::kMessage);
    EXPECT_DOUBLE_EQ(records[1]->fraction, 0.0);
    EXPECT_FALSE(records[1]->done);
    EXPECT_STREQ(records[1]->message.CStr(), "Scanning PDF...");
    EXPECT_EQ(records[2]->fields, Info::kFraction);
    EXPECT_DOUBLE_EQ(records[2]->fraction, 1.0);
    EXPECT_TRUE(records[2]->done);
    EXPECT_DOUBLE_EQ(worker.GetFraction(), 0.4);
    for (Worker* w : watcher->Workers()) EXPECT_EQ(w, &worker);
    EXPECT_TRUE(watcher->Unwatch(worker));
    EXPECT_FALSE(watcher->Unwatch(worker));
}

// SetFraction and SetDone both carry kFraction, so that watcher gets 2 records. None of the three
// calls carries kStatus, and the message record reaches neither watcher.
TEST(ProgressTest, MasksFilterRecords) {
    Worker worker;
    auto fractions = std::make_shared<Collector>();
    auto status = std::make_shared<Collector>();
    fractions->Watch(worker, Info::kFraction);
    status->Watch(worker, Info::kStatus);
    worker.SetFraction(Fraction(0.1));
    worker.SetMessage(VarString("text", VarString::kPlain));
    worker.SetDone();
    ASSERT_TRUE(WaitForDelivery(kProgressWait));
    EXPECT_EQ(fractions->Records().size(), 2u);
    EXPECT_TRUE(status->Records().empty());
}

TEST(ProgressTest, BadFractionPublishesNothing) {
    Worker worker;
    auto watcher = std::make_shared<Collector>();
    watcher->Watch(worker, 7);
    // Fraction(1.5) throws in its constructor, before SetFraction is ever called, so no record
    // goes out and the stored fraction stays at 0.
    EXPECT_THROW(worker.SetFraction(Fraction(1.5)), std::logic_error);
    ASSERT_TRUE(WaitForDelivery(kProgressWait));
    EXPECT_TRUE(watcher->Records().empty());
    EXPECT_DOUBLE_EQ(worker.GetFraction(), 0.0);
}

// A Worker subclass that watches another worker expects no OnProgress calls from it. A plain
// watcher of that subclass still gets its own setter's record.
TEST(ProgressTest, WorkerWatchingWorkerGetsNothing) {
    struct Parent : Worker {
        int calls = 0;
        void OnProgress(Worker*, const InfoPtr&) override { ++calls; }
    };
    Worker child;
    auto parent = std::make_shared<Parent>();
    parent->Watch(child, 7);
    child.SetFraction(Fraction(0.5));
    child.SetDone();
    auto sub = parent->CreateSubWorker();
    ASSERT_NE(sub, nullptr);
    parent->RemoveChild(&child);
    ASSERT_TRUE(WaitForDelivery(kProgressWait));
    EXPECT_EQ(parent->calls, 0);
    auto collector = std::make_shared<Collector>();
    collector->Watch(*parent, 7);
    parent->SetFraction(Fraction(0.25));
    ASSERT_TRUE(WaitForDelivery(kProgressWait));
    EXPECT_EQ(collector->Records().size(), 1u);
}

// Both ends are destroyed while up to 50 records may still be queued. The queue must still drain
// without touching either of them.
TEST(ProgressTest, WatcherAndWorkerMayGoWithRecordsPending) {
    auto worker = std::make_unique<Worker>();
    auto watcher = std::make_shared<Collector>();
    watcher->Watch(*worker, 7);
    for (int i = 0; i < 50; ++i) worker->SetFraction(Fraction(i / 50.0));
    worker.reset();   // records in flight name a worker that is gone: dropped
    watcher.reset();  // and the watcher is gone too
    EXPECT_TRUE(WaitForDelivery(kProgressWait));
}

// 400 setter calls from 4 threads must produce exactly 400 records, none lost, while GetFraction
// runs at the same time.
TEST(ProgressTest, PublishingFromSeveralThreads) {
    Worker worker;
    auto watcher = std::make_shared<Collector>();
    watcher->Watch(worker, 7);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&worker, t] {
            for (int i = 0; i < 100; ++i) {
                worker.SetFraction(Fraction((t * 100 + i) / 400.0));
                (void)worker.GetFraction();
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(WaitForDelivery(kProgressWait));
    EXPECT_EQ(watcher->Records().size(), 400u);
}

namespace {

// A worker with members of its own that watchers read.
class Job : public Worker {
public:
    // alive drops only after StopReporting returns. A watcher that sees it still true proves the
    // destructor waited for it.
    ~Job() override {
        StopReporting();
        alive = false;
    }
    std::atomic<bool> alive{true};
};

// What a GateWatcher's handler saw; outlives the watcher.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false, done = false;
    bool workerAlive = false, watcherAlive = false;

    // Returns false if no record entered the handler within the time bound.
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kProgressWait, [this] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(mutex);
        open = true;
        changed.notify_all();
    }
};

// Holds its first record until opened, then reads the worker it was handed and
// its own members.
class GateWatcher : public Watcher {
public:
    explicit GateWatcher(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    ~GateWatcher() override {
        StopDeliveries();
        alive_ = false;
    }
    // Only the first record is held. Later ones return at once so they never block the delivery
    // thread. The timed wait keeps a test that never calls Open from hanging.
    void OnProgress(Worker* worker, const InfoPtr&) override {
        std::unique_lock<std::mutex> lock(seen_->mutex);
        if (seen_->entered) return;
        seen_->entered = true;
        seen_->changed.notify_all();
        seen_->changed.wait_for(lock, kProgressWait, [this] { return seen_->open; });
        auto* job = dynamic_cast<Job*>(worker);
        // A true result needs a Job that has not run its destructor and still answers GetFraction
        // with the value it published.
        seen_->workerAlive = job != nullptr && job->alive && worker->GetFraction() == 0.5;
        seen_->watcherAlive = alive_;
        seen_->done = true;
    }

private:
    std::shared_ptr<Seen> seen_;
    std::atomic<bool> alive_{true};
};

}  // namespace

TEST(ProgressTest, DestroyingAWorkerWaitsForAWatcherThatHasIt) {
    auto seen = std::make_shared<Seen>();
    // Allocated on the heap so it can be deleted on another thread while the handler holds it.
    auto* job = new Job();
    auto watcher = std::make_shared<GateWatcher>(seen);
    watcher->Watch(*job, 7);
    job->SetFraction(Fraction(0.5));
    ASSERT_TRUE(seen->WaitEntered());
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        delete job;
        destroyed = true;
    });
    // After 100 ms the delete must still be blocked behind the gated handler.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(destroyed);
    seen->Open();
    destroyer.join();
    ASSERT_TRUE(WaitForDelivery(kProgressWait));
    EXPECT_TRUE(seen->done);
    EXPECT_TRUE(seen->workerAlive);
}

// The same check as above, but destroying the watcher instead, whose destructor must wait for its
// own running handler.
TEST(ProgressTest, DestroyingAWatcherWaitsForItsHandler) {
    auto seen = std::make_shared<Seen>();
    Job job;
    auto watcher = std::make_shared<GateWatcher>(seen);
    watcher->Watch(job, 7);
    job.SetFraction(Fraction(0.5));
    ASSERT_TRUE(seen->WaitEntered());
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        watcher.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(destroyed);
    seen->Open();
    destroyer.join();
    ASSERT_TRUE(WaitForDelivery(kProgressWait));
    EXPECT_TRUE(seen->done);
    EXPECT_TRUE(seen->watcherAlive);
    // Records after the watcher went reach nobody.
    job.SetFraction(Fraction(0.5));
    EXPECT_TRUE(WaitForDelivery(kProgressWait));
}

#include "common/Watched.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/Quantity.h"

using Orvane::Quantity;
using Orvane::UnitPair;

namespace {

struct Counter : Orvane::Watched<Quantity>::Watcher {
    int changes = 0;
    int destroyed = 0;
    const Orvane::Watched<Quantity>* last = nullptr;
    void Changed(Orvane::Watched<Quantity>* value, bool gone) override {
        last = value;
        if (gone)
            ++destroyed;
        else
            ++changes;
    }
};

}  // namespace

TEST(WatchedTest, EveryChangeNotifiesOnce) {
    Quantity q;
    Counter w;
    q.AddWatcher(&w);
    q.AddWatcher(&w);  // kept once
    EXPECT_EQ(q.WatcherCount(), 1u);
    EXPECT_TRUE(w.IsWatching(&q));
    q.Set(72, UnitPair(2, 7));
    q.Set(96, UnitPair(2, 7));
    EXPECT_EQ(w.changes, 2);
    EXPECT_EQ(w.last, &q);
    q.Set(96, UnitPair(2, 7));  // unchanged
    EXPECT_EQ(w.changes, 2);
    q.RemoveWatcher(&w);
}

TEST(WatchedTest, NestedLocksDeliverOneNotification) {
    Quantity q;
    Counter w;
    q.AddWatcher(&w);
    {
        auto outer = q.AcquireLock();
        {
            auto inner = q.AcquireLock();
            q.Set(1, UnitPair(7, 0));
            q.Set(2, UnitPair(7, 0));
        }
        q.Set(3, UnitPair(7, 0));
        EXPECT_EQ(w.changes, 0);
    }
    EXPECT_EQ(w.changes, 1);
    { auto lock = q.AcquireLock(); }
    EXPECT_EQ(w.changes, 1);  // no change, no notification
    q.RemoveWatcher(&w);
}

TEST(WatchedTest, RemovingUnknownWatcherStillDetachesUnlessGoing) {
    Quantity q;
    Quantity other;
    Counter w;
    other.AddWatcher(&w);
    // w is attached to `other` only; pretend it also watched q.
    w.Attach(&q);
    q.RemoveWatcher(&w);  // never added: set unchanged, watcher detached
    EXPECT_FALSE(w.IsWatching(&q));
    w.Attach(&q);
    q.RemoveWatcher(&w, true);
    EXPECT_TRUE(w.IsWatching(&q));
    w.Detach(&q);
    other.RemoveWatcher(&w);
}

TEST(WatchedTest, DestructionTellsAndDetachesEveryWatcher) {
    Counter a, b;
    {
        Quantity q(150, 2, 7);
        q.AddWatcher(&a);
        q.AddWatcher(&b);
        EXPECT_TRUE(a.IsWatching(&q));
    }
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
    EXPECT_FALSE(a.IsWatching(a.last));
    EXPECT_FALSE(b.IsWatching(b.last));
}

TEST(WatchedTest, CopyStartsWithoutWatchers) {
    Quantity q(150, 2, 7);
    Counter w;
    q.AddWatcher(&w);
    Quantity copy(q);
    EXPECT_EQ(copy.WatcherCount(), 0u);
    copy.Set(300, UnitPair(2, 7));
    EXPECT_EQ(w.changes, 0);
    q.RemoveWatcher(&w);
}

TEST(WatchedTest, WatcherGoingFirstLeavesValueClean) {
    Quantity q;
    {
        Counter w;
        q.AddWatcher(&w);
    }
    EXPECT_EQ(q.WatcherCount(), 0u);
    q.Set(5, UnitPair(7, 0));  // must not call the dead watcher
}

TEST(WatchedTest, LocksAndChangesFromSeveralThreads) {
    struct Atomic : Orvane::Watched<Quantity>::Watcher {
        std::atomic<int> changes{0};
        void Changed(Orvane::Watched<Quantity>*, bool gone) override {
            if (!gone) ++changes;
        }
    } w;
    Quantity q;
    q.AddWatcher(&w);
    auto changeFromFourThreads = [&q] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&q] {
                for (int i = 0; i < 200; ++i) {
                    auto lock = q.AcquireLock();
                    q.Notify();
                }
            });
        }
        for (auto& th : threads) th.join();
    };
    {
        // A lock held by one thread holds back the changes of every thread, and the 800
        // changes become one notification when it goes.
        auto outer = q.AcquireLock();
        changeFromFourThreads();
        EXPECT_EQ(w.changes.load(), 0);
    }
    EXPECT_EQ(w.changes.load(), 1);

    // Without it each change is told when its own lock goes, unless another thread's lock
    // holds it back: never lost, never more than one notification per change.
    w.changes = 0;
    changeFromFourThreads();
    EXPECT_GE(w.changes.load(), 1);
    EXPECT_LE(w.changes.load(), 800);
    // Every lock was given back: a change now is told at once.
    const int before = w.changes.load();
    q.Notify();
    EXPECT_EQ(w.changes.load(), before + 1);
    q.RemoveWatcher(&w);
}

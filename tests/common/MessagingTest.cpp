/*
 * Tests for Sender and Receiver messaging. Send(payload, type, sync) either calls the matching
 * receivers on the caller's thread (sync true) or queues the message for a delivery thread that
 * all senders share. WaitForDelivery blocks until that queue is empty or the time bound passes. A
 * receiver is connected with a type mask, and a message reaches a receiver when its type and that
 * mask have bits in common. The tests check the receiver list captured at send time, order per
 * sender, handler exceptions, re-entrant handlers and teardown at process exit.
 */
#include "common/Messaging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Orvane::Messaging::Receiver;
using Orvane::Messaging::Sender;
using Orvane::Messaging::WaitForDelivery;

namespace {

// Bound for every WaitForDelivery call, so a stuck delivery thread fails the test instead of
// hanging it.
constexpr std::chrono::milliseconds kWait{5000};

// Records the integer payloads it takes, and the thread they came on.
class Recorder : public Receiver {
public:
    // The answer Receive returns for int payloads, so a test can make one receiver vote false in a
    // synchronous send.
    explicit Recorder(bool answer = true) : answer_(answer) {}

    // Pointer any_cast yields nullptr for a non-int payload, and that receiver refuses the
    // message. Values and the thread id are stored under the mutex because queued delivery writes
    // them on the delivery thread while the test thread reads them.
    bool Receive(Sender*, const boost::any* payload) override {
        const int* value = boost::any_cast<int>(payload);
        if (value == nullptr) return false;
        std::lock_guard<std::mutex> guard(mutex_);
        values_.push_back(*value);
        thread_ = std::this_thread::get_id();
        return answer_;
    }

    // Returns a copy taken under the lock, so the caller can inspect it while deliveries continue.
    std::vector<int> Values() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return values_;
    }
    std::thread::id Thread() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return thread_;
    }

private:
    bool answer_;
    mutable std::mutex mutex_;
    std::vector<int> values_;
    std::thread::id thread_;
};

}  // namespace

// Having no receivers at all makes both send modes return false, while a sender whose receivers
// all disconnected still accepts the message.
TEST(MessagingTest, SendWithoutReceiversFails) {
    Sender sender;
    EXPECT_FALSE(sender.Send(boost::any(1), 1, false));
    EXPECT_FALSE(sender.Send(boost::any(1), 1, true));
    auto r = std::make_shared<Recorder>();
    EXPECT_TRUE(sender.Connect(r, 1));
    EXPECT_TRUE(sender.Disconnect(r.get()));
    // Everybody left: posted, but it reaches nobody.
    EXPECT_TRUE(sender.Send(boost::any(1), 1, true));
    EXPECT_TRUE(r->Values().empty());
}

// Values are read only after WaitForDelivery, because a queued send returns before the handler
// runs.
TEST(MessagingTest, QueuedDeliveryRunsOnTheDeliveryThread) {
    Sender sender;
    auto r = std::make_shared<Recorder>();
    sender.Connect(r, 1);
    EXPECT_TRUE(sender.Send(boost::any(7), 1, false));
    ASSERT_TRUE(WaitForDelivery(kWait));
    EXPECT_EQ(r->Values(), std::vector<int>{7});
    EXPECT_NE(r->Thread(), std::this_thread::get_id());
    // No wait is needed here: a synchronous send has run its handlers by the time it returns, on
    // the calling thread.
    EXPECT_TRUE(sender.Send(boost::any(8), 1, true));
    EXPECT_EQ(r->Thread(), std::this_thread::get_id());
}

TEST(MessagingTest, MasksSelectMessages) {
    Sender sender;
    auto none = std::make_shared<Recorder>();
    auto low = std::make_shared<Recorder>();
    auto some = std::make_shared<Recorder>();
    // A zero mask shares no bit with any type, so this receiver gets nothing.
    sender.Connect(none, 0);
    // Type 256 has no bits in the low byte, so it misses this receiver, and type 0 matches no mask
    // at all.
    sender.ConnectReceiver(low, 0x1FF);  // only the low byte counts: 255
    sender.Connect(some, 4 | 32);
    // Synchronous sends, so the Values checks below need no WaitForDelivery.
    for (int type : {0, 1, 4, 32, 64, 256}) sender.Send(boost::any(type), type, true);
    EXPECT_TRUE(none->Values().empty());
    EXPECT_EQ(low->Values(), (std::vector<int>{1, 4, 32, 64}));
    EXPECT_EQ(some->Values(), (std::vector<int>{4, 32}));
}

// Every matching receiver is called even after one answers false. The result is false if any of
// them said false.
TEST(MessagingTest, SynchronousAnswerIsAndOfAllReceivers) {
    Sender sender;
    auto a = std::make_shared<Recorder>(true);
    auto b = std::make_shared<Recorder>(false);
    auto c = std::make_shared<Recorder>(true);
    sender.Connect(a, 1);
    sender.Connect(b, 1);
    sender.Connect(c, 1);
    EXPECT_FALSE(sender.Send(boost::any(1), 1, true));
    EXPECT_EQ(c->Values().size(), 1u);                 // called although b said false
    // This differs from a sender with no receivers, which returns false.
    EXPECT_TRUE(sender.Send(boost::any(2), 2, true));  // nobody matches
    // A payload of another type is refused.
    EXPECT_FALSE(sender.Send(boost::any(std::string("x")), 1, true));
}

// The second Connect is refused and the first mask of 1 stays, so the type-2 message below never
// arrives. Disconnecting an unknown receiver fails, also on a fresh Sender.
TEST(MessagingTest, ConnectTwiceKeepsFirstMaskAndDisconnectUnknownFails) {
    Sender sender;
    auto r = std::make_shared<Recorder>();
    EXPECT_TRUE(sender.Connect(r, 1));
    EXPECT_FALSE(sender.Connect(r, 2));
    sender.Send(boost::any(2), 2, true);
    EXPECT_TRUE(r->Values().empty());
    auto other = std::make_shared<Recorder>();
    EXPECT_FALSE(sender.Disconnect(other.get()));
    EXPECT_FALSE(Sender().Disconnect(r.get()));
}

// The receiver list is captured when Send is called, not when the message is delivered.
TEST(MessagingTest, SnapshotIsTakenAtSend) {
    Sender sender;
    auto before = std::make_shared<Recorder>();
    auto after = std::make_shared<Recorder>();
    auto gone = std::make_shared<Recorder>();
    auto left = std::make_shared<Recorder>();
    sender.Connect(before, 1);
    sender.Connect(gone, 1);
    sender.Connect(left, 1);
    // Hold the delivery thread in a handler so the next message stays pending.
    struct Gate : Receiver {
        std::atomic<bool> open{false};
        std::atomic<bool> entered{false};
        bool Receive(Sender*, const boost::any*) override {
            entered = true;
            while (!open) std::this_thread::yield();
            return true;
        }
    };
    auto gate = std::make_shared<Gate>();
    Sender blocker;
    blocker.Connect(gate, 1);
    // blocker is a different Sender. Its handler stalling the message sent on sender shows that
    // one delivery thread serves both senders.
    blocker.Send(boost::any(0), 1, false);
    while (!gate->entered) std::this_thread::yield();

    // The wait loop above ensures the delivery thread is already stuck in Gate, so this message is
    // certainly still pending while the list changes below.
    sender.Send(boost::any(5), 1, false);
    sender.Connect(after, 1);                    // too late for that message
    EXPECT_TRUE(sender.Disconnect(left.get()));  // still gets it (old snapshot)
    std::weak_ptr<Recorder> watchGone = gone;
    gone.reset();  // destroyed before delivery: skipped
    gate->open = true;
    ASSERT_TRUE(WaitForDelivery(kWait));
    EXPECT_EQ(before->Values(), std::vector<int>{5});
    EXPECT_TRUE(after->Values().empty());
    EXPECT_EQ(left->Values(), std::vector<int>{5});
    // Nothing kept the destroyed receiver alive, so the pending message held no owning reference
    // to it.
    EXPECT_TRUE(watchGone.expired());
}

// Each value encodes its sender and index as t*1000+i with i below 1000. For example, 2017 is
// message 17 of sender 2. Only the order within one sender is checked, not the interleaving
// between senders.
TEST(MessagingTest, OrderIsKeptPerSenderAcrossThreads) {
    constexpr int kSenders = 4;
    constexpr int kMessages = 200;
    auto r = std::make_shared<Recorder>();
    std::vector<Sender> senders(kSenders);
    for (auto& s : senders) s.Connect(r, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kSenders; ++t) {
        threads.emplace_back([t, &senders] {
            for (int i = 0; i < kMessages; ++i) senders[t].Send(boost::any(t * 1000 + i), 1, false);
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(WaitForDelivery(kWait));
    const auto values = r->Values();
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kSenders * kMessages));
    std::vector<int> last(kSenders, -1);
    for (int v : values) {
        const int t = v / 1000;
        EXPECT_GT(v % 1000, last[t]);
        last[t] = v % 1000;
    }
}

// A synchronous send to a receiver whose queued handler is running waits for that handler to
// finish. overlaps counts any moment when two calls were inside Receive at once.
TEST(MessagingTest, SynchronousSendWaitsForRunningHandler) {
    struct Slow : Receiver {
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::atomic<bool> started{false};
        bool Receive(Sender*, const boost::any*) override {
            if (++inside > 1) ++overlaps;
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            --inside;
            return true;
        }
    };
    auto slow = std::make_shared<Slow>();
    Sender queued, direct;
    queued.Connect(slow, 1);
    direct.Connect(slow, 1);
    // Waiting for started makes the direct send happen during the 50 ms sleep, so the two calls
    // really compete.
    queued.Send(boost::any(1), 1, false);
    while (!slow->started) std::this_thread::yield();
    direct.Send(boost::any(2), 1, true);
    ASSERT_TRUE(WaitForDelivery(kWait));
    EXPECT_EQ(slow->overlaps.load(), 0);
}

TEST(MessagingTest, QueuedMessageKeepsSharedSenderAlive) {
    auto r = std::make_shared<Recorder>();
    struct Seen : Receiver {
        Sender* from = nullptr;
        bool Receive(Sender* sender, const boost::any*) override {
            from = sender;
            // The sender must still exist: reading its type must be safe.
            return dynamic_cast<Sender*>(sender) != nullptr;
        }
    };
    auto seen = std::make_shared<Seen>();
    auto sender = std::make_shared<Sender>();
    sender->Connect(seen, 1);
    std::weak_ptr<Sender> weak = sender;
    // The sender is released right after a queued send. The handler still sees a live object, and
    // weak expiring afterwards shows the queue let go of it after delivery.
    sender->Send(boost::any(1), 1, false);
    sender.reset();
    ASSERT_TRUE(WaitForDelivery(kWait));
    EXPECT_NE(seen->from, nullptr);
    EXPECT_TRUE(weak.expired());
}

TEST(MessagingTest, HandlerExceptionOnDeliveryThreadIsContained) {
    struct Throws : Receiver {
        bool Receive(Sender*, const boost::any*) override { throw std::runtime_error("handler"); }
    };
    Sender sender;
    auto t = std::make_shared<Throws>();
    auto r = std::make_shared<Recorder>();
    sender.Connect(t, 1);
    sender.Connect(r, 1);
    sender.Send(boost::any(3), 1, false);
    sender.Send(boost::any(4), 1, false);
    ASSERT_TRUE(WaitForDelivery(kWait));
    // The delivery thread lives on and the later receiver still gets both; a
    // synchronous send reports the exception.
    EXPECT_EQ(r->Values(), (std::vector<int>{3, 4}));
    // Unlike queued delivery, a synchronous send lets the handler's exception reach the caller.
    EXPECT_THROW(sender.Send(boost::any(5), 1, true), std::runtime_error);
    // The thrower is removed so the last check concerns only the ordering of r's values.
    sender.Disconnect(t.get());
    sender.Send(boost::any(6), 1, false);
    ASSERT_TRUE(WaitForDelivery(kWait));
    EXPECT_EQ(r->Values(), (std::vector<int>{3, 4, 6}));
}

TEST(MessagingTest, HandlerMaySendAndConnectFromDeliveryThread) {
    // The delivery thread gives up the queue's list lock while it delivers, so a
    // handler that posts or connects does not wait on itself.
    auto second = std::make_shared<Recorder>();
    Sender relay;
    relay.Connect(second, 1);
    struct Forwarder : Receiver {
        Sender* relay = nullptr;
        std::shared_ptr<Receiver> late;
        bool Receive(Sender*, const boost::any* payload) override {
            // late is connected before the relay send, so the list captured by that send already
            // includes it.
            relay->Connect(late, 1);
            relay->Send(*payload, 1, false);
            return true;
        }
    };
    auto forwarder = std::make_shared<Forwarder>();
    auto late = std::make_shared<Recorder>();
    forwarder->relay = &relay;
    forwarder->late = late;
    Sender first;
    first.Connect(forwarder, 1);
    first.Send(boost::any(9), 1, false);
    ASSERT_TRUE(WaitForDelivery(kWait));
    EXPECT_EQ(second->Values(), std::vector<int>{9});
    EXPECT_EQ(late->Values(), std::vector<int>{9});
}

namespace {

// Disconnects a receiver (itself or another) from the sender while handling its
// first message on the delivery thread.
class Disconnector : public Receiver {
public:
    // Its state is touched only from its handler on the delivery thread, and the test reads it
    // only after WaitForDelivery.
    Disconnector(Sender& sender, Receiver* target) : sender_(sender), target_(target) {}
    bool Receive(Sender*, const boost::any* payload) override {
        const int* value = boost::any_cast<int>(payload);
        if (value == nullptr) return false;
        if (!done_) {
            // A null target means the handler disconnects itself.
            disconnected_ = sender_.Disconnect(target_ != nullptr ? target_ : this);
            done_ = true;
        }
        values_.push_back(*value);
        return true;
    }
    bool Disconnected() const { return disconnected_; }
    std::vector<int> Values() const { return values_; }

private:
    Sender& sender_;
    Receiver* target_;
    bool done_ = false;
    bool disconnected_ = false;
    std::vector<int> values_;
};

}  // namespace

// One message from this thread plus 100 from busy makes 101 for the receivers that stay connected.
// self and victim get a varying count, because messages queued before the disconnect keep the old
// list. After the disconnects, sends 2 to 4 must add nothing to either of them.
TEST(MessagingTest, HandlerDisconnectingOnTheDeliveryThreadLosesNothingLater) {
    Sender sender;
    auto victim = std::make_shared<Recorder>();
    auto self = std::make_shared<Disconnector>(sender, nullptr);
    auto other = std::make_shared<Disconnector>(sender, victim.get());
    auto witness = std::make_shared<Recorder>();
    sender.Connect(self, 1);
    sender.Connect(victim, 1);
    sender.Connect(other, 1);
    sender.Connect(witness, 1);
    // Messages queued before the handlers run hold the old list; another thread
    // keeps sending while the handlers disconnect.
    std::thread busy([&sender] {
        for (int i = 100; i < 200; ++i) sender.Send(boost::any(i), 1, false);
    });
    sender.Send(boost::any(1), 1, false);
    busy.join();
    ASSERT_TRUE(WaitForDelivery(kWait));
    EXPECT_TRUE(self->Disconnected());
    EXPECT_TRUE(other->Disconnected());
    const std::size_t selfCount = self->Values().size();
    const std::size_t victimCount = victim->Values().size();
    EXPECT_EQ(witness->Values().size(), 101u);
    EXPECT_EQ(other->Values().size(), 101u);

    for (int i = 2; i <= 4; ++i) sender.Send(boost::any(i), 1, false);
    ASSERT_TRUE(WaitForDelivery(kWait));
    EXPECT_EQ(self->Values().size(), selfCount);
    EXPECT_EQ(victim->Values().size(), victimCount);
    const std::vector<int> all = witness->Values();
    // Sends 2, 3 and 4 follow the join and a full drain, so they must be the witness's last three
    // values, in order.
    std::vector<int> tail(all.end() - 3, all.end());
    EXPECT_EQ(tail, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(other->Values().back(), 4);
}

// The child exits with 1000 messages queued and a handler sleeping for an hour. The exit must
// still finish promptly with its own code. The threadsafe death-test style runs the child as a
// fresh process instead of forking this multithreaded one.
TEST(MessagingDeathTest, ExitWithMessagesPendingAndAHandlerRunningIsPrompt) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            struct Stuck : Receiver {
                std::atomic<bool> entered{false};
                bool Receive(Sender*, const boost::any*) override {
                    entered = true;
                    std::this_thread::sleep_for(std::chrono::hours(1));
                    return true;
                }
            };
            static Sender sender;
            auto stuck = std::make_shared<Stuck>();
            sender.Connect(stuck, 1);
            for (int i = 0; i < 1000; ++i) sender.Send(boost::any(i), 1, false);
            while (!stuck->entered) std::this_thread::yield();
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    // The 10 s bound covers the whole child run, so a teardown that waited for the stuck handler
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

#include "common/Messaging.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

namespace Orvane {
namespace Messaging {

class Receiver::ReceiverImpl {
public:
    // Runs the handler under the receiver's own lock, so that it never runs
    // twice at once (a synchronous send waits for a queued delivery).
    bool Deliver(Receiver& owner, Sender* sender, const boost::any& payload) {
        std::lock_guard<std::mutex> guard(mutex_);
        return owner.Receive(sender, &payload);
    }

private:
    std::mutex mutex_;
};

namespace {

struct ReceiverInfo {
    std::weak_ptr<Receiver> receiver;
    std::int32_t mask;
};

using ReceiverList = std::vector<ReceiverInfo>;

struct Message {
    std::shared_ptr<const ReceiverList> snapshot;
    Sender* sender = nullptr;
    // Keeps a sender that is owned by a shared pointer alive until delivery.
    std::shared_ptr<Sender> senderHold;
    std::int32_t type = 0;
    boost::any payload;
    bool synchronous = false;
};

bool Deliver(const Message& message) {
    bool answer = true;
    for (const ReceiverInfo& entry : *message.snapshot) {
        std::shared_ptr<Receiver> receiver = entry.receiver.lock();
        if (!receiver) continue;
        if ((entry.mask & message.type) == 0) continue;
        bool taken = false;
        if (message.synchronous) {
            // A synchronous sender hears of a handler's exception.
            taken = receiver->GetReceiverImpl().Deliver(*receiver, message.sender, message.payload);
        } else {
            // On the delivery thread one failing handler must neither end the
            // process nor keep the message from the receivers after it.
            try {
                taken =
                    receiver->GetReceiverImpl().Deliver(*receiver, message.sender, message.payload);
            } catch (...) {
                taken = false;
            }
        }
        answer = answer && taken;
    }
    return answer;
}

class MessageQueue {
public:
    static MessageQueue& Instance() {
        // Never destroyed: the delivery thread runs until the process ends, and
        // late senders may still post while statics are torn down.
        static MessageQueue* const queue = new MessageQueue();
        return *queue;
    }

    bool Post(Message message) {
        if (message.synchronous) return Deliver(message);
        {
            std::lock_guard<std::mutex> guard(listMutex_);
            pending_.push_back(std::move(message));
        }
        wake_.notify_one();
        return StartThread();
    }

    bool WaitIdle(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(listMutex_);
        return idle_.wait_for(lock, timeout, [this] { return pending_.empty() && !delivering_; });
    }

private:
    MessageQueue() = default;

    bool StartThread() {
        std::lock_guard<std::mutex> guard(threadMutex_);
        // A forked child inherits the flag but not the thread: it starts its own.
        pid_t self = ::getpid();
        if (!threadStarted_ || threadPid_ != self) {
            // A failure to create the thread propagates; the message stays
            // pending and goes out once a later send has started the thread.
            std::thread(&MessageQueue::Run, this).detach();
            threadStarted_ = true;
            threadPid_ = self;
        }
        return true;
    }

    // The delivery thread. The list lock is given up while a message is
    // delivered, so handlers may send or connect without waiting on themselves;
    // with one thread the posting order is kept.
    void Run() {
        for (;;) {
            Message message;
            {
                std::unique_lock<std::mutex> lock(listMutex_);
                wake_.wait(lock, [this] { return !pending_.empty(); });
                message = std::move(pending_.front());
                pending_.pop_front();
                delivering_ = true;
            }
            Deliver(message);
            message = Message();
            {
                std::lock_guard<std::mutex> guard(listMutex_);
                delivering_ = false;
                if (pending_.empty()) idle_.notify_all();
            }
        }
    }

    std::mutex listMutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Message> pending_;
    bool delivering_ = false;
    std::mutex threadMutex_;
    bool threadStarted_ = false;
    pid_t threadPid_ = 0;
};

// The queue exists from static initialisation on, before any second thread.
const bool kQueueCreated = [] {
    MessageQueue::Instance();
    return true;
}();

}  // namespace

class Sender::SenderImpl {
public:
    bool Connect(const std::shared_ptr<Receiver>& receiver, std::int32_t mask) {
        if (!receiver) return false;
        boost::upgrade_lock<boost::shared_mutex> lock(mutex_);
        if (list_) {
            for (const ReceiverInfo& entry : *list_) {
                if (entry.receiver.lock() == receiver) return false;
            }
        }
        boost::upgrade_to_unique_lock<boost::shared_mutex> unique(lock);
        // A list that a pending message holds is never changed: copy it.
        auto changed =
            list_ ? std::make_shared<ReceiverList>(*list_) : std::make_shared<ReceiverList>();
        changed->push_back(ReceiverInfo{receiver, mask});
        list_ = std::move(changed);
        return true;
    }

    bool Disconnect(const Receiver* receiver) {
        if (receiver == nullptr) return false;
        boost::upgrade_lock<boost::shared_mutex> lock(mutex_);
        if (!list_) return false;
        std::size_t index = 0;
        for (; index < list_->size(); ++index) {
            if ((*list_)[index].receiver.lock().get() == receiver) break;
        }
        if (index == list_->size()) return false;
        boost::upgrade_to_unique_lock<boost::shared_mutex> unique(lock);
        auto changed = std::make_shared<ReceiverList>(*list_);
        changed->erase(changed->begin() + static_cast<std::ptrdiff_t>(index));
        list_ = std::move(changed);
        return true;
    }

    bool Send(Sender* sender, const boost::any& payload, std::int32_t type, bool synchronous) {
        // Held until the message is posted, so one sender's messages keep their order.
        boost::upgrade_lock<boost::shared_mutex> lock(mutex_);
        if (!list_) return false;
        Message message;
        message.snapshot = list_;
        message.sender = sender;
        if (!synchronous) message.senderHold = sender->weak_from_this().lock();
        message.type = type;
        message.payload = payload;
        message.synchronous = synchronous;
        return MessageQueue::Instance().Post(std::move(message));
    }

private:
    boost::shared_mutex mutex_;
    std::shared_ptr<const ReceiverList> list_;
};

Receiver::Receiver() : receiverImpl_(std::make_shared<ReceiverImpl>()) {}
Receiver::~Receiver() = default;

Sender::Sender() : senderImpl_(std::make_shared<SenderImpl>()) {}
Sender::~Sender() = default;

bool Sender::Connect(const std::shared_ptr<Receiver>& receiver, std::int32_t mask) {
    return senderImpl_->Connect(receiver, mask);
}

bool Sender::Disconnect(const Receiver* receiver) {
    return senderImpl_->Disconnect(receiver);
}

bool Sender::Send(const boost::any& payload, std::int32_t type, bool synchronous) {
    return senderImpl_->Send(this, payload, type, synchronous);
}

bool WaitForDelivery(std::chrono::milliseconds timeout) {
    return MessageQueue::Instance().WaitIdle(timeout);
}

}  // namespace Messaging
}  // namespace Orvane

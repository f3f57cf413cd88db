#include "common/Progress.h"

#include <charconv>
#include <mutex>
#include <stdexcept>
#include <string>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

namespace Orvane {
namespace Progress {

Fraction::Fraction(double value) : value_(value) {
    if (!(value >= 0.0) || value > 1.00001) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
        throw std::logic_error(std::string(buf, res.ptr) + " is not in the range 0-1");
    }
}

namespace {

// The payload type of progress messages.
const InfoPtr* AsInfo(const boost::any* payload) {
    return payload != nullptr ? boost::any_cast<InfoPtr>(payload) : nullptr;
}

}  // namespace

class Worker::WorkerImpl : public Messaging::Sender, public Messaging::Receiver {
public:
    explicit WorkerImpl(Worker* worker) : worker_(worker) {}

    Worker* GetWorker() const {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        return worker_;
    }
    // Waits for a watcher that is being handed this worker (below).
    void ClearWorker() {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        worker_ = nullptr;
    }

    // Calls handler with the worker while it is alive, under the lock that its
    // destruction takes, so that the worker cannot go while a watcher has it.
    // False when the worker is being destroyed. The lock is recursive: a handler
    // may let the last reference to the worker go on the delivery thread.
    template <class Handler>
    bool WithWorker(Handler handler) {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (worker_ == nullptr) return false;
        handler(worker_);
        return true;
    }

    // Records of a worker this worker's implementation was connected to. Nothing
    // connects it; without a child table the records go on unchanged.
    bool Receive(Messaging::Sender* sender, const boost::any* payload) override {
        auto* from = dynamic_cast<WorkerImpl*>(sender);
        const InfoPtr* info = AsInfo(payload);
        if (from == nullptr || info == nullptr) return false;
        return from->WithWorker([&](Worker* sending) {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            if (worker_ != nullptr) worker_->OnProgress(sending, *info);
        });
    }

    double GetFraction() const {
        boost::shared_lock<boost::shared_mutex> lock(fractionMutex_);
        return fraction_;
    }
    void StoreFraction(double value) {
        boost::unique_lock<boost::shared_mutex> lock(fractionMutex_);
        fraction_ = value;
    }

private:
    mutable std::recursive_mutex mutex_;
    Worker* worker_;
    mutable boost::shared_mutex fractionMutex_;
    double fraction_ = 0.0;
};

class Watcher::WatcherImpl : public Messaging::Receiver {
public:
    explicit WatcherImpl(Watcher* watcher) : watcher_(watcher) {}

    // Waits for a delivery under way: the handler runs under the same lock.
    void ClearWatcher() {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        watcher_ = nullptr;
    }

    bool Receive(Messaging::Sender* sender, const boost::any* payload) override {
        auto* from = dynamic_cast<Worker::WorkerImpl*>(sender);
        const InfoPtr* info = AsInfo(payload);
        if (from == nullptr || info == nullptr || !*info) return false;
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (watcher_ == nullptr) return false;
        // A worker watching another worker treats the records as a child's; with
        // no child table they are dropped.
        if (dynamic_cast<Worker*>(watcher_) != nullptr) return true;
        // The worker is held for the whole handler: a worker destroyed meanwhile
        // on another thread waits, and one already going is not handed on.
        return from->WithWorker([&](Worker* worker) { watcher_->OnProgress(worker, *info); });
    }

private:
    // Recursive: a handler may destroy its own watcher on the delivery thread.
    std::recursive_mutex mutex_;
    Watcher* watcher_;
};

Watcher::Watcher() : watcherImpl_(std::make_shared<WatcherImpl>(this)) {}

Watcher::~Watcher() {
    StopDeliveries();
}

void Watcher::StopDeliveries() {
    watcherImpl_->ClearWatcher();
}

bool Watcher::Watch(Worker& worker, int mask) {
    return worker.GetWorkerImpl().ConnectReceiver(watcherImpl_, mask);
}

bool Watcher::Unwatch(Worker& worker) {
    return worker.GetWorkerImpl().DisconnectReceiver(watcherImpl_);
}

Worker::Worker() : workerImpl_(std::make_shared<WorkerImpl>(this)) {}

Worker::~Worker() {
    StopReporting();
}

void Worker::StopReporting() {
    workerImpl_->ClearWorker();
}

void Worker::RemoveChild(Worker* /*worker*/) {
    // No child table is ever made, so there is no entry to remove.
}

std::shared_ptr<Worker> Worker::CreateSubWorker() {
    return std::make_shared<Worker>();
}

void Worker::Publish(const std::shared_ptr<Info>& info) {
    const InfoPtr shared = info;
    workerImpl_->Send(boost::any(shared), static_cast<std::int32_t>(info->fields), false);
}

void Worker::SetFraction(const Fraction& fraction) {
    workerImpl_->StoreFraction(fraction.Value());
    auto info = std::make_shared<Info>();
    info->fields = Info::kFraction;
    info->fraction = fraction.Value();
    Publish(info);
}

void Worker::SetDone() {
    auto info = std::make_shared<Info>();
    info->fields = Info::kFraction;
    info->fraction = 1.0;
    info->done = true;
    Publish(info);
}

void Worker::SetMessage(const VarString& text) {
    auto info = std::make_shared<Info>();
    info->fields = Info::kMessage;
    info->message = text;
    Publish(info);
}

double Worker::GetFraction() const {
    return workerImpl_->GetFraction();
}

}  // namespace Progress
}  // namespace Orvane

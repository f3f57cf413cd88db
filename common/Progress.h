// Progress reporting over the message bus: a Worker publishes immutable Info
// records (fraction, done, status and message texts) as queued messages whose
// type is the record's field flags; a Watcher follows workers with a flag mask
// and is handed their records on the delivery thread.
#pragma once

#include <cstdint>
#include <memory>

#include "common/Messaging.h"
#include "common/VarString.h"

namespace Orvane {
namespace Progress {

// A progress value checked to lie in 0 to 1 (values up to 1.00001 are kept as
// they are); otherwise std::logic_error "<value> is not in the range 0-1".
class Fraction {
public:
    explicit Fraction(double value);
    double Value() const { return value_; }
    operator double() const { return value_; }  // NOLINT: a checked double

private:
    double value_;
};

struct Info {
    enum Field : std::uint8_t {
        kFraction = 1,  // fraction and done are meaningful
        kStatus = 2,    // status text (no worker operation publishes it)
        kMessage = 4,   // message text
    };

    std::uint8_t fields = 0;
    double fraction = 0.0;
    bool done = false;
    VarString status;
    VarString message;
};

using InfoPtr = std::shared_ptr<const Info>;

class Worker;

class Watcher {
public:
    class WatcherImpl;

    Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    // Does not unwatch: the bus skips the entry once the implementation is gone.
    // A delivery still under way is waited for.
    virtual ~Watcher();

    // False when this watcher already watches the worker. The mask is a set of
    // Info field flags (eight bits).
    bool Watch(Worker& worker, int mask);
    bool Unwatch(Worker& worker);

    // Runs on the delivery thread, never twice at once for one watcher.
    virtual void OnProgress(Worker* worker, const InfoPtr& info) = 0;
    virtual void RemoveChild(Worker* /*worker*/) {}

protected:
    // Derived classes whose OnProgress uses their own members call this first in
    // their destructor, so that no delivery reaches a half-destroyed object.
    void StopDeliveries();

private:
    std::shared_ptr<WatcherImpl> watcherImpl_;
};

class Worker : public Watcher {
public:
    class WorkerImpl;

    Worker();
    ~Worker() override;

    void OnProgress(Worker* /*worker*/, const InfoPtr& /*info*/) override {}
    void RemoveChild(Worker* worker) override;
    virtual std::shared_ptr<Worker> CreateSubWorker();

    // Stores the fraction and publishes it (flags 1).
    void SetFraction(const Fraction& fraction);
    // Publishes fraction 1 with done set (flags 1); the stored fraction stays.
    void SetDone();
    // Publishes a message text (flags 4).
    void SetMessage(const VarString& text);
    // The stored fraction (0 until the first SetFraction); any thread.
    double GetFraction() const;

    WorkerImpl& GetWorkerImpl() const { return *workerImpl_; }

protected:
    // Derived workers whose watchers read their members call this first in their
    // destructor: it waits for a watcher that is being handed this worker, and
    // afterwards no watcher is handed it.
    void StopReporting();

private:
    void Publish(const std::shared_ptr<Info>& info);

    std::shared_ptr<WorkerImpl> workerImpl_;
};

}  // namespace Progress
}  // namespace Orvane

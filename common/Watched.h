// Observable values: watchers are told of every change and of the value's end.
// While a Lock is alive, change notifications are held back and a single one is
// delivered when the outermost lock goes.
#pragma once

#include <memory>
#include <mutex>
#include <set>

namespace Orvane {

template <class T>
class Watched {
public:
    // The observer side: keeps the set of values it watches so that it can
    // leave them when it goes.
    class Watcher {
    public:
        Watcher() = default;
        Watcher(const Watcher&) : Watcher() {}
        Watcher& operator=(const Watcher&) { return *this; }
        virtual ~Watcher() {
            std::set<Watched*> values;
            {
                std::lock_guard<std::recursive_mutex> guard(mutex_);
                values.swap(values_);
            }
            for (Watched* value : values) value->RemoveWatcher(this, true);
        }

        void Attach(Watched* value) {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            values_.insert(value);
        }
        void Detach(Watched* value) {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            values_.erase(value);
        }
        bool IsWatching(const Watched* value) const {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            return values_.count(const_cast<Watched*>(value)) != 0;
        }

        // Called on the changing thread with the value's watcher lock held: do
        // not add or remove watchers of the same value from here. When
        // `destroyed` is set the value is being torn down; only its address is
        // meaningful.
        virtual void Changed(Watched* value, bool destroyed) = 0;

    private:
        mutable std::recursive_mutex mutex_;
        std::set<Watched*> values_;
    };

    // Holds notifications back until it is destroyed.
    class Lock {
    public:
        explicit Lock(Watched& value) : value_(&value) { value_->EnterLock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        virtual ~Lock() { value_->LeaveLock(); }

    private:
        Watched* value_;
    };

    Watched() = default;
    // A copy starts with no watchers and no lock.
    Watched(const Watched&) : Watched() {}
    Watched& operator=(const Watched&) { return *this; }

    virtual ~Watched() {
        std::set<Watcher*> watchers;
        {
            std::lock_guard<std::recursive_mutex> guard(watcherMutex_);
            watchers.swap(watchers_);
        }
        for (Watcher* w : watchers) {
            w->Changed(this, true);
            w->Detach(this);
        }
    }

    virtual void AddWatcher(Watcher* watcher) {
        {
            std::lock_guard<std::recursive_mutex> guard(watcherMutex_);
            watchers_.insert(watcher);
        }
        watcher->Attach(this);
    }

    virtual void RemoveWatcher(Watcher* watcher, bool watcherIsGoing = false) {
        {
            std::lock_guard<std::recursive_mutex> guard(watcherMutex_);
            watchers_.erase(watcher);
        }
        if (!watcherIsGoing) watcher->Detach(this);
    }

    // Tells every watcher of a change, or records it while a lock is held.
    virtual void Notify() {
        {
            std::lock_guard<std::recursive_mutex> guard(stateMutex_);
            if (depth_ >= 1) {
                changed_ = true;
                return;
            }
        }
        std::lock_guard<std::recursive_mutex> guard(watcherMutex_);
        for (Watcher* w : watchers_) w->Changed(this, false);
    }

    // A new lock object owned by the caller (the notification is delivered when
    // the last one goes).
    virtual std::unique_ptr<Lock> AcquireLock() { return std::make_unique<Lock>(*this); }

    std::size_t WatcherCount() const {
        std::lock_guard<std::recursive_mutex> guard(watcherMutex_);
        return watchers_.size();
    }

private:
    void EnterLock() {
        std::lock_guard<std::recursive_mutex> guard(stateMutex_);
        ++depth_;
    }
    void LeaveLock() {
        bool notify = false;
        {
            std::lock_guard<std::recursive_mutex> guard(stateMutex_);
            --depth_;
            if (depth_ == 0 && changed_) {
                changed_ = false;
                notify = true;
            }
        }
        if (notify) Notify();
    }

    mutable std::recursive_mutex watcherMutex_;
    std::set<Watcher*> watchers_;
    std::recursive_mutex stateMutex_;
    int depth_ = 0;
    bool changed_ = false;
};

}  // namespace Orvane

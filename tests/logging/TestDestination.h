// A destination that keeps what it receives, for the logging tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/ALFDestination.h"

class CollectingDestination : public CALFDestination {
public:
    explicit CollectingDestination(const char* name, std::vector<std::string>* order = nullptr)
        : CALFDestination(Orvane::RString(name)), order_(order) {}

    // Stores each message and, when an order log was given, appends this destination's name to it,
    // so a test can see the order in which several destinations were written; it always returns
    // true.
    bool Write(CALFClient*, const CALFMessagePtr& message) override {
        std::lock_guard<std::mutex> guard(mutex_);
        messages_.push_back(message);
        if (order_ != nullptr) order_->push_back(GetName().Str());
        return true;
    }

    // Messages answers a copy taken under the lock, so the caller can walk it while writes go on.
    std::vector<CALFMessagePtr> Messages() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_;
    }
    std::size_t Count() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<CALFMessagePtr> messages_;
    // A shared order log that the destination does not own; it is null when no order is wanted.
    std::vector<std::string>* order_;
};

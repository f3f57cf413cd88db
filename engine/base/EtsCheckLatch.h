// The stop flag of a run's per-object pass: engine messages that are followed by the caller's
// check, with the latest answer kept. Below every layer of the engine that logs such messages.
#pragma once

#include "engine/base/EtsLog.h"
#include "engine/base/EtsStatusCallbacks.h"

// Logs the engine's messages that are followed by check(user) and keeps the latest answer;
// the answer of the per-object pass decides whether anything is written.
class EtsCheckLatch {
public:
    explicit EtsCheckLatch(const EtsStatusCallbacks* callbacks) : callbacks_(callbacks) {}
    // Logs the message, asks check(user) and keeps its answer as the stop flag.
    int LogAndCheck(const EtsLogMessage& message);
    bool StopRequested() const { return answer_ != 0; }

private:
    const EtsStatusCallbacks* callbacks_;
    int answer_ = 0;
};

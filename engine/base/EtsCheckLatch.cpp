/*
 * Each call overwrites the kept answer, so a later 0 withdraws an earlier stop.
 */
#include "engine/base/EtsCheckLatch.h"

int EtsCheckLatch::LogAndCheck(const EtsLogMessage& message) {
    ets_log(message);
    answer_ = ets_cb_check(callbacks_);
    return answer_;
}

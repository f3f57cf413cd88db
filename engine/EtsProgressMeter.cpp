/*
 * Adds a fixed share after each step and reports only once the total has grown by the threshold
 * since the last report.
 */
#include "engine/EtsProgressMeter.h"

#include <cmath>

// For example, 49 steps give 0.02 each, while zero or negative steps give no progress at all.
EtsProgressMeter::EtsProgressMeter(const EtsStatusCallbacks* callbacks, long steps,
                                   double threshold)
    : callbacks_(callbacks),
      share_(steps > 0 ? 0.98 / static_cast<double>(steps) : 0),
      threshold_(threshold) {}

int EtsProgressMeter::BeforeStep() {
    if (!callbacks_ || accumulated_ < lastReported_ + threshold_) return 0;
    lastReported_ = accumulated_;
    return ets_cb_progress(callbacks_, std::floor(accumulated_ * 100) / 100);
}

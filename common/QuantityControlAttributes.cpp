/*
 * Holds the process-wide pair of unit choices for imperial and metric display; getters and setters
 * go through one mutex, and a setter notifies watchers only after releasing it and only when the
 * pair changed.
 */
#include "common/QuantityControlAttributes.h"

namespace Orvane {

// A function-local static is built once even when first reached from several threads.
QuantityControlAttributes& QuantityControlAttributes::Instance() {
    static QuantityControlAttributes instance(UnitPair(Quantity::kInch, 0),
                                              UnitPair(Quantity::kMetre, 0));
    return instance;
}

namespace {
// Built during start-up, before any second thread.
const bool kAttributesBuilt = (QuantityControlAttributes::Instance(), true);
}  // namespace

// The pair is copied under the lock, so a caller never sees a half-written pair.
UnitPair QuantityControlAttributes::GetImperialUnit() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return imperial_;
}

UnitPair QuantityControlAttributes::GetMetricUnit() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return metric_;
}

// Notify runs outside the locked block, so nothing it reaches is called while mutex_ is held; an
// unchanged pair returns before any notification.
void QuantityControlAttributes::SetImperialUnit(UnitPair pair) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (imperial_ == pair) return;
        imperial_ = pair;
    }
    Notify();
}

void QuantityControlAttributes::SetMetricUnit(UnitPair pair) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (metric_ == pair) return;
        metric_ = pair;
    }
    Notify();
}

}  // namespace Orvane

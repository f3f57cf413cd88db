// Display attributes shared by quantity controls: the unit pairs in which
// lengths are shown in imperial and in metric form. One process-wide instance,
// built at start-up; it is observable like a quantity.
#pragma once

#include <mutex>

#include "common/Quantity.h"
#include "common/Watched.h"

namespace Orvane {

class QuantityControlAttributes : public Watched<QuantityControlAttributes> {
public:
    QuantityControlAttributes() = default;
    QuantityControlAttributes(UnitPair imperial, UnitPair metric)
        : imperial_(imperial), metric_(metric) {}

    // The process-wide instance (inch and metre).
    static QuantityControlAttributes& Instance();

    UnitPair GetImperialUnit() const;
    UnitPair GetMetricUnit() const;
    // Store and tell the watchers when the pair changed.
    void SetImperialUnit(UnitPair pair);
    void SetMetricUnit(UnitPair pair);

private:
    mutable std::mutex mutex_;
    UnitPair imperial_{Quantity::kInch, 0};
    UnitPair metric_{Quantity::kMetre, 0};
};

}  // namespace Orvane

/*
 * Tests QuantityControlAttributes: the process-wide instance starts with inch and metre, and a
 * watcher hears nothing for a set that keeps the value, one change for two edits made under a
 * lock, and one end when the object is destroyed.
 */
#include "common/QuantityControlAttributes.h"

#include <gtest/gtest.h>

using Orvane::Quantity;
using Orvane::QuantityControlAttributes;
using Orvane::UnitPair;

namespace {

// Counts change notifications and destruction notifications separately, so each kind can be
// checked on its own.
class AttributeCounter : public QuantityControlAttributes::Watcher {
public:
    void Changed(Orvane::Watched<QuantityControlAttributes>*, bool destroyed) override {
        ++(destroyed ? ends : changes);
    }
    int changes = 0;
    int ends = 0;
};

}  // namespace

TEST(QuantityControlAttributesTest, ProcessWideInstanceHoldsInchAndMetre) {
    QuantityControlAttributes& attributes = QuantityControlAttributes::Instance();
    EXPECT_EQ(&attributes, &QuantityControlAttributes::Instance());
    EXPECT_EQ(attributes.GetImperialUnit(), UnitPair(Quantity::kInch, 0));
    EXPECT_EQ(attributes.GetMetricUnit(), UnitPair(Quantity::kMetre, 0));
}

TEST(QuantityControlAttributesTest, WatchersHearOfChangesOnce) {
    AttributeCounter counter;
    {
        QuantityControlAttributes attributes(UnitPair(Quantity::kInch, 0),
                                             UnitPair(Quantity::kMetre, 0));
        attributes.AddWatcher(&counter);
        attributes.SetMetricUnit(UnitPair(Quantity::kMetre, 0));  // unchanged
        EXPECT_EQ(counter.changes, 0);
        {
            // While the lock is held, both edits are held back. Releasing it at the closing brace
            // delivers them as a single notification, which the count of 1 after the block checks.
            auto lock = attributes.AcquireLock();
            attributes.SetMetricUnit(UnitPair(Quantity::kMillimetre, 0));
            attributes.SetImperialUnit(UnitPair(Quantity::kPoint, 0));
            EXPECT_EQ(counter.changes, 0);
        }
        EXPECT_EQ(counter.changes, 1);
        EXPECT_EQ(attributes.GetImperialUnit(), UnitPair(Quantity::kPoint, 0));
    }
    // Leaving the scope destroyed the attributes, which sent the destroyed flag once and detached
    // the counter, so it watches nothing afterwards.
    EXPECT_EQ(counter.ends, 1);
    EXPECT_FALSE(counter.IsWatching(nullptr));
}

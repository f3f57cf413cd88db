// Small pieces the engine's test files share: an owner for option tag sets, a log receiver
// that drops every message, and the fixed clock and counter that make outputs of one input
// compare byte for byte.
#pragma once

#include <ctime>
#include <memory>

#include "engine/base/EtsLog.h"
#include "engine/options/EtsTagSet.h"

namespace enginetest {

struct SetDeleter {
    void operator()(EtsTagSet* set) const { etsopt_free(set); }
};
using SetPtr = std::unique_ptr<EtsTagSet, SetDeleter>;

class Quiet : public EtsLogReceiver {
    void Receive(const EtsLogMessage&) override {}
};

// The file identifier's clock and counter, fixed.
inline std::time_t FixedNow() {
    return 1700000000;
}
inline unsigned FixedSerial() {
    return 1;
}

}  // namespace enginetest

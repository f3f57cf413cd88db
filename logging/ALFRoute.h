// A route sends a message to one named destination when its filter holds; the
// filter is compiled on first use and kept.
#pragma once

#include <memory>

#include "common/RString.h"
#include "logging/ALFMessage.h"

class CStackMachine;

class CALFRoute {
public:
    // An empty filter text lets every message pass.
    CALFRoute(const Orvane::RString& name, const Orvane::RString& filter,
              const Orvane::RString& destination);
    // Copies leave the compiled filter empty.
    CALFRoute(const CALFRoute& other);
    CALFRoute& operator=(const CALFRoute& other);
    ~CALFRoute();

    const Orvane::RString& GetName() const { return name_; }
    const Orvane::RString& GetFilter() const { return filter_; }
    const Orvane::RString& GetDestination() const { return destination_; }
    void SetFilter(const Orvane::RString& filter);

    // Whether the message passes the filter. A filter that fails to compile or
    // to run prints "ALF Error: <text>" on standard output and fails; nothing
    // escapes.
    bool Passes(const Orvane::LogInfo::Map& message);

    // The compiled filter, compiled on first use; throws CStackMachineException when
    // compiling fails (nothing is kept then). Empty for an empty filter text.
    std::shared_ptr<CStackMachine> GetMachine();

private:
    Orvane::RString name_;
    Orvane::RString filter_;
    Orvane::RString destination_;
    std::shared_ptr<CStackMachine> machine_;
};

// Where a route delivers messages: one operation, write a message for a client.
#pragma once

#include <memory>

#include "common/RString.h"
#include "logging/ALFMessage.h"

class CALFClient;

class CALFDestination {
public:
    explicit CALFDestination(const Orvane::RString& name) : name_(name) {}
    CALFDestination(const CALFDestination&) = delete;
    CALFDestination& operator=(const CALFDestination&) = delete;
    virtual ~CALFDestination() = default;

    const Orvane::RString& GetName() const { return name_; }

    // Called on the logging thread; the answer is ignored by dispatch. A
    // destination shared by several clients must be safe for their threads.
    [[nodiscard]] virtual bool Write(CALFClient* client, const CALFMessagePtr& message) = 0;

private:
    Orvane::RString name_;
};

// Reserved destination names; nothing routes to them.
namespace ALFDestinationNames {
const Orvane::RString& Null();     // "__null"
const Orvane::RString& Console();  // "__console"
const Orvane::RString& Stdout();   // "__stdout"
const Orvane::RString& Stderr();   // "__stderr"
const Orvane::RString& Debug();    // "__debug"
}  // namespace ALFDestinationNames

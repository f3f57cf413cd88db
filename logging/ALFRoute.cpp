/*
 * Implements the route, which holds a name, a filter text and a destination name. The filter is
 * compiled into a CStackMachine on first use and cached until the filter is changed or the route
 * is assigned. Passes runs that machine against a message and turns every exception into an error
 * line and a false result.
 */
#include "logging/ALFRoute.h"

#include <exception>

#include "logging/ALFErrorLine.h"
#include "logging/StackMachine.h"

CALFRoute::CALFRoute(const Orvane::RString& name, const Orvane::RString& filter,
                     const Orvane::RString& destination)
    : name_(name), filter_(filter), destination_(destination) {}

CALFRoute::CALFRoute(const CALFRoute& other)
    : name_(other.name_), filter_(other.filter_), destination_(other.destination_) {}

CALFRoute& CALFRoute::operator=(const CALFRoute& other) {
    if (this != &other) {
        name_ = other.name_;
        filter_ = other.filter_;
        destination_ = other.destination_;
        // The cached machine belongs to the old filter text, so it is dropped and compiled again
        // from the new text on next use.
        machine_.reset();
    }
    return *this;
}

CALFRoute::~CALFRoute() = default;

void CALFRoute::SetFilter(const Orvane::RString& filter) {
    filter_ = filter;
    machine_.reset();
}

std::shared_ptr<CStackMachine> CALFRoute::GetMachine() {
    if (!machine_ && !filter_.IsEmpty()) machine_ = std::make_shared<CStackMachine>(filter_.CStr());
    return machine_;
}

bool CALFRoute::Passes(const Orvane::LogInfo::Map& message) {
    if (filter_.IsEmpty()) return true;
    // Any failure (a machine error, a text that is not a number, memory) blocks
    // this route for this message only.
    try {
        // If compiling throws here, machine_ stays empty. A filter that cannot compile is
        // therefore retried on every message, and it prints an error line and blocks the message
        // each time.
        std::shared_ptr<CStackMachine> machine = GetMachine();
        return machine->Run(message).boolValue();
    } catch (const std::exception& e) {
        ALFWriteErrorLine(e.what());
    } catch (...) {
        ALFWriteErrorLine("unknown error in a filter");
    }
    return false;
}

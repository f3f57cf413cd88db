// Severity levels and the shared, read-only message a log call produces.
#pragma once

#include <memory>

#include "logging/LogMap.h"

enum ALFLevel {
    ALF_LEVEL_EMERGENCY = 0,
    ALF_LEVEL_ALERT = 1,
    ALF_LEVEL_CRITICAL = 2,
    ALF_LEVEL_ERROR = 3,
    ALF_LEVEL_WARNING = 4,
    ALF_LEVEL_NOTICE = 5,
    ALF_LEVEL_INFORMATION = 6,
    ALF_LEVEL_DEBUG = 7,
};

// A copy of the caller's fields, shared read-only between destinations once it
// has been dispatched.
class CALFMessage : public Orvane::LogInfo::Map {
public:
    explicit CALFMessage(const Orvane::LogInfo::Map& fields) : Orvane::LogInfo::Map(fields) {}
};

using CALFMessagePtr = std::shared_ptr<const CALFMessage>;

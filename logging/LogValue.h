// One typed field of a log message or job record; renders itself as text with
// an optional per-use format spec and caches that text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "common/Quantity.h"
#include "common/RString.h"
#include "common/VarString.h"

namespace Orvane {
namespace LogInfo {

using TimePoint = boost::posix_time::ptime;
using Duration = boost::posix_time::time_duration;

class Value {
public:
    // Kind indices 0 to 7 are the stored kinds; kEmpty is the state of a value
    // that was never assigned (what a missing field answers). Its text is empty.
    enum Kind {
        kInteger = 0,
        kLong = 1,
        kULong = 2,
        kReal = 3,
        kText = 4,
        kQuantity = 5,
        kTime = 6,
        kDuration = 7,
        kEmpty = 8,
    };

    Value() = default;
    Value(const Value&) = default;
    Value& operator=(const Value&) = default;

    template <class T>
    Value(const T& v) {  // NOLINT: implicit like the assignments below
        *this = v;
    }

    // Every assignment discards the cached text.
    Value& operator=(int v) { return AssignInt(v); }
    Value& operator=(long v) { return AssignInt(v); }
    Value& operator=(long long v) { return AssignInt(static_cast<std::int64_t>(v)); }
    Value& operator=(unsigned int v) { return AssignUInt(v); }
    Value& operator=(unsigned long v) { return AssignUInt(v); }
    Value& operator=(unsigned long long v) { return AssignUInt(static_cast<std::uint64_t>(v)); }
    Value& operator=(double v) { return AssignReal(v); }
    Value& operator=(const char* v) { return AssignText(v); }
    Value& operator=(const std::string& v) { return AssignText(v.c_str()); }
    Value& operator=(const RString& v) { return AssignRString(v); }
    Value& operator=(const Quantity& v) { return AssignQuantity(v); }
    Value& operator=(const TimePoint& v) { return AssignTime(v); }
    Value& operator=(const Duration& v) { return AssignDuration(v); }

    Value& AssignInt(std::int64_t v);
    Value& AssignUInt(std::uint64_t v);
    Value& AssignReal(double v);
    // A plain (not interned) copy; null is stored as the empty text.
    Value& AssignText(const char* v);
    Value& AssignRString(const RString& v);
    Value& AssignQuantity(const Quantity& v);
    Value& AssignTime(const TimePoint& v);
    Value& AssignDuration(const Duration& v);

    Kind GetKind() const noexcept;
    bool IsEmpty() const noexcept { return GetKind() == kEmpty; }
    bool IsIntegral() const noexcept;

    // Raw access; each answers a neutral value for another kind.
    std::int64_t GetLong() const noexcept;
    std::uint64_t GetULong() const noexcept;
    double GetReal() const noexcept;
    const Quantity* GetQuantity() const noexcept;
    TimePoint GetTime() const noexcept;
    Duration GetDuration() const noexcept;

    // The text for the format spec (none: the default text), cached until the value or
    // the format spec changes. Reading a value fills its cache: one value must not be
    // read on two threads at once (the shared empty value never writes its cache).
    // Never throws for a bad spec: it falls back to the default text.
    const VarString& ToText(const char* spec = nullptr) const;
    // The same as a C text, never null.
    const char* ToCStr(const char* spec = nullptr) const;
    std::string DefaultText() const;

private:
    void Discard() noexcept { cache_ = VarString(); }
    std::string Compute(const char* spec) const;

    std::variant<std::int32_t, std::int64_t, std::uint64_t, double, VarString, Quantity, TimePoint,
                 Duration, std::monostate>
        value_{std::monostate{}};
    mutable VarString cache_;
    mutable std::string spec_;
};

}  // namespace LogInfo
}  // namespace Orvane

/*
 * Holds one field's value as a variant of nine kinds, with std::monostate at index 8 as the
 * never-assigned state, and turns it into text. Each Assign method replaces the variant and then
 * drops the cached text, while the getters convert between the numeric kinds. ToText serves the
 * cache when it was made for the same spec, and otherwise renders through DefaultText or Compute,
 * which rely on the helpers below. A spec that fails falls back to the default text instead of
 * throwing.
 */
#include "logging/LogValue.h"

#include <charconv>
#include <ctime>
#include <locale>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

#include "logging/FormatSpecLimit.h"

namespace Orvane {
namespace LogInfo {

namespace {

// Merges the lambdas given to std::visit into one visitor whose call operator is overloaded on
// each alternative.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Built on first use and held by a pointer that is never deleted, so the returned reference stays
// valid until the process ends.
const VarString& EmptyText() {
    static const VarString* const text = new VarString("", VarString::kPlain);
    return *text;
}

// Seventeen significant digits let the text read back as the same double: 0.1 gives
// "0.10000000000000001".
std::string RealText(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    return std::string(buf, res.ptr);
}

// Seconds since the epoch of a point in time taken as UTC; false for the special
// values.
bool ToEpochSeconds(const TimePoint& t, std::time_t& out) {
    if (t.is_special()) return false;
    // Midnight at the start of that date, so the difference counts whole seconds from the Unix
    // epoch.
    static const TimePoint epoch(boost::gregorian::date(1970, 1, 1));
    const Duration since = t - epoch;
    if (since.is_special()) return false;
    out = static_cast<std::time_t>(since.total_seconds());
    return true;
}

std::string Strftime(const std::tm& tm, const char* pattern, std::size_t bufferSize) {
    std::string buf(bufferSize, '\0');
    const std::size_t n = std::strftime(&buf[0], bufferSize, pattern, &tm);
    buf.resize(n);  // 0 on failure: no room, or an empty result
    return buf;
}

std::string TimeDefaultText(const TimePoint& t) {
    if (t.is_special()) return boost::posix_time::to_simple_string(t);
    // The stored time unchanged (it is kept in UTC); minutes, a fixed "Z".
    const std::tm tm = boost::posix_time::to_tm(t);
    // A time of 14:05:33 ends in "14:05Z", because seconds are dropped.
    return Strftime(tm, "%Y-%m-%dT%H:%MZ", 64);
}

// A spec starting with '%' is the whole pattern and renders local time. Otherwise the text before
// the first '%' names the zone: "UTC%H:%M" gives UTC hours and minutes. "Local" or an empty spec
// has no '%', so it uses "%c" in local time.
std::string TimeSpecText(const TimePoint& t, const std::string& spec) {
    if (t.is_special()) return boost::posix_time::to_simple_string(t);
    std::string pattern;
    bool utc = false;
    if (!spec.empty() && spec[0] == '%') {
        pattern = spec;
    } else {
        const std::size_t pct = spec.find('%');
        const std::string zone = spec.substr(0, pct);
        pattern = pct == std::string::npos ? std::string("%c") : spec.substr(pct);
        utc = zone == "UTC";
    }
    std::tm tm{};
    if (utc) {
        tm = boost::posix_time::to_tm(t);
    } else {
        // Each instant is converted on its own, so a summer date shows summer time.
        std::time_t secs = 0;
        // When no epoch seconds can be taken or localtime_r fails, the result is the empty text
        // rather than the default text.
        if (!ToEpochSeconds(t, secs) || localtime_r(&secs, &tm) == nullptr) return std::string();
    }
    return Strftime(tm, pattern.c_str(), 128);
}

template <class T>
std::string FormatWithSpec(const std::string& spec, const T& value, const std::string& fallback) {
    // A spec that Boost.Format rejects (or that does not suit the value) gives
    // the default text: a log call must never throw.
    if (!FormatSpecIsSafe(spec, FormatDirectives::kAny)) return fallback;
    try {
        // The classic locale keeps '.' as the decimal point and adds no digit grouping, whatever
        // the global locale is: "%05d" with 42 gives "00042".
        boost::format fmt(spec, std::locale::classic());
        // Only one value is fed, so a spec with two directives throws when str() runs and lands in
        // the catch below.
        fmt % value;
        return fmt.str();
    } catch (...) {
        return fallback;
    }
}

}  // namespace

// An int64_t matches the 64-bit alternative exactly, so every signed assignment is stored as
// kLong. Discard follows so that the old value's text is never served.
Value& Value::AssignInt(std::int64_t v) {
    value_ = v;
    Discard();
    return *this;
}

Value& Value::AssignUInt(std::uint64_t v) {
    value_ = v;
    Discard();
    return *this;
}

Value& Value::AssignReal(double v) {
    value_ = v;
    Discard();
    return *this;
}

Value& Value::AssignText(const char* v) {
    value_ = VarString(v != nullptr ? v : "", VarString::kPlain);
    Discard();
    return *this;
}

Value& Value::AssignRString(const RString& v) {
    value_ = VarString(v);
    Discard();
    return *this;
}

Value& Value::AssignQuantity(const Quantity& v) {
    // A fresh copy: Quantity's own assignment keeps the old valid flag when
    // value and unit are equal.
    value_.emplace<Quantity>(v);
    Discard();
    return *this;
}

Value& Value::AssignTime(const TimePoint& v) {
    value_ = v;
    Discard();
    return *this;
}

Value& Value::AssignDuration(const Duration& v) {
    value_ = v;
    Discard();
    return *this;
}

// The Kind numbers follow the variant's alternative order, so the index needs no table, and
// std::monostate at index 8 reads as kEmpty.
Value::Kind Value::GetKind() const noexcept {
    return static_cast<Kind>(value_.index());
}

bool Value::IsIntegral() const noexcept {
    const Kind k = GetKind();
    return k == kInteger || k == kLong || k == kULong;
}

// kULong is reinterpreted as two's complement, so 18446744073709551615 reads as -1. Reals, texts,
// times and the other kinds answer 0.
std::int64_t Value::GetLong() const noexcept {
    switch (GetKind()) {
        case kInteger:
            return std::get<std::int32_t>(value_);
        case kLong:
            return std::get<std::int64_t>(value_);
        case kULong:
            return static_cast<std::int64_t>(std::get<std::uint64_t>(value_));
        default:
            return 0;
    }
}

// Signed kinds convert modulo 2^64, so a stored -1 reads as 18446744073709551615.
std::uint64_t Value::GetULong() const noexcept {
    if (GetKind() == kULong) return std::get<std::uint64_t>(value_);
    return static_cast<std::uint64_t>(GetLong());
}

double Value::GetReal() const noexcept {
    if (GetKind() == kReal) return std::get<double>(value_);
    if (GetKind() == kULong) return static_cast<double>(std::get<std::uint64_t>(value_));
    return static_cast<double>(GetLong());
}

const Quantity* Value::GetQuantity() const noexcept {
    return std::get_if<Quantity>(&value_);
}

// A default-constructed ptime is not_a_date_time, which the time text helpers render as Boost's
// simple string.
TimePoint Value::GetTime() const noexcept {
    if (const TimePoint* t = std::get_if<TimePoint>(&value_)) return *t;
    return TimePoint();
}

Duration Value::GetDuration() const noexcept {
    if (const Duration* d = std::get_if<Duration>(&value_)) return *d;
    return Duration();
}

std::string Value::DefaultText() const {
    return std::visit(
        Overloaded{
            [](std::int32_t v) { return std::to_string(v); },
            [](std::int64_t v) { return std::to_string(v); },
            [](std::uint64_t v) { return std::to_string(v); },
            [](double v) { return RealText(v); },
            [](const VarString& v) { return std::string(v.CStr() != nullptr ? v.CStr() : ""); },
            [](const Quantity& v) { return v.ToString(true); },
            [](const TimePoint& v) { return TimeDefaultText(v); },
            [](const Duration& v) { return boost::posix_time::to_simple_string(v); },
            [](std::monostate) { return std::string(); },
        },
        value_);
}

// Only ToText calls this, and always with a non-null spec. Integers, reals and texts go through
// Boost.Format, with texts passed as std::string so "%-10s" applies. Times take the strftime path,
// and quantities and durations ignore the spec.
std::string Value::Compute(const char* spec) const {
    const std::string s(spec);
    return std::visit(Overloaded{
                          [&](std::int32_t v) { return FormatWithSpec(s, v, DefaultText()); },
                          [&](std::int64_t v) { return FormatWithSpec(s, v, DefaultText()); },
                          [&](std::uint64_t v) { return FormatWithSpec(s, v, DefaultText()); },
                          [&](double v) { return FormatWithSpec(s, v, DefaultText()); },
                          [&](const VarString& v) {
                              return FormatWithSpec(
                                  s, std::string(v.CStr() != nullptr ? v.CStr() : ""),
                                  DefaultText());
                          },
                          [&](const Quantity&) { return DefaultText(); },
                          [&](const TimePoint& v) { return TimeSpecText(v, s); },
                          [&](const Duration&) { return DefaultText(); },
                          [&](std::monostate) { return std::string(); },
                      },
                      value_);
}

const VarString& Value::ToText(const char* spec) const {
    // An empty value (the shared one that missing fields answer included) never
    // writes its cache, so it can be read from any thread.
    if (IsEmpty()) return EmptyText();
    // A spec matches the cache only as exact text. Since one text is kept, reading with "%x" and
    // then with no spec recomputes at every switch.
    const bool cached = cache_.CStr() != nullptr;
    if (cached && ((spec == nullptr && spec_.empty()) || (spec != nullptr && spec_ == spec)))
        return cache_;
    if (spec != nullptr) {
        spec_ = spec;
        cache_ = VarString(Compute(spec), VarString::kPlain);
    } else {
        // A text value is served from the stored VarString itself rather than re-rendered, and a
        // null one becomes the plain empty text.
        if (const VarString* text = std::get_if<VarString>(&value_))
            cache_ = text->CStr() != nullptr ? *text : VarString("", VarString::kPlain);
        else
            cache_ = VarString(DefaultText(), VarString::kPlain);
        spec_.clear();
    }
    return cache_;
}

const char* Value::ToCStr(const char* spec) const {
    const char* text = ToText(spec).CStr();
    return text != nullptr ? text : "";
}

}  // namespace LogInfo
}  // namespace Orvane

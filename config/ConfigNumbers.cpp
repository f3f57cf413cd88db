/*
 * Reads and writes setting numbers with std::from_chars and std::to_chars, which ignore the
 * process locale. Every parser goes through ParseWhole, which accepts a number only when it fills
 * the whole text.
 */
#include "config/ConfigNumbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace Orvane {

namespace {

// from_chars takes no "+": skip one, but never before another sign.
const char* SkipPlus(const char* first, const char* last) {
    // "+7" becomes "7"; "+", "+-7" and "++7" keep their plus, which from_chars then rejects.
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-' && first[1] != '+')
        return first + 1;
    return first;
}

template <class T>
bool ParseWhole(const std::string& text, T& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    first = SkipPlus(first, last);
    if (first == last) return false;
    T value{};
    const auto result = std::from_chars(first, last, value);
    // A leftover such as "12px" or an out-of-range value fails here, and out keeps its old value.
    if (result.ec != std::errc() || result.ptr != last) return false;
    out = value;
    return true;
}

}  // namespace

bool ParseConfigInt(const std::string& text, std::int32_t& out) {
    return ParseWhole(text, out);
}

bool ParseConfigFloat(const std::string& text, float& out) {
    float value = 0;
    // from_chars accepts "inf" and "nan", which the finiteness test then turns away.
    if (!ParseWhole(text, value) || !std::isfinite(value)) return false;
    out = value;
    return true;
}

bool ParseConfigDouble(const std::string& text, double& out) {
    double value = 0;
    if (!ParseWhole(text, value) || !std::isfinite(value)) return false;
    out = value;
    return true;
}

std::string FormatConfigFloat(float value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    if (result.ec != std::errc()) return std::string();
    return std::string(buffer, result.ptr);
}

}  // namespace Orvane

/*
 * Scans a format text directive by directive and accepts only "%%", "%N%", "%N$spec" and, when
 * allowed, "%spec". Any number above kMaxFormatNumber is refused. The first directive that fits
 * none of these fails the whole text.
 */
#include "logging/FormatSpecLimit.h"

#include <cstring>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a run of digits at i; false when its value exceeds the limit.
bool ReadNumber(const std::string& s, std::size_t& i, unsigned& value) {
    value = 0;
    while (i < s.size() && IsDigit(s[i])) {
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
        // The value is checked after each digit, so it never exceeds 40969 and cannot overflow.
        // For example, "40970" fails once 4097 is read.
        if (value > kMaxFormatNumber) return false;
        ++i;
    }
    return true;
}

// flags, width, precision, length and conversion, starting at i.
bool ReadSpec(const std::string& s, std::size_t& i) {
    unsigned number = 0;
    while (i < s.size() && std::strchr("-+ #0", s[i]) != nullptr && s[i] != '\0') ++i;
    if (!ReadNumber(s, i, number)) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!ReadNumber(s, i, number)) return false;
    }
    if (i < s.size() && (s[i] == 'h' || s[i] == 'l')) {
        const char c = s[i++];
        if (i < s.size() && s[i] == c) ++i;
    } else if (i < s.size() && s[i] == 'L') {
        ++i;
    }
    if (i >= s.size() || s[i] == '\0' || std::strchr("diouxXeEfFgGaAcs", s[i]) == nullptr)
        return false;
    ++i;
    return true;
}

}  // namespace

bool FormatSpecIsSafe(const std::string& format, FormatDirectives allowed) {
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        ++i;
        // A lone "%" at the end of the text fails.
        if (i >= format.size()) return false;
        if (format[i] == '%') {
            ++i;
            continue;
        }
        // An argument number must start with 1 to 9. A digit run followed by neither "%" nor "$"
        // (as in "%5d") is read again below as a width, and only kAny allows that.
        if (IsDigit(format[i]) && format[i] != '0') {
            std::size_t j = i;
            unsigned number = 0;
            if (!ReadNumber(format, j, number)) return false;
            if (j < format.size() && format[j] == '%') {
                i = j + 1;
                continue;
            }
            if (j < format.size() && format[j] == '$') {
                i = j + 1;
                if (!ReadSpec(format, i)) return false;
                continue;
            }
        }
        if (allowed == FormatDirectives::kPositionalOnly) return false;
        if (!ReadSpec(format, i)) return false;
    }
    return true;
}

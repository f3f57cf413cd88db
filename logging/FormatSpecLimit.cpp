#include "logging/FormatSpecLimit.h"

namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool FormatSpecWithinLimits(const std::string& format) {
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        ++i;
        if (i < format.size() && format[i] == '%') {
            ++i;
            continue;
        }
        // Inside a directive: up to its conversion letter or closing "%".
        while (i < format.size() && !IsLetter(format[i]) && format[i] != '%') {
            if (format[i] >= '0' && format[i] <= '9') {
                unsigned long value = 0;
                while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                    value = value * 10 + static_cast<unsigned long>(format[i] - '0');
                    if (value > kMaxFormatNumber) return false;
                    ++i;
                }
                continue;
            }
            ++i;
        }
        if (i < format.size()) ++i;
    }
    return true;
}

// Guards Boost.Format against directives whose width or precision would make
// the output enormous (a width of 999999999 allocates a gigabyte).
#pragma once

#include <string>

// Widths, precisions and argument numbers above this are refused.
constexpr unsigned kMaxFormatNumber = 4096;

// False when a directive of the format text carries a number above the limit.
bool FormatSpecWithinLimits(const std::string& format);

// Checks a format text before Boost.Format parses it. Boost.Format's parser
// writes past its buffers on some malformed directives (such as "%2$T%%[x"), and
// a huge width makes it allocate without bound, so only a strict printf-like
// grammar with bounded numbers is handed to it.
#pragma once

#include <string>

// Widths, precisions and argument numbers above this are refused.
constexpr unsigned kMaxFormatNumber = 4096;

enum class FormatDirectives {
    kPositionalOnly,  // "%N%" and "%N$spec" (message templates)
    kAny,             // also "%spec" (a per-field spec)
};

// True when every directive is "%%", "%N%", "%N$spec" or (with kAny) "%spec",
// where spec is flags, width, precision, a length modifier and one of
// d i o u x X e E f F g G a A c s, and every number is within the limit.
bool FormatSpecIsSafe(const std::string& format, FormatDirectives allowed);

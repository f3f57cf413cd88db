// The rule for the name an output file takes, one for the wizard (which knows only the
// suffix) and for the PDF job (which knows the input as well): the output lands in its
// folder under a plain name that the file system takes. Dots are plain characters inside a
// name ("report..small.pdf" is a file beside report.pdf), so only what would make the name
// leave its folder, or what no file system takes, is refused.
#pragma once

#include <cstddef>
#include <string>

namespace Orvane {

// The longest file name the file systems take, in bytes (NAME_MAX).
constexpr std::size_t kMaxFileNameBytes = 255;

// Why no output name made with this suffix can be used (translated), or empty: a suffix
// holding "/" would put the output into another folder.
std::string OutputSuffixProblem(const std::string& suffix);

// The output's name for an input's base name and extension: base name, suffix, extension.
std::string SuffixedName(const std::string& baseName, const std::string& suffix,
                         const std::string& extension);

// Why `name` cannot name a file in the output's folder (translated), or empty: it holds "/"
// or a NUL byte, it is "." or "..", or it is longer than kMaxFileNameBytes.
std::string OutputNameProblem(const std::string& name);

}  // namespace Orvane

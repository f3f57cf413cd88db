// The text a second copy sends to the running copy: every file as an absolute path followed
// by "\n". The receiver splits it at line ends and keeps only
// absolute paths, so a stray relative piece never names a file of the receiver's folder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Orvane {
namespace Instance {

// The argument made absolute against `cwd` (itself absolute) by joining, without rewriting
// its steps: "link/../b.pdf" stays so, and the system resolves it after following the link,
// as it would for the sender; "" for an empty argument. An absolute argument is unchanged.
// No "~" expansion: a shell has done that already, and a file may be named so.
std::string Absolute(const std::string& argument, const std::string& cwd);

// One line per argument. An argument holding "\r" or "\n" would arrive as several paths:
// it is left out and named on `errors`; empty arguments are left out silently.
std::string BuildExecuteText(const std::vector<std::string>& arguments, const std::string& cwd,
                             std::ostream& errors);

// Pieces between "\r" and "\n"; empty pieces and pieces that are not absolute are dropped.
std::vector<std::string> SplitExecuteText(const std::string& text);

}  // namespace Instance
}  // namespace Orvane

// The window program's own command line, read before the toolkit starts (no display needed)
// and before any hand-over to a running copy: --help and --version answer and end the
// program, an unknown option ends it with an error naming the option, and the rest are the
// files to open. An argument that starts with "-" is never a file unless it comes after
// "--" (or is written as ./-name.pdf). The toolkit's own options (--display and the like)
// are left to the toolkit, which takes them out before the application reads its files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace Orvane {

struct CommandLine {
    enum Action { kRun, kHelp, kVersion, kRefuse };
    Action action = kRun;
    // The files, as given and in order (empty arguments left out).
    std::vector<std::string> files;
    // kRefuse: what is wrong, naming the argument ("unknown option '--bogus'").
    std::string refusal;
};

// Reads the arguments that follow the program name. The first of --help, --version or a
// wrong argument decides the action.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// The texts of --help (for the program name given) and --version.
std::string UsageText(const std::string& program);
std::string VersionText();

// Before the toolkit starts: prints the answer to --help or --version on `out`, or the
// refusal and a hint on `err`. True when the program goes on; otherwise *status is the
// exit status (0 after --help and --version, 2 for a wrong command line).
bool AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                       int* status);

}  // namespace Orvane

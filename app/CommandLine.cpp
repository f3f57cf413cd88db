/*
 * Reads the arguments after the program name in one pass. Arguments are files until an option
 * decides otherwise. --help, --version or a bad option stops the pass at once, and the GTK options
 * listed here are skipped along with their values. AnswerCommandLine runs that pass on the raw
 * argv, prints the answer and sets the exit status.
 */
#include "app/CommandLine.h"

#include <cstring>

#include "common/ProgramVersion.h"

namespace Orvane {

namespace {

// Exit status for a refused command line.
constexpr int kWrongCommandLine = 2;

// The toolkit's (GTK's) options of a release build. It takes them, with their values, out of
// the arguments before the application reads its files; before "--" only, as here.
struct ToolkitOption {
    const char* name;
    bool takesValue;
};
const ToolkitOption kToolkitOptions[] = {
    {"--display", true},           {"--class", true}, {"--name", true}, {"--gtk-module", true},
    {"--g-fatal-warnings", false},
};

// The toolkit's option that `argument` is (as "--name", "--name=value"), or null.
const ToolkitOption* ToolkitOptionOf(const std::string& argument, bool* valueAttached) {
    // Matches by prefix, then needs either an exact length or "=" right after the name.
    // "--displayx" fails both tests, and so does "--g-fatal-warnings=1", because that option takes
    // no value; each is then refused as unknown.
    for (const ToolkitOption& option : kToolkitOptions) {
        const std::size_t length = std::strlen(option.name);
        if (argument.compare(0, length, option.name) != 0) continue;
        if (argument.size() == length) {
            *valueAttached = false;
            return &option;
        }
        if (option.takesValue && argument[length] == '=') {
            *valueAttached = true;
            return &option;
        }
    }
    return nullptr;
}

std::string BaseName(const char* path) {
    // Used in the usage and refusal texts; a missing or empty argv[0] falls back to a fixed name.
    if (path == nullptr || *path == '\0') return "pdfkompax";
    const char* slash = std::strrchr(path, '/');
    // "/usr/bin/pdfkompax" gives "pdfkompax"; a path ending in "/" is kept whole.
    return slash != nullptr && slash[1] != '\0' ? std::string(slash + 1) : std::string(path);
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Empty arguments are dropped, also after "--".
        if (argument.empty()) continue;
        // A lone "-" is not a file: it reaches ToolkitOptionOf and is refused as an unknown
        // option.
        if (optionsEnded || argument[0] != '-') {
            line.files.push_back(argument);
            continue;
        }
        // A second "--" after the first is taken as a file, because optionsEnded is checked first.
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            line.action = CommandLine::kHelp;
            return line;
        } else if (argument == "--version") {
            line.action = CommandLine::kVersion;
            return line;
        } else {
            bool valueAttached = false;
            const ToolkitOption* option = ToolkitOptionOf(argument, &valueAttached);
            if (option == nullptr) {
                line.action = CommandLine::kRefuse;
                line.refusal = "unknown option '" + argument + "'";
                return line;
            }
            if (option->takesValue && !valueAttached) {
                if (i + 1 >= arguments.size()) {
                    line.action = CommandLine::kRefuse;
                    line.refusal = "the option '" + argument + "' needs a value";
                    return line;
                }
                // The separate value is skipped, even when it starts with "-": "--display :1
                // a.pdf" leaves only "a.pdf" as a file.
                ++i;  // the toolkit's, as the option is
            }
        }
    }
    return line;
}

std::string UsageText(const std::string& program) {
    return "Usage: " + program +
           " [OPTION]... [--] [FILE]...\n"
           "Makes PDF files smaller. Starts PDF Kompax, or hands the files to the copy of it\n"
           "that is already running. Each FILE (a PDF file, or a folder holding PDF files) is\n"
           "queued with the default configuration.\n"
           "\n"
           "  -h, --help     show this help and end\n"
           "      --version  show the version and end\n"
           "      --         every argument after it is a file, also one whose name starts\n"
           "                 with \"-\" (such a file can also be given as ./-name.pdf)\n"
           "\n"
           "The toolkit's options --display=DISPLAY, --name=NAME, --class=CLASS,\n"
           "--gtk-module=MODULES and --g-fatal-warnings are passed on to it.\n";
}

std::string VersionText() {
    return std::string("PDF Kompax ") + ProgramVersion::kText + " (build " +
           ProgramVersion::kBuildText + ")\n";
}

bool AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                       int* status) {
    std::vector<std::string> arguments;
    // A null argv entry becomes an empty argument, which ReadCommandLine drops.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    const std::string program = BaseName(argc > 0 ? argv[0] : nullptr);
    const CommandLine line = ReadCommandLine(arguments);
    switch (line.action) {
        case CommandLine::kRun:
            return true;
        case CommandLine::kHelp:
            std::fputs(UsageText(program).c_str(), out);
            *status = std::fflush(out) == 0 ? 0 : 1;
            return false;
        case CommandLine::kVersion:
            std::fputs(VersionText().c_str(), out);
            *status = std::fflush(out) == 0 ? 0 : 1;
            return false;
        case CommandLine::kRefuse:
            std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(),
                         line.refusal.c_str(), program.c_str());
            *status = kWrongCommandLine;
            return false;
    }
    return true;
}

}  // namespace Orvane

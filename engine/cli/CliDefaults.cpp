#include "engine/cli/CliDefaults.h"

#include <cstring>
#include <filesystem>

namespace {

// A run that names no WriteXRefStream writes a cross-reference stream, as a configuration
// does by default: with the table's "false", every run on an input with object streams would
// unpack them into a classic table and make the file larger. "-WriteXRefStream false" still
// asks for the classic table.
const CliDefault kOptionDefaults[] = {
    {"WriteXRefStream", "true"},
    {nullptr, nullptr},
};

}  // namespace

const char kCliOutputSuffix[] = "-kompaxed.pdf";

const CliDefault* CliOptionDefaults() {
    return kOptionDefaults;
}

const CliDefault* FindCliDefault(const char* name) {
    if (!name) return nullptr;
    for (const CliDefault* row = kOptionDefaults; row->name; ++row)
        if (std::strcmp(row->name, name) == 0) return row;
    return nullptr;
}

// The option table's default for -o would put every run's output in the working folder under
// one name; beside the input, named after it, nothing is silently replaced.
std::string CliDefaultOutput(const std::string& input) {
    const std::filesystem::path path(input);
    std::string stem = path.stem().string();
    if (stem.empty() || stem == "." || stem == "..") return "";
    return (path.parent_path() / (stem + kCliOutputSuffix)).string();
}

EtsRunSettings CliRunSettings(const LibrarySettings& library) {
    EtsRunSettings program;
    program.quietLibrary = false;
    return ets_run_settings(library, program);
}

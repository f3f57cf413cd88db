// The command line of pdfkompax-cli: engine tags as "-Tag value" (presets without a value),
// then INPUT and an optional OUTPUT.
#pragma once

#include <memory>
#include <string>

#include "engine/cli/CliDefaults.h"
#include "engine/options/EtsTagSet.h"

struct EtsTagSetFree {
    void operator()(EtsTagSet* set) const { etsopt_free(set); }
};
using EtsTagSetPtr = std::unique_ptr<EtsTagSet, EtsTagSetFree>;

struct CliArguments {
    EtsTagSetPtr tags;  // the engine's table with the command line's values
    std::string input;
    // OUTPUT, the -o tag's value, or beside the input as "<stem>-kompaxed.pdf".
    std::string output;
    // True when the output was named by the user; a chosen one never replaces a file.
    bool outputNamed = false;
    bool verbose = false;  // -v true
    std::string password;  // tried as owner and as user password; empty: none
    bool help = false;
    bool version = false;  // --version
    std::string
        helpTag;  // "-help Tag" (or "-help -Tag") lists only that tag; an unknown one is refused
    std::string error;  // non-empty when the command line is refused
    // The refusal is memory running out (the option set could not be made or filled), not
    // the command line.
    bool outOfMemory = false;
};

[[nodiscard]] CliArguments ParseCliArguments(int argc, const char* const* argv);

// Every tag of the engine's table with its type, default, valid values or range, label and
// note, and the exit statuses; only one tag when a known tag name is given.
std::string CliHelpText(const std::string& onlyTag);

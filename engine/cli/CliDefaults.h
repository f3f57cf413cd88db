// Where pdfkompax-cli departs from the engine's defaults (the option table and the run
// settings' initialisers): every default of this front end of its own is here.
#pragma once

#include <string>

#include "engine/EtsEngine.h"

class LibrarySettings;

// An option tag whose value the front end sets before the command line is read.
struct CliDefault {
    const char* name;
    const char* value;
};

// The rows, ended by a row whose name is null.
const CliDefault* CliOptionDefaults();
// The row of a tag, or null when the front end keeps the option table's default.
const CliDefault* FindCliDefault(const char* name);

// What the output's name adds to the input's stem when no output is named.
extern const char kCliOutputSuffix[];
// That output for an input: "<stem>-kompaxed.pdf" in the input's folder; empty when the
// input names no file.
std::string CliDefaultOutput(const std::string& input);

// The command line's run settings over the reading library's settings: the library's reports
// are kept (the closing line names the one that says why a file does not open, and -v true
// prints them all) and annotations are not drawn, unless the settings file says otherwise.
EtsRunSettings CliRunSettings(const LibrarySettings& library);

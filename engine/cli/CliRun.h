// The whole of pdfkompax-cli behind main(): parse, refuse, run the engine into a temporary
// file, rename on success, report.
#pragma once

#include <cstdio>

#include "engine/EtsEngine.h"
#include "engine/cli/CliDefaults.h"

class EtsEngineBackend;

// Answers the process's exit status: 0, or the EtsResult of the run (1 for a refused
// command line). Help goes to `out`, the summary line to `out`, everything else to `err`.
// A null backend means the reading library's. The run has the given settings, or
// CliRunSettings(ets_library_settings()).
[[nodiscard]] int CliRun(int argc, const char* const* argv, EtsEngineBackend* backend,
                         const EtsRunSettings& run, FILE* out, FILE* err, bool errIsTerminal);
[[nodiscard]] int CliRun(int argc, const char* const* argv, EtsEngineBackend* backend, FILE* out,
                         FILE* err, bool errIsTerminal);

// The whole of pdfkompax-cli behind main(): parse, refuse, run the engine into a temporary
// file, rename on success, report.
#pragma once

#include <cstdio>

class EtsEngineBackend;

// Answers the process's exit status: 0, or the EtsResult of the run (1 for a refused
// command line). Help goes to `out`, the summary line to `out`, everything else to `err`.
// A null backend means the reading library's.
int CliRun(int argc, const char* const* argv, EtsEngineBackend* backend, FILE* out, FILE* err,
           bool errIsTerminal);

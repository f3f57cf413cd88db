// The engine's boundary: optimise one PDF file into another, or probe whether a file opens.
// Both answer an EtsResult and never throw: a failed allocation anywhere below (a run over its
// memory budget, the reading library's MemAllocationError, std::bad_alloc) ends the run with
// ETS_OUT_OF_MEMORY, any other exception with ETS_INTERNAL_ERROR; the process goes on.
#pragma once

#include "engine/EtsResult.h"
#include "engine/options/EtsTagSet.h"

class EtsEngineBackend;

// Optimises input into output with the options of the tag set (the engine's table). The
// passwords may be null. Answers 0, or an EtsResult code 1 to 8. A failed run removes the output
// it wrote.
int ets_optimize(const char* inputPath, const char* outputPath, const char* userPassword,
                 const char* ownerPassword, EtsTagSet* tags);

// 0 when the file opens and may be changed, 5 when a password is needed or changes are not
// permitted, 6 when it cannot be opened for another reason, 1 without a path. Logs nothing.
int ets_can_open(const char* path, const char* userPassword, const char* ownerPassword);

// The limits every later run of the process gets (installed once, read at each run's start):
// the bytes its file-sized allocations may hold at once (memoryBytes; 0 restores the default,
// kEtsDefaultRunMemory) and the decoded bytes one stream may deliver in one pass
// (decodedBytes; 0: the reading library's process-wide limit). A run that goes over its
// memory ends with ETS_OUT_OF_MEMORY; the others go on.
constexpr long long kEtsDefaultRunMemory = 384LL << 20;
void ets_set_run_limits(long long memoryBytes, unsigned long long decodedBytes);

// The same over a given backend (the reading library and the later phases).
int ets_optimize_with(EtsEngineBackend& backend, const char* inputPath, const char* outputPath,
                      const char* userPassword, const char* ownerPassword, EtsTagSet* tags);
int ets_can_open_with(EtsEngineBackend& backend, const char* path, const char* userPassword,
                      const char* ownerPassword);

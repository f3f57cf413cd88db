// The engine's boundary: optimise one PDF file into another, or probe whether a file opens.
// Both answer an EtsResult and never throw: a failed allocation anywhere below (a run over its
// memory budget, the reading library's MemAllocationError, std::bad_alloc) ends the run with
// ETS_OUT_OF_MEMORY, any other exception with ETS_INTERNAL_ERROR; the process goes on.
#pragma once

#include <string>

#include "engine/base/EtsResult.h"
#include "engine/options/EtsOptions.h"
#include "engine/options/EtsTagSet.h"
#include "pdf/core/LibraryError.h"

class EtsEngineBackend;
class LibrarySettings;

// Optimises input into output with the options of the tag set (the engine's table). The
// passwords may be null. Answers 0, or an EtsResult code 1 to 8. A failed run removes the output
// it wrote. The run has the default EtsRunSettings (below).
[[nodiscard]] int ets_optimize(const char* inputPath, const char* outputPath,
                               const char* userPassword, const char* ownerPassword,
                               EtsTagSet* tags);

// 0 when the file opens and may be changed, 5 when a password is needed or changes are not
// permitted, 6 when it cannot be opened for another reason, 1 without a path; as every entry,
// 7 when memory ran out (the budget or the heap) and 8 after any other exception inside. Logs
// nothing; reads with ets_library_settings() and the default memory budget.
[[nodiscard]] int ets_can_open(const char* path, const char* userPassword,
                               const char* ownerPassword);

// Why the file does not open with these passwords, in one sentence for people: the engine's
// reason, not the reading library's reports (the file cannot be read, in the system's words;
// it is damaged beyond repair; its catalog or page tree cannot be read; the passwords do not
// open it; its encryption cannot be decrypted here). Empty when the file opens. The file is
// opened again, as a run would open it, so a front end asks once a run answered
// ETS_CANNOT_OPEN. Logs nothing and never throws.
[[nodiscard]] std::string ets_open_reason(const char* path, const char* userPassword,
                                          const char* ownerPassword);

// The reading library's settings of the whole product, read from the settings file
// ".pdfkompax" in the current folder (else "ostrelrc" in the home folder, else
// "usr/local/etc/ostrelrc" below the executable's folder) by the first call, which each
// program makes at its entry; never changed after, shared by every run.
const LibrarySettings& ets_library_settings();

// The bytes a run's file-sized allocations may hold at once unless the run says otherwise.
constexpr long long kEtsDefaultRunMemory = 384LL << 20;

// What one run hands the reading library and the writer besides its input and options; each
// run has its own, so runs on several threads may differ in every one of them. The defaults
// are the engine's own switches: the library quiet, annotations not drawn.
struct EtsRunSettings {
    // The reading library's settings; null: ets_library_settings().
    const LibrarySettings* library = nullptr;
    // Whether scanning draws each page's annotations after its content (the images of
    // their appearances are then found as the page's).
    bool drawAnnotations = false;
    // Whether the reading library's reports about the input are dropped instead of going to
    // the run's log (at ETS_LOG_DEBUG).
    bool quietLibrary = true;
    // The bytes the run's file-sized allocations may hold at once (0 or less: the default);
    // a run that goes over ends with ETS_OUT_OF_MEMORY, the others go on.
    long long memoryLimit = kEtsDefaultRunMemory;
    // The decoded bytes one stream may deliver in one pass; 0: the reading library's default.
    unsigned long long decodedLimit = 0;
    // Receives the reading library's reports of this run (on the run's thread) in place of
    // the run's log, whether the run is quiet or not; null: the log, as quietLibrary says.
    LibraryErrorCallback libraryReports = nullptr;
    void* libraryReportsData = nullptr;
    // Where the output's file identifier takes its time and serial number from; null: the
    // clock and a process-wide counter.
    const FileIdSource* fileIds = nullptr;
};

// The run settings a program hands its runs: `library` as the reading library's settings and,
// where the settings file names them, its drawAnnotations and errQuiet (as quietLibrary);
// every other field, and a switch the file does not name, as in `program`.
EtsRunSettings ets_run_settings(const LibrarySettings& library, EtsRunSettings program = {});

// The same over a given backend (the reading library and the later phases), with the default
// run settings or the given ones.
[[nodiscard]] int ets_optimize_with(EtsEngineBackend& backend, const char* inputPath,
                                    const char* outputPath, const char* userPassword,
                                    const char* ownerPassword, EtsTagSet* tags);
[[nodiscard]] int ets_optimize_with(EtsEngineBackend& backend, const EtsRunSettings& run,
                                    const char* inputPath, const char* outputPath,
                                    const char* userPassword, const char* ownerPassword,
                                    EtsTagSet* tags);
[[nodiscard]] int ets_can_open_with(EtsEngineBackend& backend, const char* path,
                                    const char* userPassword, const char* ownerPassword);
[[nodiscard]] std::string ets_open_reason_with(EtsEngineBackend& backend, const char* path,
                                               const char* userPassword, const char* ownerPassword);

// What one run of the library's user (one engine run, one job) owns inside the library: its
// memory budget, the decoded-size budget of its streams and the receiver of its error reports.
// Several runs go on at once on different threads; each installs its context on its own
// thread for as long as it reads documents (RunContextScope), and the library reads it there.
#pragma once

#include <cstdint>

#include "pdf/core/LibraryError.h"

struct RunContext {
    // Bytes the run's file-sized allocations may hold at once; 0 means no limit.
    long long memoryLimit = 0;
    // Bytes held now by blocks of the allocation functions made while the context was
    // installed (never below 0: blocks made before are not counted when freed).
    long long memoryUsed = 0;
    long long memoryPeak = 0;
    // Set once an allocation of the run failed (over the limit or refused by the heap); the
    // run's user ends the run with its out-of-memory result.
    bool memoryExhausted = false;
    // Decoded bytes one stream may deliver in one pass; 0 means the process-wide default.
    uint64_t decodedSizeLimit = 0;
    // Receives the run's error reports in place of the process-wide callback and standard
    // error; the quiet switch does not apply to it. Null: the process-wide handling.
    LibraryErrorCallback errorSink = nullptr;
    void* errorSinkData = nullptr;
};

// The context installed on the calling thread, or null.
RunContext* CurrentRunContext();

// True while the calling thread's run has run out of memory.
bool RunMemoryExhausted();

// Installs a context on the calling thread until destroyed (the previous one comes back).
class RunContextScope {
public:
    explicit RunContextScope(RunContext* context);
    ~RunContextScope();
    RunContextScope(const RunContextScope&) = delete;
    RunContextScope& operator=(const RunContextScope&) = delete;

private:
    RunContext* previous_;
};

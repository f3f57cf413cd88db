/*
 * Keeps the calling thread's run context in a thread-local pointer that RunContextScope sets and
 * restores, and answers the library's queries about the current run from it, with null-safe
 * answers when none is installed.
 */
#include "pdf/core/RunContext.h"

#include "pdf/core/LibrarySettings.h"

namespace {

thread_local RunContext* tCurrent = nullptr;

}  // namespace

void RunContext::UseSettings(const LibrarySettings* librarySettings) {
    settings = librarySettings;
    // Null settings turn both switches off.
    drawAnnotations = librarySettings && librarySettings->GetDrawAnnotations();
    quietErrors = librarySettings && librarySettings->GetErrQuiet();
}

RunContext* CurrentRunContext() {
    return tCurrent;
}

const LibrarySettings* RunLibrarySettings() {
    return tCurrent ? tCurrent->settings : nullptr;
}

bool RunMemoryExhausted() {
    return tCurrent && tCurrent->memoryExhausted;
}

// Scopes nest: each destructor restores the context it replaced, so they must end in reverse
// order.
RunContextScope::RunContextScope(RunContext* context) : previous_(tCurrent) {
    tCurrent = context;
}

RunContextScope::~RunContextScope() {
    tCurrent = previous_;
}

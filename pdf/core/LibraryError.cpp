#include "pdf/core/LibraryError.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "pdf/core/RunContext.h"

namespace {

const char* const kCategoryText[] = {
    "Syntax Warning",        "Syntax Error",   "Config Error",
    "Command Line Error",    "I/O Error",      "Permission Error",
    "Unimplemented Feature", "Internal Error", "ISO PDF/A Standard Error",
    "Debug Message",
};

// The callback is installed rarely (tests); the flag keeps the common path
// free of the lock.
std::atomic<bool> callbackSet{false};
std::mutex callbackLock;
LibraryErrorCallback callbackFn = nullptr;
void* callbackData = nullptr;

}  // namespace

const char* ErrorCategoryText(ErrorCategory category) {
    int i = static_cast<int>(category);
    if (i < 0 || i >= static_cast<int>(sizeof(kCategoryText) / sizeof(kCategoryText[0]))) {
        return "Unknown Error";
    }
    return kCategoryText[i];
}

void SetLibraryErrorCallback(LibraryErrorCallback callback, void* data) {
    std::lock_guard<std::mutex> lock(callbackLock);
    callbackFn = callback;
    callbackData = data;
    callbackSet.store(callback != nullptr, std::memory_order_release);
}

namespace {

bool RunQuiet() {
    const RunContext* run = CurrentRunContext();
    return run && run->quietErrors;
}

}  // namespace

bool LibraryErrorsEnabled() {
    const RunContext* run = CurrentRunContext();
    if (run && run->errorSink) return true;
    return callbackSet.load(std::memory_order_acquire) || !RunQuiet();
}

void ReportLibraryErrorV(ErrorCategory category, long long position, const char* format,
                         const FormatArg* args, int argCount) {
    if (!LibraryErrorsEnabled()) return;
    ByteString message;
    message.AppendFormatV(format, args, argCount);
    // The run that caused the report receives it.
    if (const RunContext* run = CurrentRunContext()) {
        if (run->errorSink) {
            run->errorSink(run->errorSinkData, category, position, message.GetCString());
            return;
        }
    }
    if (callbackSet.load(std::memory_order_acquire)) {
        LibraryErrorCallback fn;
        void* data;
        {
            std::lock_guard<std::mutex> lock(callbackLock);
            fn = callbackFn;
            data = callbackData;
        }
        // Called without the lock, so that the callback may report in turn.
        if (fn) {
            fn(data, category, position, message.GetCString());
            return;
        }
    }
    if (RunQuiet()) return;
    // One fprintf per line keeps a line whole even when threads interleave.
    if (position >= 0) {
        std::fprintf(stderr, "%s (%lld): %s\n", ErrorCategoryText(category), position,
                     message.GetCString());
    } else {
        std::fprintf(stderr, "%s: %s\n", ErrorCategoryText(category), message.GetCString());
    }
    std::fflush(stderr);
}

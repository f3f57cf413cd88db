/*
 * Turns error categories into their printed text and delivers library reports. A report goes to
 * the error sink of the calling thread's run when that run has one, and to standard error
 * otherwise. When the run is quiet and has no sink, the report is dropped before any formatting.
 */
#include "pdf/core/LibraryError.h"

#include <cstdio>

#include "pdf/core/RunContext.h"

namespace {

// The order must follow the ErrorCategory values 0 to 9, because the value is used directly as the
// index.
const char* const kCategoryText[] = {
    "Syntax Warning",        "Syntax Error",   "Config Error",
    "Command Line Error",    "I/O Error",      "Permission Error",
    "Unimplemented Feature", "Internal Error", "ISO PDF/A Standard Error",
    "Debug Message",
};

}  // namespace

const char* ErrorCategoryText(ErrorCategory category) {
    int i = static_cast<int>(category);
    if (i < 0 || i >= static_cast<int>(sizeof(kCategoryText) / sizeof(kCategoryText[0]))) {
        return "Unknown Error";
    }
    return kCategoryText[i];
}

bool LibraryErrorsEnabled() {
    const RunContext* run = CurrentRunContext();
    // With no run context, reports are on. A run with a sink gets its reports even when it is set
    // to quiet.
    return !run || run->errorSink || !run->quietErrors;
}

void ReportLibraryErrorV(ErrorCategory category, long long position, const char* format,
                         const FormatArg* args, int argCount) {
    // This is checked again because callers may reach this function directly, without the
    // template's check.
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
    // One fprintf per line keeps a line whole even when threads interleave.
    if (position >= 0) {
        std::fprintf(stderr, "%s (%lld): %s\n", ErrorCategoryText(category), position,
                     message.GetCString());
    } else {
        std::fprintf(stderr, "%s: %s\n", ErrorCategoryText(category), message.GetCString());
    }
    std::fflush(stderr);
}

// Error reporting of the reading library. A problem it meets in a file, a settings
// file or its own state is never thrown: it is reported here with a category and a
// byte position, and the caller goes on with a fallback or answers false. What the
// library does throw is a failed allocation: MemAllocationError from its throwing
// family (pdf/core/Mem.h), or std::bad_alloc from a standard container. Both are
// std::bad_alloc, which its user's boundary catches.
#pragma once

#include "pdf/core/ByteString.h"

enum ErrorCategory : int {
    errSyntaxWarning = 0,  // damage the library repairs or works around
    errSyntaxError = 1,    // malformed objects, wrong types, missing keys
    errConfig = 2,         // the settings file
    errCommandLine = 3,    // e.g. a password that opens nothing
    errIO = 4,             // a file that cannot be opened
    errPermission = 5,
    errUnimplemented = 6,  // features the decoders do not support
    errInternal = 7,       // states that should not occur
    errPdfA = 8,           // conformance findings
    errDebug = 9,          // informational notes
};

// The text printed before every message ("Syntax Error", ...); "Unknown Error"
// for a value outside the ten categories.
const char* ErrorCategoryText(ErrorCategory category);

// A receiver of the messages in place of standard error. A run installs one as
// its own (RunContext::errorSink, on the run's thread); nothing is process-wide.
using LibraryErrorCallback = void (*)(void* data, ErrorCategory category, long long position,
                                      const char* message);

// Prints "<category text> (<position>): <message>" or, for a negative position,
// "<category text>: <message>" on standard error. The message is formatted
// with ByteString's numbered placeholders; "%" is ordinary text. A sink of the
// calling thread's run receives the message instead. When the run is quiet and
// has no sink nothing is formatted at all.
void ReportLibraryErrorV(ErrorCategory category, long long position, const char* format,
                         const FormatArg* args, int argCount);

// True when a report would be formatted and delivered.
bool LibraryErrorsEnabled();

template <typename... Args>
void ReportLibraryError(ErrorCategory category, long long position, const char* format,
                        const Args&... args) {
    if (!LibraryErrorsEnabled()) return;
    const FormatArg list[] = {FormatArg(), FormatArg(args)...};
    ReportLibraryErrorV(category, position, format, list + 1, static_cast<int>(sizeof...(Args)));
}

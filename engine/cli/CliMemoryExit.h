// How pdfkompax-cli ends when memory runs out outside the engine's run (which answers its own
// result): with the out-of-memory status and its message, never an abort.
#pragma once

// Left out of the sanitizers' checks: for code that runs before their own initialisers.
#define CLI_UNSANITIZED __attribute__((no_sanitize("address", "thread", "undefined")))

// Writes "pdfkompax-cli: Memory allocation error" to standard error without allocating.
void CliReportOutOfMemory();

// Reports as above, removes the output being written and ends the process with the
// out-of-memory status at once.
[[noreturn]] void CliExitOutOfMemory();

// Makes the process's terminate handler end a process that dies of a failed allocation
// through CliExitOutOfMemory: an uncaught std::bad_alloc (a library's MemAllocationError
// among them), also one thrown where nothing can catch it (a static initialiser, a
// destructor at exit), and the standard library's own end when it has no memory left to
// throw with. Any other end goes to the handler that was in place. Sets only pointers, so
// that it may run before any initialiser, the sanitizers' and the standard library's
// included.
CLI_UNSANITIZED void CliInstallOutOfMemoryExit();

#include "engine/cli/CliMemoryExit.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "engine/base/EtsResult.h"
#include "engine/cli/CliOutputFile.h"

namespace {

std::terminate_handler gPreviousTerminate = nullptr;
// Set while the handler looks at the exception: a terminate that comes back meanwhile comes
// from the rethrow, which found no memory for itself.
std::atomic<bool> gClassifying{false};

// About what a throw takes for its exception object.
constexpr size_t kThrowBytes = 256;

void WriteAll(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

// Whether the process ends for a failed allocation. Rethrowing the exception being handled
// takes a block from the standard library's reserve, which it keeps for this.
bool EndingForMemory() {
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        // Without an exception: the standard library ends the process so when it has no
        // block for an exception object. A heap that refuses such a block now is exhausted.
        void* probe = std::malloc(kThrowBytes);
        std::free(probe);
        return probe == nullptr;
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

[[noreturn]] void EndUncaught() {
    if (gClassifying.exchange(true) || EndingForMemory()) CliExitOutOfMemory();
    if (gPreviousTerminate) gPreviousTerminate();
    std::abort();
}

}  // namespace

void CliReportOutOfMemory() {
    WriteAll("pdfkompax-cli: ");
    WriteAll(ets_result_text(ETS_OUT_OF_MEMORY));
    WriteAll("\n");
}

void CliExitOutOfMemory() {
    // What the program printed before still reaches its reader.
    std::fflush(stdout);
    CliRemovePendingOutput();
    CliReportOutOfMemory();
    _exit(ETS_OUT_OF_MEMORY);
}

CLI_UNSANITIZED void CliInstallOutOfMemoryExit() {
    gPreviousTerminate = std::set_terminate(EndUncaught);
}

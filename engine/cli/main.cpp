// pdfkompax-cli: runs the optimisation engine on one file without any window.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "engine/EtsEngine.h"
#include "engine/base/EtsResult.h"
#include "engine/cli/CliMemoryExit.h"
#include "engine/cli/CliOutputFile.h"
#include "engine/cli/CliRun.h"
#include "engine/cli/CliStatus.h"

namespace {

// Run before any library's initialisers (an executable's pre-initialisation array): an
// allocation that fails in one of them ends the process as one that fails later does.
CLI_UNSANITIZED void InstallBeforeLibraries(int, char**, char**) {
    CliInstallOutOfMemoryExit();
}
__attribute__((section(".preinit_array"),
               used)) void (*const kPreinit)(int, char**, char**) = InstallBeforeLibraries;

// The first Ctrl-C asks the engine to stop through its callbacks; a second one removes the
// output being written and ends the process the ordinary way.
void RequestCancel(int signal) {
    if (!g_cliCancelRequested) {
        g_cliCancelRequested = 1;
        return;
    }
    CliRemovePendingOutput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever ends the process (an exit inside a library included) leaves no temporary file.
    std::atexit(CliRemovePendingOutput);
    struct sigaction action = {};
    action.sa_handler = RequestCancel;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The engine's run answers its own out-of-memory result; memory that runs out around it
    // (the settings file, the command line, the log's set-up, the closing line) ends here.
    try {
        // The reading library's settings, read once from the folder the program started in,
        // and the run's switches that its settings file names.
        const EtsRunSettings run = CliRunSettings(ets_library_settings());
        return CliRun(argc, argv, nullptr, run, stdout, stderr, isatty(STDERR_FILENO) == 1);
    } catch (const std::bad_alloc&) {
        CliRemovePendingOutput();
        CliReportOutOfMemory();
        return ETS_OUT_OF_MEMORY;
    }
}

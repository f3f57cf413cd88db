// pdfkompax-cli: runs the optimisation engine on one file without any window.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "engine/cli/CliRun.h"
#include "engine/cli/CliStatus.h"

namespace {

void RequestCancel(int) {
    g_cliCancelRequested = 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The first Ctrl-C asks the engine to stop through its callbacks; a second one ends
    // the process the ordinary way.
    struct sigaction action = {};
    action.sa_handler = RequestCancel;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return CliRun(argc, argv, nullptr, stdout, stderr, isatty(STDERR_FILENO) == 1);
}

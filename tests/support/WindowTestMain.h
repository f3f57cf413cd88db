// The start of every window-test program: the toolkit's application object under the display
// in DISPLAY (Xvfb in CI; under CTest without DISPLAY, the private Xvfb of the display
// fixture), or, without a display, only the toolkit's base, so that the tests that need
// windows skip (fail under the strict switch: KOMPAX_REQUIRE_DISPLAY) and the others still run.
#pragma once

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DisplayWait.h"
#include "tests/support/KompaxTest.h"

namespace kompax_test {

// A failed toolkit assertion fails the run at once instead of opening a dialog.
inline void FailOnToolkitAssert(const wxString& file, int line, const wxString& func,
                                const wxString& cond, const wxString& msg) {
    std::fprintf(stderr, "toolkit assertion %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                 func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
    std::abort();
}

// How often a window-test program starts the toolkit, each time in a fresh process.
constexpr int kToolkitStartAttempts = 8;
constexpr const char kToolkitStartAttemptVariable[] = "KOMPAX_TOOLKIT_START_ATTEMPT";

// This process's start of the toolkit: 1 for the first, counted on by RestartForToolkit.
inline int ToolkitStartAttempt() {
    const char* text = std::getenv(kToolkitStartAttemptVariable);
    const int attempt = text != nullptr ? std::atoi(text) : 0;
    return attempt >= 1 ? attempt : 1;
}

// Replaces the process by a fresh copy of the program with the arguments it was first given
// (GoogleTest and the toolkit take theirs out of argv, so they are read back from the
// kernel's record of them). Answers only when that fails.
inline void RestartForToolkit(int attempt) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    std::string::size_type from = 0;
    while (from < all.size()) {
        const std::string::size_type end = all.find('\0', from);
        words.push_back(
            all.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    if (words.empty()) return;
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    setenv(kToolkitStartAttemptVariable, std::to_string(attempt).c_str(), 1);
    std::fflush(nullptr);
    execv("/proc/self/exe", args.data());
    std::perror("restarting the test program");
}

// wxEntryStart; the first KOMPAX_TEST_TOOLKIT_REFUSALS attempts are shown a display that
// does not exist, as a loaded server's refusal would look, to test the restart.
inline bool StartToolkit(int& argc, char** argv, int attempt) {
    const char* refusals = std::getenv("KOMPAX_TEST_TOOLKIT_REFUSALS");
    if (refusals == nullptr || attempt > std::atoi(refusals)) return wxEntryStart(argc, argv);
    const std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", "unix:/nonexistent/kompax-refused", 1);
    const bool started = wxEntryStart(argc, argv);
    setenv("DISPLAY", display.c_str(), 1);
    return started;
}

struct WindowTestStart {
    bool failOnAssert = true;
    bool imageHandlers = false;
    // Without a display the run fails instead of running the tests on the base alone.
    bool requireDisplay = false;
};

// Starts the toolkit with an application object from `makeApp` (owned by the toolkit from
// there on) and calls `run`; sets `*haveDisplay` when the windowed start succeeded. Answers the
// program's exit status.
//
// The toolkit opens a connection of its own to the display. On a loaded machine the server
// may refuse it for a moment although it accepted the connection that WaitForDisplay made
// (its queue of connections waiting to be accepted is full while it gets no processor time).
// A start that found no display is tried again in a fresh copy of the program (the same
// executable and arguments, as first given), until the bound: within one process a second
// wxEntryStart after a failed one never returns. With a display in DISPLAY the tests never
// run without one: a toolkit without its display would stop the program at the first window
// (GTK's "Can't create a GtkStyleContext without a display connection").
inline int RunWindowTests(int& argc, char** argv, const std::function<wxApp*()>& makeApp,
                          bool* haveDisplay, const std::function<int()>& run,
                          WindowTestStart start = {}) {
    if (start.failOnAssert) wxSetAssertHandler(FailOnToolkitAssert);
    UseFixtureDisplay();
    const char* displayVariable = std::getenv("DISPLAY");
    const std::string display = displayVariable != nullptr ? displayVariable : "";
    bool windows = !display.empty();
    if (windows && !WaitForDisplay(20)) {
        std::fprintf(stderr, "cannot open display %s\n", display.c_str());
        // Under the strict switch a display that was promised must be there.
        if (StrictSwitchSet() || start.requireDisplay) return 1;
        windows = false;
    }
    if (windows) {
        const int attempt = ToolkitStartAttempt();
        wxApp::SetInstance(makeApp());
        if (!StartToolkit(argc, argv, attempt)) {
            std::fprintf(stderr, "the toolkit could not open display %s (attempt %d)\n",
                         display.c_str(), attempt);
            if (attempt >= kToolkitStartAttempts) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (!WaitForDisplay(20)) return 1;
            RestartForToolkit(attempt + 1);
            return 1;  // the program could not be started again
        }
        // Programs this one starts count their own attempts.
        unsetenv(kToolkitStartAttemptVariable);
        *haveDisplay = true;
        SetDisplayReady(true);
        if (start.imageHandlers) wxInitAllImageHandlers();
        // Messages go to stderr: the toolkit's own target would show a modal box at exit.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        const int result = run();
        wxEntryCleanup();
        SetDisplayReady(false);
        return result;
    }
    if (start.requireDisplay) return 1;
    if (!wxInitialize()) return 1;
    const int result = run();
    wxUninitialize();
    return result;
}

}  // namespace kompax_test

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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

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
// A start that found no display is tried again, with a new application object (the toolkit
// deletes the one that failed), until the bound. With a display in DISPLAY the tests never
// run without one: a toolkit without its display would stop the program at the first window
// (GTK's "Can't create a GtkStyleContext without a display connection").
inline int RunWindowTests(int& argc, char** argv, const std::function<wxApp*()>& makeApp,
                          bool* haveDisplay, const std::function<int()>& run,
                          WindowTestStart start = {}) {
    if (start.failOnAssert) wxSetAssertHandler(FailOnToolkitAssert);
    UseFixtureDisplay();
    const char* display = std::getenv("DISPLAY");
    bool windows = display != nullptr && *display != '\0';
    if (windows && !WaitForDisplay(20)) {
        std::fprintf(stderr, "cannot open display %s\n", display);
        // Under the strict switch a display that was promised must be there.
        if (StrictSwitchSet() || start.requireDisplay) return 1;
        windows = false;
    }
    if (windows) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int attempt = 1;; ++attempt) {
            if (attempt > 1 && !WaitForDisplay(20)) return 1;
            wxApp::SetInstance(makeApp());
            if (wxEntryStart(argc, argv)) break;
            std::fprintf(stderr, "the toolkit could not open display %s (attempt %d)\n", display,
                         attempt);
            if (std::chrono::steady_clock::now() >= deadline) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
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

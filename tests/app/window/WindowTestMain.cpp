// Application-shell tests that show windows: the toolkit's GUI is started on the display
// in DISPLAY (Xvfb in CI); without one the tests skip.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/DisplayWait.h"

namespace kompax_test {
bool g_haveDisplay = false;
}

// GTK, GLib and D-Bus keep allocations for the life of the process.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        if (!kompax_test::WaitForDisplay(20)) {
            std::fprintf(stderr, "cannot open display %s\n", display);
            if (kompax_test::StrictSwitchSet()) return 1;
        }
        wxApp::SetInstance(new wxApp);
        if (wxEntryStart(argc, argv)) {
            kompax_test::g_haveDisplay = true;
            delete wxLog::SetActiveTarget(new wxLogStderr);
            const int result = RUN_ALL_TESTS();
            wxEntryCleanup();
            return result;
        }
    }
    if (!wxInitialize()) return 1;
    const int result = RUN_ALL_TESTS();
    wxUninitialize();
    return result;
}

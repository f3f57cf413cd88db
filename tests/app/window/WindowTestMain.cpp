// Application-shell tests that show windows: the toolkit's GUI is started on the display
// in DISPLAY (Xvfb in CI); without one the tests skip.
#include <gtest/gtest.h>

#include "tests/support/WindowTestMain.h"

namespace kompax_test {
bool g_haveDisplay = false;
}

// GTK, GLib and D-Bus keep allocations for the life of the process.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kompax_test::WindowTestStart start;
    start.failOnAssert = false;
    return kompax_test::RunWindowTests(
        argc, argv, [] { return new wxApp; }, &kompax_test::g_haveDisplay,
        [] { return RUN_ALL_TESTS(); }, start);
}

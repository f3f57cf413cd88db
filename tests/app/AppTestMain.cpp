// Makes the program's own application object (constructed, not started: no main window)
// before the tests run; without a display only the toolkit's base is started and the window
// tests skip.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/PDFKompax5App.h"
#include "tests/support/WindowTestMain.h"

namespace app_test {
bool g_haveDisplay = false;
}

// GTK, GLib and D-Bus keep allocations for the life of the process.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kompax_test::WindowTestStart start;
    start.imageHandlers = true;
    return kompax_test::RunWindowTests(
        argc, argv, [] { return new PDFKompax5App; }, &app_test::g_haveDisplay,
        [] { return RUN_ALL_TESTS(); }, start);
}

// Makes the toolkit's application object before the tests run. Without a display (test
// discovery at build time, a developer without Xvfb) only the toolkit's base is started and
// the window tests skip.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "tests/support/WindowTestMain.h"
#include "ui/ConfigServices.h"

namespace kompax_test {
bool g_haveDisplay = false;
}

// GTK, GLib and D-Bus keep allocations for the life of the process: leak checking
// would report them, also when CTest lists the tests at build time.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kompax_test::WindowTestStart start;
    start.imageHandlers = true;
    // As the application's start does: the configuration model decodes pictures with the
    // toolkit and reports into its log.
    Orvane::InstallToolkitConfigServices();
    return kompax_test::RunWindowTests(
        argc, argv, [] { return new wxApp; }, &kompax_test::g_haveDisplay,
        [] { return RUN_ALL_TESTS(); }, start);
}

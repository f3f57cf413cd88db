// Makes the real application object before the tests run, with an active event loop so
// that tests can pump events and run modal dialogs. Without a display the tests skip.
// `--child=<name>` runs one child procedure instead of the tests (see RunChild).
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "tests/support/WindowTestMain.h"

// GTK, GLib and D-Bus keep allocations for the life of the process.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    std::string child;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--child=", 8) == 0)
            child = argv[i] + 8;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    if (child.empty()) ::testing::InitGoogleTest(&count, args.data());

    kompax_test::WindowTestStart start;
    // A child procedure needs the windows it was started for.
    start.requireDisplay = !child.empty();
    return kompax_test::RunWindowTests(
        count, args.data(), [] { return new PDFKompax5App; }, &app_test::g_haveDisplay,
        [&child]() -> int {
            if (!app_test::g_haveDisplay) return RUN_ALL_TESTS();
            wxEventLoop loop;
            wxEventLoopActivator active(&loop);
            return child.empty() ? RUN_ALL_TESTS() : app_test::RunChildProcedure(child);
        },
        start);
}

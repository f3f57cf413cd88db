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
#include "tests/support/DisplayWait.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    std::fprintf(stderr, "toolkit assertion %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                 func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
    std::abort();
}

}  // namespace

// GTK, GLib and D-Bus keep allocations for the life of the process.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    wxSetAssertHandler(FailOnAssert);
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

    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        if (!kompax_test::WaitForDisplay(20)) {
            std::fprintf(stderr, "cannot open display %s\n", display);
            if (kompax_test::StrictSwitchSet() || !child.empty()) return 1;
        }
        wxApp::SetInstance(new PDFKompax5App);
        if (wxEntryStart(count, args.data())) {
            app_test::g_haveDisplay = true;
            // Messages go to stderr: the toolkit's own target would show a modal box.
            delete wxLog::SetActiveTarget(new wxLogStderr);
            int result = 0;
            {
                wxEventLoop loop;
                wxEventLoopActivator active(&loop);
                result = child.empty() ? RUN_ALL_TESTS() : app_test::RunChildProcedure(child);
            }
            wxEntryCleanup();
            return result;
        }
        if (!child.empty()) return 1;
    }
    if (!child.empty()) return 1;
    return RUN_ALL_TESTS();
}

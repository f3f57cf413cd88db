// Makes the program's own application object (constructed, not started: no main window)
// before the tests run; without a display only the toolkit's base is started and the window
// tests skip.
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "AppTestSupport.h"
#include "app/PDFKompax5App.h"
#include "tests/support/DisplayWait.h"

namespace app_test {
bool g_haveDisplay = false;
}

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    std::fprintf(stderr, "toolkit assertion %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                 func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
    std::abort();
}

}  // namespace

extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    wxSetAssertHandler(FailOnAssert);
    ::testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    int result = 0;
    if (display != nullptr && *display != '\0') {
        if (!kompax_test::WaitForDisplay(20)) {
            std::fprintf(stderr, "cannot open display %s\n", display);
            if (kompax_test::StrictSwitchSet()) return 1;
        }
        wxApp::SetInstance(new PDFKompax5App);
        if (wxEntryStart(argc, argv)) {
            app_test::g_haveDisplay = true;
            wxInitAllImageHandlers();
            delete wxLog::SetActiveTarget(new wxLogStderr);
            result = RUN_ALL_TESTS();
            wxEntryCleanup();
            return result;
        }
    }
    if (!wxInitialize()) return 1;
    result = RUN_ALL_TESTS();
    wxUninitialize();
    return result;
}

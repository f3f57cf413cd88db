// Makes the toolkit's application object before the tests run. Without a display (test
// discovery at build time, a developer without Xvfb) only the toolkit's base is started and
// the window tests skip.
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "UiTestSupport.h"

namespace kompax_test {
bool g_haveDisplay = false;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    int result = 0;
    if (display != nullptr && *display != '\0') {
        wxApp::SetInstance(new wxApp);
        if (wxEntryStart(argc, argv)) {
            kompax_test::g_haveDisplay = true;
            wxInitAllImageHandlers();
            // Messages go to stderr: the toolkit's own target would show a modal box at exit.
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

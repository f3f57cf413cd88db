// Shared by the window-layer tests: a scratch folder, file helpers, the display flag.
#pragma once

#include <unistd.h>

#include <wx/app.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/KompaxTest.h"
#include "tests/support/ScratchFiles.h"

namespace kompax_test {

extern bool g_haveDisplay;

#define KOMPAX_NEED_DISPLAY()                                                             \
    do {                                                                                  \
        if (!kompax_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display (set DISPLAY)"); \
    } while (0)

// Handles every pending event of the application (no waiting).
inline void ProcessPending() {
    if (wxTheApp == nullptr) return;
    for (int round = 0; round < 10; ++round) {
        wxTheApp->ProcessPendingEvents();
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
    }
}

}  // namespace kompax_test

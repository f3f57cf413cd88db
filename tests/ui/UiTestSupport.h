// Shared by the window-layer tests: a scratch folder, file helpers, the display flag.
#pragma once

#include <unistd.h>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/KompaxTest.h"
#include "tests/support/ScratchFiles.h"

namespace kompax_test {

extern bool g_haveDisplay;

#define KOMPAX_NEED_DISPLAY()                                                             \
    do {                                                                                  \
        if (!kompax_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display (set DISPLAY)"); \
    } while (0)

// Handles every pending event of the application (no waiting), those of the display too.
// The tests run outside the application's main loop: without an active loop the toolkit
// reads nothing from the display (no key, no paint) and sends it nothing it has queued
// (a title, a window shown), so a loop is made active for the time.
inline void ProcessPending() {
    if (wxTheApp == nullptr) return;
    std::unique_ptr<wxEventLoopBase> loop;
    std::unique_ptr<wxEventLoopActivator> active;
    if (wxEventLoopBase::GetActive() == nullptr && wxTheApp->GetTraits() != nullptr) {
        loop.reset(wxTheApp->GetTraits()->CreateEventLoop());
        if (loop) active = std::make_unique<wxEventLoopActivator>(loop.get());
    }
    for (int round = 0; round < 10; ++round) {
        wxTheApp->ProcessPendingEvents();
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
    }
}

}  // namespace kompax_test

// Shared by the application-shell tests: the display flag, event pumping with a deadline,
// modal dialogs answered through a hook, and an HTTP server on 127.0.0.1 inside the test.
#pragma once

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/KompaxTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScratchFiles.h"

namespace app_test {

extern bool g_haveDisplay;

#define APP_NEED_DISPLAY()                                                             \
    do {                                                                               \
        if (!app_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display (set DISPLAY)"); \
    } while (0)

// Handles every pending event of the application (no waiting).
inline void ProcessPending() {
    if (wxTheApp == nullptr) return;
    for (int round = 0; round < 10; ++round) {
        wxTheApp->ProcessPendingEvents();
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
    }
}

// Pumps events until the condition holds or the deadline passes; answers the condition.
inline bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        ProcessPending();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Answers modal dialogs with a function (wxID_NONE lets the dialog run its own loop).
class DialogHook : public wxModalDialogHook {
public:
    explicit DialogHook(std::function<int(wxDialog*)> answer) : answer_(std::move(answer)) {
        Register();
    }
    ~DialogHook() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override { return answer_(dialog); }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> answer_;
};

// Clicks a button of a dialog as the user does (the dialog's own handlers run).
void Click(wxWindow* window, int id);
// The label texts of every static text and message of a window, joined by newlines.
wxString AllTexts(wxWindow* window);

using kompax_test::ClosedPort;
using kompax_test::TestServer;

}  // namespace app_test

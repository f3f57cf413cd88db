// Opening the test display can fail for a moment while an X server starts up or many test
// programs connect at once. The window-test programs wait for it, briefly, before starting
// the toolkit: a toolkit that found no display would run its tests without windows.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kompax_test {

// KOMPAX_STRICT_TESTS=1: CI promised a display, so a missing one fails the program.
inline bool StrictSwitchSet() {
    const char* value = std::getenv("KOMPAX_STRICT_TESTS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// True once the display named by DISPLAY accepts a connection, false after `seconds`.
inline bool WaitForDisplay(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (Display* display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace kompax_test

// Opening the test display can fail for a moment while an X server starts up or many test
// programs connect at once. The window-test programs wait for it, briefly, before starting
// the toolkit: a toolkit that found no display would run its tests without windows.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace kompax_test {

// KOMPAX_STRICT_TESTS=1: CI promised a display, so a missing one fails the program.
inline bool StrictSwitchSet() {
    const char* value = std::getenv("KOMPAX_STRICT_TESTS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// With DISPLAY unset under CTest, the private X server of the display fixture
// (tests/support/test-display.sh): CTest names the file the fixture wrote its display number
// to in KOMPAX_DISPLAY_FILE. Sets DISPLAY, for this program and the processes it starts;
// answers whether DISPLAY is set afterwards.
inline bool UseFixtureDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return true;
    const char* file = std::getenv("KOMPAX_DISPLAY_FILE");
    if (file == nullptr || *file == '\0') return false;
    std::ifstream in(file);
    std::string number;
    in >> number;
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    return setenv("DISPLAY", (":" + number).c_str(), 1) == 0;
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

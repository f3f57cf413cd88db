// Real input for window tests: xdotool moves the pointer, clicks, turns the wheel and types
// through the X server, as a user's mouse and keyboard do, from a thread of the test's own
// while the GUI thread runs the window's modal loop. What the windows hold is read on the
// GUI thread. Every wait polls a condition with a generous time limit.
#pragma once

#include <functional>
#include <string>

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/window.h>

namespace real_input {

// Runs a shell command line; true when it exits 0.
bool Shell(const std::string& command);

class Driver {
public:
    // Runs `f` on the GUI thread and waits for it. A GUI thread that does not answer within
    // a minute is stuck for good: the test program ends with a message.
    void OnGui(const std::function<void()>& f);
    template <class T>
    T Read(const std::function<T()>& f) {
        T value{};
        OnGui([&] { value = f(); });
        return value;
    }
    // Polls the condition on the GUI thread until it holds; false after `seconds`.
    bool WaitFor(const std::function<bool()>& condition, double seconds = 30);
    // Waits until the window is shown and stands still on the screen (a window manager
    // may still move it after it is shown).
    bool WaitSettled(wxWindow* window, double seconds = 30);

    // The pointer to the middle of the window, then a click of the button (1 left, 4 and
    // 5 the wheel up and down).
    bool Click(wxWindow* window, int button = 1, int repeat = 1);
    bool ClickAt(const wxPoint& screen, int button = 1, int repeat = 1);
    // Key names as xdotool takes them ("Return", "ctrl+a"), to the window with the focus.
    bool Keys(const std::string& keys);
    bool Type(const std::string& text);
    // Gives the keyboard focus to the top-level window whose title is `title` once it is
    // visible on the display.
    bool FocusWindowTitled(const std::string& title, double seconds = 30);
};

// The pixels of a rectangle of the screen as the display shows them, saved as a PNG file;
// false when the display cannot be read.
bool SaveScreenshot(const wxRect& screen, const std::string& path);

// The build folder's place for the screenshots of the window tests.
std::string ScreenshotDir();

}  // namespace real_input

/*
 * Drives real pointer and keyboard input by running xdotool and ImageMagick command lines through
 * the shell, with each argument from the test quoted for the shell. Reads of the windows go
 * through OnGui, which queues a call on the GUI thread with CallAfter and blocks on a promise
 * until it has run. Read, WaitFor and WaitSettled build on OnGui, so they must be called from a
 * thread other than the GUI thread while that thread runs its event loop.
 */
#include "tests/ui/wizard/RealInput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <wx/app.h>

namespace real_input {

namespace {

// Wraps the text in single quotes and turns each quote inside it into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and the shell passes it as one word.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

void Driver::OnGui(const std::function<void()>& f) {
    // The promise is shared so the queued lambda owns it as well as this frame.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // The function is copied: a call that ran late would find nothing of this frame.
    wxTheApp->CallAfter([f, done] {
        f();
        done->set_value();
    });
    if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "the GUI thread did not answer within 60 s\n");
        // _Exit ends the process at once, without destructors or atexit handlers, so nothing waits
        // on the stuck GUI thread.
        std::_Exit(1);
    }
}

bool Driver::WaitFor(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    for (;;) {
        // The condition is checked at least once, even with zero seconds; each check is one round
        // trip to the GUI thread, then 50 ms of sleep.
        if (Read<bool>(condition)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool Driver::WaitSettled(wxWindow* window, double seconds) {
    wxRect last;
    int same = 0;
    return WaitFor(
        [&] {
            if (!window->IsShownOnScreen()) return false;
            const wxRect now = window->GetScreenRect();
            // The first check compares against an empty rectangle, so a window standing still
            // returns true on the fifth check, when four checks in a row have matched the one
            // before.
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 4;
        },
        seconds);
}

bool Driver::Click(wxWindow* window, int button, int repeat) {
    const wxRect rect = Read<wxRect>([window] { return window->GetScreenRect(); });
    if (rect.IsEmpty()) return false;
    // Integer halves: x 100 and width 51 give 125.
    return ClickAt(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2), button, repeat);
}

bool Driver::ClickAt(const wxPoint& screen, int button, int repeat) {
    // (mousemove --sync would wait for ever when the pointer is there already.)
    return Shell("xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) +
                 " click --repeat " + std::to_string(repeat) + " --delay 60 " +
                 std::to_string(button));
}

bool Driver::Keys(const std::string& keys) {
    return Shell("xdotool key --delay 40 " + keys);
}

bool Driver::Type(const std::string& text) {
    return Shell("xdotool type --delay 40 -- " + Quote(text));
}

bool Driver::FocusWindowTitled(const std::string& title, double seconds) {
    // xdotool takes a regular expression: the title's own characters are escaped.
    std::string pattern = "^";
    for (char c : title) {
        // Characters special in a regular expression get a backslash, so a.b becomes ^a\.b$ and
        // matches only that exact title.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    const std::string find = "xdotool search --onlyvisible --name " + Quote(pattern + "$");
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    for (;;) {
        // This first search only tests whether the window exists yet; it fails while nothing
        // matches.
        if (Shell(find + " >/dev/null 2>&1")) {
            // With a window manager the window is activated; without one the focus is
            // given to it directly.
            return Shell(find + " windowactivate --sync >/dev/null 2>&1 || " + find +
                         " windowfocus --sync >/dev/null 2>&1");
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool SaveScreenshot(const wxRect& rect, const std::string& path) {
    // The display's own pixels (ImageMagick reads them from the X server): what a user sees.
    if (rect.IsEmpty()) return false;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The crop geometry is WxH+X+Y in screen pixels; +repage drops that offset from the saved
    // image.
    return Shell("import -window root -crop " + std::to_string(rect.width) + "x" +
                 std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                 std::to_string(rect.y) + " +repage " + Quote(path) + " >/dev/null 2>&1");
}

std::string ScreenshotDir() {
    // KOMPAX_BUILD_DIR is a macro fixed when the program is compiled.
    return std::string(KOMPAX_BUILD_DIR) + "/screenshots/wizard";
}

}  // namespace real_input

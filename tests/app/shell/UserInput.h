// Driving the program as a user does: xdotool moves the pointer, presses buttons and keys
// through the X server (the toolkit sees real input events), and a user script runs its steps
// from a timer, so that it goes on while a modal dialog runs its own event loop.
#pragma once

#include <sys/types.h>

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app_test {

// A child program started without waiting; its standard output is read without blocking.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // Starts the program (searched on PATH); false when it could not be started.
    bool Start(const std::vector<std::string>& args);
    // True once the program has ended (its status is then in Status()).
    bool Ended();
    int Status() const { return status_; }
    // What it has written to standard output so far.
    const std::string& Output();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string output_;
};

// Screen points: the middle of a rectangle, given in screen coordinates.
wxPoint Middle(const wxRect& screen);
// A window's rectangle on the screen.
wxRect ScreenRect(wxWindow* window);

// xdotool arguments that move the pointer to a point.
std::vector<std::string> MoveTo(const wxPoint& point);
// xdotool arguments that move the pointer to a point and click a button there (1: left,
// 3: right).
std::vector<std::string> ClickAt(const wxPoint& point, const std::string& button = "1");

// Copies what the screen shows in a rectangle, as the X server has it (no event handling:
// safe inside a timer).
wxImage CaptureScreen(const wxRect& rect);

// A user's actions as steps, run in order from a timer every 20 ms. A step answers true when
// it is done (the next step runs at the next tick) and false to be asked again. Steps that
// run xdotool are done once xdotool has ended.
class UserScript : public wxEvtHandler {
public:
    UserScript();
    ~UserScript() override;

    // A step of its own.
    UserScript& Then(const std::string& what, std::function<bool()> step);
    // Waits until the condition holds.
    UserScript& WaitFor(const std::string& what, std::function<bool()> condition);
    // Runs xdotool with these arguments and waits for it to end with status 0.
    UserScript& Xdotool(const std::string& what, std::vector<std::string> args);
    // Runs xdotool with arguments made when the step starts (points of windows shown by then).
    UserScript& Xdotool(const std::string& what,
                        std::function<std::vector<std::string>()> makeArgs);
    // Waits until the window's picture has stayed the same over several ticks, then saves it.
    UserScript& Screenshot(const std::string& what, std::function<wxWindow*()> window,
                           std::filesystem::path file, wxImage* keep = nullptr);

    // Runs the steps while pumping events; false when a step did not finish before the
    // deadline (modal dialogs still open are then ended with wxID_ABORT). `failedStep` names
    // the step that was waiting.
    bool Run(double seconds = 60.0);
    const std::string& FailedStep() const { return failedStep_; }

private:
    struct Step {
        std::string what;
        std::function<bool()> run;
    };
    void OnTick(wxTimerEvent& event);
    void GiveUp();

    std::vector<Step> steps_;
    size_t next_ = 0;
    bool done_ = false;
    bool gaveUp_ = false;
    std::string failedStep_;
    wxTimer timer_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::steady_clock::time_point stepStart_;
    std::unique_ptr<Child> xdotool_;
};

// The modal dialog shown now (the innermost), or null.
wxDialog* ModalDialog();
// The modal dialog shown now when it is a T, else null.
template <class T>
T* ModalOf() {
    return dynamic_cast<T*>(ModalDialog());
}

}  // namespace app_test

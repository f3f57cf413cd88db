/*
 * Lets a test act as a user through the X server. Child runs a program without waiting and
 * collects its standard output from a non-blocking pipe; MoveTo and ClickAt build xdotool argument
 * lists; CaptureScreen reads pixels straight from the X server. UserScript queues named steps and
 * runs them from a 20 ms timer, one step per tick, so steps keep advancing while a modal dialog's
 * nested event loop runs. Its xdotool steps own a Child for one command and poll it each tick. Run
 * arms the deadline and timer, then pumps until the script is done or has given up, and GiveUp
 * ends any open modal dialogs so the pump can return.
 */
#include "UserInput.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/toplevel.h>

#include <cstdio>

#include "ShellTestSupport.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef Bool
#undef None

extern char** environ;

namespace app_test {

Child::~Child() {
    // A child still running (no status collected) is killed and reaped, so no process outlives the
    // object.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) close(out_);
}

bool Child::Start(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the child's standard output. Both original ends are then closed
    // in the child, so only stdout holds the write end.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end in both outcomes; while any write end stays open, reads
    // never see end-of-file.
    close(pipeFds[1]);
    if (failed != 0) {
        close(pipeFds[0]);
        pid_ = -1;
        return false;
    }
    out_ = pipeFds[0];
    // Non-blocking, so Output can drain what is there from a timer tick without waiting for more.
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool Child::Ended() {
    if (pid_ <= 0) return true;
    // The status is collected once; later calls answer from status_ instead of calling waitpid on
    // a pid already reaped.
    if (status_ >= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Drains the pipe once after the exit, so output written just before the end is kept.
    Output();
    return true;
}

const std::string& Child::Output() {
    if (out_ < 0) return output_;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(out_, buffer, sizeof buffer);
        // Stops at end-of-file (0) and at -1, which includes nothing to read yet on the
        // non-blocking pipe; output_ keeps all that was read so far.
        if (got <= 0) break;
        output_.append(buffer, static_cast<size_t>(got));
    }
    return output_;
}

wxPoint Middle(const wxRect& screen) {
    // Integer halves: x 10 with width 5 gives 12.
    return wxPoint(screen.x + screen.width / 2, screen.y + screen.height / 2);
}

wxRect ScreenRect(wxWindow* window) {
    // A null window gives an empty rectangle, which CaptureScreen answers with an invalid image.
    return window != nullptr ? window->GetScreenRect() : wxRect();
}

std::vector<std::string> MoveTo(const wxPoint& point) {
    // xdotool's --sync waits for the pointer to move and takes long when it is already at the
    // point: come from one pixel beside it.
    return {"mousemove", std::to_string(point.x + 1), std::to_string(point.y), "mousemove",
            "--sync",    std::to_string(point.x),     std::to_string(point.y)};
}

std::vector<std::string> ClickAt(const wxPoint& point, const std::string& button) {
    std::vector<std::string> args = MoveTo(point);
    args.insert(args.end(), {"click", button});
    return args;
}

wxImage CaptureScreen(const wxRect& rect) {
    // Read from the X server itself: the toolkit's screen context keeps a copy of what it
    // read before and does not see windows of other connections draw.
    static Display* display = XOpenDisplay(nullptr);
    // The connection is opened on first use and kept for the whole process; if it could not be
    // opened, every call answers an invalid image.
    if (display == nullptr || rect.width <= 0 || rect.height <= 0) return wxImage();
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    // Clipped to the root window, so the image can be smaller than the window. For example, a
    // 200×100 rectangle at x -50 becomes 150×100 at x 0.
    const wxRect inside = rect.Intersect(wxRect(0, 0, screen.width, screen.height));
    if (inside.IsEmpty()) return wxImage();
    XImage* shot = XGetImage(display, root, inside.x, inside.y, static_cast<unsigned>(inside.width),
                             static_cast<unsigned>(inside.height), AllPlanes, ZPixmap);
    if (shot == nullptr) return wxImage();
    wxImage image(inside.width, inside.height, false);
    // Scales a channel of any width to 0–255 by shifting the mask down to bit 0 and dividing by
    // its largest value. For example, mask 0xF800 shifts by 11 to top 31, and a value of 16 gives
    // 16·255/31 = 131.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0) return static_cast<unsigned char>(0);
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const unsigned long value = (pixel & mask) >> shift;
        const unsigned long top = mask >> shift;
        return static_cast<unsigned char>(value * 255 / top);
    };
    for (int y = 0; y < inside.height; ++y)
        for (int x = 0; x < inside.width; ++x) {
            // Reading each pixel through XGetPixel works for any depth and byte order the server
            // uses.
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.SetRGB(x, y, channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                         channel(pixel, shot->blue_mask));
        }
    XDestroyImage(shot);
    return image;
}

namespace {

bool SamePixels(const wxImage& a, const wxImage& b) {
    // RGB bytes only, and an image that is not ok never matches, so the first capture always
    // counts as a change.
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

}  // namespace

UserScript::UserScript() : timer_(this) {
    // The timer's owner is this handler, so its ticks arrive at OnTick.
    Bind(wxEVT_TIMER, &UserScript::OnTick, this);
}

UserScript::~UserScript() {
    // Stopped so no tick reaches the script after it is gone.
    timer_.Stop();
}

UserScript& UserScript::Then(const std::string& what, std::function<bool()> step) {
    steps_.push_back({what, std::move(step)});
    return *this;
}

UserScript& UserScript::WaitFor(const std::string& what, std::function<bool()> condition) {
    return Then(what, std::move(condition));
}

UserScript& UserScript::Xdotool(const std::string& what, std::vector<std::string> args) {
    // Fixed arguments are wrapped in a function so both overloads share one step body.
    return Xdotool(what, [args] { return args; });
}

UserScript& UserScript::Xdotool(const std::string& what,
                                std::function<std::vector<std::string>()> makeArgs) {
    // The first call starts xdotool and answers false; later calls poll until it ends. The step is
    // done only on status 0. A start failure or a non-zero status records a test failure and gives
    // up the whole script.
    return Then(what, [this, what, makeArgs]() {
        if (!xdotool_) {
            std::vector<std::string> args = makeArgs();
            args.insert(args.begin(), "xdotool");
            xdotool_ = std::make_unique<Child>();
            if (!xdotool_->Start(args)) {
                ADD_FAILURE() << what << ": xdotool could not be started";
                xdotool_.reset();
                GiveUp();
            }
            return false;
        }
        if (!xdotool_->Ended()) return false;
        const int status = xdotool_->Status();
        xdotool_.reset();
        if (status != 0) {
            ADD_FAILURE() << what << ": xdotool ended with status " << status;
            GiveUp();
            return false;
        }
        return true;
    });
}

UserScript& UserScript::Screenshot(const std::string& what, std::function<wxWindow*()> window,
                                   std::filesystem::path file, wxImage* keep) {
    // last and stable sit in shared pointers because the step's lambda is copied into steps_ and
    // must keep its counts across ticks; each Screenshot call gets its own pair.
    auto last = std::make_shared<wxImage>();
    auto stable = std::make_shared<int>(0);
    return Then(what, [=]() {
        wxWindow* shown = window();
        if (shown == nullptr || !shown->IsShownOnScreen()) return false;
        wxImage now = CaptureScreen(ScreenRect(shown));
        *stable = SamePixels(now, *last) ? *stable + 1 : 0;
        *last = now;
        // Needs five matches, so at least six captures on six ticks (0, 1, 2, 3, 4, 5). A tick
        // where the window is not shown leaves the count as it was.
        if (*stable < 5) return false;
        std::filesystem::create_directories(file.parent_path());
        now.SaveFile(file.string(), wxBITMAP_TYPE_PNG);
        if (keep != nullptr) *keep = now;
        return true;
    });
}

void UserScript::GiveUp() {
    if (gaveUp_) return;
    gaveUp_ = true;
    // Names the step that was waiting, or "(end)" when every step had already run.
    failedStep_ = next_ < steps_.size() ? steps_[next_].what : std::string("(end)");
    timer_.Stop();
    // Nothing may stay blocked in a modal loop: end every modal dialog, innermost first.
    while (wxDialog* dialog = ModalDialog()) dialog->EndModal(wxID_ABORT);
}

void UserScript::OnTick(wxTimerEvent&) {
    if (done_ || gaveUp_) return;
    // Once past the deadline, the script gives up at the next tick, whichever step it is on.
    if (std::chrono::steady_clock::now() > deadline_) {
        GiveUp();
        return;
    }
    // One step per tick at most: the toolkit handles the events in between.
    if (next_ < steps_.size() && steps_[next_].run()) {
        const auto now = std::chrono::steady_clock::now();
        // Slow steps are named on standard error: a loaded machine shows where time goes.
        if (now - stepStart_ > std::chrono::seconds(2))
            std::fprintf(stderr, "user script: \"%s\" took %.1f s\n", steps_[next_].what.c_str(),
                         std::chrono::duration<double>(now - stepStart_).count());
        stepStart_ = now;
        ++next_;
    }
    // This also covers an empty script, which is marked done at the first tick.
    if (next_ >= steps_.size()) {
        done_ = true;
        timer_.Stop();
    }
}

bool UserScript::Run(double seconds) {
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    stepStart_ = std::chrono::steady_clock::now();
    timer_.Start(20);
    // Pumping is what delivers the timer's ticks. The extra 30 s lets OnTick's own deadline call
    // GiveUp first; the outer bound only matters when ticks stop arriving.
    PumpUntil([this] { return done_ || gaveUp_; }, seconds + 30);
    if (!done_ && !gaveUp_) GiveUp();
    timer_.Stop();
    // True only when every step finished and the script never gave up.
    return done_ && !gaveUp_;
}

wxDialog* ModalDialog() {
    wxDialog* innermost = nullptr;
    // The last modal dialog found in the list is the one answered as the innermost.
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal()) innermost = dialog;
    }
    return innermost;
}

}  // namespace app_test

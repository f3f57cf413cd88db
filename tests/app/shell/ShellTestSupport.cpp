/*
 * Runs the real application object inside the test process and gives tests ways to drive it.
 * UseHome points HOME and the XDG folders at a scratch home. StartApp calls the application's
 * OnInit and pumps until the main window is on screen. StopApp destroys every top-level window and
 * drops the preferences store. AppTest::SetUp calls these in that order, with BeforeStart between
 * them, so preferences can be written before the start. Pump and PumpUntil are how every wait is
 * done, so events keep flowing while a condition or a program is awaited. RunChild re-runs this
 * test binary to reach a procedure registered with RegisterChild, and RunBuiltProgram runs a build
 * program with its output captured in files.
 */
#include "ShellTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/confbase.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "UserInput.h"
#include "tests/support/KompaxTest.h"

extern char** environ;

namespace app_test {

namespace fs = std::filesystem;

// Written through the pointer the test main hands to RunWindowTests. SetUp and TearDown do nothing
// else when it is false, and RunBuiltProgram pumps only when it is true.
bool g_haveDisplay = false;

PDFKompax5App& App() {
    return *PDFKompax5App::Get();
}

void Pump() {
    // Three rounds because handling one kind of work can queue another: a dispatched event may
    // post events, and an idle handler may post more. A single round would leave those for the
    // next caller.
    for (int round = 0; round < 3; ++round) {
        wxTheApp->ProcessPendingEvents();
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessIdle();
    }
}

bool PumpUntil(const std::function<bool()>& condition, double seconds) {
    // The deadline is fixed once. The condition is checked after each pump, before the deadline
    // test, so even seconds 0 pumps once and asks once. For example, 0.3 gives a 300 ms deadline.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (;;) {
        Pump();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The 5 ms sleep keeps the loop from spinning while the X server or a spawned program does
        // the work being awaited.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void UseHome(const fs::path& home) {
    fs::create_directories(home / "config");
    fs::create_directories(home / "data");
    // ConfigFile and SettingsFolder build their paths under the same two folders set here, so the
    // two must stay in step.
    wxSetEnv("HOME", home.string());
    wxSetEnv("XDG_CONFIG_HOME", (home / "config").string());
    wxSetEnv("XDG_DATA_HOME", (home / "data").string());
    // The single-instance channel of each test's own: tests running at once never hand
    // their files to one another.
    fs::create_directories(home / "run");
    // replace, rather than add, leaves the folder owner-only even when it already existed with
    // other permission bits.
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    wxSetEnv("XDG_RUNTIME_DIR", (home / "run").string());
    // Set(nullptr) detaches the current preferences object and returns it. Deleting it means the
    // next access creates a fresh one that reads the new home, not the old home's values.
    delete wxConfigBase::Set(nullptr);
}

fs::path ConfigFile(const fs::path& home) {
    return home / "config" / "PDF Kompax" / "PDF Kompax.conf";
}

fs::path SettingsFolder(const fs::path& home) {
    return home / "data" / "PDF Kompax" / "Settings";
}

void WritePrefs(const fs::path& home, const std::string& lines) {
    fs::create_directories(ConfigFile(home).parent_path());
    // Appends, so several WritePrefs calls before one start add up; a key written twice appears
    // twice in the file.
    std::ofstream out(ConfigFile(home), std::ios::app);
    out << lines;
}

MainFrame* Frame() {
    return App().GetMainFrame();
}

bool StartApp() {
    // CallOnInit runs the application's own OnInit on the already-created app object; false means
    // start-up refused.
    if (!wxTheApp->CallOnInit()) return false;
    MainFrame* frame = Frame();
    if (frame == nullptr) return false;
    // Success needs the frame actually shown on screen within PumpUntil's default 10 s, not just
    // created.
    return PumpUntil([frame] { return frame->IsShownOnScreen(); });
}

void StopApp() {
    // Dialogs and frames left by a failed test go too.
    for (wxWindow* window : wxTopLevelWindows)
        if (window != Frame() && !window->IsBeingDeleted()) window->Destroy();
    // The main frame goes after the others. The wait ends once the application reports no main
    // frame, which shows its deletion has run.
    if (MainFrame* frame = Frame()) {
        frame->Destroy();
        PumpUntil([] { return App().GetMainFrame() == nullptr; });
    }
    // Bounded at 5 s so a window that lingers cannot hang the run; the result is not checked.
    PumpUntil([] { return wxTopLevelWindows.empty(); }, 5);
    // Leaves no preferences object loaded, so the next test's UseHome and start read only their
    // own home.
    delete wxConfigBase::Set(nullptr);
}

fs::path ShotPath(const std::string& name) {
    // Screenshots land in the build folder under tests/app/shell, one PNG per name; a reused name
    // overwrites the earlier file.
    const fs::path folder = fs::path(KOMPAX_BINARY_DIR) / "tests" / "app" / "shell";
    fs::create_directories(folder);
    return folder / (name + ".png");
}

namespace {

// Read from the X server: the toolkit's screen context can hand back an older picture.
wxImage Capture(const wxRect& rect) {
    return CaptureScreen(rect);
}

bool SameImage(const wxImage& a, const wxImage& b) {
    // Compares 3 bytes per pixel (RGB, no alpha) over width × height; for example, a 100×50 image
    // compares 15000 bytes. An image that is not ok never matches, so the first capture, compared
    // against the empty starting image, counts as a change.
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

// Refresh invalidates only one window; the recursion invalidates every descendant so the whole
// tree repaints before the capture.
void RefreshAll(wxWindow* window) {
    window->Refresh();
    for (wxWindow* child : window->GetChildren()) RefreshAll(child);
}

}  // namespace

bool SaveScreenshot(wxWindow* window, const fs::path& file) {
    if (window == nullptr) return false;
    // Raised first because the capture reads the screen rectangle, and anything covering the
    // window would be captured instead.
    window->Raise();
    if (!PumpUntil([window] { return window->IsShownOnScreen(); })) return false;
    RefreshAll(window);
    window->Update();
    const wxRect rect = window->GetScreenRect();
    if (rect.width <= 0 || rect.height <= 0) return false;
    // Painting is asynchronous (the toolkit paints on its frame clock): capture until the
    // picture has stopped changing over several rounds.
    wxImage last;
    // Four equal captures in a row end the loop, and any change resets the count. For example,
    // captures A, B, B, B, B, B give stable 0, 0, 1, 2, 3, 4, and B is saved. At 5 s the latest
    // capture is saved even if it was still changing.
    int stable = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stable < 4 && std::chrono::steady_clock::now() < deadline) {
        Pump();
        // Yield runs the toolkit's own pending work too. With onlyIfNeeded true, a yield already
        // in progress makes this a no-op rather than an error.
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        wxImage now = Capture(rect);
        stable = SameImage(now, last) ? stable + 1 : 0;
        last = now;
    }
    return last.IsOk() && last.SaveFile(file.string(), wxBITMAP_TYPE_PNG);
}

void Command(int id) {
    // Goes straight to the frame's handler, so the command runs even when its menu item or tool is
    // disabled or hidden.
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(Frame());
    Frame()->GetEventHandler()->ProcessEvent(event);
}

bool CommandEnabled(int id, bool* both) {
    MainFrame* frame = Frame();
    // Runs the update-UI handlers now, so the states read below reflect the current state rather
    // than the last idle round.
    frame->UpdateWindowUI(wxUPDATE_UI_NONE);
    const bool menu = frame->GetMenuBar()->IsEnabled(id);
    wxToolBar* toolbar = frame->GetToolBar();
    if (toolbar != nullptr && toolbar->FindById(id) != nullptr) {
        const bool tool = toolbar->GetToolEnabled(id);
        if (both != nullptr) *both = tool == menu;
        return tool && menu;
    }
    // A command without a tool is judged by its menu item alone and always reports agreement.
    if (both != nullptr) *both = true;
    return menu;
}

namespace {

std::map<std::string, ChildProcedure>& Children() {
    // A function-local static, so registrations made from other files' static initialisers find
    // the map already constructed, whatever the initialisation order.
    static std::map<std::string, ChildProcedure> children;
    return children;
}

}  // namespace

bool RegisterChild(const std::string& name, ChildProcedure procedure) {
    // Registering a name again replaces the earlier procedure. Returns true so the call can
    // initialise a static variable.
    Children()[name] = std::move(procedure);
    return true;
}

int RunChildProcedure(const std::string& name) {
    const auto it = Children().find(name);
    if (it == Children().end()) {
        std::fprintf(stderr, "no child procedure %s\n", name.c_str());
        // Exit status 2 marks an unknown name, distinct from 0 for a child whose checks held.
        return 2;
    }
    return it->second();
}

ProgramRun RunBuiltProgram(const std::vector<std::string>& args, const fs::path& folder,
                           const std::map<std::string, std::optional<std::string>>& env,
                           double seconds) {
    ProgramRun run;
    std::vector<std::string> environment;
    // Copies this environment minus every variable named in env, then adds the entries that have a
    // value, so nullopt removes a variable. For example, {DISPLAY: nullopt, LANG: "C"} drops
    // DISPLAY and replaces LANG.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (env.count(text.substr(0, text.find('='))) == 0) environment.push_back(text);
    }
    for (const auto& entry : env)
        if (entry.second) environment.push_back(entry.first + "=" + *entry.second);
    std::vector<char*> envp;
    // envp and argv point into environment and argsCopy, which stay alive until the spawn has
    // happened.
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv;
    for (std::string& arg : argsCopy) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The answers go to files: a pipe the test did not read in time would hold the program.
    static int runs = 0;
    // Numbered per call within this process, so successive runs do not overwrite each other's
    // output files.
    const fs::path base =
        fs::path(kompax_test::ScratchDir()) / ("program-" + std::to_string(++runs));
    const std::string outPath = base.string() + ".out", errPath = base.string() + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The child changes into folder before exec; this process's working folder stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // When the spawn fails, the result keeps status -1 and empty output.
    if (spawned != 0) return run;
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (!ended) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
            break;
        }
        // If waitpid fails, ended stays false, so status remains -1 while the output files are
        // still read.
        if (done < 0) break;
        // After the deadline the child is killed and reaped, so status reads 128 + 9 = 137.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ended = true;
            break;
        }
        // Pumping lets the application running in this process answer the program, which may be
        // waiting on it before it exits.
        if (g_haveDisplay) Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A normal exit gives its code, for example 3 stays 3; a signal adds 128, for example SIGSEGV
    // (11) becomes 139.
    if (ended) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = kompax_test::ReadAll(outPath);
    run.err = kompax_test::ReadAll(errPath);
    return run;
}

std::string WindowProgram() {
    return std::string(KOMPAX_BINARY_DIR) + "/app/program/pdfkompax";
}

std::string CliProgram() {
    return std::string(KOMPAX_BINARY_DIR) + "/engine/cli/pdfkompax-cli";
}

int RunChild(const std::string& name, const std::map<std::string, std::string>& env) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string key = text.substr(0, text.find('='));
        if (env.count(key) == 0) environment.push_back(text);
    }
    for (const auto& entry : env) environment.push_back(entry.first + "=" + entry.second);
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    // /proc/self/exe re-runs this same test binary, whatever the working folder or the name it was
    // started under.
    std::string program = "/proc/self/exe";
    std::string option = "--child=" + name;
    char* argv[] = {program.data(), option.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    // Waits without a deadline and without pumping, so this process handles no events while the
    // child runs.
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void AppTest::SetUp() {
    if (!g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display (set DISPLAY)");
    home = fs::path(kompax_test::ScratchDir()) / "home";
    fs::create_directories(home);
    // BeforeStart runs once home exists but before UseHome and the start, so the files it writes
    // are the ones the start reads.
    BeforeStart();
    UseHome(home);
    ASSERT_TRUE(StartApp());
}

void AppTest::TearDown() {
    if (!g_haveDisplay) return;
    StopApp();
}

void XdotoolAppTest::SetUp() {
    AppTest::SetUp();
    // The base SetUp may have skipped or failed already; going on would touch an application that
    // never started.
    if (IsSkipped() || HasFatalFailure()) return;
    if (!kompax_test::HaveTool("xdotool")) KOMPAX_SKIP_OR_FAIL("xdotool is missing");
    // Waits for start-up to be reported complete, which comes after the frame being shown that
    // StartApp waits for.
    ASSERT_TRUE(PumpUntil([] { return App().IsStartupComplete(); }));
}

void FrontMainWindow() {
    Frame()->Raise();
    // A condition that never holds turns PumpUntil into a plain 0.3 s pump, so the raise takes
    // effect.
    PumpUntil([] { return false; }, 0.3);
}

}  // namespace app_test

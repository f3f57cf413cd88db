// The queue window over the process-wide queue running real PDF jobs: the start/pause
// command follows the queue's notifications, Delete cancels waiting jobs (listed as
// "Canceled") or removes history rows, one grid holds the selection, Ctrl-1 hides and shows
// the main window, Show log opens the log dialog, Open hands successful outputs to the
// desktop, and closing the window while jobs report progress leaves nothing behind.
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/toolbar.h>

#include <gtest/gtest.h>

#include <regex>

#include "QueueTestSupport.h"
#include "jobs/Manager.h"
#include "tests/support/KompaxTest.h"
#include "ui/CompletedGrid.h"
#include "ui/LogDialog.h"
#include "ui/QueueFrame.h"
#include "ui/QueueIcons.h"
#include "ui/ShellOpen.h"

// Last: Xlib defines short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using kompax_test::WaitUntil;
using Orvane::KompaxConfig;
using Orvane::PDFKompaxJob;
using Orvane::Queue::Job;
using Orvane::Queue::Manager;

// Runs one command of the frame as the menu would.
void Command(wxFrame* frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(event);
}

wxString MenuLabel(wxFrame* frame, int id) {
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxMenuItem* item = frame->GetMenuBar()->FindItem(id);
    return item ? item->GetItemLabel() : wxString();
}

bool MenuEnabled(wxFrame* frame, int id) {
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    return frame->GetMenuBar()->IsEnabled(id);
}

bool SameImage(const wxBitmap& a, const wxBitmap& b) {
    const wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
    return x.GetSize() == y.GetSize() &&
           std::equal(x.GetData(), x.GetData() + x.GetWidth() * x.GetHeight() * 3, y.GetData());
}

class QueueWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kompax_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display (set DISPLAY)");
        scratch_ = fs::path(kompax_test::ScratchDir());
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            wxSetEnv(var, wxString::FromUTF8((scratch_ / var).string()));
        folder_ = scratch_ / "in";
        fs::create_directories(folder_);
        config_ = std::make_shared<KompaxConfig>();
        config_->Name = Orvane::RString("Web");
        manager_ = Manager::Instance();
        completed_ = std::make_unique<Orvane::CompletedGrid::Table>();
        // Off the middle of the screen, where other tests' windows are clicked at.
        main_ = new wxFrame(nullptr, wxID_ANY, "PDF Kompax", wxPoint(960, 0), wxSize(300, 200));
        main_->Show();
        frame_ = new QueueFrame(main_, completed_.get());
        frame_->SetSize(0, 720, 600, 300);
        frame_->Show();
        kompax_test::ProcessPending();
    }
    void TearDown() override {
        // SetUp left early (no display): nothing was made, and there is no manager to stop.
        if (manager_ == nullptr) return;
        if (main_ != nullptr) {
            main_->Destroy();  // takes the queue window with it
            kompax_test::ProcessPending();
            wxTheApp->ProcessIdle();  // deletes the windows
        }
        manager_->Shutdown(std::chrono::seconds(20));
        kompax_test::ProcessPending();
        completed_.reset();
    }

    template <class J = PDFKompaxJob>
    std::shared_ptr<J> Submit(const std::string& name, bool sample = false) {
        const fs::path path = folder_ / (name + ".pdf");
        if (sample) {
            EXPECT_TRUE(kompax_test::MakeSamplePdf(path));
        } else {
            kompax_test::WriteSmallPdf(path);
        }
        auto job =
            std::make_shared<J>(Orvane::FileManager::File(path.string()), config_, false, nullptr);
        manager_->Submit(job, 0);
        return job;
    }

    fs::path scratch_, folder_;
    std::shared_ptr<KompaxConfig> config_;
    std::shared_ptr<Manager> manager_;
    std::unique_ptr<Orvane::CompletedGrid::Table> completed_;
    wxFrame* main_ = nullptr;
    QueueFrame* frame_ = nullptr;
};

TEST_F(QueueWindow, TheStartPauseCommandFollowsTheQueue) {
    wxToolBar* toolbar = frame_->GetToolBar();
    ASSERT_TRUE(WaitUntil(
        [&] { return MenuLabel(frame_, QueueFrame::ID_TOGGLE_QUEUE) == "&Start queue"; }));
    Command(frame_, QueueFrame::ID_TOGGLE_QUEUE);  // start
    ASSERT_TRUE(WaitUntil(
        [&] { return MenuLabel(frame_, QueueFrame::ID_TOGGLE_QUEUE) == "&Pause queue"; }));
    EXPECT_EQ(toolbar->FindById(QueueFrame::ID_TOGGLE_QUEUE)->GetLabel(), "Pause queue");
    EXPECT_EQ(toolbar->GetToolLongHelp(QueueFrame::ID_TOGGLE_QUEUE), "Stop the processing queue");
    EXPECT_TRUE(SameImage(toolbar->FindById(QueueFrame::ID_TOGGLE_QUEUE)->GetNormalBitmap(),
                          Orvane::QueueIcon("stop")));
    Command(frame_, QueueFrame::ID_TOGGLE_QUEUE);  // pause
    ASSERT_TRUE(WaitUntil(
        [&] { return MenuLabel(frame_, QueueFrame::ID_TOGGLE_QUEUE) == "&Start queue"; }));
    EXPECT_FALSE(manager_->IsRunning());
    EXPECT_EQ(toolbar->FindById(QueueFrame::ID_TOGGLE_QUEUE)->GetLabel(), "Start queue");
    EXPECT_EQ(toolbar->GetToolLongHelp(QueueFrame::ID_TOGGLE_QUEUE), "Start the processing queue");
    EXPECT_TRUE(SameImage(toolbar->FindById(QueueFrame::ID_TOGGLE_QUEUE)->GetNormalBitmap(),
                          Orvane::QueueIcon("play")));
}

TEST_F(QueueWindow, DeletingWaitingJobsListsThemAsCanceled) {
    wxGrid* queue = frame_->GetQueueGrid();
    wxGrid* done = frame_->GetCompletedGrid();
    EXPECT_FALSE(MenuEnabled(frame_, wxID_DELETE));
    EXPECT_FALSE(MenuEnabled(frame_, QueueFrame::ID_CLEAR_HISTORY));
    auto first = Submit("first");
    auto second = Submit("second");
    auto third = Submit("third");
    ASSERT_TRUE(WaitUntil([&] { return queue->GetNumberRows() == 3; }));
    queue->SelectRow(0);
    queue->SelectRow(2, true);
    EXPECT_TRUE(MenuEnabled(frame_, wxID_DELETE));
    Command(frame_, wxID_DELETE);
    ASSERT_TRUE(
        WaitUntil([&] { return queue->GetNumberRows() == 1 && done->GetNumberRows() == 2; }));
    EXPECT_EQ(queue->GetCellValue(0, 1), "second");
    EXPECT_EQ(done->GetCellValue(0, 1), "third");
    EXPECT_EQ(done->GetCellValue(0, 0), "Canceled");
    EXPECT_EQ(done->GetCellValue(1, 1), "first");
    EXPECT_EQ(done->GetCellValue(1, 0), "Canceled");
    EXPECT_EQ(first->GetResult(), Job::kCanceled);
    EXPECT_TRUE(MenuEnabled(frame_, QueueFrame::ID_CLEAR_HISTORY));

    // With the queue's row selected, selecting a history row takes the selection over:
    // Delete then removes that row and leaves the job alone.
    queue->SelectRow(0);
    ASSERT_TRUE(queue->IsSelection());
    done->SelectRow(1);
    kompax_test::ProcessPending();
    EXPECT_FALSE(queue->IsSelection());
    Command(frame_, wxID_DELETE);
    kompax_test::ProcessPending();
    EXPECT_EQ(done->GetNumberRows(), 1);
    EXPECT_EQ(done->GetCellValue(0, 1), "third");
    EXPECT_EQ(queue->GetNumberRows(), 1);
    EXPECT_NE(second->GetState(), Job::kFinished);
    EXPECT_EQ(second->GetResult(), Job::kUnknown);
    // And the other way round.
    done->SelectRow(0);
    queue->SelectRow(0);
    kompax_test::ProcessPending();
    EXPECT_FALSE(done->IsSelection());

    Command(frame_, QueueFrame::ID_CLEAR_HISTORY);
    EXPECT_EQ(done->GetNumberRows(), 0);
    EXPECT_FALSE(MenuEnabled(frame_, QueueFrame::ID_CLEAR_HISTORY));
}

// Runs xdotool with the arguments; true when it ended well.
bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> line{"xdotool"};
    line.insert(line.end(), args.begin(), args.end());
    return kompax_test::RunProgram(line) == 0;
}

// The share of the rectangle's pixels that the X server shows in the colour, read over a
// connection of its own (the toolkit's screen context keeps what it read before).
double ShareOnScreen(const wxRect& rect, const wxColour& colour) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return -1;
    XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                             static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                             AllPlanes, ZPixmap);
    double share = -1;
    if (shot != nullptr) {
        long same = 0;
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                // 24-bit TrueColor: 8 bits a channel.
                same += ((pixel >> 16) & 0xff) == colour.Red() &&
                        ((pixel >> 8) & 0xff) == colour.Green() && (pixel & 0xff) == colour.Blue();
            }
        share = static_cast<double>(same) / (static_cast<double>(rect.width) * rect.height);
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return share;
}

// Ctrl-1 pressed on the queue window through the X server (keys go to the window that has
// the focus, with the pointer on it as well: there is no window manager).
TEST_F(QueueWindow, CtrlOneRealKeyHidesAndShowsTheMainWindowAndClosingNeverLeavesNone) {
    KOMPAX_REQUIRE_TOOL("xdotool");
    // The main window painted in one colour, to tell it from the empty screen.
    const wxColour red(200, 30, 30);
    auto* paint = new wxPanel(main_);
    paint->SetBackgroundColour(red);
    main_->Layout();
    const wxRect mainArea = paint->GetScreenRect().Deflate(10);
    const auto mainOnScreen = [&] { return ShareOnScreen(mainArea, red) > 0.95; };
    const auto mainGone = [&] { return ShareOnScreen(mainArea, red) < 0.05; };
    ASSERT_TRUE(WaitUntil(mainOnScreen, std::chrono::seconds(20)));

    const auto pressCtrlOne = [&] {
        frame_->Raise();
        kompax_test::ProcessPending();
        const wxPoint middle =
            frame_->GetQueueGrid()->GetScreenRect().GetPosition() + wxPoint(20, 20);
        return Xdotool(
                   {"mousemove", "--sync", std::to_string(middle.x), std::to_string(middle.y)}) &&
               Xdotool({"key", "--clearmodifiers", "ctrl+1"});
    };
    EXPECT_EQ(MenuLabel(frame_, QueueFrame::ID_TOGGLE_CONFIG_WINDOW),
              "Hide configuration window\tCtrl-1");
    ASSERT_TRUE(pressCtrlOne());
    ASSERT_TRUE(WaitUntil([&] { return !main_->IsShown(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(WaitUntil(mainGone, std::chrono::seconds(20)));
    EXPECT_EQ(MenuLabel(frame_, QueueFrame::ID_TOGGLE_CONFIG_WINDOW),
              "Show configuration window\tCtrl-1");
    ASSERT_TRUE(pressCtrlOne());
    ASSERT_TRUE(WaitUntil([&] { return main_->IsShown(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(WaitUntil(mainOnScreen, std::chrono::seconds(20)));
    EXPECT_EQ(MenuLabel(frame_, QueueFrame::ID_TOGGLE_CONFIG_WINDOW),
              "Hide configuration window\tCtrl-1");

    // Closing the queue window while the main window is hidden shows the main window.
    bool told = false;
    frame_->SetOnDestroyed([&told] { told = true; });
    ASSERT_TRUE(pressCtrlOne());
    ASSERT_TRUE(WaitUntil([&] { return !main_->IsShown(); }, std::chrono::seconds(20)));
    frame_->Close(true);
    ASSERT_TRUE(WaitUntil([&] { return told; }));
    EXPECT_TRUE(main_->IsShown());
    EXPECT_TRUE(WaitUntil(mainOnScreen, std::chrono::seconds(20)));
}

// Answers the log dialog: keeps its text and a screenshot of it shown.
class LogDialogAnswer : public wxModalDialogHook {
public:
    LogDialogAnswer() { Register(); }
    ~LogDialogAnswer() override { Unregister(); }
    int shown = 0;
    wxString text;
    bool editable = true;

protected:
    int Enter(wxDialog* dialog) override {
        ++shown;
        auto* log = dynamic_cast<LogDialog*>(dialog);
        if (log == nullptr) return wxID_CANCEL;
        text = log->GetText()->GetValue();
        editable = log->GetText()->IsEditable();
        log->Show();
        EXPECT_TRUE(kompax_test::KeepScreenshot(log, "log-dialog.png"));
        log->Hide();
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(QueueWindow, FinishedJobsShowTheirLogAndOpenTheirOutput) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    wxGrid* done = frame_->GetCompletedGrid();
    kompax_test::WriteAll(folder_ / "broken.pdf", "%PDF-1.4\nnothing else");
    auto good = Submit("good", true);
    auto broken = std::make_shared<PDFKompaxJob>(
        Orvane::FileManager::File((folder_ / "broken.pdf").string()), config_, false, nullptr);
    manager_->Submit(broken, 0);
    manager_->Start();
    ASSERT_TRUE(WaitUntil([&] { return done->GetNumberRows() == 2; }));
    ASSERT_EQ(good->GetResult(), Job::kSuccess);
    const fs::path output = good->GetOutput()->GetPath();
    EXPECT_EQ(output.parent_path(), folder_);  // beside the input
    EXPECT_EQ(kompax_test::RunProgram({"qpdf", "--check", output.string()}), 0);

    // Show log: one job selected.
    EXPECT_FALSE(MenuEnabled(frame_, QueueFrame::ID_SHOW_LOG));
    const int goodRow = done->GetCellValue(0, 1) == "good" ? 0 : 1;
    done->SelectRow(goodRow);
    EXPECT_TRUE(MenuEnabled(frame_, QueueFrame::ID_SHOW_LOG));
    {
        LogDialogAnswer answer;
        Command(frame_, QueueFrame::ID_SHOW_LOG);
        EXPECT_EQ(answer.shown, 1);
        EXPECT_FALSE(answer.editable);
        EXPECT_EQ(answer.text, BuildLogText(*good));
        const std::string text = answer.text.utf8_string();
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        const std::regex line("[^\n]*\\d\\d:\\d\\d (AM|PM):  [^\n]+\n");
        std::size_t lines = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) ++lines;
        EXPECT_EQ(lines, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
        EXPECT_GE(lines, static_cast<std::size_t>(good->GetLog()->size() > 0 ? 1 : 0));
    }
    // Two selected: the command does nothing.
    done->SelectRow(1 - goodRow, true);
    {
        LogDialogAnswer answer;
        Command(frame_, QueueFrame::ID_SHOW_LOG);
        EXPECT_EQ(answer.shown, 0);
    }

    // Open: only the successful job's output goes to the desktop, as one argument.
    const fs::path bin = scratch_ / "bin", log = scratch_ / "opened.args";
    fs::create_directories(bin);
    kompax_test::WriteAll(bin / "xdg-open",
                          "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    wxString path;
    wxGetEnv("PATH", &path);
    wxSetEnv("PATH", wxString::FromUTF8(bin.string()) + ":" + path);
    std::vector<std::string> reports;
    Orvane::SetShellReporter(
        [&](const wxString& message) { reports.push_back(message.utf8_string()); });
    Command(frame_, QueueFrame::ID_OPEN_OUTPUT);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(log) && !kompax_test::ReadAll(log).empty(); }));
    EXPECT_EQ(kompax_test::ReadAll(log), output.string() + "\n");
    // Show in folder with no session bus: the folder goes to the opener.
    wxString bus;
    const bool hadBus = wxGetEnv("DBUS_SESSION_BUS_ADDRESS", &bus);
    wxSetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch_ / "no-bus").string());
    Command(frame_, QueueFrame::ID_SHOW_IN_FOLDER);
    ASSERT_TRUE(WaitUntil([&] {
        return kompax_test::ReadAll(log) == output.string() + "\n" + folder_.string() + "\n";
    }));
    if (hadBus)
        wxSetEnv("DBUS_SESSION_BUS_ADDRESS", bus);
    else
        wxUnsetEnv("DBUS_SESSION_BUS_ADDRESS");
    Orvane::SetShellReporter(nullptr);
    wxSetEnv("PATH", path);
    EXPECT_TRUE(reports.empty());
}

TEST_F(QueueWindow, MidRunScreenshotAndClosingWhileJobsReportProgress) {
    auto held = Submit<kompax_test::HeldPdfJob>("report-2026", true);
    auto next = Submit("letter");
    Submit("invoice");
    auto done = Submit("summary");
    manager_->Start();
    // "summary" may run beside the held job on a machine with several processors.
    ASSERT_TRUE(WaitUntil([&] { return held->Started(); }));
    wxGrid* queue = frame_->GetQueueGrid();
    ASSERT_TRUE(WaitUntil(
        [&] { return queue->GetNumberRows() >= 1 && queue->GetCellValue(0, 0) == "Running"; }));
    frame_->SetSize(580, 720, 700, 300);  // clear of the other tests' windows
    EXPECT_TRUE(kompax_test::KeepScreenshot(frame_, "queue-window.png"));

    // The window goes while the held job waits and others report progress.
    bool gone = false;
    frame_->SetOnDestroyed([&gone] { gone = true; });
    frame_->Close(true);
    ASSERT_TRUE(WaitUntil([&] { return gone; }));
    frame_ = nullptr;
    held->Release();
    ASSERT_TRUE(WaitUntil([&] { return held->GetState() == Job::kFinished; }));
    ASSERT_TRUE(Orvane::Messaging::WaitForDelivery(std::chrono::seconds(20)));
    kompax_test::ProcessPending();
    EXPECT_EQ(held->GetResult(), Job::kSuccess);
    // The job that ended while no queue window showed the history is not in it.
    for (int row = 0; row < completed_->GetNumberRows(); ++row)
        EXPECT_NE(completed_->GetRow(row), held);
    (void)next;
    (void)done;
}

}  // namespace

// Closing the main window with a job in the queue (a child process: the queue of a process
// is stopped for good by the close).
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <list>
#include <thread>

#include "ShellTestSupport.h"
#include "jobs/Manager.h"
#include "tests/support/KompaxTest.h"

namespace {

namespace fs = std::filesystem;
using app_test::App;
using app_test::Frame;
using app_test::PumpUntil;
using Orvane::Queue::Job;
using Orvane::Queue::Manager;

// Runs until it is asked to stop.
class WaitingJob : public Job {
public:
    // Sets started before looping, so the test can wait until the job is really running. Then
    // polls ShouldStop every 2 ms and reports kCanceled when the stop came from a cancel.
    int Run() override {
        started = true;
        while (!ShouldStop()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        returned = true;
        return ShouldCancel() ? kCanceled : kSuccess;
    }
    // Atomic because the test reads these while Run may still be writing them.
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
};

// Answers message boxes in turn, keeping their texts.
class Answers : public wxModalDialogHook {
public:
    Answers() { Register(); }
    ~Answers() override { Unregister(); }
    std::deque<int> queued;
    std::vector<wxString> texts;

protected:
    int Enter(wxDialog* dialog) override {
        // Dialogs that are not message boxes, and all boxes once the queue is empty, get
        // wxID_NONE, which lets them be shown as usual.
        auto* message = dynamic_cast<wxMessageDialog*>(dialog);
        if (message == nullptr || queued.empty()) return wxID_NONE;
        texts.push_back(message->GetMessage());
        // Answers are used first in, first out, and each message text is kept so the test can
        // check which question was asked.
        const int answer = queued.front();
        queued.pop_front();
        return answer;
    }
    void Exit(wxDialog*) override {}
};

int CloseWithOneJob() {
    // Runs in a child process, counting failed checks, and returns 0 only when none failed.
    int failures = 0;
    app_test::UseHome(std::getenv("KOMPAX_CHILD_HOME"));
    CHILD_CHECK(app_test::StartApp());
    MainFrame* frame = Frame();
    if (frame == nullptr) return 1;
    const std::shared_ptr<Manager> queue = Manager::Instance();
    auto job = std::make_shared<WaitingJob>();
    queue->Submit(job, 0);
    queue->Start();
    CHILD_CHECK(PumpUntil([&] { return job->started.load(); }));

    Answers answers;
    // No keeps the window and the job.
    answers.queued.push_back(wxID_NO);
    // The close can be vetoed. Answering No must leave the window, the frame pointer and the
    // running job as they were.
    frame->Close(false);
    app_test::Pump();
    CHILD_CHECK(answers.texts.size() == 1);
    if (!answers.texts.empty())
        CHILD_CHECK(answers.texts[0] ==
                    "There is 1 job in the queue.  Do you want to cancel the jobs and quit the "
                    "program?");
    CHILD_CHECK(App().GetMainFrame() == frame);
    CHILD_CHECK(!frame->IsCancellingJobs());
    std::list<Orvane::Queue::JobPtr> running, pending;
    queue->GetJobs(&running, &pending);
    CHILD_CHECK(running.size() == 1 && !job->returned);

    // Yes: the jobs are cancelled, shown as such, and the window goes only once the
    // runner has ended.
    bool returnedAtDestroy = false;
    int stateAtDestroy = -1;
    // Records the job's state at the moment the frame is destroyed. The object check ignores
    // destroy events from other windows, and Skip lets other handlers still run.
    frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() != frame) return;
        returnedAtDestroy = job->returned;
        stateAtDestroy = job->GetState();
    });
    answers.queued.push_back(wxID_YES);
    frame->Close(false);
    CHILD_CHECK(answers.texts.size() == 2);
    CHILD_CHECK(App().GetMainFrame() == frame);
    CHILD_CHECK(frame->IsCancellingJobs());
    CHILD_CHECK(frame->GetStatusBar()->GetStatusText() == "Cancelling jobs...");
    CHILD_CHECK(!frame->IsEnabled());
    // Another close while cancelling is refused without a question.
    frame->Close(false);
    CHILD_CHECK(answers.texts.size() == 2);
    CHILD_CHECK(PumpUntil([] { return App().GetMainFrame() == nullptr; }, 30));
    CHILD_CHECK(returnedAtDestroy);
    CHILD_CHECK(stateAtDestroy == Job::kFinished);
    // The job ended through cancel, so Run returned kCanceled rather than kSuccess.
    CHILD_CHECK(job->GetResult() == Job::kCanceled);
    running.clear();
    queue->GetJobs(&running, nullptr);
    CHILD_CHECK(running.empty());
    return failures == 0 ? 0 : 1;
}

// Registered as a static initialiser, so the child run can look up the function by name.
const bool registered = app_test::RegisterChild("close-with-job", CloseWithOneJob);

TEST(CloseMainWindow, WithOneJobNoKeepsWindowAndJobYesEndsWithNoRunnerLeft) {
    if (!app_test::g_haveDisplay) KOMPAX_SKIP_OR_FAIL("no display");
    const fs::path home = fs::path(kompax_test::ScratchDir()) / "home";
    fs::create_directories(home);
    // The child gets its own scratch home through the environment and must exit with 0.
    EXPECT_EQ(app_test::RunChild("close-with-job", {{"KOMPAX_CHILD_HOME", home.string()}}), 0);
}

class CloseEmpty : public app_test::AppTest {};

TEST_F(CloseEmpty, WithNoJobsNothingIsAsked) {
    Answers answers;
    // The queued No is never used: with no jobs, closing asks nothing.
    answers.queued.push_back(wxID_NO);
    MainFrame* frame = Frame();
    frame->Close(false);
    EXPECT_TRUE(PumpUntil([] { return App().GetMainFrame() == nullptr; }));
    EXPECT_TRUE(answers.texts.empty());
}

}  // namespace

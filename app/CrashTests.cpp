/*
 * Implements the Debug menu's crash tests: an integer division by zero on the GUI thread, and
 * crashing jobs submitted to the queue. Several jobs share one Barrier, so each runner waits until
 * all count jobs have arrived and then they fault together. gReached counts the jobs that passed
 * their barrier and reached the fault.
 */
#include "app/CrashTests.h"

#include <signal.h>

#include <wx/stdpaths.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "config/KompaxConfig.h"
#include "jobs/Manager.h"
#include "ui/MainFrame.h"
#include "ui/Prefs.h"

namespace Orvane {

namespace {

std::atomic<int> gReached{0};

// Built once on first use from the executable's own path, which gives every crashing job a real
// file.
const FileManager::File& ExecutableFile() {
    static const FileManager::File file(
        wxStandardPaths::Get().GetExecutablePath().ToStdString(wxConvUTF8));
    return file;
}

std::shared_ptr<KompaxConfig> DefaultConfig() {
    static const auto config = std::make_shared<KompaxConfig>();
    return config;
}

bool DumpOptions() {
    auto* app = dynamic_cast<wxOrvaneAppBase*>(wxApp::GetInstance());
    auto* prefs = app != nullptr ? dynamic_cast<KompaxPrefs*>(app->GetPrefs()) : nullptr;
    return prefs != nullptr && prefs->dumpOptions;
}

}  // namespace

class CrashingJob::Barrier {
public:
    explicit Barrier(unsigned count) : count_(count) {}
    // The last job to arrive wakes all the others. Earlier arrivals wait on the predicate, which
    // also guards against spurious wake-ups.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (++arrived_ >= count_) {
            wake_.notify_all();
            return;
        }
        wake_.wait(lock, [this] { return arrived_ >= count_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    unsigned count_;
    unsigned arrived_ = 0;
};

void DivideByZero() {
#if defined(__x86_64__)
    // Loads 42 into eax, zeroes edx and ecx, then divides by ecx. The processor's divide error
    // reaches the process as SIGFPE.
    asm volatile("xorl %%edx, %%edx\n\tmovl $42, %%eax\n\txorl %%ecx, %%ecx\n\tidivl %%ecx" ::
                     : "eax", "ecx", "edx");
#else
    raise(SIGFPE);
#endif
}

CrashingJob::CrashingJob(std::shared_ptr<Barrier> barrier)
    : PDFKompaxJob(ExecutableFile(), DefaultConfig(), DumpOptions(), nullptr),
      barrier_(std::move(barrier)) {}

int CrashingJob::Run() {
    if (barrier_) barrier_->Wait();
    // The count rises before the fault, so tests can see how many jobs got that far.
    ++gReached;
    DivideByZero();
    return kSuccess;
}

int CrashingJob::Reached() {
    return gReached.load();
}

void SubmitCrashingJobs(unsigned count) {
    auto queue = Queue::Manager::Instance();
    std::shared_ptr<CrashingJob::Barrier> barrier;
    // A single job runs without a barrier.
    if (count > 1) barrier = std::make_shared<CrashingJob::Barrier>(count);
    for (unsigned i = 0; i < count; ++i) queue->Submit(std::make_shared<CrashingJob>(barrier), 0);
    // The queue window starts dispatching when it is first shown; a test crash runs at once.
    queue->Start();
}

void BindCrashTests(MainFrame* frame) {
    frame->Bind(
        wxEVT_MENU, [](wxCommandEvent&) { DivideByZero(); }, MainFrame::ID_TEST_CRASH);
    frame->Bind(
        wxEVT_MENU,
        [frame](wxCommandEvent&) {
            frame->ShowQueueFrame(true);
            SubmitCrashingJobs(1);
        },
        MainFrame::ID_TEST_QUEUE_CRASH);
    frame->Bind(
        wxEVT_MENU,
        [frame](wxCommandEvent&) {
            frame->ShowQueueFrame(true);
            // One job per processor, so every runner can hold a job at the barrier at once.
            SubmitCrashingJobs(Queue::ProcessorCount());
        },
        MainFrame::ID_TEST_MULTIPLE_QUEUE_CRASH);
}

}  // namespace Orvane

// Faults on queue threads, each in a re-executed child process: a record file,
// one QueueCrashed, the job's result 3, and the process ended with the fault
// status; faults the queue must not contain keep their own road; the reading library's
// allocation failures are no faults.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "jobs/CrashHandler.h"
#include "jobs/Manager.h"
#include "pdf/core/Mem.h"

namespace Orvane {
namespace Queue {
namespace {

using namespace std::chrono_literals;

// ---- faults the sanitizers do not turn into reports of their own ----------

void WriteToProtectedPage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

void ReadPastTruncatedMapping() {
    char path[] = "/tmp/kompax-crash-XXXXXX";
    int fd = mkstemp(path);
    unlink(path);
    if (ftruncate(fd, 8192) != 0) return;
    auto* data = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
    if (ftruncate(fd, 0) != 0) return;
    volatile char c = data[4096];
    (void)c;
}

void DivideByZero() {
#if defined(__x86_64__)
    // Plain instructions: no compiler check sees the division.
    asm volatile("xorl %%edx, %%edx\n\tmovl $1, %%eax\n\txorl %%ecx, %%ecx\n\tidivl %%ecx" ::
                     : "eax", "ecx", "edx");
#else
    raise(SIGFPE);
#endif
}

void Trap() {
    __builtin_trap();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int Recurse(volatile int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

void RunAway() {
    Recurse(0);
}

void OutOfMemory() {
    MemAllocArray(INT32_MAX, 16);
}

class FaultJob : public Job {
public:
    explicit FaultJob(std::function<void()> fault) : fault_(std::move(fault)) { SetName("fault"); }
    int Run() override {
        fault_();
        return kSuccess;
    }
    std::string GetInput() const override { return "/data/input.pdf"; }

private:
    std::function<void()> fault_;
};

class ThrowingJob : public FaultJob {
public:
    ThrowingJob() : FaultJob([] {}) {}
    bool IsReady() override { throw std::runtime_error("scheduler exploded"); }
};

// On QueueCrashed: reports what it got on stderr, waits briefly for a second
// notification (there must be none), then ends the process as the application does.
class CrashMonitor : public Manager::Monitor {
public:
    explicit CrashMonitor(JobPtr job) : job_(std::move(job)) {}
    bool OnInfo(Manager*, const Manager::InfoPtr& info) override {
        if (info->type != Manager::Info::QueueCrashed) return true;
        int seen = ++crashes_;
        if (seen > 1) return true;
        TakeCrashRecord();
        const auto* record = boost::any_cast<CrashContext>(&info->payload);
        std::this_thread::sleep_for(300ms);
        std::fprintf(stderr,
                     "QueueCrashed count=%d kind=%d signal=%d job=%s input=%s result=%d what=%s\n",
                     crashes_.load(), record ? record->kind : -1, record ? record->signal : -1,
                     record ? record->jobName.c_str() : "", record ? record->jobInput.c_str() : "",
                     job_ ? job_->GetResult() : -1, record ? record->exceptionText.c_str() : "");
        std::fflush(stderr);
        EndProcessAfterFault(kFaultExitStatus);
    }

private:
    JobPtr job_;
    std::atomic<int> crashes_{0};
};

void InstallRecordingHandler() {
    SetCrashHandler([](const CrashContext& context, CrashRecord& record) {
        record = context;
        return true;
    });
}

// The child's whole life: a queue whose job faults. Never returns.
void RunQueueWith(const JobPtr& job, const JobPtr& second = nullptr) {
    auto queue = Manager::Create(2);
    auto monitor = std::make_shared<CrashMonitor>(job);
    queue->ConnectReceiver(monitor, 1 << Manager::Info::QueueCrashed);
    queue->Submit(job, 0);
    if (second) queue->Submit(second, 0);
    queue->Start();
    std::this_thread::sleep_for(30s);
    std::fprintf(stderr, "no crash notification\n");
    _exit(99);
}

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A death test's child runs SetUp again: it keeps the parent's folder.
        if (const char* inherited = std::getenv("KOMPAX_CRASH_TEST_DIR")) {
            scratch_ = inherited;
            child_ = true;
            return;
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = std::filesystem::temp_directory_path() /
                   ("kompax-crash-" + std::to_string(getpid()) + "-" + info->name());
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        setenv("XDG_DATA_HOME", scratch_.c_str(), 1);
        setenv("KOMPAX_CRASH_TEST_DIR", scratch_.c_str(), 1);
    }
    void TearDown() override {
        if (child_) return;
        unsetenv("XDG_DATA_HOME");
        unsetenv("KOMPAX_CRASH_TEST_DIR");
        std::filesystem::remove_all(scratch_);
    }
    bool child_ = false;
    std::filesystem::path scratch_;
};

struct FaultCase {
    const char* name;
    void (*fault)();
    int signal;
    const char* signalName;
};

TEST_F(CrashTest, AFaultInAJobIsRecordedOnceAndEndsTheProcess) {
    const FaultCase cases[] = {
        {"protected page", WriteToProtectedPage, SIGSEGV, "SIGSEGV"},
        {"truncated mapping", ReadPastTruncatedMapping, SIGBUS, "SIGBUS"},
        {"division by zero", DivideByZero, SIGFPE, "SIGFPE"},
        {"trap", Trap, SIGILL, "SIGILL"},
        {"runaway recursion", RunAway, SIGSEGV, "SIGSEGV"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = "QueueCrashed count=1 kind=1 signal=" + std::to_string(c.signal) +
                               " job=fault input=/data/input.pdf result=3";
        EXPECT_EXIT(
            {
                InstallRecordingHandler();
                RunQueueWith(std::make_shared<FaultJob>(c.fault));
            },
            ::testing::ExitedWithCode(kFaultExitStatus), expected);
        if (child_) continue;  // a re-executed child only runs its own case

        // The record survives its process: the next one lists it, and can remove it.
        std::vector<std::string> records = CrashRecords::List();
        ASSERT_EQ(records.size(), 1u);
        std::string text;
        ASSERT_TRUE(CrashRecords::Read(records[0], text));
        EXPECT_NE(text.find(std::string("signal: ") + c.signalName), std::string::npos) << text;
        EXPECT_NE(text.find("job name: fault"), std::string::npos) << text;
        EXPECT_NE(text.find("job input: /data/input.pdf"), std::string::npos) << text;
        EXPECT_NE(text.find("backtrace:"), std::string::npos) << text;
        EXPECT_TRUE(CrashRecords::Remove(records[0]));
        EXPECT_TRUE(CrashRecords::List().empty());
    }
}

// The reading library's allocation failure is no fault: it unwinds as an error, the job that
// ran into it fails with the error in its log, and the queue goes on (no record, no
// QueueCrashed). It used to end the process.
TEST_F(CrashTest, OutOfMemoryInTheReadingLibraryFailsOnlyItsJob) {
    EXPECT_EXIT(
        {
            InstallRecordingHandler();
            auto queue = Manager::Create(2);
            auto monitor = std::make_shared<CrashMonitor>(nullptr);
            queue->ConnectReceiver(monitor, 1 << Manager::Info::QueueCrashed);
            auto failing = std::make_shared<FaultJob>(OutOfMemory);
            auto after = std::make_shared<FaultJob>([] {});
            queue->Submit(failing, 0);
            queue->Submit(after, 0);
            queue->Start();
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while ((failing->GetState() != Job::kFinished || after->GetState() != Job::kFinished) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            std::string logged;
            if (JobLogPtr log = failing->GetLog())
                for (const CALFMessagePtr& message : *log) logged += message->GetText("error");
            std::fprintf(stderr, "results %d %d error=%s\n", failing->GetResult(),
                         after->GetResult(), logged.c_str());
            std::fflush(stderr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "results 3 1 error=Bogus memory allocation size");
    EXPECT_TRUE(CrashRecords::List().empty());
}

TEST_F(CrashTest, TwoSimultaneousFaultsGiveOneRecord) {
    EXPECT_EXIT(
        {
            InstallRecordingHandler();
            static std::atomic<int> arrived{0};
            auto fault = [] {
                ++arrived;
                while (arrived < 2) std::this_thread::yield();
                WriteToProtectedPage();
            };
            RunQueueWith(std::make_shared<FaultJob>(fault), std::make_shared<FaultJob>(fault));
        },
        ::testing::ExitedWithCode(kFaultExitStatus), "QueueCrashed count=1 kind=1 signal=11");
    EXPECT_EQ(CrashRecords::List().size(), 1u);
}

// Ends the process with its own status when the queue announces a crash.
class CrashAnnouncementEnds : public Manager::Monitor {
public:
    static constexpr int kAnnounced = 98;
    bool OnInfo(Manager*, const Manager::InfoPtr& info) override {
        if (info->type != Manager::Info::QueueCrashed) return true;
        std::fprintf(stderr, "QueueCrashed announced\n");
        std::fflush(stderr);
        _exit(kAnnounced);
    }
};

// A hardware fault that the installed handler declines has nobody to report it: the process
// ends at once with the fault status, its record written, and no crash is announced (there
// is no crash record to show).
TEST_F(CrashTest, AFaultTheHandlerDeclinesEndsTheProcessUnannounced) {
    EXPECT_EXIT(
        {
            SetCrashHandler([](const CrashContext&, CrashRecord&) { return false; });
            auto queue = Manager::Create(1);
            auto monitor = std::make_shared<CrashAnnouncementEnds>();
            queue->ConnectReceiver(monitor, 1 << Manager::Info::QueueCrashed);
            queue->Submit(std::make_shared<FaultJob>(WriteToProtectedPage), 0);
            queue->Start();
            std::this_thread::sleep_for(30s);
            std::fprintf(stderr, "still running\n");
            _exit(99);
        },
        ::testing::ExitedWithCode(kFaultExitStatus), "");
    EXPECT_EQ(CrashRecords::List().size(), 1u);
}

TEST_F(CrashTest, WithTheInitialHandlerAFaultKeepsItsOwnRoad) {
    EXPECT_EXIT(
        {
            signal(SIGSEGV, SIG_DFL);
            RunQueueWith(std::make_shared<FaultJob>(WriteToProtectedPage));
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(CrashRecords::List().empty());
}

TEST_F(CrashTest, AFaultOnAThreadThatIsNotTheQueuesIsNotContained) {
    EXPECT_EXIT(
        {
            signal(SIGSEGV, SIG_DFL);
            InstallRecordingHandler();
            auto queue = Manager::Create(1);
            auto job = std::make_shared<FaultJob>([] {});
            queue->Submit(job, 0);  // the queue's threads and handlers exist from here on
            queue->Start();
            std::this_thread::sleep_for(100ms);
            std::thread([] { WriteToProtectedPage(); }).join();
            _exit(99);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(CrashRecords::List().empty());
}

TEST_F(CrashTest, AnExceptionOutOfTheControlLoopIsContained) {
    EXPECT_EXIT(
        {
            InstallRecordingHandler();
            RunQueueWith(std::make_shared<ThrowingJob>());
        },
        ::testing::ExitedWithCode(kFaultExitStatus),
        "QueueCrashed count=1 kind=0 .* what=scheduler exploded");
    std::vector<std::string> records = CrashRecords::List();
    ASSERT_EQ(records.size(), 1u);
    std::string text;
    ASSERT_TRUE(CrashRecords::Read(records[0], text));
    EXPECT_NE(text.find("what: scheduler exploded"), std::string::npos) << text;
    EXPECT_NE(text.find("(queue control)"), std::string::npos) << text;
}

TEST(CrashHandlerInstall, AnswersThePreviousHandler) {
    bool firstCalled = false;
    CrashHandler initial = SetCrashHandler([&firstCalled](const CrashContext&, CrashRecord&) {
        firstCalled = true;
        return true;
    });
    CrashRecord record;
    ASSERT_TRUE(initial);
    EXPECT_FALSE(initial(CrashContext(), record));  // the initial handler contains nothing
    CrashHandler first = SetCrashHandler(nullptr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first(CrashContext(), record));
    EXPECT_TRUE(firstCalled);
}

}  // namespace
}  // namespace Queue
}  // namespace Orvane

// Faults in child processes of the test, with the program's application object: a division
// by zero on the GUI thread leaves a record that the next start offers (then removes); the
// queue crash tests show the crash dialog once, also with one crashing job per processor;
// an exception that leaves the event loop shows it too; every child ends non-zero.
#include <wx/app.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "AppTestSupport.h"
#include "app/CrashReportDlg.h"
#include "app/CrashReporting.h"
#include "app/CrashTests.h"
#include "app/PDFKompax5App.h"
#include "jobs/CrashHandler.h"
#include "jobs/Manager.h"

namespace {

using namespace Orvane;
using app_test::DialogHook;

std::atomic<int> gCrashDialogs{0};

// In the child: counts crash dialogs and cancels each once `ready` holds (and the events
// queued by then are handled), so a second dialog would open inside the first.
std::unique_ptr<DialogHook> CancelCrashDialogsWhen(std::function<bool()> ready) {
    return std::make_unique<DialogHook>([ready](wxDialog* dialog) -> int {
        auto* crash = dynamic_cast<CrashReportDlg*>(dialog);
        if (crash == nullptr) return wxID_CANCEL;
        std::fprintf(stderr, "crash dialog %d: %s\n", ++gCrashDialogs,
                     crash->FindWindow(CrashReportDlg::kHeadlineId)->GetLabel().utf8_str().data());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto rounds = std::make_shared<int>(0);
        auto step = std::make_shared<std::function<void()>>();
        *step = [crash, ready, deadline, rounds, step] {
            if (ready() || std::chrono::steady_clock::now() > deadline) ++*rounds;
            if (*rounds > 50) {
                app_test::Click(crash, wxID_CANCEL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            crash->CallAfter(*step);
        };
        crash->CallAfter(*step);
        return wxID_NONE;
    });
}

void ReportCountAtExit() {
    Queue::AddFaultCleanup(
        [] { std::fprintf(stderr, "crash dialogs shown: %d end\n", gCrashDialogs.load()); });
}

class CrashDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* inherited = std::getenv("KOMPAX_APP_CRASH_DIR")) {
            child_ = true;
            data_ = inherited;
            return;
        }
        data_ = kompax_test::ScratchDir() + "/data";
        std::filesystem::create_directories(data_);
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv("KOMPAX_APP_CRASH_DIR", data_.c_str(), 1);
    }
    void TearDown() override {
        if (child_) return;
        unsetenv("XDG_DATA_HOME");
        unsetenv("KOMPAX_APP_CRASH_DIR");
    }
    bool child_ = false;
    std::string data_;
};

TEST_F(CrashDeathTest, AGuiThreadFaultLeavesARecordTheNextStartOffers) {
    APP_NEED_DISPLAY();
    EXPECT_EXIT(
        {
            Queue::GuardMainThread();
            DivideByZero();
            std::fprintf(stderr, "the fault did not end the process\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(Queue::kFaultExitStatus), "");
    if (child_) return;
    const auto records = Queue::CrashRecords::List();
    ASSERT_EQ(records.size(), 1u);
    std::string text;
    ASSERT_TRUE(Queue::CrashRecords::Read(records[0], text));
    EXPECT_NE(text.find("signal: SIGFPE"), std::string::npos) << text;
    EXPECT_NE(text.find("(main)"), std::string::npos) << text;
    EXPECT_NE(text.find("backtrace:"), std::string::npos) << text;

    // The next start: one dialog, listing the record, about an earlier run.
    int dialogs = 0;
    std::vector<wxString> listed;
    wxString headline, view;
    DialogHook hook([&](wxDialog* dialog) -> int {
        auto* crash = dynamic_cast<CrashReportDlg*>(dialog);
        if (crash == nullptr) return wxID_CANCEL;
        ++dialogs;
        listed = crash->ListedFiles();
        headline = crash->FindWindow(CrashReportDlg::kHeadlineId)->GetLabel();
        view = crash->ViewText(wxString::FromUTF8(std::filesystem::path(records[0]).filename()));
        return wxID_CANCEL;
    });
    auto* app = dynamic_cast<PDFKompax5App*>(wxTheApp);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(Crash::OfferEarlierRecords(app->CrashSettings()), Crash::Outcome::kCancelled);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(headline, "PDF Kompax crashed when it last ran.");
    EXPECT_NE(std::find(listed.begin(), listed.end(),
                        wxString::FromUTF8(std::filesystem::path(records[0]).filename())),
              listed.end());
    EXPECT_NE(view.Find("SIGFPE"), wxNOT_FOUND);
    // Offered once: the next start finds nothing.
    EXPECT_TRUE(Queue::CrashRecords::List().empty());
    EXPECT_EQ(Crash::OfferEarlierRecords(app->CrashSettings()), Crash::Outcome::kNotShown);
    EXPECT_EQ(dialogs, 1);
}

TEST_F(CrashDeathTest, QueueCrashTestsShowTheDialogOnceAndEndNonZero) {
    APP_NEED_DISPLAY();
    const unsigned counts[] = {1, Queue::ProcessorCount()};
    for (unsigned count : counts) {
        SCOPED_TRACE(count);
        EXPECT_EXIT(
            {
                ReportCountAtExit();
                auto hook = CancelCrashDialogsWhen(
                    [count] { return CrashingJob::Reached() >= static_cast<int>(count); });
                SubmitCrashingJobs(count);
                wxTheApp->OnRun();
                std::fprintf(stderr, "the event loop ended without a report\n");
                std::exit(0);
            },
            ::testing::ExitedWithCode(Queue::kFaultExitStatus),
            "crash dialog 1: PDF Kompax has crashed\\.\n(.|\n)*crash dialogs shown: 1 end");
        if (child_) continue;  // a re-executed child only runs its own case
        // The record was offered with the report, so the next start has nothing to offer.
        EXPECT_TRUE(Queue::CrashRecords::List().empty());
    }
}

TEST_F(CrashDeathTest, AnExceptionLeavingTheEventLoopShowsTheDialog) {
    APP_NEED_DISPLAY();
    EXPECT_EXIT(
        {
            auto hook = CancelCrashDialogsWhen([] { return true; });
            wxTheApp->CallAfter([] { throw std::runtime_error("thrown in a handler"); });
            const int code = wxTheApp->OnRun();
            std::fprintf(stderr, "crash dialogs shown: %d end\n", gCrashDialogs.load());
            std::fflush(stderr);
            _exit(code & 0xff);
        },
        ::testing::ExitedWithCode(255),
        "crash dialog 1: PDF Kompax has crashed\\.\n(.|\n)*crash dialogs shown: 1 end");
}

}  // namespace

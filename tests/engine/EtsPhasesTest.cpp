/*
 * Tests the scan phase, the process phase and the progress meter by driving them with fakes of
 * their step interfaces and a Recorder that turns every status callback into text and answers from
 * a script. The fakes only record which steps ran and return configured results, so each test can
 * check the order of steps and the result a phase returns when a step fails or a callback answers
 * -1. FakeScan writes the page it scans into the Recorder, which ties each progress report to a
 * page. The Recorder is reached from the callbacks only through their user pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EtsProcessPhase.h"
#include "engine/EtsProgressMeter.h"
#include "engine/EtsScanPhase.h"
#include "engine/base/EtsResult.h"

namespace {

// Records every callback as text ("status:..", "begin", "progress:0.05", ...) and answers
// from a script.
struct Recorder {
    // Every callback in the order made; check is recorded as plain "check" and never goes through
    // Answer.
    std::vector<std::string> calls;
    // Compared with the exact recorded text, so a progress refusal must use the two-decimal form,
    // e.g. "progress:0.05".
    std::string refuse;  // a call, as recorded, that answers -1
    int checkAnswer = 0;
    // With {0, -1} the first check answers 0, the second -1, and any later one checkAnswer.
    std::vector<int> checkAnswers;  // consumed first, then checkAnswer
    int pageNow = 0;                // set by the scan steps
    // Each report's fraction paired with pageNow + 1: the page after the last one scanned, or 1
    // before any scan.
    std::vector<std::pair<double, int>> progressAtPage;

    int Answer(const std::string& call) {
        calls.push_back(call);
        return call == refuse ? -1 : 0;
    }
    // The callbacks hold the Recorder's address, so it must stay in place while they are used.
    static Recorder& Of(void* user) { return *static_cast<Recorder*>(user); }
    // The lambdas capture nothing, so they convert to plain function pointers and reach their
    // state only through user.
    EtsStatusCallbacks Callbacks() {
        EtsStatusCallbacks cb;
        cb.user = this;
        cb.begin = [](void* u) { return Of(u).Answer("begin"); };
        cb.end = [](void* u) { return Of(u).Answer("end"); };
        cb.status = [](void* u, const char* t) { return Of(u).Answer(std::string("status:") + t); };
        cb.check = [](void* u) {
            Recorder& r = Of(u);
            r.calls.push_back("check");
            if (!r.checkAnswers.empty()) {
                int a = r.checkAnswers.front();
                r.checkAnswers.erase(r.checkAnswers.begin());
                return a;
            }
            return r.checkAnswer;
        };
        // The raw fraction is kept before formatting; the text rounds it to two decimals.
        cb.progress = [](void* u, double f) {
            Recorder& r = Of(u);
            r.progressAtPage.emplace_back(f, r.pageNow + 1);
            char text[32];
            snprintf(text, sizeof text, "progress:%.2f", f);
            return r.Answer(text);
        };
        return cb;
    }
    bool Called(const std::string& call) const {
        for (const auto& c : calls) {
            if (c == call) return true;
        }
        return false;
    }
};

// Each override returns its configured field; scanned keeps the page numbers in the order they
// were scanned.
struct FakeScan : EtsScanSteps {
    Recorder* recorder = nullptr;
    int pages = 0;
    // A nonzero value, such as ETS_OUT_OF_MEMORY, is what the phase is expected to hand back.
    int tableResult = 0;
    bool deviceOk = true;
    std::vector<int> scanned;
    bool postPass = false;
    bool deviceFinished = false;

    int BuildObjectTable(EtsOptions&) override { return tableResult; }
    bool StartDevice(EtsOptions&) override { return deviceOk; }
    int PageCount() override { return pages; }
    void ScanPage(int page) override {
        scanned.push_back(page);
        if (recorder) recorder->pageNow = page;
    }
    void FinishDevice() override { deviceFinished = true; }
    void PostPass(EtsOptions&) override { postPass = true; }
};

// The reported fractions appear cut to hundredths: 0.0588 is reported as 0.05 and 0.1176 as 0.11.
TEST(EtsScanPhase, HundredPagesReportAboutEverySixthPage) {
    Recorder r;
    EtsStatusCallbacks cb = r.Callbacks();
    EtsOptions options;
    options.callbacks = &cb;
    FakeScan scan;
    scan.recorder = &r;
    scan.pages = 100;
    ASSERT_EQ(ets_scan_phase(options, scan), ETS_DONE);
    EXPECT_EQ(scan.scanned.size(), 100u);
    EXPECT_TRUE(scan.postPass);
    ASSERT_GE(r.progressAtPage.size(), 3u);
    // The report made before page 7 (accumulator 0.0588), then before page 13 (0.1176).
    EXPECT_DOUBLE_EQ(r.progressAtPage[0].first, 0.05);
    EXPECT_EQ(r.progressAtPage[0].second, 7);
    EXPECT_DOUBLE_EQ(r.progressAtPage[1].first, 0.11);
    EXPECT_EQ(r.progressAtPage[1].second, 13);
    EXPECT_DOUBLE_EQ(r.progressAtPage.back().first, 1.0);
    EXPECT_EQ(r.calls.front(), "status:Scanning PDF...");
    EXPECT_EQ(r.calls[1], "begin");
    EXPECT_EQ(r.calls.back(), "end");
    // The last report, 1.0, is left out of the gap check because it comes after all pages.
    for (size_t i = 1; i + 1 < r.progressAtPage.size(); ++i) {
        EXPECT_LE(r.progressAtPage[i].second - r.progressAtPage[i - 1].second, 6);
        EXPECT_LT(r.progressAtPage[i - 1].first, r.progressAtPage[i].first);
    }
}

// Only the status call is made; begin is never reached.
TEST(EtsScanPhase, RefusedStatusEndsBeforeAnything) {
    Recorder r;
    r.refuse = "status:Scanning PDF...";
    EtsStatusCallbacks cb = r.Callbacks();
    EtsOptions options;
    options.callbacks = &cb;
    FakeScan scan;
    scan.pages = 3;
    EXPECT_EQ(ets_scan_phase(options, scan), ETS_CANCELLED);
    EXPECT_TRUE(scan.scanned.empty());
    EXPECT_EQ(r.calls.size(), 1u);
}

// A refused begin still scans every page, but it skips the post-pass and the final 1.00 report,
// and end is still called.
TEST(EtsScanPhase, RefusedBeginScansButSkipsPostPass) {
    Recorder r;
    r.refuse = "begin";
    EtsStatusCallbacks cb = r.Callbacks();
    EtsOptions options;
    options.callbacks = &cb;
    FakeScan scan;
    scan.pages = 3;
    EXPECT_EQ(ets_scan_phase(options, scan), ETS_CANCELLED);
    EXPECT_EQ(scan.scanned.size(), 3u);
    EXPECT_FALSE(scan.postPass);
    EXPECT_FALSE(r.Called("progress:1.00"));
    EXPECT_EQ(r.calls.back(), "end");
}

// The refused 0.05 report is tied to page 7 above; that page is still scanned and the device still
// finished before the phase stops.
TEST(EtsScanPhase, RefusedProgressStopsAfterThatPage) {
    Recorder r;
    r.refuse = "progress:0.05";
    EtsStatusCallbacks cb = r.Callbacks();
    EtsOptions options;
    options.callbacks = &cb;
    FakeScan scan;
    scan.recorder = &r;
    scan.pages = 100;
    EXPECT_EQ(ets_scan_phase(options, scan), ETS_CANCELLED);
    EXPECT_EQ(scan.scanned.size(), 7u);  // the page after the refused report still runs
    EXPECT_TRUE(scan.deviceFinished);
    EXPECT_FALSE(scan.postPass);
    EXPECT_EQ(r.calls.back(), "end");
}

// End is reported even when the object table fails; without callbacks, a device that fails to
// start scans nothing.
TEST(EtsScanPhase, FailuresAndEnd) {
    {
        Recorder r;
        EtsStatusCallbacks cb = r.Callbacks();
        EtsOptions options;
        options.callbacks = &cb;
        FakeScan scan;
        scan.tableResult = ETS_OUT_OF_MEMORY;
        EXPECT_EQ(ets_scan_phase(options, scan), ETS_OUT_OF_MEMORY);
        EXPECT_EQ(r.calls.back(), "end");
    }
    {
        FakeScan scan;
        scan.pages = 2;
        scan.deviceOk = false;
        EtsOptions options;
        EXPECT_EQ(ets_scan_phase(options, scan), ETS_SCAN_FAILED);
        EXPECT_TRUE(scan.scanned.empty());
        EXPECT_FALSE(scan.postPass);
    }
    {
        // A refused end turns a finished scan, post-pass included, into ETS_CANCELLED.
        Recorder r;
        r.refuse = "end";
        EtsStatusCallbacks cb = r.Callbacks();
        EtsOptions options;
        options.callbacks = &cb;
        FakeScan scan;
        scan.pages = 2;
        EXPECT_EQ(ets_scan_phase(options, scan), ETS_CANCELLED);
        EXPECT_TRUE(scan.postPass);
    }
    {
        // No callbacks: nothing is called back, the work is done.
        FakeScan scan;
        scan.pages = 5;
        EtsOptions options;
        EXPECT_EQ(ets_scan_phase(options, scan), ETS_DONE);
        EXPECT_EQ(scan.scanned.size(), 5u);
        EXPECT_TRUE(scan.postPass);
    }
    {
        // No pages: straight to the post-pass and the final report.
        Recorder r;
        EtsStatusCallbacks cb = r.Callbacks();
        EtsOptions options;
        options.callbacks = &cb;
        FakeScan scan;
        EXPECT_EQ(ets_scan_phase(options, scan), ETS_DONE);
        EXPECT_TRUE(scan.postPass);
        EXPECT_EQ(r.calls, (std::vector<std::string>{"status:Scanning PDF...", "begin",
                                                     "progress:1.00", "end"}));
    }
}

// Ten steps give nine reports during the steps plus the final 1.00 from Finish.
TEST(EtsProgressMeter, WriterThreshold) {
    Recorder r;
    EtsStatusCallbacks cb = r.Callbacks();
    EtsProgressMeter meter(&cb, 10, ETS_WRITE_PROGRESS_THRESHOLD);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        meter.BeforeStep();
        meter.AfterStep();
    }
    EXPECT_EQ(meter.Finish(), 0);
    // 0 is never reported; then 0.098 -> 0.09, 0.196 -> 0.19, ...
    ASSERT_EQ(r.calls.size(), 10u);
    EXPECT_EQ(r.calls[0], "progress:0.09");
    EXPECT_EQ(r.calls[1], "progress:0.19");
    EXPECT_EQ(r.calls.back(), "progress:1.00");

    // With no callbacks and no steps nothing is reported, and the meter stays at 0.0.
    EtsProgressMeter none(nullptr, 0, ETS_WRITE_PROGRESS_THRESHOLD);
    EXPECT_EQ(none.BeforeStep(), 0);
    none.AfterStep();
    EXPECT_EQ(none.Accumulated(), 0.0);
}

// Each step appends its name to steps, so a test can compare the whole sequence.
struct FakeProcess : EtsProcessSteps {
    bool writerOk = true;
    bool writeOk = true;
    int checksInPass = 0;
    std::vector<std::string> steps;

    bool CreateWriter(EtsOptions&) override {
        steps.push_back("create");
        return writerOk;
    }
    // Each LogAndCheck logs one message and triggers a check callback, whose answer the latch
    // keeps.
    void DecideObjects(EtsOptions&, EtsCheckLatch& latch) override {
        steps.push_back("decide");
        for (int i = 0; i < checksInPass; ++i) {
            EtsLogMessage m = ets_log_template_message(6, "Removing Metadata obj %[obj_num]");
            m.Int("obj_num", i);
            latch.LogAndCheck(m);
        }
    }
    void RemoveDuplicates(EtsOptions&) override { steps.push_back("duplicates"); }
    void EditCatalogAndPages(EtsOptions&) override { steps.push_back("catalog"); }
    bool Write(const char*, EtsOptions&) override {
        steps.push_back("write");
        return writeOk;
    }
    void DestroyWriter() override { steps.push_back("destroy"); }
};

// The duplicates step runs only when removeDuplicates is set.
TEST(EtsProcessPhase, RunsItsStepsInOrder) {
    EtsOptions options;
    options.removeDuplicates = true;
    FakeProcess p;
    EXPECT_EQ(ets_process_phase("out.pdf", options, p), ETS_DONE);
    EXPECT_EQ(p.steps, (std::vector<std::string>{"create", "decide", "duplicates", "catalog",
                                                 "write", "destroy"}));
    options.removeDuplicates = false;
    FakeProcess q;
    EXPECT_EQ(ets_process_phase("out.pdf", options, q), ETS_DONE);
    EXPECT_EQ(q.steps,
              (std::vector<std::string>{"create", "decide", "catalog", "write", "destroy"}));
}

// A refused status stops the phase before the writer is created.
TEST(EtsProcessPhase, RefusedStatusWritesNothing) {
    Recorder r;
    r.refuse = "status:Kompaxing PDF...";
    EtsStatusCallbacks cb = r.Callbacks();
    EtsOptions options;
    options.callbacks = &cb;
    FakeProcess p;
    EXPECT_EQ(ets_process_phase("out.pdf", options, p), ETS_CANCELLED);
    EXPECT_TRUE(p.steps.empty());
}

// The scope collects both runs' messages: two per run, four in all, so messages[1] is the first
// run's object 1.
TEST(EtsProcessPhase, LatestCheckOfThePassDecides) {
    EtsLogCollector log;
    EtsLogScope scope(log);
    {
        Recorder r;
        r.checkAnswers = {0, -1};
        EtsStatusCallbacks cb = r.Callbacks();
        EtsOptions options;
        options.callbacks = &cb;
        FakeProcess p;
        p.checksInPass = 2;
        EXPECT_EQ(ets_process_phase("out.pdf", options, p), ETS_CANCELLED);
        // After a cancel the writer is still destroyed, and nothing is written.
        EXPECT_EQ(p.steps.back(), "destroy");
        for (const auto& s : p.steps) EXPECT_NE(s, "write");
    }
    {
        Recorder r;
        r.checkAnswers = {-1, 0};  // a later answer replaces the earlier stop
        EtsStatusCallbacks cb = r.Callbacks();
        EtsOptions options;
        options.callbacks = &cb;
        FakeProcess p;
        p.checksInPass = 2;
        EXPECT_EQ(ets_process_phase("out.pdf", options, p), ETS_DONE);
    }
    ASSERT_EQ(log.messages.size(), 4u);
    EXPECT_EQ(ets_log_render(log.messages[1]), "Removing Metadata obj 1");
}

// When the writer cannot be created only create runs, and destroy is not called.
TEST(EtsProcessPhase, WriterFailures) {
    {
        FakeProcess p;
        p.writerOk = false;
        EtsOptions options;
        EXPECT_EQ(ets_process_phase("out.pdf", options, p), ETS_WRITE_FAILED);
        EXPECT_EQ(p.steps, std::vector<std::string>{"create"});
    }
    // A failed write whose check answers -1 gives ETS_CANCELLED rather than ETS_WRITE_FAILED;
    // destroy comes last either way.
    for (int answer : {0, -1}) {
        Recorder r;
        r.checkAnswer = answer;
        EtsStatusCallbacks cb = r.Callbacks();
        EtsOptions options;
        options.callbacks = &cb;
        FakeProcess p;
        p.writeOk = false;
        EXPECT_EQ(ets_process_phase("out.pdf", options, p),
                  answer ? ETS_CANCELLED : ETS_WRITE_FAILED);
        EXPECT_EQ(p.steps.back(), "destroy");
    }
}

}  // namespace

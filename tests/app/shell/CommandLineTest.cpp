// The window program's own command line, through the real program: --help, --version and a
// wrong option are answered before the toolkit starts (without a display, and before any
// hand-over), and an argument that starts with "-" reaches a running copy only as a file
// given after "--" or as ./-name.pdf.
#include <stdlib.h>

#include <wx/log.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "common/ProgramVersion.h"
#include "jobs/Manager.h"
#include "jobs/PDFKompaxJob.h"
#include "tests/support/KompaxTest.h"

namespace cmdline_test {

namespace fs = std::filesystem;
using app_test::App;
using app_test::PumpUntil;
using app_test::RunBuiltProgram;
using app_test::WindowProgram;

const std::string kUsageStart = "Usage: pdfkompax [OPTION]... [--] [FILE]...\n";
std::string RefusalOf(const std::string& why) {
    return "pdfkompax: " + why + "\nTry 'pdfkompax --help' for more information.\n";
}
std::string VersionLine() {
    return std::string("PDF Kompax ") + Orvane::ProgramVersion::kText + " (build " +
           Orvane::ProgramVersion::kBuildText + ")\n";
}

// Without a display the toolkit cannot start: an answer at all shows it was never started,
// and the channel folder that the hand-over makes is never made.
TEST(ProgramCommandLine, HelpVersionAndWrongOptionsAreAnsweredWithoutTheToolkit) {
    const fs::path scratch = kompax_test::ScratchDir();
    const fs::path runtime = scratch / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // the whole text, or its start for the usage
        std::string err;
    };
    const Case cases[] = {
        {{"--help"}, 0, kUsageStart, ""},
        {{"-h"}, 0, kUsageStart, ""},
        {{"report.pdf", "--help"}, 0, kUsageStart, ""},
        {{"--version"}, 0, VersionLine(), ""},
        {{"--bogus"}, 2, "", RefusalOf("unknown option '--bogus'")},
        {{"report.pdf", "-name.pdf"}, 2, "", RefusalOf("unknown option '-name.pdf'")},
        {{"-"}, 2, "", RefusalOf("unknown option '-'")},
        {{"--help=all"}, 2, "", RefusalOf("unknown option '--help=all'")},
        {{"--display"}, 2, "", RefusalOf("the option '--display' needs a value")},
        {{"--g-fatal-warnings=1"}, 2, "", RefusalOf("unknown option '--g-fatal-warnings=1'")},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += " " + arg;
        SCOPED_TRACE("pdfkompax" + shown);
        std::vector<std::string> args = {WindowProgram()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const app_test::ProgramRun run = RunBuiltProgram(
            args, scratch, {{"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", runtime.string()}}, 30);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.out == kUsageStart) {
            EXPECT_EQ(run.out.rfind(kUsageStart, 0), 0u) << run.out;
            EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("./-name.pdf"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out, c.out);
        }
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(fs::exists(runtime / "PDF Kompax"));
    }
}

// Every file the queue is given, by name.
class QueuedNames : public Orvane::Queue::Manager::Monitor {
public:
    bool OnInfo(Orvane::Queue::Manager*, const Orvane::Queue::Manager::InfoPtr& info) override {
        if (info->type != Orvane::Queue::Manager::Info::JobAdded) return true;
        const auto* job = boost::any_cast<Orvane::Queue::JobPtr>(&info->payload);
        auto pdf = job ? std::dynamic_pointer_cast<Orvane::PDFKompaxJob>(*job) : nullptr;
        if (!pdf) return true;
        std::lock_guard<std::mutex> lock(mutex_);
        names_.insert(fs::path(pdf->GetInputFile().GetPath()).filename().string());
        return true;
    }
    std::set<std::string> Names() {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }

private:
    std::mutex mutex_;
    std::set<std::string> names_;
};

// The application of this test is the running copy; the real program started beside it is
// the second copy. (The channel folder gets a short path of its own: the socket's path must
// fit in a socket address.)
class HandOverOfOptions : public ::testing::Test {
protected:
    void SetUp() override {
        APP_NEED_DISPLAY();
        home = fs::path(kompax_test::ScratchDir()) / "home";
        fs::create_directories(home);
        app_test::UseHome(home);
        char runtime[] = "/tmp/kx-XXXXXX";
        ASSERT_NE(::mkdtemp(runtime), nullptr);
        runtime_ = runtime;
        wxSetEnv("XDG_RUNTIME_DIR", runtime_.string());
        ASSERT_TRUE(app_test::StartApp());
        ASSERT_TRUE(PumpUntil([] { return App().IsStartupComplete(); }));
        ASSERT_TRUE(fs::exists(runtime_ / "PDF Kompax" / "PDF Kompax.socket"));
        queued = std::make_shared<QueuedNames>();
        Orvane::Queue::Manager::Instance()->ConnectReceiver(
            queued, 1 << Orvane::Queue::Manager::Info::JobAdded);
    }
    void TearDown() override {
        if (!app_test::g_haveDisplay) return;
        app_test::StopApp();
        // The application keeps its channel until it ends: the folder goes at exit.
        static std::vector<fs::path>* folders = [] {
            auto* list = new std::vector<fs::path>();
            std::atexit([] {
                for (const fs::path& folder : *folders) {
                    std::error_code ec;
                    fs::remove_all(folder, ec);
                }
            });
            return list;
        }();
        folders->push_back(runtime_);
    }
    fs::path home;
    fs::path runtime_;
    std::shared_ptr<QueuedNames> queued;
};

TEST_F(HandOverOfOptions, OnlyFilesReachTheRunningCopyAndADashNameOnlyAsAFile) {
    // Files named like the options, and two whose names start with "-": had an option been
    // taken for a file, its namesake would be queued.
    const fs::path work = fs::path(kompax_test::ScratchDir()) / "work";
    fs::create_directories(work);
    ASSERT_EQ(RunBuiltProgram(
                  {"python3", std::string(KOMPAX_SOURCE_DIR) + "/resources/samples/make-sample.py",
                   (work / "sample").string()},
                  work)
                  .status,
              0);
    for (const char* name : {"--version", "--bogus", "-dash.pdf", "-dot.pdf", "-x.pdf"})
        fs::copy_file(work / "sample", work / name);

    const app_test::ProgramRun version = RunBuiltProgram({WindowProgram(), "--version"}, work);
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, VersionLine());
    const app_test::ProgramRun bogus = RunBuiltProgram({WindowProgram(), "--bogus"}, work);
    EXPECT_EQ(bogus.status, 2);
    EXPECT_EQ(bogus.err, RefusalOf("unknown option '--bogus'"));
    const app_test::ProgramRun dash = RunBuiltProgram({WindowProgram(), "-x.pdf"}, work);
    EXPECT_EQ(dash.status, 2);
    // Handed over: both end at once with 0, the running copy queues them with the default
    // configuration and writes their outputs.
    const app_test::ProgramRun ended = RunBuiltProgram({WindowProgram(), "--", "-dash.pdf"}, work);
    EXPECT_EQ(ended.status, 0) << ended.err;
    const app_test::ProgramRun dotted = RunBuiltProgram({WindowProgram(), "./-dot.pdf"}, work);
    EXPECT_EQ(dotted.status, 0) << dotted.err;
    EXPECT_TRUE(PumpUntil(
        [&] { return fs::exists(work / "-dash-email.pdf") && fs::exists(work / "-dot-email.pdf"); },
        120));
    // Nothing else came over, also not later.
    PumpUntil([] { return false; }, 1);
    EXPECT_EQ(queued->Names(), (std::set<std::string>{"-dash.pdf", "-dot.pdf"}));
    for (const char* name : {"--version-email.pdf", "--bogus-email.pdf", "-x-email.pdf"})
        EXPECT_FALSE(fs::exists(work / name)) << name;
}

}  // namespace cmdline_test

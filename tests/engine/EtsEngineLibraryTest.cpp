// The engine's entry over the real reading library, on small fixtures made by
// tests/fixtures/engine/make-engine-fixtures.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/EtsEngine.h"
#include "engine/EtsEngineBackend.h"
#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/KompaxTest.h"

namespace {

using enginetest::SetDeleter;

std::string Fixture(const char* name) {
    return std::string(KOMPAX_FIXTURES_DIR) + "/engine/" + name;
}

struct RunResult {
    int result = -1;
    EtsLogCollector log;
    bool outputExists = false;
};

// A run whose library reports reach its log (speaking), or one with the default settings.
RunResult EngineLibraryOptimize(const std::string& input, const char* user, const char* owner,
                                const std::string& name = "out", bool speaking = true) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    const std::string output = kompax_test::ScratchDir() + "/" + name + ".pdf";
    std::filesystem::remove(output);
    RunResult run;
    {
        EtsLogScope scope(run.log);
        EtsRunSettings settings;
        settings.quietLibrary = !speaking;
        run.result = speaking
                         ? ets_optimize_with(ets_reading_library_backend(), settings, input.c_str(),
                                             output.c_str(), user, owner, set.get())
                         : ets_optimize(input.c_str(), output.c_str(), user, owner, set.get());
    }
    run.outputExists = std::filesystem::exists(output);
    std::filesystem::remove(output);
    return run;
}

TEST(EtsEngineLibrary, NotAPdfCannotBeOpened) {
    EXPECT_EQ(ets_can_open(Fixture("not-a-pdf.pdf").c_str(), nullptr, nullptr), 6);
    EXPECT_EQ(ets_can_open(Fixture("missing.pdf").c_str(), nullptr, nullptr), 6);
    RunResult run = EngineLibraryOptimize(Fixture("not-a-pdf.pdf"), nullptr, nullptr);
    EXPECT_EQ(run.result, 6);
    std::vector<EtsLogMessage> engine, library;
    for (const EtsLogMessage& m : run.log.messages) {
        (m.level == ETS_LOG_DEBUG ? library : engine).push_back(m);
    }
    ASSERT_EQ(engine.size(), 1u);
    EXPECT_EQ(engine[0].level, 3);
    EXPECT_EQ(engine[0].text, "Error: PDF can't be opened");
    // The reading library's own reports reach the run's log, not standard error.
    ASSERT_FALSE(library.empty());
    EXPECT_TRUE(run.log.Contains("Syntax Error: Couldn't read xref table")) << library[0].text;
    EXPECT_FALSE(run.outputExists);

    // A run with the default settings keeps the library quiet: the engine's line only.
    RunResult quiet =
        EngineLibraryOptimize(Fixture("not-a-pdf.pdf"), nullptr, nullptr, "quiet", false);
    EXPECT_EQ(quiet.result, 6);
    ASSERT_EQ(quiet.log.messages.size(), 1u);
    EXPECT_EQ(quiet.log.messages[0].text, "Error: PDF can't be opened");
}

// What a front end tells the user of a file that did not open: the engine's reason in one
// sentence, with the system's words for a file that is not there.
TEST(EtsEngineLibrary, OpenReasonsOfFilesThatDoNotOpen) {
    const std::string folder = kompax_test::ScratchDir();
    const struct {
        std::string path;
        const char* owner;
        const char* says;
    } cases[] = {
        {Fixture("plain.pdf"), nullptr, ""},
        {Fixture("missing.pdf"), nullptr, "The file cannot be opened: No such file or directory."},
        {folder, nullptr, "The file cannot be opened: it is not a regular file."},
        {Fixture("not-a-pdf.pdf"), nullptr, "damaged beyond repair"},
        {Fixture("broken-page-tree.pdf"), nullptr, "catalog or page tree cannot be read"},
        {Fixture("rc4-userpw.pdf"), nullptr, "encrypted with an open password, and none was given"},
        {Fixture("rc4-userpw.pdf"), "wrong", "the password given does not open it"},
        {Fixture("rc4-userpw.pdf"), "master", ""},
        {Fixture("aes256-userpw.pdf"), "open", "cannot decrypt (such as AES-256)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EtsLogCollector log;
        EtsLogScope scope(log);
        const std::string reason = ets_open_reason(c.path.c_str(), nullptr, c.owner);
        if (*c.says == '\0') {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        }
        EXPECT_TRUE(log.messages.empty());
        // A run of the same file fails with 6 exactly when there is a reason.
        if (c.path != folder) {
            EXPECT_EQ(EngineLibraryOptimize(c.path, nullptr, c.owner, "reason", false).result == 6,
                      !reason.empty());
        }
    }
}

// Runs on several threads at once: each run's log holds the library's reports about its own
// input only.
TEST(EtsEngineLibrary, LibraryReportsReachTheirOwnRun) {
    std::vector<RunResult> runs(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < runs.size(); ++i) {
        threads.emplace_back([&runs, i] {
            const std::string input = Fixture(i % 2 ? "not-a-pdf.pdf" : "plain.pdf");
            runs[i] = EngineLibraryOptimize(input, nullptr, nullptr, "run" + std::to_string(i));
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < runs.size(); ++i) {
        bool libraryReports = false;
        for (const EtsLogMessage& m : runs[i].log.messages) {
            if (m.level == ETS_LOG_DEBUG) libraryReports = true;
        }
        EXPECT_EQ(runs[i].result, i % 2 ? 6 : 0) << i;
        EXPECT_EQ(libraryReports, i % 2 == 1) << i;
    }
}

TEST(EtsEngineLibrary, PlainFileOpens) {
    EXPECT_EQ(ets_can_open(Fixture("plain.pdf").c_str(), nullptr, nullptr), 0);
    RunResult run = EngineLibraryOptimize(Fixture("plain.pdf"), nullptr, nullptr);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.outputExists);
}

TEST(EtsEngineLibrary, EncryptedFiles) {
    const std::string noModify = Fixture("rc4-nomodify.pdf");
    const std::string userPw = Fixture("rc4-userpw.pdf");
    const std::string userPwNoModify = Fixture("rc4-userpw-nomodify.pdf");

    EXPECT_EQ(ets_can_open(noModify.c_str(), nullptr, nullptr), 5);
    EXPECT_EQ(ets_can_open(noModify.c_str(), nullptr, "master"), 0);
    EXPECT_EQ(ets_can_open(userPw.c_str(), nullptr, nullptr), 5);
    EXPECT_EQ(ets_can_open(userPw.c_str(), nullptr, "wrong"), 5);
    EXPECT_EQ(ets_can_open(userPw.c_str(), nullptr, "master"), 0);
    EXPECT_EQ(ets_can_open(userPw.c_str(), "open", nullptr), 0);
    EXPECT_EQ(ets_can_open(userPwNoModify.c_str(), "open", nullptr), 5);
    EXPECT_EQ(ets_can_open(userPwNoModify.c_str(), nullptr, "master"), 0);

    RunResult notPermitted = EngineLibraryOptimize(noModify, nullptr, nullptr);
    EXPECT_EQ(notPermitted.result, 5);
    EXPECT_TRUE(notPermitted.log.Contains(
        "Error: User password must be provided to process an encrypted PDF"));
    EXPECT_FALSE(notPermitted.outputExists);

    // A run opens with the empty user password when none is given: the file does not open.
    RunResult locked = EngineLibraryOptimize(userPw, nullptr, nullptr);
    EXPECT_EQ(locked.result, 6);
    EXPECT_TRUE(locked.log.Contains("Error: PDF can't be opened"));

    RunResult owner = EngineLibraryOptimize(noModify, nullptr, "master");
    EXPECT_EQ(owner.result, 0);
    EXPECT_TRUE(owner.outputExists);
}

}  // namespace

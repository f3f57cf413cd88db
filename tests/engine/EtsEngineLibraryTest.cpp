// The engine's entry over the real reading library, on small fixtures made by
// tests/fixtures/engine/make-engine-fixtures.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/EtsEngine.h"
#include "engine/EtsLog.h"
#include "engine/options/EtsOptionTable.h"

namespace {

std::string Fixture(const char* name) {
    return std::string(KOMPAX_FIXTURES_DIR) + "/engine/" + name;
}

struct SetDeleter {
    void operator()(EtsTagSet* set) const { etsopt_free(set); }
};

struct RunResult {
    int result = -1;
    EtsLogCollector log;
    bool outputExists = false;
};

RunResult Optimize(const std::string& input, const char* user, const char* owner) {
    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    const std::string output =
        (std::filesystem::temp_directory_path() / "kompax-engine-library-test-out.pdf").string();
    std::filesystem::remove(output);
    RunResult run;
    {
        EtsLogScope scope(run.log);
        run.result = ets_optimize(input.c_str(), output.c_str(), user, owner, set.get());
    }
    run.outputExists = std::filesystem::exists(output);
    std::filesystem::remove(output);
    return run;
}

TEST(EtsEngineLibrary, NotAPdfCannotBeOpened) {
    EXPECT_EQ(ets_can_open(Fixture("not-a-pdf.pdf").c_str(), nullptr, nullptr), 6);
    EXPECT_EQ(ets_can_open(Fixture("missing.pdf").c_str(), nullptr, nullptr), 6);
    RunResult run = Optimize(Fixture("not-a-pdf.pdf"), nullptr, nullptr);
    EXPECT_EQ(run.result, 6);
    ASSERT_EQ(run.log.messages.size(), 1u);
    EXPECT_EQ(run.log.messages[0].level, 3);
    EXPECT_EQ(run.log.messages[0].text, "Error: PDF can't be opened");
    EXPECT_FALSE(run.outputExists);
}

TEST(EtsEngineLibrary, PlainFileOpens) {
    EXPECT_EQ(ets_can_open(Fixture("plain.pdf").c_str(), nullptr, nullptr), 0);
    RunResult run = Optimize(Fixture("plain.pdf"), nullptr, nullptr);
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

    RunResult notPermitted = Optimize(noModify, nullptr, nullptr);
    EXPECT_EQ(notPermitted.result, 5);
    EXPECT_TRUE(notPermitted.log.Contains(
        "Error: User password must be provided to process an encrypted PDF"));
    EXPECT_FALSE(notPermitted.outputExists);

    // A run opens with the empty user password when none is given: the file does not open.
    RunResult locked = Optimize(userPw, nullptr, nullptr);
    EXPECT_EQ(locked.result, 6);
    EXPECT_TRUE(locked.log.Contains("Error: PDF can't be opened"));

    RunResult owner = Optimize(noModify, nullptr, "master");
    EXPECT_EQ(owner.result, 0);
    EXPECT_TRUE(owner.outputExists);
}

}  // namespace

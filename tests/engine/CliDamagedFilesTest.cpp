// pdfkompax-cli -noimage over the damaged fixtures (tests/fixtures/damaged): every one
// gives an output that qpdf checks without an error or a warning, with the pages built
// into the fixture. Skipped without qpdf.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/EtsTestPdf.h"
#include "tests/support/KompaxTest.h"

namespace fs = std::filesystem;

namespace {

// Wraps the text in single quotes for the shell, turning each embedded quote into '\'' so that,
// for example, it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Standard error is merged into the returned text, so the CLI's messages and qpdf's diagnostics
// can be checked and printed.
std::string Shell(const std::string& command, int* status = nullptr) {
    return RunShellCommand(command + " 2>&1", status);
}

TEST(CliDamagedFiles, OutputsPassQpdfCheckWithTheirPages) {
    KOMPAX_REQUIRE_TOOL("qpdf");
    const fs::path fixtures = fs::path(KOMPAX_FIXTURES_DIR) / "damaged";
    // Each row holds the fixture name and its page count, separated by a tab; blank lines and
    // lines starting with # are skipped.
    std::ifstream expected(fixtures / "expected.tsv");
    ASSERT_TRUE(expected);
    // The process id in the folder name keeps concurrent test processes from sharing a scratch
    // folder.
    const fs::path scratch =
        fs::temp_directory_path() / ("kompax-cli-damaged-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    int checked = 0;
    for (std::string line; std::getline(expected, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, pages;
        std::getline(fields, name, '\t');
        std::getline(fields, pages, '\t');
        SCOPED_TRACE(name);
        const std::string in = (fixtures / name).string();
        const std::string out = (scratch / name).string();
        int status = 0;
        const std::string said = Shell(
            std::string(KOMPAX_CLI_PATH) + " -noimage " + Quote(in) + " " + Quote(out), &status);
        // ASSERT ends the test here, so qpdf never runs on an output that was not written.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
        // Detail messages stay out of the default output.
        EXPECT_EQ(said.find("Removing unused obj"), std::string::npos) << said;
        const std::string check = Shell("qpdf --check " + Quote(out), &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << check;
        // The page count must match exactly, as qpdf prints it with a trailing newline.
        EXPECT_EQ(Shell("qpdf --show-npages " + Quote(out)), pages + "\n");
        ++checked;
    }
    // Every row that is not a comment is counted, so the table must list exactly nine fixtures.
    EXPECT_EQ(checked, 9);
    std::error_code ec;
    // The error_code form leaves a failed removal unreported instead of throwing.
    fs::remove_all(scratch, ec);
}

}  // namespace

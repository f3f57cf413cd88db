/*
 * Gives each GoogleTest test its own empty folder and points TMPDIR at it while the test runs,
 * through a listener appended to the unit test's listeners during static initialization. gScratch
 * names the running test's folder and is empty between tests. gBaseTmp keeps TMPDIR as first
 * found, so OnTestEnd can restore it. ScratchDir answers gScratch, or a per-process folder outside
 * a test, and HaveTool searches PATH for an executable.
 */
#include "tests/support/KompaxTest.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace kompax_test {

namespace fs = std::filesystem;

namespace {

std::string gScratch;
// Read only once, at the first test, because while a test runs TMPDIR names that test's scratch
// folder.
std::string gBaseTmp;

// Replaces each byte outside letters, digits, '-', '_' and '.' with '_' and keeps at most 120
// bytes, so "Suite/0.Case/1" becomes "Suite_0.Case_1" and cannot make subfolders.
std::string SafeName(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        out += plain ? c : '_';
    }
    return out.substr(0, 120);
}

// Gives each test an empty folder, points TMPDIR at it and removes it afterwards. CTest runs
// every test in a process of its own, so changing the environment here races with nothing.
class ScratchListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        if (gBaseTmp.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            gBaseTmp = tmp && *tmp ? tmp : "/tmp";
        }
        const fs::path dir = fs::path(gBaseTmp) /
                             ("kompax-" + std::to_string(getpid()) + "-" +
                              SafeName(std::string(info.test_suite_name()) + "." + info.name()));
        std::error_code ec;
        // Clears anything left under the same name; errors are ignored through ec, so the test
        // still runs if the folder cannot be made.
        fs::remove_all(dir, ec);
        fs::create_directories(dir, ec);
        gScratch = dir.string();
        setenv("TMPDIR", gScratch.c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::error_code ec;
        if (!gScratch.empty()) fs::remove_all(gScratch, ec);
        gScratch.clear();
        setenv("TMPDIR", gBaseTmp.c_str(), 1);
    }
};

// Running at static initialization registers the listener before any test starts; the listener
// list owns the object from then on.
const bool gRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchListener);
    return true;
}();

}  // namespace

bool HaveTool(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An empty name, a name containing a slash, or an unset PATH answers false.
    if (!path || program.empty() || program.find('/') != std::string::npos) return false;
    std::string list(path);
    size_t start = 0;
    // The `<=` visits a final empty entry after a trailing colon, read as the current folder: PATH
    // "/bin:" checks /bin/program, then ./program.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(start, end - start);
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
        // A directory with execute permission passes access, so it is excluded separately.
        if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return true;
        start = end + 1;
    }
    return false;
}

std::string CorpusDir() {
    return KOMPAX_CORPUS_DIR;
}

bool HaveCorpus() {
    return fs::exists(fs::path(CorpusDir()) / "MANIFEST.tsv");
}

std::string ScratchDir() {
    if (gScratch.empty()) {
        // Outside a running test (a static helper): a folder of the process.
        const fs::path dir =
            fs::temp_directory_path() / ("kompax-" + std::to_string(getpid()) + "-outside");
        std::error_code ec;
        // A failure to create the folder is ignored; the path is still answered.
        fs::create_directories(dir, ec);
        return dir.string();
    }
    return gScratch;
}

}  // namespace kompax_test

// What every test program shares: a scratch folder of its own for each test, and the strict
// switch under which a test that needs an oracle tool, the corpus or a display fails instead
// of skipping. The macros and Strict() work in a program that does not link KompaxTest.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kompax_test {

// KOMPAX_STRICT_TESTS=1 in the environment (CI sets it).
inline bool Strict() {
    const char* v = std::getenv("KOMPAX_STRICT_TESTS");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Whether the program's toolkit started on a display (window-test programs set it once the
// toolkit is up: RunWindowTests does).
inline bool& DisplayReadyFlag() {
    static bool ready = false;
    return ready;
}
inline bool HaveDisplay() {
    return DisplayReadyFlag();
}
inline void SetDisplayReady(bool ready) {
    DisplayReadyFlag() = ready;
}

// The program is found on PATH.
bool HaveTool(const std::string& program);

// The real-world collection beside the source tree (its MANIFEST.tsv is there).
bool HaveCorpus();
std::string CorpusDir();

// The running test's own empty folder; TMPDIR points at it while the test runs, so the
// standard temporary path is private to the test too. Removed when the test ends.
std::string ScratchDir();

}  // namespace kompax_test

// Leaves the test: a failure under the strict switch, a skip otherwise. Use for what the
// machine lacks (an oracle tool, the corpus, a display, a locale), never for a check that
// went wrong. This is the only way a test skips: tests/support/check-no-plain-skip.sh, run by
// CTest, rejects a plain GTEST_SKIP anywhere else.
#define KOMPAX_SKIP_OR_FAIL(reason)                            \
    do {                                                       \
        if (::kompax_test::Strict()) {                         \
            GTEST_FAIL() << "KOMPAX_STRICT_TESTS: " << reason; \
        } else {                                               \
            GTEST_SKIP() << reason;                            \
        }                                                      \
    } while (0)

#define KOMPAX_REQUIRE_TOOL(program)                                                          \
    do {                                                                                      \
        if (!::kompax_test::HaveTool(program)) KOMPAX_SKIP_OR_FAIL(program << " is missing"); \
    } while (0)

#define KOMPAX_REQUIRE_CORPUS()                                                 \
    do {                                                                        \
        if (!::kompax_test::HaveCorpus())                                       \
            KOMPAX_SKIP_OR_FAIL("no corpus at " << ::kompax_test::CorpusDir()); \
    } while (0)

// The toolkit runs on a display (the one in DISPLAY, or the private Xvfb the test fixture
// starts when DISPLAY is unset).
#define KOMPAX_REQUIRE_DISPLAY()                                                            \
    do {                                                                                    \
        if (!::kompax_test::HaveDisplay()) KOMPAX_SKIP_OR_FAIL("no display (set DISPLAY)"); \
    } while (0)

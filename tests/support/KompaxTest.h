// What every test program shares: a scratch folder of its own for each test, and the strict
// switch under which a test that needs an oracle tool or the corpus fails instead of skipping.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kompax_test {

// KOMPAX_STRICT_TESTS=1 in the environment (CI sets it).
bool Strict();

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
// machine lacks (an oracle tool, the corpus), never for a check that went wrong.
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

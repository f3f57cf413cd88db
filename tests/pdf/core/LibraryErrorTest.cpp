/*
 * Checks how ReportLibraryError formats and routes messages: the line printed to standard error
 * for each category and position, placeholder substitution, and the category names. The
 * surrounding RunContext decides what happens: a quiet run prints nothing and formats nothing, and
 * an error sink receives messages even when the run is quiet. Under concurrent runs, each thread's
 * reports follow its own RunContext.
 */
#include "pdf/core/LibraryError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pdf/core/RunContext.h"

namespace {

class LibraryErrorTest : public ::testing::Test {};

RunContext QuietRun() {
    RunContext run;
    run.quietErrors = true;
    return run;
}

TEST_F(LibraryErrorTest, StandardErrorForms) {
    struct Case {
        ErrorCategory category;
        long long position;
        const char* expected;
    } cases[] = {
        {errDebug, 0, "Debug Message (0): xref successfully rebuilt\n"},
        {errSyntaxError, -1, "Syntax Error: xref successfully rebuilt\n"},
        {errSyntaxError, -2, "Syntax Error: xref successfully rebuilt\n"},
        {errPdfA, 1234, "ISO PDF/A Standard Error (1234): xref successfully rebuilt\n"},
        {errIO, 5000000000LL, "I/O Error (5000000000): xref successfully rebuilt\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        ReportLibraryError(c.category, c.position, "xref successfully rebuilt");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
}

TEST_F(LibraryErrorTest, PlaceholdersAndPercentSigns) {
    testing::internal::CaptureStderr();
    // Only {n:x} placeholders are replaced; "%d" and a trailing "%" pass through unchanged.
    ReportLibraryError(errSyntaxWarning, 7, "Bad %d '{0:s}' at {1:d}%", "obj", 12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Syntax Warning (7): Bad %d 'obj' at 12%\n");
}

TEST_F(LibraryErrorTest, CategoryTexts) {
    const char* texts[] = {"Syntax Warning",        "Syntax Error",   "Config Error",
                           "Command Line Error",    "I/O Error",      "Permission Error",
                           "Unimplemented Feature", "Internal Error", "ISO PDF/A Standard Error",
                           "Debug Message"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_STREQ(ErrorCategoryText(static_cast<ErrorCategory>(i)), texts[i]);
    }
    // Indexes 0 to 9 have names; 10 and -1 fall outside that range and give "Unknown Error".
    EXPECT_STREQ(ErrorCategoryText(static_cast<ErrorCategory>(10)), "Unknown Error");
    EXPECT_STREQ(ErrorCategoryText(static_cast<ErrorCategory>(-1)), "Unknown Error");
}

TEST_F(LibraryErrorTest, QuietRunPrintsNothingAndFormatsNothing) {
    {
        RunContext quiet = QuietRun();
        RunContextScope scope(&quiet);
        EXPECT_FALSE(LibraryErrorsEnabled());
        testing::internal::CaptureStderr();
        // Formatting this would read through a pointer that points nowhere.
        const ByteString* poison = reinterpret_cast<const ByteString*>(alignof(ByteString) * 8);
        ReportLibraryError(errSyntaxError, 3, "{0:t}", poison);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    testing::internal::CaptureStderr();
    ReportLibraryError(errSyntaxError, 3, "loud");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Syntax Error (3): loud\n");
}

struct Captured {
    std::vector<std::string> lines;
};

void Capture(void* data, ErrorCategory category, long long position, const char* message) {
    static_cast<Captured*>(data)->lines.push_back(std::string(ErrorCategoryText(category)) + "|" +
                                                  std::to_string(position) + "|" + message);
}

TEST_F(LibraryErrorTest, SinkReceivesMessagesEvenWhenQuiet) {
    Captured got;
    RunContext quiet = QuietRun();
    quiet.errorSink = Capture;
    quiet.errorSinkData = &got;
    RunContextScope scope(&quiet);
    // With an error sink set, errors count as enabled despite quietErrors; messages go to the sink
    // alone, with category, position and formatted text.
    EXPECT_TRUE(LibraryErrorsEnabled());
    testing::internal::CaptureStderr();
    ReportLibraryError(errInternal, -1, "n={0:d}", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0], "Internal Error|-1|n=5");
}

// Quiet runs and speaking runs at once: each thread's reports follow its own run.
TEST_F(LibraryErrorTest, ThreadsReportEachUnderItsOwnRun) {
    std::vector<std::thread> reporters;
    testing::internal::CaptureStderr();
    for (int t = 0; t < 4; ++t) {
        reporters.emplace_back([t] {
            RunContext run;
            // Odd threads run quietly. Each thread passes its index t as the position, so the
            // digit after "Debug Message (" names the thread.
            run.quietErrors = t % 2 == 1;
            RunContextScope scope(&run);
            for (int i = 0; i < 500; ++i) ReportLibraryError(errDebug, t, "t{0:d}", i);
        });
    }
    for (auto& r : reporters) r.join();
    std::string out = testing::internal::GetCapturedStderr();
    // Every printed line is whole and comes from a thread that speaks.
    size_t pos = 0, lines = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        // "Debug Message (" is 15 characters, so out[pos + 15] is the position's digit.
        EXPECT_EQ(out.compare(pos, 15, "Debug Message ("), 0);
        const char thread = out[pos + 15];
        EXPECT_TRUE(thread == '0' || thread == '2') << out.substr(pos, end - pos);
        pos = end + 1;
        ++lines;
    }
    // Two speaking threads of 500 reports each make 1000 whole lines.
    EXPECT_EQ(lines, 1000u);
}

}  // namespace

// The output name rule shared by the wizard and the PDF job: only what would take the output
// out of its folder, or what no file system takes, is refused; dots inside a name are plain.
#include <gtest/gtest.h>

#include <string>

#include "config/OutputName.h"

namespace {

TEST(OutputName, SuffixesRefusedOnlyWhenTheyLeaveTheFolder) {
    const struct {
        std::string suffix;
        bool refused;
    } cases[] = {
        {"_small", false},
        {"..small", false},
        {"..", false},
        {".", false},
        {"...", false},
        {" (copy)", false},
        {"-\xC3\xA9t\xC3\xA9", false},
        {"/", true},
        {"a/b", true},
        {"/../x", true},
        {"../", true},
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        EXPECT_EQ(!Orvane::OutputSuffixProblem(c.suffix).empty(), c.refused);
    }
    EXPECT_EQ(Orvane::OutputSuffixProblem("a/b"), "The file suffix must not contain \"/\".");
}

TEST(OutputName, NamesAreRefusedWhenNoFolderCanHoldThem) {
    const std::string longest(Orvane::kMaxFileNameBytes, 'x');
    const struct {
        std::string name;
        bool refused;
    } cases[] = {
        {"report..small.pdf", false},
        {"report...pdf", false},
        {"..pdf", false},
        {longest, false},
        {longest + "y", true},
        {".", true},
        {"..", true},
        {"", true},
        {"a/b.pdf", true},
        {std::string("a\0b.pdf", 7), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!Orvane::OutputNameProblem(c.name).empty(), c.refused);
    }
    EXPECT_EQ(Orvane::SuffixedName("report", "..small", ".pdf"), "report..small.pdf");
    const std::string tooLong = Orvane::OutputNameProblem(longest + ".pdf");
    EXPECT_NE(tooLong.find("259 bytes"), std::string::npos) << tooLong;
    EXPECT_NE(tooLong.find("at most 255 bytes"), std::string::npos) << tooLong;
}

}  // namespace

/*
 * Checks the two halves of the text passed between instances. BuildExecuteText turns command-line
 * arguments into one absolute path per line: it joins each relative argument to the working
 * directory without normalising it, and it reports on an error stream any argument it leaves out.
 * SplitExecuteText reads such text back, breaking it at any line end and keeping only the pieces
 * that are absolute. The last test checks that splitting a built text returns the built paths.
 */
#include "app/ExecuteText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Orvane::Instance::BuildExecuteText;
using Orvane::Instance::SplitExecuteText;
using Strings = std::vector<std::string>;

struct BuildCase {
    const char* name;
    Strings arguments;
    const char* text;
    bool complains;  // a message on the error stream
};

// Steps are passed on as given: the receiver's system resolves "link/../b.pdf" after
// following the link, as the sender's would; a text rewrite would name another file.
TEST(ExecuteText, BuildsOneAbsoluteLinePerArgumentKeepingItsSteps) {
    const std::string cwd = "/home/u/work";
    // An empty argument is dropped without a message, while a line feed or carriage return in a
    // name drops that argument with a complaint, because either would split the name when the text
    // is read back; a tilde is kept as written, not expanded.
    const BuildCase cases[] = {
        {"none", {}, "", false},
        {"absolute", {"/data/a.pdf"}, "/data/a.pdf\n", false},
        {"relative", {"b.pdf"}, "/home/u/work/b.pdf\n", false},
        {"dot-dot", {"a/../b.pdf"}, "/home/u/work/a/../b.pdf\n", false},
        {"climbing", {"../../x/./y.pdf"}, "/home/u/work/../../x/./y.pdf\n", false},
        {"absolute not normal", {"/data//in/../a.pdf"}, "/data//in/../a.pdf\n", false},
        {"two in order", {"z.pdf", "/a.pdf"}, "/home/u/work/z.pdf\n/a.pdf\n", false},
        {"blank in name", {"my file.pdf"}, "/home/u/work/my file.pdf\n", false},
        {"empty argument", {"", "c.pdf"}, "/home/u/work/c.pdf\n", false},
        {"line feed in name", {"a\nb.pdf", "c.pdf"}, "/home/u/work/c.pdf\n", true},
        {"carriage return in name", {"/x/a\r.pdf"}, "", true},
        {"tilde kept", {"~/a.pdf"}, "/home/u/work/~/a.pdf\n", false},
    };
    for (const BuildCase& c : cases) {
        std::ostringstream errors;
        EXPECT_EQ(BuildExecuteText(c.arguments, cwd, errors), c.text) << c.name;
        // Something must be written to the error stream exactly when an argument was left out.
        EXPECT_EQ(!errors.str().empty(), c.complains) << c.name << ": " << errors.str();
    }
}

TEST(ExecuteText, NamesTheLeftOutArgumentWithoutBreakingTheMessage) {
    std::ostringstream errors;
    BuildExecuteText({"bad\nname.pdf"}, "/w", errors);
    const std::string message = errors.str();
    // The line feed shows up in the message as a backslash followed by n.
    EXPECT_NE(message.find("bad\\nname.pdf"), std::string::npos) << message;
    // The only line feed is the one that ends the message, so the bad name cannot break the
    // message in two.
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
}

struct SplitCase {
    const char* name;
    std::string text;
    Strings files;
};

TEST(ExecuteText, SplitsAtLineEndsKeepingOnlyAbsolutePaths) {
    // A piece that starts with a blank is not absolute and is dropped; a name split by a line end
    // leaves only its absolute first piece.
    const SplitCase cases[] = {
        {"empty", "", {}},
        {"only line ends", "\n\r\n\r", {}},
        {"one", "/a.pdf\n", {"/a.pdf"}},
        {"no final line end", "/a.pdf", {"/a.pdf"}},
        {"two", "/a.pdf\n/b c.pdf\n", {"/a.pdf", "/b c.pdf"}},
        {"windows line ends", "/a.pdf\r\n/b.pdf\r\n", {"/a.pdf", "/b.pdf"}},
        {"lone carriage returns", "/a.pdf\r/b.pdf", {"/a.pdf", "/b.pdf"}},
        {"empty pieces", "\n\n/a.pdf\n\n\n/b.pdf\n\n", {"/a.pdf", "/b.pdf"}},
        {"relative piece dropped", "/a.pdf\nb.pdf\n/c.pdf\n", {"/a.pdf", "/c.pdf"}},
        {"piece of a split name dropped", "/x/a\nb.pdf\n", {"/x/a"}},
        {"blank-led piece dropped", " /a.pdf\n", {}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(SplitExecuteText(c.text), c.files) << c.name;
}

TEST(ExecuteText, SplitUndoesBuild) {
    std::ostringstream errors;
    const Strings arguments = {"one.pdf", "/abs/two.pdf", "sub/../three.pdf"};
    // The ".." step survives the round trip because neither side normalises the path.
    EXPECT_EQ(SplitExecuteText(BuildExecuteText(arguments, "/w", errors)),
              (Strings{"/w/one.pdf", "/abs/two.pdf", "/w/sub/../three.pdf"}));
}

}  // namespace

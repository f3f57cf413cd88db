/*
 * Tests the three standard formatters and the buffer growth of the function formatter. Bare builds
 * a map at a fixed instant with only the fields a test sets, erasing the PID and Host defaults.
 * Fancy calls the fancy formatter directly, with no size cut. Through looks a formatter up by name
 * on the current thread's client and runs it through FormatForCurrentClient, which cuts output at
 * 256 bytes. On failure, the output string is left as it was.
 */
#include "logging/ALFFormatter.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "logging/ALFClient.h"

using Orvane::RString;
using Orvane::LogInfo::Map;

namespace {

// A message with only the fields a test sets (plus "Time" at a fixed instant).
Map Bare(const char* level, const char* message) {
    Map m;
    m.Erase(Orvane::LogInfo::PIDKey());
    m.Erase(Orvane::LogInfo::HostKey());
    m["Time"] = boost::posix_time::ptime(boost::gregorian::date(2026, 12, 11),
                                         boost::posix_time::time_duration(11, 52, 7));
    m["Level"] = level;
    m["Message"] = message;
    return m;
}

// Returns "<failed>" when Format reports failure, so a test can tell failure apart from empty
// output.
std::string Fancy(const Map& m) {
    CALFFancyFormatter f(RString("test fancy"));
    std::string out = "untouched";
    if (!f.Format(nullptr, m, out)) return "<failed>";
    return out;
}

// Returns "<missing>" for an unknown name. On failure it wraps the unchanged output, so
// "<failed:untouched>" proves nothing was written.
std::string Through(const char* name, const Map& m) {
    auto f = ALFGetCurrentClient()->GetFormatter(RString(name));
    if (!f) return "<missing>";
    std::string out = "untouched";
    if (!f->FormatForCurrentClient(m, out)) return "<failed:" + out + ">";
    return out;
}

}  // namespace

TEST(ALFFormatterTest, BasicLine) {
    // The basic line reads: time to the minute, "L" plus the level, the quoted message, then each
    // remaining field as "name = value". The debug formatter gives the same text.
    Map m = Bare("3", "Error: couldn't init scale library");
    m["Host"] = "PC1";
    EXPECT_EQ(Through("formatter:basic", m),
              "2026-12-11T11:52Z, L3: \"Error: couldn't init scale library\" Host = PC1");
    EXPECT_EQ(Through("formatter:debug", m), Through("formatter:basic", m));
    m["PID"] = 1234;
    const std::string line = Through("formatter:basic", m);
    EXPECT_NE(line.find(" Host = PC1"), std::string::npos);
    EXPECT_NE(line.find(" PID = 1234"), std::string::npos);
}

TEST(ALFFormatterTest, BasicHeaderTooLongFails) {
    const std::string text(1024, 'm');
    Map m = Bare("3", text.c_str());
    // A 1024-byte message makes the header too long, so formatting fails. A 400-byte message gives
    // 400 plus 25: 17 for the time, 6 for ", L3: " and 2 quotes.
    EXPECT_EQ(Through("formatter:basic", m), "<failed:untouched>");
    // A header that fits the second buffer succeeds.
    const std::string mid(400, 'm');
    Map ok = Bare("3", mid.c_str());
    EXPECT_EQ(Through("formatter:basic", ok).size(), 400u + 25u);
}

TEST(ALFFormatterTest, BasicFieldsFillBufferExactly) {
    Map m = Bare("6", "short");
    // A 600-byte field is cut so the line is exactly 256 bytes. It ends in 'z' rather than leaving
    // a byte spare.
    m["zzz"] = std::string(600, 'z');
    const std::string line = Through("formatter:basic", m);
    EXPECT_EQ(line.size(), 256u);
    EXPECT_EQ(line.back(), 'z');
    EXPECT_EQ(line.find("2026-12-11T11:52Z, L6: \"short\" zzz = zzz"), 0u);
}

TEST(ALFFormatterTest, FancyThroughFunctionIsCutAt256) {
    const std::string text(300, 'f');
    Map m = Bare("6", text.c_str());
    // Through the client, the 300-byte message is cut to 256 bytes; called directly, the fancy
    // formatter returns it whole.
    EXPECT_EQ(Through("formatter:fancy", m), std::string(256, 'f'));
    EXPECT_EQ(Fancy(m), text);
}

TEST(ALFFormatterTest, FancyFallsBackToMessage) {
    Map m = Bare("6", "plain message");
    EXPECT_EQ(Fancy(m), "plain message");
    Map none;
    // Without a Format template, the fancy formatter prints Message. With neither field present,
    // it fails.
    none.Erase(Orvane::LogInfo::MessageKey());
    EXPECT_EQ(Fancy(none), "<failed>");
}

// "%[name]" inserts a field's text, and "%[name|spec]" formats it with a printf spec. "%%" gives a
// literal percent sign. A name that is missing becomes a "not found" note. Times, durations and
// quantities use their own text forms.
TEST(ALFFormatterTest, FancyTemplates) {
    struct Case {
        const char* templ;
        const char* expected;
    } cases[] = {
        {"%[a|%5d]", "   42"},
        {"100%% done", "100% done"},
        {"%[t] and %[t]", "x and x"},
        {"Removing duplicate image obj %[image_num] (dup of %[image_num2])",
         "Removing duplicate image obj 12 (dup of 7)"},
        {"Not scaling obj %[obj_id]: [%[xdpi|%.2f], %[ydpi|%.2f]] dpi",
         "Not scaling obj 12: [72.00, 96.00] dpi"},
        {"%[missing] here", "[\"missing\" not found] here"},
        {"%[r]", "300"},
        {"%[small]", "0.123457"},
        {"%[q] target", "150 dpi target"},
        {"%[when]", "2026-12-11T11:52Z"},
        {"%[took]", "00:01:05"},
        {"[%[image_num|%04d]]", "[0012]"},
        {"%[a][b]", "42[b]"},  // inserted text is never scanned again
        {"[%[a]]", "[42]"},
        {"obj 1234567 at %[a|%4096d]x", nullptr},
        {"%[field with blank]", "[\"field with blank\" not found]"},
        {"%[t|%-3s]|", "x  |"},
    };
    Map m = Bare("6", "unused");
    m["a"] = 42;
    m["t"] = "x";
    m["image_num"] = 12;
    m["image_num2"] = 7;
    m["obj_id"] = 12;
    m["xdpi"] = 72.0;
    m["ydpi"] = 96.0;
    m["r"] = 300.0;
    m["small"] = 0.123456789;
    m["q"] = Orvane::Quantity(150, 2, 7);
    m["when"] = m.Get("Time").GetTime();
    m["took"] = boost::posix_time::seconds(65);
    for (const Case& c : cases) {
        m["Format"] = c.templ;
        if (c.expected == nullptr) {
            // "obj 1234567 at " is 15 bytes; the field padded to 4096, plus "x", adds 4097. So the
            // output is 4112 bytes, which shows the fancy formatter is not cut at 4096.
            EXPECT_EQ(Fancy(m).size(), 4096u + 16u) << c.templ;
            continue;
        }
        EXPECT_EQ(Fancy(m), c.expected) << c.templ;
    }
}

// Each template is malformed or asks for an unusable spec, such as a huge width or precision or
// positional arguments. Each must make Format return false rather than produce partial text.
TEST(ALFFormatterTest, FancyBadTemplatesFailQuietly) {
    Map m = Bare("6", "unused");
    m["a"] = 1;
    for (const char* templ :
         {"%[a] %s", "%[a|%]", "%[a|%1$d %2$d]", "%[a", "%[]", "%[b] %%[a|%[d]", "%[a|%999999999d]",
          "%[a|%.99999f]", "Not scaling obj %[a]: [%[|UT%%[missing]"}) {
        m["Format"] = templ;
        EXPECT_EQ(Fancy(m), "<failed>") << templ;
    }
}

TEST(ALFFormatterTest, RewriteTemplate) {
    std::vector<std::string> names;
    // Each placeholder becomes a numbered directive: "%N%" without a spec, or "%N$spec" with one.
    // The field names are collected in the same order.
    EXPECT_EQ(CALFFancyFormatter::RewriteTemplate(
                  "Not scaling obj %[obj_id]: [%[xdpi|%.2f], %[ydpi|%.2f]] dpi", names),
              "Not scaling obj %1%: [%2$.2f, %3$.2f] dpi");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "obj_id");
    EXPECT_EQ(names[2], "ydpi");
    // Overlong specs are cut to the directive buffer.
    const std::string longSpec = "%[a|%" + std::string(200, '9') + "d]";
    // A 200-digit width is cut, so the rewritten template is 99 characters.
    EXPECT_EQ(CALFFancyFormatter::RewriteTemplate(longSpec, names).size(), 99u);
}

TEST(ALFFormatterTest, FancyDoesNotInternTemplateNames) {
    Map m = Bare("6", "unused");
    m["Format"] = "%[fancy-test-never-interned]";
    EXPECT_EQ(Fancy(m), "[\"fancy-test-never-interned\" not found]");
    // Looking up a field named only in a template must not add that name to the string registry.
    EXPECT_TRUE(RString::Registry::Instance().FindChars("fancy-test-never-interned").IsNull());
}

TEST(ALFFormatterTest, FancyIgnoresGlobalLocale) {
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    Map m = Bare("6", "unused");
    m["Format"] = "%[xdpi|%.2f] %[n]";
    m["xdpi"] = 72.5;
    m["n"] = 1234567;
    // The global locale is set to use ',' for decimals and '.' to group thousands. The expected
    // "72.50 1234567" shows the fancy formatter keeps the classic format regardless.
    const std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    const std::string out = Fancy(m);
    std::locale::global(saved);
    EXPECT_EQ(out, "72.50 1234567");
}

TEST(ALFFormatterTest, FunctionFormatterGrowsBufferTwice) {
    static std::vector<std::size_t> sizes;
    sizes.clear();
    // The formatter callback returns false while the offered size is below the "user" value. It
    // records every size it is offered.
    auto needs = [](CALFClient*, const Map&, char* buffer, std::size_t* size, int user) {
        sizes.push_back(*size);
        if (*size < static_cast<std::size_t>(user)) return false;
        std::snprintf(buffer, *size, "fits in %zu", *size);
        return true;
    };
    CALFFuncFormatter grows(RString("grows"), needs, 1024);
    std::string out;
    EXPECT_TRUE(grows.Format(nullptr, Map(), out));
    EXPECT_EQ(out, "fits in 1024");
    // The buffer starts at 256 and doubles after each refusal. Success at 1024 takes three calls.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{256, 512, 1024}));
    sizes.clear();
    CALFFuncFormatter never(RString("never"), needs, 4096);
    out = "kept";
    // With 4096 needed, the attempts stop after 256, 512 and 1024. Format returns false and leaves
    // the output as "kept".
    EXPECT_FALSE(never.Format(nullptr, Map(), out));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(sizes.size(), 3u);
}

TEST(ALFFormatterTest, AddFuncFormatterRefusesDuplicates) {
    CALFClient client;
    ALFAddStandardFormatters(&client);
    EXPECT_EQ(client.FormatterCount(), 3u);
    // A formatter name already registered by ALFAddStandardFormatters is refused; a new name is
    // accepted.
    EXPECT_FALSE(ALFAddFuncFormatter(&client, RString("formatter:basic"), ALFFormatFancy, 0));
    EXPECT_TRUE(ALFAddFuncFormatter(&client, RString("formatter:mine"), ALFFormatFancy, 0));
}

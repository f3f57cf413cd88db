// The window layer shows the configuration model's reports in the toolkit's log (errors are
// a dialog in the program), and lends the model its decoders; this program's main installs
// both as the application's start does.
#include "ui/ConfigServices.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <string>
#include <thread>
#include <vector>

#include "config/ConfigLog.h"
#include "config/IconPicture.h"
#include "config/KompaxConfig.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/support/ImageBytes.h"

namespace {

class ToolkitLogCapture : public wxLog {
public:
    ToolkitLogCapture() { previous_ = wxLog::SetActiveTarget(this); }
    ~ToolkitLogCapture() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::string> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level == wxLOG_Error) errors.push_back(std::string(msg.utf8_str().data()));
    }

private:
    wxLog* previous_ = nullptr;
};

TEST(ConfigServices, ConfigurationErrorsReachTheToolkitsErrorLog) {
    Orvane::InstallToolkitConfigServices();  // again: nothing more happens
    ToolkitLogCapture log;
    EXPECT_FALSE(Orvane::KompaxConfig::LoadBytes("22 serialization::archive 19 broken", "x.cfg"));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].rfind("Error reading configuration file \"x.cfg\":\n\t", 0), 0u)
        << log.errors[0];
    // Invalid UTF-8 is shown as "?", not dropped.
    Orvane::ReportConfigError("Error mapping \xff key");
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(log.errors[1], "Error mapping ? key");
}

TEST(ConfigServices, AClientOfItsOwnKeepsTheReports) {
    // A job pushes a client of its own: the model's reports go to the job's log, not to the
    // windows.
    ToolkitLogCapture log;
    kompax_test::LogCapture job;
    Orvane::ReportConfigError("Error mapping Resolution");
    EXPECT_TRUE(log.errors.empty());
    ASSERT_EQ(job.errors.size(), 1u);
    EXPECT_EQ(job.errors[0], "Error mapping Resolution");
}

TEST(ConfigServices, TheModelDecodesOtherKindsWithTheToolkit) {
    std::string why;
    const Orvane::IconImage gif =
        Orvane::DecodeIconPicture(kompax_test::image_bytes::OnePixelGif(), {}, &why);
    ASSERT_TRUE(gif.IsOk()) << why;
    EXPECT_EQ(gif.Width(), 1);
}

// Every kind the toolkit reads is an icon: the model reads its size from the header and the
// toolkit's decoder of that kind decodes it, also for the kinds the program does not install
// at start-up.
TEST(ConfigServices, TheModelTakesEveryKindTheToolkitReads) {
    using namespace kompax_test::image_bytes;
    const std::string red("\xff\0\0", 3), green("\0\xff\0", 3), blue("\0\0\xff", 3);
    const std::string white("\xff\xff\xff", 3);
    const std::string rgb = red + green + blue + white;
    const struct {
        const char* what;
        std::string bytes;
        std::string expected;  // the four pixels, row by row
        bool transparentLast;  // the last pixel is transparent
    } cases[] = {
        {"xpm",
         Xpm("2 2 4 1", {"r c #FF0000", "g c #00FF00", "b c #0000FF", "w c None", "rg", "bw"}),
         red + green + blue, true},
        {"tga", Tga(2, 2, rgb), rgb, false},
        {"iff", Iff(2, 2, red + blue, std::string("\x40\0\x80\0", 4)), red + blue + blue + red,
         false},
        {"ani", Ani({Ico24(2, 2, rgb), Ico24(2, 2, white + white + white + white)}), rgb, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        const Orvane::IconImage image = Orvane::DecodeIconPicture(c.bytes, {}, &why);
        ASSERT_TRUE(image.IsOk()) << why;
        ASSERT_EQ(image.Width(), 2);
        ASSERT_EQ(image.Height(), 2);
        const std::size_t shown = c.expected.size();
        EXPECT_EQ(std::string(image.Rgb().begin(), image.Rgb().begin() + shown), c.expected);
        EXPECT_EQ(image.AlphaAt(1, 1), c.transparentLast ? 0 : 255);
        EXPECT_EQ(image.AlphaAt(0, 0), 255);
    }
    // The size read from the header bounds them as it bounds the others.
    std::string why;
    EXPECT_FALSE(Orvane::DecodeIconPicture(Tga(60000, 50000, ""), {}, &why).IsOk());
    EXPECT_EQ(why, "the picture is too large for an icon");
}

}  // namespace

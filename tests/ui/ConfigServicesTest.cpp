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

}  // namespace

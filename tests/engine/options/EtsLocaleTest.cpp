// Numbers in option values and in rendered messages do not follow the process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"
#include "engine/options/EtsOptions.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/KompaxTest.h"

namespace {

using enginetest::SetDeleter;

// Switches the process to a German locale (decimal comma) made with localedef in a
// temporary folder, and back to "C" afterwards.
class GermanLocale {
public:
    GermanLocale() {
        folder_ = std::filesystem::temp_directory_path() / "kompax-engine-locale";
        std::filesystem::create_directories(folder_);
        const std::string make =
            "localedef -i de_DE -f UTF-8 '" + folder_.string() + "/de_DE.UTF-8' > /dev/null 2>&1";
        if (!std::filesystem::exists(folder_ / "de_DE.UTF-8") && system(make.c_str()) != 0) return;
        setenv("LOCPATH", folder_.c_str(), 1);
        active_ = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() {
        setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    bool Active() const { return active_; }

private:
    std::filesystem::path folder_;
    bool active_ = false;
};

TEST(EtsLocale, NumbersIgnoreTheLocale) {
    GermanLocale german;
    if (!german.Active()) KOMPAX_SKIP_OR_FAIL("no German locale could be made");
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    ASSERT_STREQ(buffer, "1,5");  // the locale is in force

    std::unique_ptr<EtsTagSet, SetDeleter> set(etsopt_initialize(ets_option_table(), 0));
    ASSERT_TRUE(set);
    EXPECT_EQ(etsopt_put(set.get(), "ColorImageDownsampleThreshold", "1.25"), 0);
    EXPECT_EQ(etsopt_put(set.get(), "GrayImageResolution", "7,5"), 3);
    EXPECT_DOUBLE_EQ(etsopt_get_double(set.get(), "ColorImageDownsampleThreshold"), 1.25);
    EtsOptions options;
    ASSERT_EQ(ets_options_from_tags(&options, set.get()), 0);
    EXPECT_DOUBLE_EQ(options.mono.resolution, 150.0);  // table default "150.0"
    EXPECT_DOUBLE_EQ(options.color.threshold, 1.25);

    EtsLogMessage m = ets_log_template_message(6, "at %[dpi|%.2f] dpi");
    m.Real("dpi", 72.5);
    EXPECT_EQ(ets_log_render(m), "at 72.50 dpi");
}

}  // namespace

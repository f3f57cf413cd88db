/*
 * Checks that the engine's log calls reach the pushed logging client as structured messages.
 * Keeper is the only destination and takes every message the route sends it, so the test can read
 * each message's level, fields, template and rendered text.
 */
#include "engine/base/EtsLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/Logging.h"

namespace {

// Keeps every message a route delivers.
class Keeper : public CALFDestination {
public:
    Keeper() : CALFDestination("engine-test") {}
    bool Write(CALFClient*, const CALFMessagePtr& message) override {
        messages.push_back(message);
        return true;
    }
    std::vector<CALFMessagePtr> messages;
};

TEST(EtsLog, MessagesReachTheThreadsLoggingClient) {
    CALFClient client;
    auto keeper = std::make_shared<Keeper>();
    ASSERT_TRUE(client.AddDestination(keeper));
    client.AddRoute(CALFRoute("all", "", "engine-test"));
    ALFAddStandardFormatters(&client);
    ALFPushClient(&client);

    EtsLogMessage m = ets_log_template_message(
        ETS_LOG_INFO, "Not scaling obj %[obj_id]: [%[xdpi|%.2f], %[ydpi|%.2f]] dpi");
    // Each value is set under the name its template uses. 150 goes in as a real, so "%.2f" renders
    // it as 150.00.
    m.Int("obj_id", 17).Real("xdpi", 71.996).Real("ydpi", 150);
    ets_log(m);
    ets_log_plain(ETS_LOG_ERROR, "Error: PDF can't be opened");

    ASSERT_EQ(keeper->messages.size(), 2u);
    const CALFMessage& first = *keeper->messages[0];
    // The level is stored as text: ETS_LOG_INFO arrives as "6" here and ETS_LOG_ERROR as "3"
    // below.
    EXPECT_STREQ(first.GetText("Level"), "6");
    EXPECT_EQ(first.Get("obj_id").GetLong(), 17);
    EXPECT_DOUBLE_EQ(first.Get("xdpi").GetReal(), 71.996);
    EXPECT_STREQ(first.GetText("Format"),
                 "Not scaling obj %[obj_id]: [%[xdpi|%.2f], %[ydpi|%.2f]] dpi");
    CALFFancyFormatter fancy("fancy");
    std::string text;
    ASSERT_TRUE(fancy.Format(&client, first, text));
    EXPECT_EQ(text, "Not scaling obj 17: [72.00, 150.00] dpi");
    // The library's fancy formatter and ets_log_render must agree, so 71.996 renders as 72.00 both
    // ways.
    EXPECT_EQ(text, ets_log_render(m));

    const CALFMessage& second = *keeper->messages[1];
    EXPECT_STREQ(second.GetText("Level"), "3");
    EXPECT_STREQ(second.GetText("Message"), "Error: PDF can't be opened");
    // A plain message carries its text in Message and has no template.
    EXPECT_FALSE(second.Has("Format"));
}

}  // namespace

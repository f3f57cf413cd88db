// The configuration model reports through the logging framework: one message per report in
// the "config" domain, at the error or debug level, to the calling thread's current client.
#include "config/ConfigLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logging/ALFClient.h"
#include "logging/ALFRoute.h"

namespace {

class Keeper : public CALFDestination {
public:
    Keeper() : CALFDestination("keeper") {}
    bool Write(CALFClient*, const CALFMessagePtr& message) override {
        messages.push_back(message);
        return true;
    }
    std::vector<CALFMessagePtr> messages;
};

TEST(ConfigLog, ReportsAreMessagesOfTheConfigDomain) {
    auto keeper = std::make_shared<Keeper>();
    CALFClient client;
    ASSERT_TRUE(client.AddDestination(keeper));
    client.AddRoute(CALFRoute("all", "", "keeper"));
    ALFPushClient(&client);
    Orvane::ReportConfigError("Error mapping \xff\xfe key");
    Orvane::ReportConfigDebug("Didn't use \"x\"");
    ASSERT_EQ(keeper->messages.size(), 2u);
    const CALFMessage& error = *keeper->messages[0];
    EXPECT_STREQ(error.GetText("Domain"), "config");
    EXPECT_STREQ(error.GetText("Level"), "3");
    // Bytes that are not UTF-8 are shown as "?", the rest as it is.
    EXPECT_STREQ(error.GetText("Message"), "Error mapping ?? key");
    const CALFMessage& debug = *keeper->messages[1];
    EXPECT_STREQ(debug.GetText("Domain"), "config");
    EXPECT_STREQ(debug.GetText("Level"), "7");
    EXPECT_STREQ(debug.GetText("Message"), "Didn't use \"x\"");
}

TEST(ConfigLog, AThreadWithoutRoutesDropsReportsQuietly) {
    // A thread's first client delivers nothing: the report is neither shown nor thrown.
    std::thread([] { EXPECT_NO_THROW(Orvane::ReportConfigError("nobody listens")); }).join();
}

}  // namespace

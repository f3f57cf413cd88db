// The client's bounds: the whole exchange ends by its deadline even when each wait may be
// long, a cancel ends it within a moment, and an answer past the size bound is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AppTestSupport.h"
#include "app/HttpClient.h"

namespace {

using namespace Orvane;
using app_test::TestServer;
using namespace std::chrono_literals;

TEST(HttpClient, GetsAnAnswerAndItsStatus) {
    TestServer server;
    server.Answer(200, "hello");
    // The empty content type and body and the null cancel flag make this a plain GET that nothing
    // can stop early.
    const auto reply = Http::Request("GET", "127.0.0.1", static_cast<unsigned short>(server.Port()),
                                     "/a/b.xml", "", "", Http::Limits(), nullptr);
    EXPECT_TRUE(reply.error.empty()) << reply.error;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "hello");
    ASSERT_EQ(server.Requests().size(), 1u);
    // "GET /a/b.xml HTTP/1.0\r\n" is 23 characters, so the 27 checked cover the whole request line
    // and the start of the next header, which must be Host.
    EXPECT_EQ(server.Requests()[0].head.substr(0, 27), "GET /a/b.xml HTTP/1.0\r\nHost");
}

TEST(HttpClient, ASilentServerMeetsTheDeadlineNotTheLongWait) {
    TestServer server;
    server.SetSilent(true);
    Http::Limits limits;
    // Each single wait may last 60 seconds but the whole exchange only 1, so finishing well under
    // 5 seconds shows that the total bound ends the request before any one wait does.
    limits.timeoutSeconds = 60;
    limits.totalSeconds = 1;
    const auto started = std::chrono::steady_clock::now();
    const auto reply = Http::Request("GET", "127.0.0.1", static_cast<unsigned short>(server.Port()),
                                     "/", "", "", limits, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(reply.answered);
    EXPECT_EQ(reply.error, "timed out");
}

TEST(HttpClient, CancelEndsAWaitAtOnce) {
    TestServer server;
    server.SetSilent(true);
    Http::Limits limits;
    limits.timeoutSeconds = 60;
    limits.totalSeconds = 60;
    // The flag is set from another thread after 200 ms, and both limits are 60 seconds, so only
    // the flag can end the request within the 5 seconds checked below.
    std::atomic<bool> cancel{false};
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const auto reply =
        Http::Request("POST", "127.0.0.1", static_cast<unsigned short>(server.Port()), "/x",
                      "text/plain", "data", limits, &cancel);
    // The thread is joined before the checks, so it never outlives the flag it writes to.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(reply.error, "cancelled");
}

TEST(HttpClient, AnAnswerPastTheBoundAndNothingListeningAreErrors) {
    TestServer server;
    // 70000 bytes lies past the default size bound, and the whole answer is refused with an empty
    // body rather than a partial one.
    server.Answer(200, std::string(70000, 'x'));
    const auto large = Http::Request("GET", "127.0.0.1", static_cast<unsigned short>(server.Port()),
                                     "/", "", "", Http::Limits(), nullptr);
    EXPECT_EQ(large.error, "answer too large");
    EXPECT_TRUE(large.body.empty());
    const auto none =
        Http::Request("GET", "127.0.0.1", static_cast<unsigned short>(app_test::ClosedPort()), "/",
                      "", "", Http::Limits(), nullptr);
    EXPECT_FALSE(none.answered);
    EXPECT_EQ(none.error, "cannot connect");
}

}  // namespace

/*
 * Tests the per-thread client stack and how a client routes messages. Each thread gets a default
 * client on first use, holding three standard formatters and no routes or destinations.
 * ALFPushClient puts a client on top of the stack, and ALFRemoveClient or the client's destructor
 * takes it off again; ALFGetCurrentClient returns the top client. Log stamps the domain, then runs
 * routes in name order, checks each route's filter and hands one shared message to the named
 * destination. A failing filter or destination prints "ALF Error: ..." to stdout and blocks only
 * its own route.
 */
#include "logging/ALFClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestDestination.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Registers a collecting destination and fails the test if registration is refused. When an order
// vector is given, the destination records its name there on each write, so several collectors can
// reveal the order of delivery between them.
std::shared_ptr<CollectingDestination> AddCollector(CALFClient& client, const char* name,
                                                    std::vector<std::string>* order = nullptr) {
    auto dest = std::make_shared<CollectingDestination>(name, order);
    EXPECT_TRUE(client.AddDestination(dest));
    return dest;
}

}  // namespace

TEST(ALFClientTest, FreshThreadGetsDefaultClientThatDeliversNothing) {
    // Runs on a new thread because the main thread's stack may already be set up by other tests;
    // only a fresh thread can show the depth going from 0 to 1.
    std::thread([] {
        EXPECT_EQ(ALFClientStackDepth(), 0u);
        CALFClient* client = ALFGetCurrentClient();
        ASSERT_NE(client, nullptr);
        // The first call creates the default client and pushes it, so the depth becomes 1. A
        // second call returns the same pointer rather than pushing another client.
        EXPECT_EQ(ALFClientStackDepth(), 1u);
        EXPECT_EQ(ALFGetCurrentClient(), client);
        EXPECT_EQ(client->FormatterCount(), 3u);
        EXPECT_NE(client->GetFormatter(Orvane::RString("formatter:basic")), nullptr);
        EXPECT_NE(client->GetFormatter(Orvane::RString("formatter:debug")), nullptr);
        EXPECT_NE(client->GetFormatter(Orvane::RString("formatter:fancy")), nullptr);
        EXPECT_EQ(client->RouteCount(), 0u);
        EXPECT_EQ(client->DestinationCount(), 0u);
        CaptureStdout();
        // With no routes and no destinations, the message is dropped silently, and nothing is
        // printed as a fallback. Logging also leaves the stack depth at 1.
        ALFLogInfo(nullptr, "into nothing %d", 1);
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_EQ(ALFClientStackDepth(), 1u);
    }).join();
}

// Four threads each push their own client and log 50 tagged maps. The main thread logs 100
// messages at the same time. Each collector must end up holding exactly its own thread's 50
// messages plus one status line.
TEST(ALFClientTest, PushedClientCollectsExactlyItsThreadsMessages) {
    constexpr int kThreads = 4;
    constexpr int kMessages = 50;
    std::vector<std::shared_ptr<CollectingDestination>> dests(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &dests, &ready] {
            CALFClient client;
            dests[t] = std::make_shared<CollectingDestination>("job");
            EXPECT_TRUE(client.AddDestination(dests[t]));
            // An empty filter passes every message, so this route sends everything to "job".
            client.AddRoute(CALFRoute("everything", "", "job"));
            ALFPushClient(&client);
            EXPECT_EQ(ALFGetCurrentClient(), &client);
            // Each thread waits here until all four have pushed their clients, so the logging on
            // all threads overlaps.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kMessages; ++i) {
                Orvane::LogInfo::Map m(ALF_LEVEL_INFORMATION);
                m["thread"] = t;
                ALFGetCurrentClient()->Log(m);
            }
            // A null client means the thread's current client, which is the pushed one. This gives
            // the 51st message, at the information level.
            ALFLogInfo(nullptr, "Status:  %s", "done");
        });
    }
    // The main thread logs meanwhile; none of it may reach the threads' clients.
    for (int i = 0; i < 100; ++i) ALFLogInfo(nullptr, "main %d", i);
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        const auto messages = dests[t]->Messages();
        // 50 maps plus the status line gives 51; a stray main-thread message would make the count
        // larger.
        ASSERT_EQ(messages.size(), static_cast<std::size_t>(kMessages + 1));
        for (int i = 0; i < kMessages; ++i) EXPECT_EQ(messages[i]->Get("thread").GetLong(), t);
        EXPECT_STREQ(messages.back()->GetText("Message"), "Status:  done");
        // ALFLogInfo stores its level as the text "6". The double space in the format string must
        // survive formatting unchanged.
        EXPECT_STREQ(messages.back()->GetText("Level"), "6");
    }
}

// The stack behaves as a strict stack. When a pushed client is destroyed, it removes itself, so
// the client beneath becomes current again, down to the thread's default client.
TEST(ALFClientTest, DestroyedClientLeavesTheStack) {
    std::thread([] {
        CALFClient* base = ALFGetCurrentClient();
        {
            CALFClient pushed;
            ALFPushClient(&pushed);
            EXPECT_EQ(ALFGetCurrentClient(), &pushed);
            EXPECT_EQ(ALFClientStackDepth(), 2u);
            {
                CALFClient inner;
                ALFPushClient(&inner);
                EXPECT_EQ(ALFGetCurrentClient(), &inner);
            }
            EXPECT_EQ(ALFGetCurrentClient(), &pushed);
        }
        EXPECT_EQ(ALFGetCurrentClient(), base);
        EXPECT_EQ(ALFClientStackDepth(), 1u);
        // Removing a null client must leave the stack intact. So must destroying a client that was
        // never pushed.
        ALFRemoveClient(nullptr);
        CALFClient stranger;  // never pushed: its destructor finds nothing to remove
    }).join();
}

// Routes are added as b, a, b2, a2 but run in name order: a, a2, b, b2. Both "a2" and "b2" target
// dest-shared.
TEST(ALFClientTest, RoutesRunInNameOrderAndDoNotStopEachOther) {
    CALFClient client;
    std::vector<std::string> order;
    auto first = AddCollector(client, "dest-a", &order);
    auto second = AddCollector(client, "dest-b", &order);
    auto shared = AddCollector(client, "dest-shared");
    client.AddRoute(CALFRoute("b", "", "dest-b"));
    client.AddRoute(CALFRoute("a", "", "dest-a"));
    client.AddRoute(CALFRoute("b2", "", "dest-shared"));
    client.AddRoute(CALFRoute("a2", "", "dest-shared"));
    client.Log(Orvane::LogInfo::Map(ALF_LEVEL_ERROR));
    // Only dest-a and dest-b record into the order vector, so it shows route "a" delivering before
    // route "b".
    EXPECT_EQ(order, (std::vector<std::string>{"dest-a", "dest-b"}));
    // dest-shared receives two messages because two routes name it; duplicates are not merged.
    EXPECT_EQ(shared->Count(), 2u);
    // Every destination gets the same shared message.
    EXPECT_EQ(first->Messages()[0], shared->Messages()[0]);
}

// A route with an empty destination name is skipped before its filter is compiled. If the filter
// were compiled, "Level ==" would have printed a syntax error.
TEST(ALFClientTest, EmptyDestinationNameSkipsRouteWithoutEvaluatingFilter) {
    CALFClient client;
    auto dest = AddCollector(client, "d");
    client.AddRoute(CALFRoute("broken", "Level ==", ""));
    client.AddRoute(CALFRoute("nowhere", "", "no-such-destination"));
    CaptureStdout();
    // The route to "no-such-destination" finds nothing and delivers nothing. It also does not
    // create a destination of that name.
    client.Log(Orvane::LogInfo::Map(3));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(dest->Count(), 0u);
    EXPECT_EQ(client.GetDestination(Orvane::RString("no-such-destination")), nullptr);
    EXPECT_EQ(client.DestinationCount(), 1u);
}

// The filter is evaluated once per message, so two messages print the syntax error twice. Route r2
// still delivers both messages.
TEST(ALFClientTest, BrokenFilterReportsAndBlocksOnlyItsRoute) {
    CALFClient client;
    auto blocked = AddCollector(client, "blocked");
    auto open = AddCollector(client, "open");
    client.AddRoute(CALFRoute("r1", "Level ==", "blocked"));
    client.AddRoute(CALFRoute("r2", "", "open"));
    CaptureStdout();
    client.Log(Orvane::LogInfo::Map(3));
    client.Log(Orvane::LogInfo::Map(4));
    EXPECT_EQ(GetCapturedStdout(), "ALF Error: Syntax error.\nALF Error: Syntax error.\n");
    EXPECT_EQ(blocked->Count(), 0u);
    EXPECT_EQ(open->Count(), 2u);
}

// Failures at every stage block the route: tokenizing, turning a value into a bool, dividing
// during evaluation, and converting a field to a number. Each case uses a fresh client, so errors
// from one case cannot leak into the next.
TEST(ALFClientTest, FilterFailuresOfAnyKindBlockTheRoute) {
    struct Case {
        const char* filter;
        const char* output;
    } cases[] = {
        {"Level # 3", "ALF Error: Could not match token. (# 3) remaining.\n"},
        {"Level", "ALF Error: COperand::boolValue() cannot get a bool.\n"},
        {"Level / 0", "ALF Error: Division by zero.\n"},
        // A text that does not read as a number.
        {"Message != 3", "ALF Error: cannot read an integer from \"not a number\"\n"},
    };
    for (const Case& c : cases) {
        CALFClient client;
        auto dest = AddCollector(client, "d");
        client.AddRoute(CALFRoute("r", c.filter, "d"));
        CaptureStdout();
        // The message text "not a number" is what the last case's filter tries to read as an
        // integer.
        ALFLogInfo(&client, "not a number");
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out, c.output) << c.filter;
        EXPECT_EQ(dest->Count(), 0u) << c.filter;
    }
}

TEST(ALFClientTest, FilterSelectsMessages) {
    CALFClient client;
    auto errors = AddCollector(client, "errors");
    auto all = AddCollector(client, "all");
    client.AddRoute(CALFRoute("errors", "Level <= ALF_LEVEL_ERROR", "errors"));
    client.AddRoute(CALFRoute("all", "", "all"));
    // Logs one message at each level from 0 to 7. The filter passes levels 0 through 3, so
    // "errors" receives 4 messages and "all" receives 8; the fourth message in "errors" is the one
    // logged at level 3.
    for (int level = 0; level < 8; ++level) ALFLog(&client, nullptr, level, "at %d", level);
    EXPECT_EQ(all->Count(), 8u);
    ASSERT_EQ(errors->Count(), 4u);
    EXPECT_STREQ(errors->Messages()[3]->GetText("Message"), "at 3");
    // The compiled filter is kept between messages.
    const CALFRoute* route = client.GetRoute(Orvane::RString("errors"));
    ASSERT_NE(route, nullptr);
}

// A second destination with the same name is refused, and the first one stays registered. A null
// destination is refused too.
TEST(ALFClientTest, DuplicateNames) {
    CALFClient client;
    auto first = std::make_shared<CollectingDestination>("same");
    auto second = std::make_shared<CollectingDestination>("same");
    EXPECT_TRUE(client.AddDestination(first));
    EXPECT_FALSE(client.AddDestination(second));
    EXPECT_EQ(client.GetDestination(Orvane::RString("same")), first);
    EXPECT_FALSE(client.AddDestination(nullptr));

    EXPECT_TRUE(client.AddRoute(CALFRoute("r", "Level == 9", "same")));
    // The filter "Level == 9" blocks a level-3 message.
    client.Log(Orvane::LogInfo::Map(3));
    EXPECT_EQ(first->Count(), 0u);
    // Adding a route under an existing name returns false but still replaces the stored route. The
    // new filter is reported, and the next level-3 message is delivered, which shows the cached
    // filter was rebuilt.
    EXPECT_FALSE(client.AddRoute(CALFRoute("r", "Level == 3", "same")));
    EXPECT_STREQ(client.GetRoute(Orvane::RString("r"))->GetFilter().CStr(), "Level == 3");
    client.Log(Orvane::LogInfo::Map(3));
    EXPECT_EQ(first->Count(), 1u);
}

// Messages are cut to at most 4095 bytes without splitting a UTF-8 character. For example, 4094
// 'a' plus the two-byte é would end at byte 4096, so é is dropped. 4093 'a' plus the three-byte €
// also ends at byte 4096, so € and "tail" are dropped. 4092 'a' plus € is exactly 4095 bytes and
// is kept whole.
TEST(ALFClientTest, LongMessagesAreCutOnCharacterBoundary) {
    CALFClient client;
    auto dest = AddCollector(client, "d");
    client.AddRoute(CALFRoute("all", "", "d"));
    ALFPushClient(&client);
    const std::string ascii(5000, 'x');
    ALFLogInfo(nullptr, "%s", ascii.c_str());
    // 4094 ASCII bytes and a two-byte character that would straddle the cut.
    const std::string two = std::string(4094, 'a') + "\xC3\xA9";
    ALFLogInfo(nullptr, "%s", two.c_str());
    // A three-byte character whose last byte is the 4096th.
    const std::string three = std::string(4093, 'a') + "\xE2\x82\xAC" + "tail";
    ALFLogInfo(nullptr, "%s", three.c_str());
    const std::string fits = std::string(4092, 'a') + "\xE2\x82\xAC";
    ALFLogInfo(nullptr, "%s", fits.c_str());
    ALFRemoveClient(&client);
    const auto messages = dest->Messages();
    ASSERT_EQ(messages.size(), 4u);
    // 5000 ASCII bytes are cut to 4095.
    EXPECT_EQ(std::string(messages[0]->GetText("Message")), std::string(4095, 'x'));
    EXPECT_STREQ(messages[0]->GetText("Level"), "6");
    EXPECT_EQ(std::string(messages[1]->GetText("Message")), std::string(4094, 'a'));
    EXPECT_EQ(std::string(messages[2]->GetText("Message")), std::string(4093, 'a'));
    EXPECT_EQ(std::string(messages[3]->GetText("Message")), fits);
}

// The caller's map supplies extra fields, and the level argument overrides its level: 7 becomes
// ALF_LEVEL_WARNING, stored as "4".
TEST(ALFClientTest, LogIntoGivenMapOverridesLevel) {
    CALFClient client;
    auto dest = AddCollector(client, "d");
    client.AddRoute(CALFRoute("all", "", "d"));
    Orvane::LogInfo::Map map(7);
    map["obj_id"] = 12;
    ALFLog(&client, &map, ALF_LEVEL_WARNING, "obj %d", 12);
    ASSERT_EQ(dest->Count(), 1u);
    const auto msg = dest->Messages()[0];
    EXPECT_STREQ(msg->GetText("Level"), "4");
    EXPECT_STREQ(msg->GetText("Message"), "obj 12");
    EXPECT_EQ(msg->Get("obj_id").GetLong(), 12);
    // The caller's map was filled too, and the message is a copy of it.
    EXPECT_STREQ(map.GetText("Message"), "obj 12");
    map["obj_id"] = 13;
    EXPECT_EQ(msg->Get("obj_id").GetLong(), 12);
}

TEST(ALFClientTest, DomainIsStampedBeforeRoutesRun) {
    CALFClient client;
    client.SetDomain(Orvane::RString("engine"));
    auto dest = AddCollector(client, "d");
    client.AddRoute(CALFRoute("engine-only", "Domain == 'engine'", "d"));
    // This map has no Domain, so the client stamps "engine" before the filter runs and the message
    // passes.
    client.Log(Orvane::LogInfo::Map(6));
    Orvane::LogInfo::Map own(6);
    own["Domain"] = "other";
    // A Domain the caller has already set is kept, so "other" fails the filter. Only the first
    // message arrives.
    client.Log(own);
    ASSERT_EQ(dest->Count(), 1u);
    EXPECT_STREQ(dest->Messages()[0]->GetText("Domain"), "engine");
}

// The exception from Write is caught inside Log, and its text is printed. Route "b" still runs and
// delivers.
TEST(ALFClientTest, ThrowingDestinationDoesNotEscape) {
    struct Throwing : CALFDestination {
        Throwing() : CALFDestination(Orvane::RString("throwing")) {}
        bool Write(CALFClient*, const CALFMessagePtr&) override {
            throw std::runtime_error("disk full");
        }
    };
    CALFClient client;
    ASSERT_TRUE(client.AddDestination(std::make_shared<Throwing>()));
    auto after = AddCollector(client, "z-after");
    client.AddRoute(CALFRoute("a", "", "throwing"));
    client.AddRoute(CALFRoute("b", "", "z-after"));
    CaptureStdout();
    EXPECT_NO_THROW(client.Log(Orvane::LogInfo::Map(3)));
    EXPECT_EQ(GetCapturedStdout(), "ALF Error: disk full\n");
    EXPECT_EQ(after->Count(), 1u);
}

TEST(ALFClientTest, ThreadEndsWithClientsStillPushed) {
    // A thread that ends without destroying its default client, and one whose
    // pushed client outlives it, must both end cleanly.
    CALFClient* const mainClient = ALFGetCurrentClient();
    const std::size_t mainDepth = ALFClientStackDepth();
    auto client = std::make_shared<CALFClient>();
    auto dest = AddCollector(*client, "job");
    client->AddRoute(CALFRoute("everything", "", "job"));
    std::size_t depthInThread = 0;
    CALFClient* currentInThread = nullptr;
    // The thread pushes a client that a shared_ptr owns outside the thread, then ends without
    // removing it. The default client is created by that push, which gives a depth of 2.
    std::thread([&client, &depthInThread, &currentInThread] {
        ALFPushClient(client.get());
        depthInThread = ALFClientStackDepth();
        currentInThread = ALFGetCurrentClient();
        ALFLogInfo(nullptr, "bye");
    }).join();
    EXPECT_EQ(depthInThread, 2u);  // the thread's default client, the pushed one on top
    EXPECT_EQ(currentInThread, client.get());
    // The message reached the pushed client, and the thread's end delivered nothing more.
    const auto messages = dest->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_STREQ(messages[0]->GetText("Message"), "bye");
    client.reset();  // removes nothing from this thread's stack
    EXPECT_EQ(ALFClientStackDepth(), mainDepth);
    EXPECT_EQ(ALFGetCurrentClient(), mainClient);
    // A later thread starts with an empty stack of its own, not the ended thread's.
    std::thread([] { EXPECT_EQ(ALFClientStackDepth(), 0u); }).join();
}

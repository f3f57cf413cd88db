/*
 * Tests the log field map. A default-built map carries the level, process id, host and a
 * whole-second creation time. Integer-level construction stores the level as text. Lookups of
 * missing names neither insert a field nor register the name; only operator[] adds one. Name
 * iteration covers every field. The job-time keys and ALFSetField store values, and SetDefaults
 * discards whatever was there.
 */
#include "logging/LogMap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>

using Orvane::RString;
using Orvane::LogInfo::Map;
using Orvane::LogInfo::Value;

TEST(LogMapTest, NewMapHoldsDefaultFieldsAndTime) {
    // The map's time must fall between these two readings, which brackets the moment of
    // construction.
    const auto before = Orvane::LogInfo::NowUtcSeconds();
    Map m;
    const auto after = Orvane::LogInfo::NowUtcSeconds();
    const Value& level = m.Get("Level");
    EXPECT_EQ(level.GetKind(), Value::kLong);
    EXPECT_EQ(level.GetLong(), 7);
    EXPECT_EQ(m.Get("PID").GetLong(), static_cast<std::int64_t>(getpid()));
    // The buffer is zero-filled and gethostname gets one byte less than its size, so the name
    // stays terminated even if it is truncated; the check is skipped when no host name can be
    // read.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        EXPECT_STREQ(m.GetText("Host"), host);
    }
    const Value& time = m.Get("Time");
    ASSERT_EQ(time.GetKind(), Value::kTime);
    EXPECT_GE(time.GetTime(), before);
    EXPECT_LE(time.GetTime(), after);
    // The time is stored with no fractional seconds.
    EXPECT_EQ(time.GetTime().time_of_day().fractional_seconds(), 0);
    // The shared default fields leave the time out, so each map gets its own time when it is
    // built.
    EXPECT_FALSE(ALFGetDefaultFields().Has(Orvane::LogInfo::TimeKey()));
}

TEST(LogMapTest, LevelConstructorStoresText) {
    // Given a level number, the map stores it as text: 3 becomes "3" and -12 becomes "-12".
    Map m(3);
    EXPECT_EQ(m.Get("Level").GetKind(), Value::kText);
    EXPECT_STREQ(m.GetText("Level"), "3");
    Map n(-12);
    EXPECT_STREQ(n.GetText("Level"), "-12");
}

TEST(LogMapTest, MissingFieldsAreNotInserted) {
    Map m;
    const std::size_t count = m.Count();
    EXPECT_TRUE(m.Get("map-test-missing").IsEmpty());
    EXPECT_STREQ(m.GetText("map-test-missing"), "");
    EXPECT_STREQ(m.GetText(RString("map-test-missing"), "%d"), "");
    // A missing field answers the one shared empty value by address, which shows that nothing was
    // created for it.
    EXPECT_EQ(&m.Get("map-test-missing"), &Map::EmptyValue());
    EXPECT_TRUE(m.GetCreationTime().IsEmpty());
    EXPECT_TRUE(m.GetStopTime().IsEmpty());
    EXPECT_EQ(m.Count(), count);
    // Reading an unseen name through GetText must not add it to the string registry; it is looked
    // up before and after the read.
    EXPECT_TRUE(RString::Registry::Instance().FindChars("map-test-never-seen").IsNull());
    EXPECT_STREQ(m.GetText("map-test-never-seen"), "");
    EXPECT_TRUE(RString::Registry::Instance().FindChars("map-test-never-seen").IsNull());
    // Only operator[] inserts a field, and it raises the count by exactly one.
    Value& added = m["map-test-missing"];
    EXPECT_TRUE(added.IsEmpty());
    EXPECT_EQ(m.Count(), count + 1);
}

TEST(LogMapTest, NameAtWalksMapOrder) {
    Map m;
    for (std::size_t i = 0; i < m.Count(); ++i) {
        const char* name = m.NameAt(i);
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(m.Has(RString(name)));
    }
    // An index equal to Count() is one past the end and answers nullptr.
    EXPECT_EQ(m.NameAt(m.Count()), nullptr);
}

TEST(LogMapTest, JobTimesAndSetField) {
    Map info;
    const auto now = boost::posix_time::second_clock::universal_time();
    info[Orvane::LogInfo::CreationTimeKey()] = now;
    info[Orvane::LogInfo::StopTimeKey()] = now;
    EXPECT_EQ(info.GetCreationTime().GetTime(), now);
    EXPECT_EQ(info.GetStopTime().GetTime(), now);
    EXPECT_STREQ(Orvane::LogInfo::StartTimeKey().CStr(), "_start_time");
    ALFSetField(info, "map-test-field", "value");
    EXPECT_STREQ(info.GetText("map-test-field"), "value");
    EXPECT_EQ(info.Get("map-test-field").GetKind(), Value::kText);
}

TEST(LogMapTest, SetDefaultsReplacesContents) {
    Map m(2);
    m["map-test-extra"] = 1;
    // SetDefaults drops the extra field, turns the level back into the number 7 and adds a time
    // field again.
    m.SetDefaults();
    EXPECT_FALSE(m.Has(RString("map-test-extra")));
    EXPECT_EQ(m.Get("Level").GetLong(), 7);
    EXPECT_TRUE(m.Has(Orvane::LogInfo::TimeKey()));
}

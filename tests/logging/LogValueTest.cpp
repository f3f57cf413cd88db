/*
 * Tests the log value type. It covers which kind each assignment picks, the default text of each
 * kind, printf-like formatting specs for numbers and text, and the fallback to the default text
 * when a spec is refused. It also covers locale independence, a per-spec text cache that is
 * dropped when the value changes, and strftime-based time specs in UTC or the TZ local zone. The
 * shared empty value must stay read-only when many threads read it.
 */
#include "logging/LogValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "logging/LogMap.h"

using Orvane::LogInfo::Duration;
using Orvane::LogInfo::TimePoint;
using Orvane::LogInfo::Value;
namespace pt = boost::posix_time;
namespace gd = boost::gregorian;

namespace {

// Sets TZ for the life of the object and restores it after.
class ScopedTimeZone {
public:
    // The old TZ is saved together with whether it existed at all, so the destructor can either
    // restore it or unset it.
    explicit ScopedTimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        // tzset makes the C time functions re-read TZ; without it, localtime could keep using the
        // previous zone.
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

std::string Text(const Value& v, const char* spec = nullptr) {
    // The text is copied into a std::string, so each comparison holds its own text rather than a
    // pointer that ToCStr hands back.
    return v.ToCStr(spec);
}

}  // namespace

TEST(LogValueTest, NewValueIsEmpty) {
    Value v;
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(Text(v), "");
    // An empty value gives empty text even when a spec is supplied.
    EXPECT_EQ(Text(v, "%05d"), "");
}

TEST(LogValueTest, AssignmentsChooseKinds) {
    Value v;
    v = 5;
    EXPECT_EQ(v.GetKind(), Value::kLong);
    v = static_cast<std::int64_t>(-9000000000LL);
    EXPECT_EQ(v.GetKind(), Value::kLong);
    v = 7u;
    EXPECT_EQ(v.GetKind(), Value::kULong);
    v = 2.5;
    EXPECT_EQ(v.GetKind(), Value::kReal);
    v = "plain";
    EXPECT_EQ(v.GetKind(), Value::kText);
    // Assigning a C string makes an uninterned text, while assigning an RString keeps the interned
    // string and the very same character pointer.
    EXPECT_FALSE(v.ToText().IsInterned());
    Orvane::RString name("value-test-interned");
    v = name;
    EXPECT_TRUE(v.ToText().IsInterned());
    EXPECT_EQ(v.ToText().CStr(), name.CStr());
    v = Orvane::Quantity(150, 2, 7);
    EXPECT_EQ(v.GetKind(), Value::kQuantity);
    v = TimePoint(gd::date(2026, 12, 11));
    EXPECT_EQ(v.GetKind(), Value::kTime);
    v = pt::seconds(3);
    EXPECT_EQ(v.GetKind(), Value::kDuration);
}

TEST(LogValueTest, QuantityIsCopiedWhole) {
    Orvane::Quantity invalid;
    invalid.SetFromText("72");  // value 72, no unit: not valid
    Value v(invalid);
    // A quantity that is not valid formats as empty text. Assigning the valid one replaces the
    // whole quantity, so the text becomes "72".
    EXPECT_EQ(Text(v), "");
    Orvane::Quantity valid(72.0, Orvane::UnitPair(0, 0));
    v = valid;  // same value and unit, now valid
    EXPECT_EQ(Text(v), "72");
}

TEST(LogValueTest, DefaultTexts) {
    struct Case {
        Value value;
        const char* text;
    } cases[] = {
        {Value(5), "5"},
        {Value(-42), "-42"},
        {Value(static_cast<std::int64_t>(-9000000000LL)), "-9000000000"},
        {Value(18446744073709551615ULL), "18446744073709551615"},
        {Value(0.1), "0.10000000000000001"},
        {Value(2.5), "2.5"},
        {Value(300.0), "300"},
        {Value("disk full"), "disk full"},
        {Value(Orvane::Quantity(150, 2, 7)), "150 dpi"},
        {Value(Orvane::Quantity(1, 2, 0)), "1 pixel"},
        {Value(TimePoint(gd::date(2026, 12, 11), pt::time_duration(11, 52, 59))),
         "2026-12-11T11:52Z"},
        {Value(pt::time_duration(1, 2, 3)), "01:02:03"},
        {Value(-pt::time_duration(0, 0, 5, 250000)), "-00:00:05.250000"},
        {Value(Duration(boost::date_time::not_a_date_time)), "not-a-date-time"},
        {Value(Duration(boost::date_time::neg_infin)), "-infinity"},
        {Value(Duration(boost::date_time::pos_infin)), "+infinity"},
        {Value(TimePoint(boost::date_time::not_a_date_time)), "not-a-date-time"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.value), c.text);
}

TEST(LogValueTest, SpecsFormatNumbersAndTexts) {
    EXPECT_EQ(Text(Value(300.0), "%.2f"), "300.00");
    EXPECT_EQ(Text(Value(42), "%05d"), "00042");
    EXPECT_EQ(Text(Value(42), "%x"), "2a");
    // Texts and numbers go through the printf-like spec: 42 with %05d becomes "00042", and with %x
    // it becomes "2a".
    EXPECT_EQ(Text(Value("abc"), "[%5s]"), "[  abc]");
    // Quantities and durations ignore the format spec.
    EXPECT_EQ(Text(Value(Orvane::Quantity(150, 2, 7)), "%.2f"), "150 dpi");
    EXPECT_EQ(Text(Value(pt::seconds(61)), "%H"), "00:01:01");
}

TEST(LogValueTest, BadSpecFallsBackToDefaultText) {
    // A spec that Boost.Format rejects never throws out of a log call.
    EXPECT_EQ(Text(Value(42), "no directive"), "42");
    EXPECT_EQ(Text(Value(42), "%"), "42");
    EXPECT_EQ(Text(Value(42), "%d %d"), "42");
    // A time spec asked of an integer (a job grid asking the wrong field).
    EXPECT_EQ(Text(Value(5), "%x %I:%M %p"), "5");
    EXPECT_EQ(Text(Value(2.5), "%x %I:%M %p"), "2.5");
    // A width that would allocate a gigabyte is refused the same way.
    EXPECT_EQ(Text(Value(42), "%999999999d"), "42");
    EXPECT_EQ(Text(Value(42), "%.5000f"), "42");
    EXPECT_EQ(Text(Value(42), "%8d"), "      42");
}

TEST(LogValueTest, NumbersIgnoreGlobalLocale) {
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // std::locale::global answers the previous global locale, which is restored before the checks
    // so later tests see it.
    const std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    const std::string spec = Text(Value(72.0), "%.2f");
    const std::string plain = Text(Value(0.5));
    std::locale::global(saved);
    // The comma decimal point set in the global locale is not used: both the spec path and the
    // default text keep '.'.
    EXPECT_EQ(spec, "72.00");
    EXPECT_EQ(plain, "0.5");
}

TEST(LogValueTest, CacheFollowsSpecAndValue) {
    Value v(TimePoint(gd::date(2026, 12, 11), pt::time_duration(23, 30, 0)));
    // A leading "UTC" selects UTC time and is not part of the output pattern.
    const std::string x1 = Text(v, "UTC%Y/%m/%d");
    EXPECT_EQ(x1, "2026/12/11");
    EXPECT_EQ(Text(v), "2026-12-11T23:30Z");
    EXPECT_EQ(Text(v, "UTC%Y/%m/%d"), x1);
    const char* cached = v.ToCStr("UTC%Y/%m/%d");
    // Asking again with the same spec answers the same pointer, which shows the text came from the
    // cache.
    EXPECT_EQ(v.ToCStr("UTC%Y/%m/%d"), cached);  // served from the cache
    v = TimePoint(gd::date(2027, 1, 2));
    // Assigning a new time drops the cached text for the spec, so the new date shows up.
    EXPECT_EQ(Text(v, "UTC%Y/%m/%d"), "2027/01/02");
    Value n(1);
    EXPECT_EQ(Text(n), "1");
    n = 2;
    EXPECT_EQ(Text(n), "2");
}

TEST(LogValueTest, TimeSpecsInUtcAndFixedLocalZone) {
    ScopedTimeZone tz("XST-10");  // ten hours ahead of UTC, no daylight saving
    Value v(TimePoint(gd::date(2026, 12, 11), pt::time_duration(23, 30, 0)));
    // A spec with no prefix, or with "local", formats in the TZ zone: 23:30 UTC plus ten hours is
    // 09:30 on the next day.
    EXPECT_EQ(Text(v, "%d %H:%M"), "12 09:30");
    EXPECT_EQ(Text(v, "UTC%d %H:%M"), "11 23:30");
    EXPECT_EQ(Text(v, "local%d %H:%M"), "12 09:30");

    std::tm utc = pt::to_tm(v.GetTime());
    char expected[128];
    std::strftime(expected, sizeof expected, "%c", &utc);
    // A bare "UTC" or "local" spec gives the strftime %c text of that zone's broken-down time.
    EXPECT_EQ(Text(v, "UTC"), expected);
    // The local time is built by hand from the UTC one: moving to the next day raises tm_mday to
    // 12, tm_hour to 9, the weekday by one (mod 7) and the day of year by one.
    std::tm local = utc;
    local.tm_mday = 12;
    local.tm_hour = 9;
    local.tm_wday = (utc.tm_wday + 1) % 7;
    local.tm_yday = utc.tm_yday + 1;
    std::strftime(expected, sizeof expected, "%c", &local);
    EXPECT_EQ(Text(v, "local"), expected);
}

TEST(LogValueTest, EachInstantGetsItsOwnDaylightSaving) {
    ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    Value summer(TimePoint(gd::date(2026, 7, 1), pt::hours(12)));
    Value winter(TimePoint(gd::date(2026, 1, 15), pt::hours(12)));
    // The UTC offset is worked out for each instant. The July noon falls in summer time (+2),
    // giving 14:00, and the January noon does not (+1), giving 13:00.
    EXPECT_EQ(Text(summer, "%H:%M"), "14:00");
    EXPECT_EQ(Text(winter, "%H:%M"), "13:00");
}

TEST(LogValueTest, OverlongStrftimeResultIsEmpty) {
    Value v(TimePoint(gd::date(2026, 12, 11)));
    const std::string longPattern = "%Y" + std::string(130, 'x');
    // A pattern whose result is longer than the formatting buffer gives empty text. The same value
    // still formats a short spec afterwards.
    EXPECT_EQ(Text(v, longPattern.c_str()), "");
    EXPECT_EQ(Text(v, "UTC%Y"), "2026");
}

TEST(LogValueTest, SharedEmptyValueReadFromManyThreads) {
    // The value that missing fields answer is shared by every thread; reading
    // it must not write anything.
    const Value& empty = Orvane::LogInfo::Map::EmptyValue();
    std::vector<std::thread> threads;
    // Six threads each read the empty value 500 times, both with and without a spec, to exercise
    // concurrent reads.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&empty] {
            for (int i = 0; i < 500; ++i) {
                EXPECT_STREQ(empty.ToCStr(), "");
                EXPECT_STREQ(empty.ToCStr("%x"), "");
            }
        });
    }
    for (auto& th : threads) th.join();
}

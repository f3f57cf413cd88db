/*
 * Tests Quantity: parsing text into a value and a unit pair, printing with and without unit names,
 * unit name lookup, conversion between units, and loose equality. Watchers are notified only when
 * the value or the pair actually changes. Parsing and printing are also run under a comma locale
 * to show they keep the classic number format.
 */
#include "common/Quantity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <string>

using Orvane::Quantity;
using Orvane::UnitPair;

namespace {

// Counts only change notifications and ignores the destruction call.
struct QuantityCounter : Orvane::Watched<Quantity>::Watcher {
    int changes = 0;
    void Changed(Orvane::Watched<Quantity>*, bool gone) override {
        if (!gone) ++changes;
    }
};

}  // namespace

// Each row gives the text, whether Parse succeeds, and the value and pair expected afterwards.
// Failing rows still pin down what Parse writes: "1/2" reads 0.5 but has no unit word, so with the
// {0,0} default it fails and leaves pair {0,0}. "1 -1/2 in" keeps only the leading 1.
TEST(QuantityTest, ParseTable) {
    struct Case {
        const char* text;
        bool ok;
        double value;
        UnitPair pair;
    } cases[] = {
        {"150 dpi", true, 150, {2, 7}},
        {"150 DPI", true, 150, {2, 7}},
        {"150 dots per inch", true, 150, {2, 7}},
        {"150 Dots Per Inch", true, 150, {2, 7}},
        {"  150   dots   per inch ", true, 150, {2, 7}},
        {"72 lpi", true, 72, {3, 7}},
        {"300 lines per centimetre", true, 300, {3, 5}},
        {"1/2 inch", true, 0.5, {7, 0}},
        {"1 1/2 inches", true, 1.5, {7, 0}},
        {"1 1/2 in", true, 1.5, {7, 0}},
        {"-1/2 in", true, -0.5, {7, 0}},
        {"3 / 4 ft", true, 0.75, {8, 0}},
        {"1 -1/2 in", false, 1, {0, 0}},
        {"1/2", false, 0.5, {0, 0}},
        {"2.5cm", true, 2.5, {5, 0}},
        {"1e2 mm", true, 100, {6, 0}},
        {"50 %", true, 50, {1, 0}},
        {"72", false, 72, {0, 0}},
        {"150 dp", false, 150, {0, 0}},
        {"", false, 0, {0, 0}},
        {"Unchanged", false, 0, {0, 0}},
        // A zero denominator must not make infinity or NaN.
        {"1/0 in", false, 0, {0, 0}},
        {"0/0 in", false, 0, {0, 0}},
        {"1 1/0 in", false, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        // Start values that no row expects, so every row proves that Parse wrote both outputs, on
        // success and on failure alike.
        double value = -99;
        UnitPair pair(-1, -1);
        // The default pair {0,0} is not valid, so any text without a unit word fails here, unlike
        // the next test, which passes a valid default.
        const bool ok = Quantity::Parse(c.text, UnitPair(0, 0), value, pair);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(pair, c.pair) << '"' << c.text << '"';
        // Checked for every row, including the zero-denominator rows, so no input may leave
        // infinity or NaN in the value.
        EXPECT_TRUE(std::isfinite(value));
    }
}

// Without a unit word, Parse falls back to the default pair, but only when that pair is valid.
TEST(QuantityTest, ParseUsesDefaultPairWhenValid) {
    double value = 0;
    UnitPair pair;
    // "72" with default {2,7}, which the parse table gives for dpi, succeeds and copies that pair.
    EXPECT_TRUE(Quantity::Parse("72", UnitPair(2, 7), value, pair));
    EXPECT_EQ(pair, UnitPair(2, 7));
    // A length per length is not a valid default.
    EXPECT_FALSE(Quantity::Parse("72", UnitPair(7, 7), value, pair));
    // A unit word overrides the default, also when it is unknown.
    EXPECT_FALSE(Quantity::Parse("72 dp", UnitPair(2, 7), value, pair));
}

namespace {

// A decimal comma and digit grouping, as a German locale would give.
struct CommaPunct : std::numpunct<char> {
    // Comma as the decimal point and dot grouping every three digits. If Parse or ToString
    // followed the global locale, "2.5" would not read as 2.5 and 1234.5 would not print as
    // "1234.5".
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST(QuantityTest, ParseAndPrintIgnoreGlobalLocale) {
    // The locale is swapped only around the two calls under test and restored before the checks,
    // so later tests run under the previous global locale.
    const std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    double value = 0;
    UnitPair pair;
    const bool ok = Quantity::Parse("2.5 cm", UnitPair(0, 0), value, pair);
    const std::string printed = Quantity(1234.5, UnitPair(5, 0)).ToString(true);
    std::locale::global(saved);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(value, 2.5);
    EXPECT_EQ(printed, "1234.5 cm");
}

// SetFromText notifies once per real change. Another spelling of the same value and pair is
// silent. A failing text turns the quantity invalid, with pair {0,0} and an empty printout, and
// that counts as one more change.
TEST(QuantityTest, SetFromText) {
    Quantity q;
    QuantityCounter w;
    q.AddWatcher(&w);
    EXPECT_TRUE(q.SetFromText("72 dpi"));
    EXPECT_EQ(w.changes, 1);
    EXPECT_TRUE(q.SetFromText("72 dots per inch"));  // same value and pair: no notification
    EXPECT_EQ(w.changes, 1);
    EXPECT_FALSE(q.SetFromText("Unchanged"));
    EXPECT_FALSE(q.IsValid());
    EXPECT_EQ(q.ToString(true), "");
    EXPECT_EQ(q.GetUnitPair(), UnitPair(0, 0));
    EXPECT_EQ(w.changes, 2);
    q.RemoveWatcher(&w);
}

// named is ToString(true) and bare is ToString(false). Names such as pixel and pica take a plural
// for values other than 1, while "in" stays the same. A pair with no printing name prints bare
// even when named. Large values use six significant digits, so 1234567 prints as 1.23457e+06.
TEST(QuantityTest, ToStringTable) {
    struct Case {
        double value;
        UnitPair pair;
        const char* named;
        const char* bare;
    } cases[] = {
        {1, {7, 0}, "1 in", "1"},
        {2, {7, 0}, "2 in", "2"},
        {1, {2, 0}, "1 pixel", "1"},
        {2, {2, 0}, "2 pixels", "2"},
        {3, {3, 0}, "3 lines", "3"},
        {150, {2, 7}, "150 dpi", "150"},
        {1.5, {2, 7}, "1.5 dpi", "1.5"},
        {20, {2, 8}, "20", "20"},  // dots per foot: no printing name
        {1.0 / 3.0, {0, 0}, "0.333333", "0.333333"},
        {1, {9, 0}, "1 pica", "1"},
        {2, {9, 0}, "2 picas", "2"},
        {1234567, {10, 0}, "1.23457e+06 pt", "1.23457e+06"},
    };
    for (const Case& c : cases) {
        Quantity q(c.value, c.pair);
        EXPECT_EQ(q.ToString(true), c.named);
        EXPECT_EQ(q.ToString(false), c.bare);
    }
}

// Both forms of UnitName are exercised: (8,0) with true gives "ft" and (3,0) with true gives
// "lines". (1,7), a percent per inch by the parse table, has no name. LookupUnit ignores case,
// accepts plurals and long "per" forms, and answers {0,0} for an unknown word and for null.
TEST(QuantityTest, UnitNames) {
    EXPECT_EQ(Quantity::UnitName(UnitPair(2, 7), false), "dpi");
    EXPECT_EQ(Quantity::UnitName(UnitPair(8, 0), true), "ft");
    EXPECT_EQ(Quantity::UnitName(UnitPair(3, 0), true), "lines");
    EXPECT_EQ(Quantity::UnitName(UnitPair(1, 7), false), "");
    EXPECT_EQ(Quantity::UnitName(UnitPair(3, 10), false), "lppt");
    EXPECT_EQ(Quantity::LookupUnit("lines per point"), UnitPair(3, 10));
    EXPECT_EQ(Quantity::LookupUnit("Dots Per Millimetre"), UnitPair(2, 6));
    EXPECT_EQ(Quantity::LookupUnit("feet"), UnitPair(8, 0));
    EXPECT_EQ(Quantity::LookupUnit("furlong"), UnitPair(0, 0));
    EXPECT_EQ(Quantity::LookupUnit(nullptr), UnitPair(0, 0));
}

// Per-length values convert inversely to their length: 150 per inch is 150 / 2.54 = 59.0551 per
// cm, and 10 per cm is 1 per mm. Pixels and percent go to inches at one pixel and 100 percent per
// unit, so 3 px gives 3 and 50 % gives 0.5. A resolution converted to a plain length, or a value
// with no unit, comes back unchanged.
TEST(QuantityTest, ConvertTable) {
    struct Case {
        double value;
        UnitPair from;
        UnitPair to;
        double expected;
    } cases[] = {
        {1, {7, 0}, {5, 0}, 2.54},  {150, {2, 7}, {2, 5}, 59.05511811023622},
        {50, {1, 0}, {7, 0}, 0.5},  {1, {4, 0}, {6, 0}, 1000},
        {3, {2, 0}, {7, 0}, 3},     {0.5, {7, 0}, {1, 0}, 50},
        {72, {10, 0}, {7, 0}, 1},   {1, {8, 0}, {9, 0}, 72},
        {10, {2, 5}, {2, 6}, 1},     // metric per-length: 10 per cm is 1 per mm
        {300, {2, 7}, {7, 0}, 300},  // a resolution to a length: unchanged
        {42, {0, 0}, {7, 0}, 42},
    };
    for (const Case& c : cases) {
        Quantity q(c.value, c.from);
        // A tolerance of 1e-9 is used because factors such as 2.54 are not exact in binary.
        EXPECT_NEAR(q.ConvertUnit(c.to), c.expected, 1e-9)
            << c.value << " (" << c.from.unit << "," << c.from.per << ") -> (" << c.to.unit << ","
            << c.to.per << ")";
    }
    // ToStringIn converts first and then prints. Without the second argument it leaves out the
    // unit name, and with true it appends the target's name.
    EXPECT_EQ(Quantity(150, 2, 7).ToStringIn(UnitPair(2, 5)), "59.0551");
    EXPECT_EQ(Quantity(1, 7, 0).ToStringIn(UnitPair(5, 0), true), "2.54 cm");
}

// Equality converts to a common unit and compares loosely, but the looseness depends on the pair.
// For dpi, 150.0 and 150.6 match while 151 does not, and 59.0551 per cm matches 150 dpi. Plain
// pixels 3.0 and 3.000001 do not match, and a resolution never equals a plain pixel count. Several
// rows appear in both orders to check symmetry.
TEST(QuantityTest, EqualityTable) {
    struct Case {
        Quantity a;
        Quantity b;
        bool equal;
    } cases[] = {
        {Quantity(150.0, UnitPair(2, 7)), Quantity(150.6, UnitPair(2, 7)), true},
        {Quantity(150.0, UnitPair(2, 7)), Quantity(151.0, UnitPair(2, 7)), false},
        {Quantity(150.6, UnitPair(2, 7)), Quantity(150.0, UnitPair(2, 7)), true},
        {Quantity(1, 7, 0), Quantity(72, 10, 0), true},
        {Quantity(1, 7, 0), Quantity(2.54, UnitPair(5, 0)), true},
        {Quantity(1, 7, 0), Quantity(2.6, UnitPair(5, 0)), false},
        {Quantity(300, 2, 7), Quantity(300, 2, 0), false},
        {Quantity(300, 2, 0), Quantity(300, 2, 7), false},
        {Quantity(150, 2, 7), Quantity(59.0551, UnitPair(2, 5)), true},
        {Quantity(0, 7, 0), Quantity(0, 10, 0), true},
        {Quantity(0, 7, 0), Quantity(1, 10, 0), false},
        {Quantity(3, 2, 0), Quantity(3, 2, 0), true},
        {Quantity(3.0, UnitPair(2, 0)), Quantity(3.000001, UnitPair(2, 0)), false},
        {Quantity(50, 1, 0), Quantity(50, 1, 0), true},
        {Quantity(0, 0, 0), Quantity(0, 0, 0), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.ToString(true) << " == " << c.b.ToString(true);
    }
}

// Assignment and Set notify only when the value or the pair changes. Set returns whether the
// result is valid, so a length per length returns false yet still notifies, because the quantity
// changed to an invalid one.
TEST(QuantityTest, AssignmentAndSetNotifyOnlyOnChange) {
    Quantity q(72, 2, 7);
    QuantityCounter w;
    q.AddWatcher(&w);
    q = Quantity(72, 2, 7);
    EXPECT_EQ(w.changes, 0);
    q = Quantity(96, 2, 7);
    EXPECT_EQ(w.changes, 1);
    EXPECT_EQ(q.GetValue(), 96);
    EXPECT_TRUE(q.Set(96, UnitPair(2, 7)));
    EXPECT_EQ(w.changes, 1);
    EXPECT_FALSE(q.Set(2, UnitPair(7, 7)));  // a length per length is not valid
    EXPECT_EQ(w.changes, 2);
    EXPECT_FALSE(q.IsValid());
    q.RemoveWatcher(&w);
}

/*
 * Checks FormatSpecIsSafe against a table of format strings under both directive modes.
 * Positional-only mode accepts plain text, %% and numbered directives (%1% or %N$ with flags,
 * width, precision and length). Any-mode also accepts sequential printf directives such as %d or
 * %.2f. Both modes refuse time patterns, a lone or trailing %, index 0, tabulation, %t, %|…|, %n,
 * an unfinished %1$, and widths, precisions or indexes past the limits.
 */
#include "logging/FormatSpecLimit.h"

#include <gtest/gtest.h>

TEST(FormatSpecLimitTest, Grammar) {
    struct Case {
        const char* format;
        bool positional;
        bool any;
    } cases[] = {
        {"plain text", true, true},
        {"100%% done", true, true},
        {"%1% and %2$.2f", true, true},
        {"%1$5d|%2$-8s|%3$+#010.3e|%4$lld|%5$hhx", true, true},
        {"%d", false, true},
        {"%05d", false, true},
        {"%.2f", false, true},
        {"% d", false, true},
        {"%x %I:%M %p", false, false},  // a time pattern is no number format
        {"%", false, false},
        {"abc %", false, false},
        {"%0$d", false, false},
        {"%2$T%%[x", false, false},  // Boost's tabulation: overflows its parser
        {"%1$t", false, false},
        {"%|5|", false, false},
        {"%n", false, false},
        {"%1$", false, false},
        {"%4096d", false, true},
        {"%4097d", false, false},
        {"%.99999f", false, false},
        {"%99999$d", false, false},
        {"%1$999999999d", false, false},
    };
    // Each case is checked in both modes, and the format string is streamed into the failure
    // message so a failing row can be identified. The 4096/4097 width pair marks the boundary: a
    // width of 4096 is the largest that any-mode still accepts.
    for (const Case& c : cases) {
        EXPECT_EQ(FormatSpecIsSafe(c.format, FormatDirectives::kPositionalOnly), c.positional)
            << c.format;
        EXPECT_EQ(FormatSpecIsSafe(c.format, FormatDirectives::kAny), c.any) << c.format;
    }
}

/*
 * Checks the date and time helpers against serial day numbers whose day 0 is 1899-12-30, their
 * millisecond rounding, truncation, the format patterns the program uses and the round trip
 * through Unix time. The Text checks cover case changes limited to ASCII letters and a
 * case-insensitive comparison that falls back to byte order.
 */
#include <gtest/gtest.h>

#include "base/DateTime.h"
#include "base/Text.h"

using namespace kestrel;

// Serials count whole days: 2000-02-29 is 36526 + 31 + 28 = 36585, the leap day included.
TEST(DateTime, EncodeDecodeKnownSerials) {
    struct Case {
        int y, m, d;
        double serial;
    } cases[] = {
        {1899, 12, 30, 0},   {1900, 1, 1, 2},      {1999, 12, 31, 36525},
        {2000, 1, 1, 36526}, {2000, 2, 29, 36585}, {2026, 12, 12, 46368},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(encodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
        // Adding 23:59 puts the value just short of the next day, so decoding must keep the date
        // part intact.
        const DateParts p = decodeDateTime(c.serial + encodeTime(23, 59, 0));
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.month, c.m);
        EXPECT_EQ(p.day, c.d);
        EXPECT_EQ(p.hour, 23);
        EXPECT_EQ(p.minute, 59);
    }
    // 2001 is not a leap year; an invalid date encodes to 0.
    EXPECT_EQ(encodeDate(2001, 2, 29), 0);  // invalid
    TDateTime t = -1;
    EXPECT_FALSE(tryEncodeTime(24, 0, 0, 0, t));
    // A failed tryEncodeTime leaves its output untouched, shown by the -1 surviving.
    EXPECT_EQ(t, -1);
}

TEST(DateTime, MillisecondRoundingNeverSplitsDateAndTime) {
    // One millisecond is about 1.16e-8 of a day; the remainder here, 1e-11 day, rounds up to
    // midnight, so the carry moves the date to 2000-01-01 and the hour to 0 rather than yielding
    // 24:00 on 1999-12-31.
    const DateParts p = decodeDateTime(encodeDate(1999, 12, 31) + 0.99999999999);
    EXPECT_EQ(p.year, 2000);
    EXPECT_EQ(p.hour, 0);
}

TEST(DateTime, TruncateToMinute) {
    // The added 0.0000001 day is about 8.6 ms; truncation drops it together with the 47 seconds.
    const TDateTime dt = encodeDateTime(2012, 10, 19, 20, 52, 47) + 0.0000001;
    EXPECT_DOUBLE_EQ(truncateToMinute(dt), encodeDateTime(2012, 10, 19, 20, 52, 0));
}

// Codes are read case-insensitively, "mm" after an hour means minutes, "nn" is minutes, quoted
// text is copied literally and leading spaces are kept.
TEST(DateTime, FormatsUsedByTheProgram) {
    const TDateTime dt = encodeDateTime(1999, 12, 31, 23, 59, 7);
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"dddd, dd mmm yyyy", "Friday, 31 Dec 1999"},
        {" dddd, dd mmm yyyy", " Friday, 31 Dec 1999"},
        {"hh:nn:ss", "23:59:07"},
        {"dd/mm/yyyy hh:mm:ss", "31/12/1999 23:59:07"},
        {"MM/DD/YY HH:MM:SS", "12/31/99 23:59:07"},
        {"DD MMM YYYY   HH:MM:SS", "31 Dec 1999   23:59:07"},
        {"dddd, dd mmm yyyy - hh:nn:ss", "Friday, 31 Dec 1999 - 23:59:07"},
        {"d/m/yy h:n", "31/12/99 23:59"},
        {"'at' hh", "at 23"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDateTime(c.format, dt), c.expected) << c.format;
}

TEST(DateTime, UnixRoundTripInLocalTime) {
    const std::time_t t = 1355349120;  // a whole minute
    EXPECT_EQ(toUnixTime(fromUnixTime(t)), t);
}

TEST(Text, CaseChangesTouchOnlyAsciiLetters) {
    EXPECT_EQ(upperCase("index.htm \xE9\xC9"), "INDEX.HTM \xE9\xC9");
    EXPECT_EQ(lowerCase("INDEX.HTM \xC9"), "index.htm \xC9");
}

TEST(Text, CompareTextOrdersCaseInsensitivelyThenByBytes) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Index.HTML", "index.html", 0}, {"a", "B", -1}, {"_vti", "a", -1}, {"b.htm", "B", 1},
        {"image", "images", -1},         {"Z", "a", 1},  {"\xE9", "z", 1},  {"", "", 0},
    };
    for (const auto& c : cases) {
        const int r = compareText(c.a, c.b);
        // Only the sign of the result is compared; the swapped call checks the order is
        // antisymmetric.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        const int back = compareText(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

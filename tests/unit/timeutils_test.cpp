// The calendar below the time module: month lengths and year days under the
// century rule, and mktime's normalising on fields far out of range (which
// must neither overflow nor loop).  The day-by-day agreement with the
// reference calendar is checked from outside (system test time_calendar).
#include <gtest/gtest.h>

#include <climits>

#include "shared/timeutils/timeutils.h"

TEST(Timeutils, MonthLengthsAndYearDays) {
    const struct {
        int year;
        unsigned month, day, days_in_month, year_day;
    } cases[] = {
        {2000, 2, 29, 29, 60}, {2001, 2, 28, 28, 59}, {2004, 12, 31, 31, 366}, {2099, 12, 31, 31, 365},
        {2100, 2, 28, 28, 59}, {2100, 3, 1, 31, 60},  {2104, 3, 1, 31, 61},    {1970, 1, 1, 31, 1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(timeutils_days_in_month(c.year, c.month), c.days_in_month) << c.year << "-" << c.month;
        EXPECT_EQ(timeutils_year_day(c.year, c.month, c.day), c.year_day) << c.year << "-" << c.month;
    }
    EXPECT_EQ(timeutils_days_in_month(2000, 0), 0u);
    EXPECT_EQ(timeutils_days_in_month(2000, 13), 0u);
}

TEST(Timeutils, StructTimeAtTheEdges) {
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(0, &tm);
    EXPECT_EQ(tm.tm_year, 1970);
    EXPECT_EQ(tm.tm_wday, 3); // a Thursday
    timeutils_seconds_since_1970_to_struct_time(UINT32_MAX, &tm);
    EXPECT_EQ(tm.tm_year, 2106);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 7);
    EXPECT_EQ(tm.tm_hour, 6);
    EXPECT_EQ(tm.tm_min, 28);
    EXPECT_EQ(tm.tm_sec, 15);
    EXPECT_EQ(tm.tm_yday, 38);
    EXPECT_EQ(timeutils_seconds_since_1970(2106, 2, 7, 6, 28, 15), (int64_t)UINT32_MAX);
}

TEST(Timeutils, MktimeNormalisesExtremeFields) {
    const int64_t base = timeutils_seconds_since_1970(2000, 1, 1, 0, 0, 0);
    EXPECT_EQ(timeutils_mktime_1970(2000, 13, 1, 0, 0, 0), timeutils_seconds_since_1970(2001, 1, 1, 0, 0, 0));
    EXPECT_EQ(timeutils_mktime_1970(2000, 1, 1, 0, 0, -1), base - 1);
    EXPECT_EQ(timeutils_mktime_1970(2000, 3, 0, 0, 0, 0), timeutils_seconds_since_1970(2000, 2, 29, 0, 0, 0));
    // Every field at a 32-bit extreme: exact 64-bit results, no wrap.
    EXPECT_EQ(timeutils_mktime_1970(2000, 1, 1, 0, 0, INT32_MAX), base + INT32_MAX);
    EXPECT_EQ(timeutils_mktime_1970(2000, 1, 1, 0, INT32_MIN, 0), base + (int64_t)INT32_MIN * 60);
    EXPECT_EQ(timeutils_mktime_1970(2000, 1, INT32_MAX, 0, 0, 0), base + ((int64_t)INT32_MAX - 1) * 86400);
    EXPECT_EQ(timeutils_mktime_1970(2000, 1, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN),
              base + ((int64_t)INT32_MIN - 1) * 86400 + (int64_t)INT32_MIN * (3600 + 60 + 1));
    // 2^31 months is about 179 million years: 400-year cycles keep it exact.
    EXPECT_EQ(timeutils_mktime_1970(2000, 1 + 12 * 400, 1, 0, 0, 0), base + 146097LL * 86400);
    EXPECT_GT(timeutils_mktime_1970(2000, INT32_MAX, 1, 0, 0, 0), (int64_t)UINT32_MAX);
    EXPECT_LT(timeutils_mktime_1970(2000, INT32_MIN, 1, 0, 0, 0), 0);
}

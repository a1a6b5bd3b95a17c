// Calendar conversions between seconds since 1970-01-01 00:00:00 and dates,
// for the time module and the FAT layer's file stamps.  No time zones, whole
// seconds, Gregorian calendar.
//
// Seconds are 32-bit unsigned, so the dates run from 1970-01-01 to
// 2106-02-07 06:28:15; within that range every conversion is exact,
// including the year 2100, which is not a leap year.
#pragma once

#include <cstdint>

struct timeutils_struct_time_t {
    uint16_t tm_year; // e.g. 2000
    uint8_t tm_mon;   // 1..12
    uint8_t tm_mday;  // 1..31
    uint8_t tm_hour;  // 0..23
    uint8_t tm_min;   // 0..59
    uint8_t tm_sec;   // 0..59
    uint8_t tm_wday;  // 0 = Monday
    uint16_t tm_yday; // 1 = 1 January
};

bool timeutils_is_leap_year(int64_t year);
// Days of the month (1..12) in that year.
unsigned timeutils_days_in_month(int64_t year, unsigned month);
// Day of the year of a valid date, 1 for 1 January.
unsigned timeutils_year_day(int64_t year, unsigned month, unsigned day);

// A valid date and time (year 1970 or later) as seconds since 1970; the
// result is exact also beyond 32 bits.
int64_t timeutils_seconds_since_1970(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                     unsigned second);
void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm);

// Normalises out-of-range fields the way mktime does (seconds carry into
// minutes and so on, negative values borrow, months beyond 12 carry into the
// year, days beyond the month into the following months) and returns the
// seconds since 1970 of the resulting date, which may be negative or beyond
// 32 bits; the caller decides what it can represent.  Any 32-bit inputs are
// safe: the arithmetic is 64-bit throughout.
int64_t timeutils_mktime_1970(int64_t year, int64_t month, int64_t mday, int64_t hours, int64_t minutes,
                              int64_t seconds);

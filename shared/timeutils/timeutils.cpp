// Calendar arithmetic on day numbers counted from 1970-01-01.
//
// Dates map to days through a year that starts on 1 March, so the leap day
// is the last day of its year and the month lengths from March on follow a
// fixed pattern; 400-year cycles (146097 days) carry the century rule.
// Invariant: days_from_date and date_from_days are exact inverses for every
// day number that fits 64 bits comfortably (the callers stay far inside).
#include "shared/timeutils/timeutils.h"

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t DAYS_PER_400_YEARS = 146097;
// Days from 0000-03-01 to 1970-01-01.
constexpr int64_t DAYS_TO_1970 = 719468;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a valid date (month 1..12, day 1..31).
int64_t days_from_date(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const int64_t era = floor_div(year, 400);
    const int64_t year_of_era = year - era * 400;                                              // 0..399
    const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1; // from 1 March
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * DAYS_PER_400_YEARS + day_of_era - DAYS_TO_1970;
}

void date_from_days(int64_t days, int64_t *year, unsigned *month, unsigned *day) {
    const int64_t z = days + DAYS_TO_1970;
    const int64_t era = floor_div(z, DAYS_PER_400_YEARS);
    const int64_t day_of_era = z - era * DAYS_PER_400_YEARS; // 0..146096
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_from_march = (5 * day_of_year + 2) / 153; // 0 = March
    *day = (unsigned)(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    *month = (unsigned)(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    *year = year_of_era + era * 400 + (*month <= 2);
}

} // namespace

bool timeutils_is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned timeutils_days_in_month(int64_t year, unsigned month) {
    static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return days[month - 1] + (month == 2 && timeutils_is_leap_year(year));
}

unsigned timeutils_year_day(int64_t year, unsigned month, unsigned day) {
    return (unsigned)(days_from_date(year, month, day) - days_from_date(year, 1, 1) + 1);
}

int64_t timeutils_seconds_since_1970(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                     unsigned second) {
    return days_from_date(year, month, day) * SECONDS_PER_DAY + (int64_t)hour * 3600 + (int64_t)minute * 60 + second;
}

void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm) {
    const int64_t days = seconds / SECONDS_PER_DAY;
    uint32_t rest = (uint32_t)(seconds % SECONDS_PER_DAY);
    tm->tm_sec = (uint8_t)(rest % 60);
    rest /= 60;
    tm->tm_min = (uint8_t)(rest % 60);
    tm->tm_hour = (uint8_t)(rest / 60);
    tm->tm_wday = (uint8_t)((days + 3) % 7); // 1970-01-01 was a Thursday
    int64_t year;
    unsigned month, day;
    date_from_days(days, &year, &month, &day);
    tm->tm_year = (uint16_t)year;
    tm->tm_mon = (uint8_t)month;
    tm->tm_mday = (uint8_t)day;
    tm->tm_yday = (uint16_t)(days - days_from_date(year, 1, 1) + 1);
}

int64_t timeutils_mktime_1970(int64_t year, int64_t month, int64_t mday, int64_t hours, int64_t minutes,
                              int64_t seconds) {
    // Carrying days one month at a time lands on the same date as counting
    // them on from the first of the (normalised) month, which takes no loop.
    int64_t carry = floor_div(seconds, 60);
    seconds -= carry * 60;
    minutes += carry;
    carry = floor_div(minutes, 60);
    minutes -= carry * 60;
    hours += carry;
    carry = floor_div(hours, 24);
    hours -= carry * 24;
    mday += carry;
    carry = floor_div(month - 1, 12);
    month -= carry * 12;
    year += carry;
    const int64_t days = days_from_date(year, (unsigned)month, 1) + (mday - 1);
    return days * SECONDS_PER_DAY + hours * 3600 + minutes * 60 + seconds;
}

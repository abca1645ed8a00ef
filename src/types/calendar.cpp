/*
 * Turns dates into plain day counts, does the arithmetic there and turns the result back into
 * year, month and day. day_number and civil_from_day are the two directions; build_date and
 * set_date_from pass through them so that days or months out of range carry over, then check the
 * year before packing. Conversions to and from calendar seconds add the zone, which a date holds
 * in half hours.
 */
#include "types/calendar.h"

#include "eval/error.h"
#include "platform/clock.h"

namespace {

// Rounds down where C++ division rounds toward zero: -1 / 12 gives -1, not 0. Carries below zero
// depend on it.
int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

__int128 floor_div128(__int128 a, __int128 b) {
    const __int128 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Day number of 1-Jan-1970, the start of calendar time.
constexpr int64_t CalendarEpochDay = 719162;

}  // namespace

bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t year, unsigned month) {
    static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61 and so
// on. The 306 moves the origin from 1-Mar-0000 to 1-Jan-0001.
int64_t day_number(int64_t year, unsigned month, unsigned day) {
    // Count from March so the leap day falls at the end of the year; floor
    // division keeps year 0 (a leap year) right.
    const int64_t y = month <= 2 ? year - 1 : year;
    const int64_t m = month <= 2 ? month + 9 : month - 3;
    const int64_t era_days = 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
    return era_days + (153 * m + 2) / 5 + day - 1 - 306;
}

void civil_from_day(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    // Count from 1-Mar-0000 (306 days before day 0) in 400-year eras of
    // 146097 days.
    const int64_t z = days + 306;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term keeps the final day of an era,
    // a 29 February, in year 399 instead of 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // Months 10 and 11 are January and February, which belong to the next calendar year. Day
    // 719162 gives era 4, year 369 and month 10, so 1-Jan-1970.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *year = yoe + era * 400 + (m <= 2 ? 1 : 0);
    *month = static_cast<unsigned>(m);
    *day = static_cast<unsigned>(d);
}

uint32_t build_date(int64_t day0, int64_t month0, int64_t year, int zone_halfhours) {
    // Month -1 of 2024 becomes month 11 of 2023, December. The year must be adjusted first, while
    // month0 still holds the full value.
    year += floor_div(month0, 12);
    month0 -= floor_div(month0, 12) * 12;
    // Leaves one year of slack on either side, because the days added next may bring the date back
    // into range; the exact check follows.
    if (year < -1 || year > DateYearMax + 1) raise(ErrorCode::Overflow);
    const int64_t days = day_number(year, static_cast<unsigned>(month0 + 1), 1) + day0;
    int64_t y;
    unsigned m, d;
    civil_from_day(days, &y, &m, &d);
    if (y < 0 || y > DateYearMax) raise(ErrorCode::Overflow);
    return pack_date(static_cast<unsigned>(y), m, d, zone_halfhours);
}

int64_t days_between(const ValueCell* a, const ValueCell* b) { return date_day_number(a) - date_day_number(b); }

unsigned julian_day(const ValueCell* date) {
    return static_cast<unsigned>(date_day_number(date) - day_number(date_year(date), 1, 1) + 1);
}

unsigned weekday(const ValueCell* date) {
    // Day 0 (1-Jan-0001) was a Monday.
    const int64_t n = date_day_number(date);
    // The floored remainder stays in 0 ... 6 for negative day numbers too. Day 719162 leaves 3, so
    // 4, a Thursday.
    return static_cast<unsigned>(n - floor_div(n, 7) * 7) + 1;
}

void set_time_nanos(ValueCell* out, __int128 nanos) {
    // Both parts round toward zero and so share a sign: -1.5 seconds is stored as -1 and
    // -500000000, which time_nanos adds up again.
    const __int128 seconds = nanos / NanosPerSecond;
    if (seconds > INT32_MAX || seconds < INT32_MIN) raise(ErrorCode::Overflow);
    set_time(out, static_cast<int32_t>(seconds), static_cast<int32_t>(nanos % NanosPerSecond));
}

void set_date_from(ValueCell* out, int64_t days, __int128 nanos_of_day, int zone_halfhours, bool has_time) {
    // The floor makes -1 nanosecond the last nanosecond of the day before. The carry is checked
    // while still 128 bits wide, before it is narrowed.
    const __int128 carry = floor_div128(nanos_of_day, NanosPerDay);
    if (carry > INT32_MAX || carry < INT32_MIN) raise(ErrorCode::Overflow);
    days += static_cast<int64_t>(carry);
    const int64_t within = static_cast<int64_t>(nanos_of_day - carry * NanosPerDay);
    int64_t y;
    unsigned m, d;
    civil_from_day(days, &y, &m, &d);
    if (y < 0 || y > DateYearMax) raise(ErrorCode::Overflow);
    const uint32_t packed = pack_date(static_cast<unsigned>(y), m, d, zone_halfhours);
    if (has_time)
        set_date(out, packed, static_cast<uint32_t>(within / NanosPerSecond),
                 static_cast<int32_t>(within % NanosPerSecond));
    else
        set_date(out, packed);
}

int local_zone_minutes(int64_t seconds) {
    LocalTime lt{};
    if (!plat_local_time(seconds, &lt)) return 0;
    return lt.zone_offset / 60;
}

void date_from_calendar(ValueCell* out, int64_t seconds, int32_t nanos) {
    LocalTime lt{};
    if (!plat_local_time(seconds, &lt)) {
        // No zone information: show the instant in UTC.
        const int64_t days = floor_div(seconds, SecondsPerDay);
        set_date_from(out, CalendarEpochDay + days,
                      static_cast<__int128>(seconds - days * SecondsPerDay) * NanosPerSecond + nanos, 0, true);
        return;
    }
    if (lt.year < 0 || lt.year > DateYearMax) raise(ErrorCode::Overflow);
    // Seconds to half hours: 19800 becomes 11, that is 5:30 east.
    const int zone = lt.zone_offset / 60 / 30;
    set_date(out, pack_date(static_cast<unsigned>(lt.year), lt.month, lt.day, zone), static_cast<uint32_t>(lt.seconds),
             nanos);
}

int64_t date_to_calendar(const ValueCell* date) {
    // The zone is subtracted even without a time: midnight on 1-Jan-1970 in zone 2 gives -3600.
    const int64_t seconds = date->d1 == DateNoTime ? 0 : static_cast<int32_t>(date->d1);
    return (date_day_number(date) - CalendarEpochDay) * SecondsPerDay + seconds -
           static_cast<int64_t>(date_zone(date)) * 1800;
}

void now_date(ValueCell* out) {
    int64_t seconds = 0;
    int32_t millis = 0;
    plat_now(&seconds, &millis);
    date_from_calendar(out, seconds, millis * 1000000);
}

#pragma once
// Calendar arithmetic shared by dates, times, `now` and file times.

#include <cstdint>

#include "values/value.h"

constexpr int64_t SecondsPerDay = 86400;
constexpr int64_t NanosPerSecond = 1000000000;
constexpr int64_t NanosPerDay = SecondsPerDay * NanosPerSecond;
// The last year a date can reach: the scanner reads no later year, so a
// date past it could not be loaded back (the packed field would hold more).
constexpr int64_t DateYearMax = 16383;

// Days from 1-Jan-0001 (day 0) to the given date of the proleptic
// Gregorian calendar (years before 1 give negative numbers).
int64_t day_number(int64_t year, unsigned month, unsigned day);
bool is_leap_year(int64_t year);
unsigned days_in_month(int64_t year, unsigned month);

// The calendar date of a day number (the inverse of day_number).
void civil_from_day(int64_t days, int64_t* year, unsigned* month, unsigned* day);

// Packs a date from a zero-based day and month that may lie outside their
// ranges: months carry into years and days into months. Raises 401 when
// the year leaves 0 ... 65535.
uint32_t build_date(int64_t day0, int64_t month0, int64_t year, int zone_halfhours);

// Signed days from the date of [b] to the date of [a] (times and zones ignored).
int64_t days_between(const ValueCell* a, const ValueCell* b);
// Day of the year, 1 for 1 January.
unsigned julian_day(const ValueCell* date);
// 1 (Monday) ... 7 (Sunday).
unsigned weekday(const ValueCell* date);

// Total nanoseconds of a time! value.
inline int64_t time_nanos(const ValueCell* t) {
    return static_cast<int64_t>(static_cast<int32_t>(t->d1)) * NanosPerSecond + static_cast<int32_t>(t->d2);
}
// A time! of [nanos] total nanoseconds; raises 401 when the seconds do not
// fit in 32 bits.
void set_time_nanos(ValueCell* out, __int128 nanos);

// A date! from its day number, nanoseconds since midnight (any value: whole
// days carry into the date) and zone. [has_time] false makes a date
// without a time. Raises 401 when the year leaves its range.
void set_date_from(ValueCell* out, int64_t days, __int128 nanos_of_day, int zone_halfhours, bool has_time);
inline int64_t date_day_number(const ValueCell* d) { return day_number(date_year(d), date_month(d), date_day(d)); }

// The zone of this machine in minutes east of UTC, as in force at the
// calendar time [seconds].
int local_zone_minutes(int64_t seconds);
// A calendar time (seconds since 1970 UTC) as a local date with the zone in
// force at that instant; [nanos] the fraction of the second.
void date_from_calendar(ValueCell* out, int64_t seconds, int32_t nanos);
// A date back to calendar seconds: its time less its zone (a date without
// a time counts as midnight).
int64_t date_to_calendar(const ValueCell* date);
// The current local date, time and zone; nanoseconds are the milliseconds
// of the clock times 1,000,000.
void now_date(ValueCell* out);

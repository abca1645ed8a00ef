#pragma once
// Calendar arithmetic shared by dates, times, `now` and file times.

#include <cstdint>

// Days from 1-Jan-0001 (day 0) to the given date of the proleptic
// Gregorian calendar.
int64_t day_number(int64_t year, unsigned month, unsigned day);
bool is_leap_year(int64_t year);
unsigned days_in_month(int64_t year, unsigned month);

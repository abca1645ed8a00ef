#pragma once
// The system clock, the local time zone and the secure random source.

#include <cstddef>
#include <cstdint>

// The current calendar time: seconds since 1970-01-01 UTC and the
// milliseconds within that second.
void plat_now(int64_t* seconds, int32_t* milliseconds);

// The broken-down local time of [seconds] (calendar time) and the zone
// offset from UTC in seconds in force at that instant. False when the
// system cannot convert it.
struct LocalTime {
    int64_t year;
    unsigned month;   // 1-12
    unsigned day;     // 1-31
    int32_t seconds;  // of the day
    int32_t zone_offset;
};
bool plat_local_time(int64_t seconds, LocalTime* out);

// Fills [length] bytes from the operating system's secure random source.
// False when it cannot.
bool plat_secure_random(void* out, size_t length);

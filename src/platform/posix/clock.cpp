/*
 * Gives the wall-clock time, its split into local calendar fields, and random bytes from the
 * kernel.
 */
#include "platform/clock.h"

#include <sys/random.h>
#include <time.h>

#include <cerrno>

void plat_now(int64_t* seconds, int32_t* milliseconds) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *seconds = ts.tv_sec;
    *milliseconds = static_cast<int32_t>(ts.tv_nsec / 1000000);
}

bool plat_local_time(int64_t seconds, LocalTime* out) {
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    if (!localtime_r(&t, &parts)) return false;
    out->year = static_cast<int64_t>(parts.tm_year) + 1900;
    out->month = static_cast<unsigned>(parts.tm_mon + 1);
    out->day = static_cast<unsigned>(parts.tm_mday);
    // A leap second, reported as 60, counts as 59, so the value stays within a day: 23:59:60 gives
    // 82800 + 3540 + 59 = 86399.
    out->seconds = parts.tm_hour * 3600 + parts.tm_min * 60 + (parts.tm_sec > 59 ? 59 : parts.tm_sec);
    out->zone_offset = static_cast<int32_t>(parts.tm_gmtoff);
    return true;
}

bool plat_secure_random(void* out, size_t length) {
    auto* p = static_cast<unsigned char*>(out);
    while (length > 0) {
        const ssize_t n = getrandom(p, length, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A request may be filled only in part; the loop asks again for the rest.
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The handler of time! values: signed seconds and nanoseconds. All
// arithmetic runs on total nanoseconds in 128 bits and raises 401 when the
// seconds no longer fit in 32 bits.

#include <cmath>

#include "text/scanner.h"
#include "types/calendar.h"
#include "types/compare.h"
#include "types/scalar.h"
#include "values/series.h"

namespace {

// The order must match the part numbers used by time_pick and time_poke: 1 for hours, 2 for
// minutes, 3 for seconds.
const char* const k_time_words[] = {"hour", "minute", "second"};

// NaN, infinities and sizes above 1e30 raise before the cast, which is undefined for values the
// target can't hold. A signed 128-bit integer reaches about 1.7e38, so the limit also leaves room
// for later sums.
__int128 nanos_of_double(double d) {
    if (!std::isfinite(d) || std::fabs(d) > 1e30) raise(ErrorCode::Overflow);
    return static_cast<__int128>(std::trunc(d));
}

// Seconds (with fraction) as nanoseconds, truncated.
__int128 seconds_to_nanos(double seconds) { return nanos_of_double(seconds * 1e9); }

ValueCell* time_result(ValueCell* out, __int128 nanos) {
    set_time_nanos(out, nanos);
    return out;
}

// None gives a zero time, numbers count seconds, and a block lists hours, minutes and seconds.
// Text that doesn't scan as a time answers none, while an unsuitable type or block raises.
ValueCell* time_make(const ValueCell* spec) {
    ValueCell* out = result_cell();
    switch (spec->type) {
    case TypeNone:
        set_time(out, 0, 0);
        return out;
    case TypeTime:
        *out = *spec;
        return out;
    case TypeInteger:
        set_time(out, cell_int(spec), 0);
        return out;
    case TypeDecimal:
        return time_result(out, seconds_to_nanos(cell_decimal(spec)));
    case TypeString: {
        ValueCell scanned;
        set_end(&scanned);
        if (scan_whole(scan_time, spec, &scanned) && scanned.type == TypeTime) {
            *out = scanned;
            return out;
        }
        return none_cell();
    }
    default:
        break;
    }
    if (is_block_kind(spec->type)) {
        Series* s = cell_series(spec);
        const uint32_t start = cell_index(spec);
        // A position past the tail counts as an empty block; the plain subtraction would wrap to a
        // huge length.
        const uint32_t n = start < s->tail ? s->tail - start : 0;
        if (n >= 1 && n <= 3) {
            static const int64_t units[3] = {3600, 60, 1};
            __int128 total = 0;
            // Missing trailing parts count as zero, so [2] is two hours. Each part keeps its own
            // sign: [-1 30] is -3600 + 1800 = -1800 seconds. A decimal is accepted only in third
            // place, so [1 30 15.5] gives 5415.5 seconds.
            for (uint32_t i = 0; i < n; ++i) {
                const ValueCell* v = block_at(s, start + i);
                // The 128-bit cast must come first: the largest integer as hours is about 7.7e21
                // nanoseconds, beyond 64 bits.
                if (v->type == TypeInteger) total += static_cast<__int128>(cell_int(v)) * units[i] * NanosPerSecond;
                else if (v->type == TypeDecimal && i == 2) total += seconds_to_nanos(cell_decimal(v));
                else raise1(ErrorCode::InvalidArg, spec);
            }
            return time_result(out, total);
        }
    }
    raise1(ErrorCode::InvalidArg, spec);
}

// Division truncates toward zero, so the parts of a negative time are themselves negative: -5415
// seconds gives -1, -30 and -15. Part numbers outside 1 to 3 answer none.
ValueCell* time_pick(const ValueCell* t, int64_t n) {
    ValueCell* out = result_cell();
    const int32_t seconds = cell_int(t);
    switch (n) {
    case 1:
        set_integer(out, seconds / 3600);
        return out;
    case 2:
        set_integer(out, seconds % 3600 / 60);
        return out;
    case 3:
        set_decimal(out, seconds % 60 + static_cast<int32_t>(t->d2) * 1e-9);
        return out;
    default:
        return none_cell();
    }
}

// Splits the time into parts, replaces one and adds them up again. New parts aren't limited to 59:
// setting the minutes of 1:30:15 to 90 gives 3600 + 5400 + 15 = 9015 seconds, or 2:30:15. Data of
// the wrong type raises before the time is changed.
ValueCell* time_poke(ValueCell* t, int64_t n, const ValueCell* data) {
    const int64_t seconds = cell_int(t);
    int64_t hours = seconds / 3600, minutes = seconds % 3600 / 60;
    __int128 rest = static_cast<__int128>(seconds % 60) * NanosPerSecond + static_cast<int32_t>(t->d2);
    switch (n) {
    case 1:
    case 2:
        if (data->type != TypeInteger) raise1(ErrorCode::InvalidArg, data);
        (n == 1 ? hours : minutes) = cell_int(data);
        break;
    case 3:
        // The new value replaces the fraction as well as the whole seconds.
        if (data->type == TypeInteger) rest = static_cast<__int128>(cell_int(data)) * NanosPerSecond;
        else if (data->type == TypeDecimal) rest = seconds_to_nanos(cell_decimal(data));
        else raise1(ErrorCode::InvalidArg, data);
        break;
    default: {
        ValueCell index;
        // The error carries the index in a 32-bit integer cell, so a wider number is clamped to
        // fit.
        set_integer(&index, static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : (n > INT32_MAX ? INT32_MAX : n)));
        raise1(ErrorCode::OutOfRange, &index);
    }
    }
    set_time_nanos(t, (static_cast<__int128>(hours) * 3600 + minutes * 60) * NanosPerSecond + rest);
    return t;
}

}  // namespace

ValueCell* time_handler(Frame frame, unsigned action) {
    ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    ValueCell* out = result_cell();
    if (action == ActMake || action == ActTo) return time_make(b);
    const __int128 ta = time_nanos(a);

    if (is_binary_action(action)) {
        switch (b->type) {
        case TypeTime: {
            const __int128 tb = time_nanos(b);
            switch (action) {
            case ActAdd:
                return time_result(out, ta + tb);
            case ActSubtract:
                return time_result(out, ta - tb);
            case ActDivide: {
                if (tb == 0) raise(ErrorCode::ZeroDivide);
                // A time divided by a time is a plain count with the fraction dropped: 0:01:00 /
                // 0:00:07 gives 8. A tiny divisor can push it beyond 32 bits, hence the range
                // check.
                const __int128 q = ta / tb;
                if (q > INT32_MAX || q < INT32_MIN) raise(ErrorCode::Overflow);
                set_integer(out, static_cast<int32_t>(q));
                return out;
            }
            case ActRemainder:
                if (tb == 0) raise(ErrorCode::ZeroDivide);
                return time_result(out, ta % tb);
            case ActMinimum:
                return ta <= tb ? a : frame_arg(frame, 1);
            case ActMaximum:
                return ta >= tb ? a : frame_arg(frame, 1);
            default:
                if (is_comparison(action)) return comparison_result(action, ta < tb ? -1 : (ta > tb ? 1 : 0));
                cannot_use(TypeTime, action);
            }
        }
        case TypeInteger: {
            const __int128 n = cell_int(b);
            switch (action) {
            case ActAdd:
                // Added or subtracted integers are seconds and need scaling, while multiply and
                // divide use the bare number as a factor.
                return time_result(out, ta + n * NanosPerSecond);
            case ActSubtract:
                return time_result(out, ta - n * NanosPerSecond);
            case ActMultiply:
                return time_result(out, ta * n);
            case ActDivide:
                if (n == 0) raise(ErrorCode::ZeroDivide);
                return time_result(out, ta / n);
            case ActRemainder:
                if (n == 0) raise(ErrorCode::ZeroDivide);
                return time_result(out, ta % n);
            default:
                break;
            }
            break;
        }
        case TypeDecimal: {
            const double d = cell_decimal(b);
            // A double is exact only up to 2^53, about 104 days in nanoseconds, so longer times
            // may be rounded in the cases that use it. Add and subtract convert the decimal
            // instead and keep the time exact.
            const double t = static_cast<double>(ta);
            switch (action) {
            case ActAdd:
                return time_result(out, ta + seconds_to_nanos(d));
            case ActSubtract:
                return time_result(out, ta - seconds_to_nanos(d));
            case ActMultiply:
                return time_result(out, nanos_of_double(t * d));
            case ActDivide:
                if (d == 0.0) raise(ErrorCode::ZeroDivide);
                return time_result(out, nanos_of_double(t / d));
            case ActRemainder:
                if (d == 0.0) raise(ErrorCode::ZeroDivide);
                return time_result(out, nanos_of_double(std::fmod(t, d)));
            default:
                break;
            }
            break;
        }
        case TypeDate:
            // The date has to come first for its own handler, so the operands are swapped. Only
            // addition is handed over.
            if (action == ActAdd) return swap_and_hand_over(frame, action);
            break;
        default:
            break;
        }
        // A number never equals a time here, not even 5 against 0:00:05; equality answers without
        // an error, but ordering raises a type error.
        if (is_comparison(action) && !is_ordering(action)) return unequal_result(action);
        if (is_ordering(action)) expect_types(TypeTime, b->type);
        cannot_use(TypeTime, action);
    }

    const int32_t seconds = cell_int(a);
    const int32_t nanos = static_cast<int32_t>(a->d2);
    switch (action) {
    case ActNegate:
        return time_result(out, -ta);
    case ActAbsolute:
        return time_result(out, ta < 0 ? -ta : ta);
    case ActRandom:
        if (random_seeding(frame)) {
            seed_random(static_cast<uint32_t>(seconds));
            return unset_cell();
        }
        // Only whole seconds give the range, so half a second is refused just like zero.
        if (seconds == 0) cannot_use(TypeTime, action);
        set_time(out, static_cast<int32_t>(random_integer(seconds, random_secure(frame))), 0);
        return out;
    case ActOddQ:
        // A time with a fraction is neither odd nor even.
        return logic_cell(nanos == 0 && (seconds & 1));
    case ActEvenQ:
        return logic_cell(nanos == 0 && !(seconds & 1));
    case ActNegativeQ:
        // Below one second the whole part is 0, and the sign is carried by the nanoseconds alone.
        return logic_cell(seconds < 0 || (seconds == 0 && nanos < 0));
    case ActPositiveQ:
        return logic_cell(seconds > 0 || (seconds == 0 && nanos > 0));
    case ActZeroQ:
        return logic_cell(seconds == 0 && nanos == 0);
    case ActFirst:
    case ActSecond:
    case ActThird:
        return time_pick(a, action - ActFirst + 1);
    case ActFourth:
    case ActFifth:
        raise(ErrorCode::PastEnd);
    case ActPick: {
        const int64_t n = pick_index(b);
        return time_pick(a, n);
    }
    case ActPoke: {
        const int64_t n = pick_index(b);
        return time_poke(a, n, frame_arg(frame, 2));
    }
    case ActPath: {
        const int64_t n = path_index(b, k_time_words, 3);
        const ValueCell* store = frame_arg(frame, 2);
        // An unset third argument marks a path that reads; anything else is the value to store.
        if (store->type == TypeUnset) return time_pick(a, n);
        return time_poke(a, n, store);
    }
    default:
        cannot_use(TypeTime, action);
    }
}

void register_time_handler() { set_action_handler(TypeTime, time_handler); }

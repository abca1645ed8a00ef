// The handler of date! values: a packed day, month, year and zone, with an
// optional time of day.

#include "text/scanner.h"
#include "types/calendar.h"
#include "types/compare.h"
#include "types/scalar.h"
#include "values/series.h"

namespace {

// Fields 1-5 by index or word; the rest by word only.
const char* const k_date_words[] = {"year", "month", "day", "time", "zone", "julian", "weekday", "date"};
// Word-only fields sit outside any index a number can give.
constexpr int64_t FieldJulian = 1LL << 40, FieldWeekday = FieldJulian + 1, FieldDate = FieldJulian + 2;

// The absence of a time is a marker in the seconds field, so midnight, with 0 seconds, still
// counts as a time.
bool has_time(const ValueCell* d) { return d->d1 != DateNoTime; }

__int128 time_of_day_nanos(const ValueCell* d) {
    return static_cast<__int128>(static_cast<int32_t>(d->d1)) * NanosPerSecond + static_cast<int32_t>(d->d2);
}

// Rebuilds [out] from fields that may be out of range: months carry into
// years, days into months, and the time of day into days.
void rebuild(ValueCell* out, int64_t year, int64_t month, int64_t day, int zone, bool with_time, __int128 nanos) {
    // build_date counts days and months from zero, hence the two subtractions. 31 April 2023 goes
    // in as day 30 of month 3 and comes out as 1 May.
    const uint32_t packed = build_date(day - 1, month - 1, year, zone);
    ValueCell base;
    set_date(&base, packed);
    // The second pass through the day number lets the time carry too: 25 hours become 1:00 on the
    // next day.
    set_date_from(out, date_day_number(&base), with_time ? nanos : 0, zone, with_time);
}

// Adding to the day number crosses month and year ends without special cases, and the time and
// zone are carried over unchanged.
ValueCell* move_days(ValueCell* out, const ValueCell* d, int64_t days) {
    set_date_from(out, date_day_number(d) + days, has_time(d) ? time_of_day_nanos(d) : 0, date_zone(d), has_time(d));
    return out;
}

// Zones are stored as half-hours from -64 to 63, that is -32:00 to 31:30. 5:30 is 19800 seconds,
// or 11; 5:45 leaves a remainder of 900 and is refused.
bool valid_zone(const ValueCell* t) {
    const int32_t seconds = cell_int(t);
    return t->type == TypeTime && t->d2 == 0 && seconds % 1800 == 0 && seconds / 1800 >= -64 && seconds / 1800 <= 63;
}

ValueCell* date_make(const ValueCell* spec) {
    ValueCell* out = result_cell();
    if (spec->type == TypeDate) {
        *out = *spec;
        return out;
    }
    if (spec->type == TypeString) {
        ValueCell scanned;
        // Gives the cell a type other than date!, so the test below passes only if the scan stored
        // a date.
        set_end(&scanned);
        if (scan_whole(scan_date, spec, &scanned) && scanned.type == TypeDate) {
            *out = scanned;
            return out;
        }
        raise1(ErrorCode::InvalidArg, spec);
    }
    if (!is_block_kind(spec->type)) raise1(ErrorCode::InvalidArg, spec);
    Series* s = cell_series(spec);
    const uint32_t start = cell_index(spec);
    // A position at or past the tail counts as no values, which the size test then rejects.
    const uint32_t n = start < s->tail ? s->tail - start : 0;
    if (n < 3 || n > 5) raise1(ErrorCode::InvalidArg, spec);
    int64_t parts[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const ValueCell* v = block_at(s, start + i);
        if (v->type == TypeInteger) parts[i] = cell_int(v);
        else if (v->type == TypeDecimal) parts[i] = truncate_clamped(cell_decimal(v));
        else raise1(ErrorCode::InvalidArg, spec);
    }
    // The month is in the middle either way. A first number above 99 is the year, so [2024 5 20]
    // and [20 5 2024] are the same date, while [99 1 5] means day 99 of year 5.
    const bool year_first = parts[0] > 99;
    const int64_t year = year_first ? parts[0] : parts[2];
    const int64_t day = year_first ? parts[2] : parts[0];
    const int64_t month = parts[1];
    // Day and month get wide bounds rather than calendar ones because rebuild carries the excess
    // into months and years.
    if (year < 0 || year > DateYearMax || month < -1200000 || month > 1200000 || day < -100000000 || day > 100000000)
        raise1(ErrorCode::InvalidArg, spec);
    const ValueCell* time = n > 3 ? block_at(s, start + 3) : nullptr;
    const ValueCell* zone = n > 4 ? block_at(s, start + 4) : nullptr;
    if (time && time->type != TypeTime) raise1(ErrorCode::InvalidArg, spec);
    if (zone && !valid_zone(zone)) raise1(ErrorCode::InvalidArg, spec);
    const int z = zone ? cell_int(zone) / 1800 : 0;
    rebuild(out, year, month, day, z, time != nullptr, time ? time_nanos(time) : 0);
    return out;
}

ValueCell* date_pick(const ValueCell* d, int64_t n) {
    ValueCell* out = result_cell();
    switch (n) {
    case 1:
        set_integer(out, static_cast<int32_t>(date_year(d)));
        return out;
    case 2:
        set_integer(out, static_cast<int32_t>(date_month(d)));
        return out;
    case 3:
        set_integer(out, static_cast<int32_t>(date_day(d)));
        return out;
    case 4:
        // A date without a time has nothing to give here, but its zone can still be picked below.
        if (!has_time(d)) return none_cell();
        set_time(out, static_cast<int32_t>(d->d1), static_cast<int32_t>(d->d2));
        return out;
    case 5:
        set_time(out, date_zone(d) * 1800, 0);
        return out;
    case FieldJulian:
        set_integer(out, static_cast<int32_t>(julian_day(d)));
        return out;
    case FieldWeekday:
        set_integer(out, static_cast<int32_t>(weekday(d)));
        return out;
    case FieldDate:
        // Packs the date with zone 0, so the original zone is dropped along with the time.
        set_date(out, pack_date(date_year(d), date_month(d), date_day(d), 0));
        return out;
    default:
        return none_cell();
    }
}

// Unpacks every field, replaces what n selects and rebuilds the whole date, so odd values carry
// instead of raising. Month 14 on 5-Mar-2024 gives 5-Feb-2025, and month 2 on 31-Jan-2023 gives
// 3-Mar-2023. The cell is written at the end, so bad data raises before it changes.
ValueCell* date_poke(ValueCell* d, int64_t n, const ValueCell* data) {
    int64_t year = date_year(d), month = date_month(d), day = date_day(d);
    int zone = date_zone(d);
    bool with_time = has_time(d);
    __int128 nanos = with_time ? time_of_day_nanos(d) : 0;
    switch (n) {
    case 1:
    case 2:
    case 3:
        if (data->type != TypeInteger) raise1(ErrorCode::InvalidArg, data);
        (n == 1 ? year : (n == 2 ? month : day)) = cell_int(data);
        break;
    case 4:
        if (data->type != TypeTime) raise1(ErrorCode::InvalidArg, data);
        // Storing a time also gives one to a date that had none.
        with_time = true;
        nanos = time_nanos(data);
        break;
    case 5:
        if (data->type != TypeTime) raise1(ErrorCode::InvalidArg, data);
        if (cell_int(data) / 1800 < -64 || cell_int(data) / 1800 > 63) raise1(ErrorCode::InvalidArg, data);
        // Unlike in date_make, a part of a half-hour is dropped and not refused: 5:45 is stored as
        // 11, or 5:30.
        zone = cell_int(data) / 1800;
        break;
    case FieldDate:
        if (data->type != TypeDate) raise1(ErrorCode::InvalidArg, data);
        year = date_year(data);
        month = date_month(data);
        day = date_day(data);
        // The zone comes with the new date, but the time of day stays that of the old one.
        zone = date_zone(data);
        break;
    default: {
        ValueCell index;
        // The index is clamped because the error reports it as a 32-bit integer.
        set_integer(&index, static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : (n > INT32_MAX ? INT32_MAX : n)));
        raise1(ErrorCode::OutOfRange, &index);
    }
    }
    rebuild(d, year, month, day, zone, with_time, nanos);
    return d;
}

}  // namespace

ValueCell* date_handler(Frame frame, unsigned action) {
    ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    ValueCell* out = result_cell();
    if (action == ActMake || action == ActTo) return date_make(b);

    if (is_binary_action(action)) {
        if (b->type == TypeDate) {
            if (action == ActSubtract) {
                set_integer(out, static_cast<int32_t>(days_between(a, b)));
                return out;
            }
            const int d = compare_values(a, b, true);
            if (action == ActMinimum) return d <= 0 ? a : frame_arg(frame, 1);
            if (action == ActMaximum) return d >= 0 ? a : frame_arg(frame, 1);
            if (is_comparison(action)) return comparison_result(action, d);
            cannot_use(TypeDate, action);
        }
        if (b->type == TypeInteger && (action == ActAdd || action == ActSubtract)) {
            // Held in 64 bits so that the lowest 32-bit integer can be negated.
            const int64_t n = cell_int(b);
            return move_days(out, a, action == ActAdd ? n : -n);
        }
        if (b->type == TypeTime && (action == ActAdd || action == ActSubtract)) {
            // A time can be added only to a date that has one; there is no assumed midnight.
            if (!has_time(a)) cannot_use(TypeDate, action);
            const __int128 t = time_nanos(b);
            set_date_from(out, date_day_number(a), time_of_day_nanos(a) + (action == ActAdd ? t : -t), date_zone(a),
                          true);
            return out;
        }
        if (is_comparison(action) && !is_ordering(action)) return unequal_result(action);
        if (is_ordering(action)) expect_types(TypeDate, b->type);
        cannot_use(TypeDate, action);
    }

    switch (action) {
    case ActRandom: {
        if (random_seeding(frame)) {
            const uint32_t seconds = has_time(a) ? a->d1 : 0;
            // The year takes no part in the seed, so 1 January of two different years, both
            // without a time, seed alike.
            seed_random(julian_day(a) + seconds);
            return unset_cell();
        }
        // The year is the divisor below, so year 0 has to be refused first.
        if (date_year(a) == 0) cannot_use(TypeDate, action);
        const bool secure = random_secure(frame);
        const int64_t year = next_random(secure) % date_year(a) + 1;
        const int64_t month = next_random(secure) % 12;
        // Month and day are zero-based, as build_date expects. A day the month lacks carries over:
        // day 30 of month 1 lands in early March.
        const int64_t day = next_random(secure) % 31;
        const uint32_t packed = build_date(day, month, year, date_zone(a));
        uint32_t seconds = DateNoTime;
        if (has_time(a)) {
            seconds = a->d1;
            // Midnight is kept as it is, since it would be a zero divisor; other times give 1 up
            // to their own seconds.
            if (seconds != 0) seconds = next_random(secure) % seconds + 1;
        }
        set_date(out, packed, seconds, 0);
        return out;
    }
    case ActOddQ:
        return logic_cell(date_day(a) & 1);
    case ActEvenQ:
        return logic_cell(!(date_day(a) & 1));
    case ActFirst:
    case ActSecond:
    case ActThird:
    case ActFourth:
    case ActFifth:
        // Relies on the five action codes being consecutive, so that they map to fields 1 to 5.
        return date_pick(a, action - ActFirst + 1);
    case ActPick: {
        const int64_t n = pick_index(b);
        // Other numbers become 0, for which date_pick has no field and gives none.
        return date_pick(a, n >= 1 && n <= 5 ? n : 0);
    }
    case ActPoke: {
        const int64_t n = pick_index(b);
        // The clamp keeps any number below the word-only fields, which start at 2 to the power 40.
        return date_poke(a, n > INT32_MAX ? INT32_MAX : n, frame_arg(frame, 2));
    }
    case ActPath: {
        int64_t n = 0;
        // Numbers reach fields 1 to 5 and otherwise become 0. Words past the fifth are moved to
        // the word-only fields: 6 becomes FieldJulian, 7 FieldWeekday and 8 FieldDate.
        if (index_number(b, &n)) n = n >= 1 && n <= 5 ? n : 0;
        else if ((n = path_index(b, k_date_words, 8)) > 5) n = FieldJulian + (n - 6);
        const ValueCell* store = frame_arg(frame, 2);
        // An unset third argument means the path is being read; anything else is the value to
        // store.
        if (store->type == TypeUnset) return date_pick(a, n);
        // These two are computed from the date and have no field of their own to store into.
        if (n == FieldJulian || n == FieldWeekday) raise1(ErrorCode::InvalidPath, b);
        return date_poke(a, n, store);
    }
    default:
        cannot_use(TypeDate, action);
    }
}

void register_date_handler() { set_action_handler(TypeDate, date_handler); }

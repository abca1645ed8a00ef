// `now`: the current local date, time and zone, or one part of it.

#include "eval/error.h"
#include "natives/natives.h"
#include "types/calendar.h"

namespace {

// Refinement slots in the order of the spec.
enum NowPart : uint32_t { NowYear, NowMonth, NowDay, NowTime, NowZone, NowDate, NowWeekday, NowPrecise };

}  // namespace

ValueCell* native_now(Frame frame, EvalPos*) {
    int part = -1;
    // The range ends at NowWeekday, so NowPrecise never counts as a part and can accompany any of
    // them; a new part has to sit between NowYear and NowWeekday to be noticed here.
    for (uint32_t i = NowYear; i <= NowWeekday; ++i) {
        if (!arg_given(frame, i)) continue;
        if (part >= 0) raise(ErrorCode::TooManyRefines);
        part = static_cast<int>(i);
    }
    ValueCell date;
    now_date(&date);
    // Cleared ahead of the switch, so the time part and the whole date both come out without d2
    // unless NowPrecise is given.
    if (!arg_given(frame, NowPrecise)) date.d2 = 0;
    ValueCell* out = result_cell();
    switch (part) {
    case NowYear:
        set_integer(out, static_cast<int32_t>(date_year(&date)));
        break;
    case NowMonth:
        set_integer(out, static_cast<int32_t>(date_month(&date)));
        break;
    case NowDay:
        set_integer(out, static_cast<int32_t>(date_day(&date)));
        break;
    case NowTime:
        set_time(out, static_cast<int32_t>(date.d1), static_cast<int32_t>(date.d2));
        break;
    case NowZone:
        // The zone is held in half hours: 11 becomes 11 * 1800 = 19800 seconds, or 5:30.
        set_time(out, date_zone(&date) * 1800, 0);
        break;
    case NowDate:
        set_date(out, pack_date(date_year(&date), date_month(&date), date_day(&date), 0));
        break;
    case NowWeekday:
        set_integer(out, static_cast<int32_t>(weekday(&date)));
        break;
    // Reached with part still -1, when no part was asked for.
    default:
        *out = date;
        break;
    }
    return out;
}

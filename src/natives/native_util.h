#pragma once
// Helpers shared by the natives: signals, loop results, series elements.

#include <cstdint>

#include "eval/eval.h"
#include "eval/error_value.h"
#include "values/series.h"

// The value a signal carries in [slot] (ErrSlotArg1 or ErrSlotArg2).
inline ValueCell signal_slot(const ValueCell* signal, uint32_t slot) {
    return *block_at(context_values(cell_context(signal)), slot);
}

// After a loop body: true when [r] ends the loop, with the loop's result in
// [out] (a break gives its carried value; anything else passes on as is).
inline bool loop_stops(const ValueCell* r, ValueCell* out) {
    if (r->type != TypeError) return false;
    *out = is_signal(r, Signal::Break) ? signal_slot(r, ErrSlotArg1) : *r;
    return true;
}

// The element at [index] of a series of [type], as `first` gives it: a
// block's value, a binary's byte as an integer, another string's char.
inline void series_element(Series* s, uint8_t type, uint32_t index, ValueCell* out) {
    if (is_block_kind(type)) *out = *block_at(s, index);
    else if (s->width == 4) {  // image pixels: blue, green, red, alpha
        const uint8_t* p = series_unit(s, index);
        const uint8_t rgba[4] = {p[2], p[1], p[0], p[3]};
        set_tuple(out, rgba, 4);
    } else if (type == TypeBinary) set_integer(out, s->data[index]);
    else set_char(out, s->data[index]);
}

// The result cell holding [v].
inline ValueCell* return_value(const ValueCell& v) { return set_result(&v); }

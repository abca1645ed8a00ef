/*
 * Supplies the plumbing that scalar handlers share: passing a call on to another datatype's
 * handler, range-checked results, reading indexes, random numbers and scanning text into a value.
 * Index reading is layered: index_number accepts numbers and logic values, selector_index adds
 * words, and pick_index and path_index turn a failure into an error. The random functions share
 * one global state, which seed_random replaces and each ordinary draw advances by two steps. Text
 * goes through text_span and trim_blanks before scan_whole runs a builder on it.
 */
#include "types/scalar.h"

#include <cmath>

#include "platform/clock.h"
#include "values/quick_number.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

uint32_t g_random_state = 1;

// The unsigned multiplication wraps modulo 2^32 by design. The low bits of such a generator repeat
// after short periods, which is why next_random uses only the upper halves.
uint32_t step_random() {
    g_random_state = g_random_state * 1103515245u + 12345u;
    return g_random_state;
}

bool is_blank(uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

}  // namespace

ValueCell* unequal_result(unsigned action) {
    return logic_cell(action == ActNotEqualQ || action == ActStrictNotEqualQ);
}

ValueCell* comparison_result(unsigned action, int d) { return quick_comparison(action, d); }

// The exchange is made in the frame itself and the action stays the same, so a subtraction reaches
// the other handler with its operands reversed.
ValueCell* swap_and_hand_over(Frame frame, unsigned action) {
    ValueCell* a = frame_arg(frame, 0);
    ValueCell* b = frame_arg(frame, 1);
    const ValueCell t = *a;
    *a = *b;
    *b = t;
    return hand_over(frame, action);
}

ValueCell* hand_over(Frame frame, unsigned action) { return action_handler(frame_arg(frame, 0)->type)(frame, action); }

ValueCell* decimal_result(ValueCell* out, double d) {
    if (!std::isfinite(d)) raise(ErrorCode::Overflow);
    set_decimal(out, d);
    return out;
}

ValueCell* integer_result(ValueCell* out, int64_t n) {
    if (n > INT32_MAX || n < INT32_MIN) raise(ErrorCode::Overflow);
    set_integer(out, static_cast<int32_t>(n));
    return out;
}

int64_t truncate_clamped(double d) {
    if (std::isnan(d)) return 0;
    // The bound is a little below 2^63, so any double that reaches the cast fits in 64 bits;
    // converting one that does not fit would be undefined.
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(d);
}

int64_t pick_index(const ValueCell* v) {
    int64_t n = 0;
    if (!index_number(v, &n)) raise1(ErrorCode::InvalidArg, v);
    return n;
}

bool index_number(const ValueCell* v, int64_t* n) {
    switch (v->type) {
    case TypeInteger:
        *n = cell_int(v);
        return true;
    case TypeDecimal:
        *n = truncate_clamped(cell_decimal(v));
        return true;
    case TypeLogic:
        *n = v->d1 ? 1 : 2;
        return true;
    default:
        return false;
    }
}

int64_t selector_index(const ValueCell* selector, const char* const* names, unsigned count) {
    int64_t n = 0;
    if (index_number(selector, &n)) return n;
    if (selector->type != TypeWord) return 0;
    // Both sides are compared by canonical symbol, so spellings that share one match the same
    // name.
    const uint32_t symbol = canonical(selector->d1);
    for (unsigned i = 0; i < count; ++i)
        if (canonical(intern(names[i])) == symbol) return i + 1;
    return 0;
}

int64_t path_index(const ValueCell* selector, const char* const* names, unsigned count) {
    int64_t n = 0;
    // Numbers are taken first so that a numeric 0 is returned as an index; after selector_index it
    // would look like an unknown word and raise.
    if (index_number(selector, &n)) return n;
    n = selector_index(selector, names, count);
    if (n == 0) raise1(ErrorCode::InvalidPath, selector);
    return n;
}

void seed_random(uint32_t state) { g_random_state = state; }

uint32_t next_random(bool secure) {
    // Secure draws neither read nor advance the seeded state, so a seed has no effect on them.
    if (secure) {
        uint32_t r = 0;
        if (!plat_secure_random(&r, sizeof r)) raise(ErrorCode::FeatureNa);
        return r;
    }
    const uint32_t s1 = step_random();
    const uint32_t s2 = step_random();
    // The first step supplies the upper 16 bits and the second the lower 16.
    return (s1 & 0xFFFF0000u) | (s2 >> 16);
}

int64_t random_integer(int64_t n, bool secure) {
    // Zero returns before a number is drawn, which avoids a modulo by zero and leaves the
    // generator's state alone.
    if (n == 0) return 0;
    const uint64_t r = next_random(secure);
    if (n > 0) return static_cast<int64_t>(r % static_cast<uint64_t>(n)) + 1;
    const uint64_t magnitude = 0 - static_cast<uint64_t>(n);  // no overflow for the most negative n
    return -static_cast<int64_t>(r % magnitude) - 1;
}

TextSpan text_span(const ValueCell* v) {
    Series* s = cell_series(v);
    const uint32_t i = cell_index(v);
    if (!s || i >= s->tail) return {nullptr, 0};
    return {series_unit(s, i), s->tail - i};
}

TextSpan trim_blanks(TextSpan span) {
    while (span.length && is_blank(span.data[0])) {
        ++span.data;
        --span.length;
    }
    while (span.length && is_blank(span.data[span.length - 1])) --span.length;
    return span;
}

bool scan_whole(ScanBuilder builder, const ValueCell* text, ValueCell* out) {
    // The builders may allocate: guard the text while they read it.
    Series* s = cell_series(text);
    // The guard comes before the span is taken, because the span points straight into the series'
    // bytes.
    SeriesGuard guard(s);
    TextSpan span = trim_blanks(text_span(text));
    // Empty or all-blank text fails here without running the builder.
    if (!span.length) return false;
    const uint8_t* end = builder(span.data, span.length, out);
    // A null end means the builder failed, and an earlier end means text was left over. The caller
    // must set the cell to the end type beforehand for the last test to have meaning.
    return end && end == span.data + span.length && out->type != TypeEnd;
}

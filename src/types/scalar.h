#pragma once
// Helpers shared by the scalar datatype handlers: argument access, the
// hand-over between handlers, checked results and the random generator.

#include <cstdint>

#include "eval/error.h"
#include "eval/function.h"
#include "types/dispatch.h"
#include "values/action_list.h"
#include "values/value.h"

// Frame slots of `random`: the value, then /seed, /secure and /only.
constexpr uint32_t RandomSeedSlot = 1;
constexpr uint32_t RandomSecureSlot = 2;

inline bool is_comparison(unsigned action) { return action >= ActSameQ && action <= ActLesserOrEqualQ; }
inline bool is_ordering(unsigned action) { return action >= ActGreaterQ && action <= ActLesserOrEqualQ; }
inline bool is_binary_action(unsigned action) { return action >= ActAdd && action <= ActMaximum; }

// The result of a comparison action on two values of different datatypes:
// the equalities false, the inequalities true. Ordering actions are not
// answered here.
ValueCell* unequal_result(unsigned action);
// The logic result of [action] (same? ... lesser-or-equal?) given the
// ordering [d] of the two values.
ValueCell* comparison_result(unsigned action, int d);

// Swaps the first two frame arguments and runs the handler of the new first.
ValueCell* swap_and_hand_over(Frame frame, unsigned action);
// Runs the handler of the (already converted) first frame argument.
ValueCell* hand_over(Frame frame, unsigned action);

// A decimal result, 401 when it is not finite.
ValueCell* decimal_result(ValueCell* out, double d);
// An integer result, 401 outside the 32-bit range.
ValueCell* integer_result(ValueCell* out, int64_t n);

// A pick or poke index: integers as is, decimals truncated, true as 1 and
// false as 2. False for any other datatype.
bool index_number(const ValueCell* v, int64_t* n);
// The index of a `pick` or `poke`, as index_number reads it; raises 305
// (invalid-arg) for any other datatype.
int64_t pick_index(const ValueCell* v);
// The index given to `path`, `pick` or `poke`: a number, or the position of
// a word among [names] (1-based); 0 when neither.
int64_t selector_index(const ValueCell* selector, const char* const* names, unsigned count);

// The selector of a path step: a number as index_number reads it, or a
// word among [names]; raises 311 for anything else.
int64_t path_index(const ValueCell* selector, const char* const* names, unsigned count);

// The random generator: a 32-bit state starting at 1.
void seed_random(uint32_t state);
uint32_t next_random(bool secure);
// 0 for 0, (r mod n) + 1 for n > 0, -((r mod |n|) + 1) for n < 0.
int64_t random_integer(int64_t n, bool secure);
inline bool random_secure(Frame frame) { return frame_arg(frame, RandomSecureSlot)->type != TypeNone; }
inline bool random_seeding(Frame frame) { return frame_arg(frame, RandomSeedSlot)->type != TypeNone; }

// Text of a string-kind value from its index (nothing past the tail).
struct TextSpan {
    const uint8_t* data;
    uint32_t length;
};
TextSpan text_span(const ValueCell* v);
// [span] with blanks at both ends dropped.
TextSpan trim_blanks(TextSpan span);
// Runs a scanner value builder over the whole span; true when it consumed
// all of it. May collect.
using ScanBuilder = const uint8_t* (*)(const uint8_t*, size_t, ValueCell*);
bool scan_whole(ScanBuilder builder, const ValueCell* text, ValueCell* out);

// Number of a decimal or integer argument.
inline double number_value(const ValueCell* v) {
    return v->type == TypeInteger ? static_cast<double>(cell_int(v)) : cell_decimal(v);
}
// Truncates a double to 64 bits, clamped (NaN gives 0).
int64_t truncate_clamped(double d);

// The scalar handlers, one per datatype family file.
ValueCell* none_handler(Frame frame, unsigned action);
ValueCell* logic_handler(Frame frame, unsigned action);
ValueCell* integer_handler(Frame frame, unsigned action);
ValueCell* decimal_handler(Frame frame, unsigned action);
ValueCell* money_handler(Frame frame, unsigned action);
ValueCell* char_handler(Frame frame, unsigned action);
ValueCell* pair_handler(Frame frame, unsigned action);
ValueCell* tuple_handler(Frame frame, unsigned action);
ValueCell* time_handler(Frame frame, unsigned action);
ValueCell* date_handler(Frame frame, unsigned action);

// The handler of tuple! values: up to ten components of 0-255.

#include "text/scanner.h"
#include "types/compare.h"
#include "types/scalar.h"
#include "values/series.h"

namespace {

// Saturates instead of wrapping: 250 + 10 is stored as 255 and 5 - 10 as 0.
uint8_t clamp_byte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Components past the length read as 0.
int64_t component(const ValueCell* t, unsigned i) { return i < tuple_length(t) ? tuple_bytes(t)[i] : 0; }

// Works in 64 bits and may return a value outside 0-255; the caller clamps it. A zero divisor
// raises here, since integer division by zero is undefined in C++.
int64_t apply(unsigned action, int64_t a, int64_t b) {
    switch (action) {
    case ActAdd:
        return a + b;
    case ActSubtract:
        return a - b;
    case ActMultiply:
        return a * b;
    case ActDivide:
        if (b == 0) raise(ErrorCode::ZeroDivide);
        return a / b;
    case ActRemainder:
        if (b == 0) raise(ErrorCode::ZeroDivide);
        return a % b;
    case ActAnd:
        return a & b;
    case ActOr:
        return a | b;
    case ActXor:
        return a ^ b;
    default:
        return a;
    }
}

ValueCell* tuple_make(const ValueCell* spec) {
    ValueCell* out = result_cell();
    uint8_t parts[TupleMax] = {};
    if (spec->type == TypeTuple) {
        *out = *spec;
        return out;
    }
    if (spec->type == TypeString) {
        ValueCell scanned;
        set_end(&scanned);
        // Both tests are needed: the scan must succeed and must also have produced a tuple.
        // Anything else falls through to the error that carries the original string.
        if (scan_whole(scan_tuple, spec, &scanned) && scanned.type == TypeTuple) {
            *out = scanned;
            return out;
        }
        raise1(ErrorCode::InvalidArg, spec);
    }
    if (spec->type == TypeBinary || spec->type == TypeIssue) {
        const TextSpan bytes = text_span(spec);
        // Bytes beyond TupleMax are dropped silently, whereas a block that is too long raises an
        // error.
        const unsigned n = bytes.length < TupleMax ? bytes.length : TupleMax;
        for (unsigned i = 0; i < n; ++i) parts[i] = bytes.data[i];
        set_tuple(out, parts, n);
        return out;
    }
    if (is_block_kind(spec->type)) {
        Series* s = cell_series(spec);
        const uint32_t start = cell_index(spec);
        // An index at or past the tail counts as no components, which also keeps the unsigned
        // subtraction from wrapping.
        const uint32_t n = start < s->tail ? s->tail - start : 0;
        if (n > TupleMax) raise1(ErrorCode::OutOfRange, spec);
        for (uint32_t i = 0; i < n; ++i) {
            const ValueCell* v = block_at(s, start + i);
            if (v->type != TypeInteger) raise1(ErrorCode::InvalidArg, v);
            // Keeps the low eight bits rather than clamping: 300 becomes 44 here, while tuple_poke
            // stores it as 255.
            parts[i] = static_cast<uint8_t>(v->d1 & 0xFF);
        }
        set_tuple(out, parts, n);
        return out;
    }
    raise1(ErrorCode::InvalidArg, spec);
}

[[noreturn]] void out_of_range(int64_t n) {
    ValueCell index;
    // The index is 64-bit but an integer cell holds 32 bits, so it is limited to that range before
    // being reported.
    set_integer(&index, static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : (n > INT32_MAX ? INT32_MAX : n)));
    raise1(ErrorCode::OutOfRange, &index);
}

// Positions count from 1, and one outside the tuple gives none rather than an error.
ValueCell* tuple_pick(const ValueCell* t, int64_t n) {
    if (n < 1 || n > tuple_length(t)) return none_cell();
    ValueCell* out = result_cell();
    set_integer(out, tuple_bytes(t)[n - 1]);
    return out;
}

// first ... fifth and last: 314 when the tuple is shorter.
ValueCell* tuple_nth(const ValueCell* t, int64_t n) {
    // Must come before tuple_pick, which would answer none for the same index.
    if (n < 1 || n > tuple_length(t)) out_of_range(n);
    return tuple_pick(t, n);
}

// Changes the tuple cell in place and returns that cell, not the stored value. The index is
// checked before the type of the data, so a bad index is the error reported when both are wrong.
ValueCell* tuple_poke(ValueCell* t, int64_t n, const ValueCell* data) {
    if (n < 1 || n > tuple_length(t)) out_of_range(n);
    if (data->type != TypeInteger) raise1(ErrorCode::InvalidArg, data);
    tuple_bytes(t)[n - 1] = clamp_byte(cell_int(data));
    return t;
}

}  // namespace

ValueCell* tuple_handler(Frame frame, unsigned action) {
    ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    ValueCell* out = result_cell();
    if (action == ActMake || action == ActTo) return tuple_make(b);

    if (is_comparison(action) || action == ActMinimum || action == ActMaximum) {
        if (b->type != TypeTuple) {
            // Integers and decimals are refused even for equality tests. Other types are refused
            // for ordering, minimum and maximum, but simply count as unequal in the equality
            // tests.
            if (b->type == TypeInteger || b->type == TypeDecimal || !is_comparison(action) || is_ordering(action))
                raise1(ErrorCode::InvalidArg, b);
            return unequal_result(action);
        }
        const int d = compare_values(a, b, true);
        // Returns one of the argument cells itself; on a tie both minimum and maximum give the
        // first.
        if (action == ActMinimum) return d <= 0 ? a : frame_arg(frame, 1);
        if (action == ActMaximum) return d >= 0 ? a : frame_arg(frame, 1);
        return comparison_result(action, d);
    }

    // Relies on the action numbers: add is 1 and xor~ is 9. Power is 6, inside that range, so it
    // is refused separately.
    if (action <= ActXor) {
        if (action == ActPower) cannot_use(TypeTuple, action);
        uint8_t parts[TupleMax] = {};
        unsigned n = tuple_length(a);
        if (b->type == TypeTuple) {
            if (tuple_length(b) > n) n = tuple_length(b);
            for (unsigned i = 0; i < n; ++i) parts[i] = clamp_byte(apply(action, component(a, i), component(b, i)));
        } else if (b->type == TypeInteger) {
            for (unsigned i = 0; i < n; ++i) parts[i] = clamp_byte(apply(action, component(a, i), cell_int(b)));
        } else if (b->type == TypeDecimal) {
            const double d = cell_decimal(b);
            for (unsigned i = 0; i < n; ++i) {
                const int64_t c = component(a, i);
                // Multiply and divide use the decimal as it is and convert only the result, so 10
                // times 1.5 gives 15. The other actions convert the decimal first and then work on
                // integers.
                if (action == ActMultiply) {
                    parts[i] = clamp_byte(truncate_clamped(c * d));
                } else if (action == ActDivide) {
                    // Floating-point division by zero would yield an infinity or NaN instead of an
                    // error, so the check that apply makes for integers is repeated here.
                    if (d == 0.0) raise(ErrorCode::ZeroDivide);
                    parts[i] = clamp_byte(truncate_clamped(c / d));
                } else {
                    parts[i] = clamp_byte(apply(action, c, truncate_clamped(d)));
                }
            }
        } else {
            raise1(ErrorCode::InvalidArg, b);
        }
        // Written only once every component is computed, so an error raised midway leaves the
        // result cell unwritten.
        set_tuple(out, parts, n);
        return out;
    }

    switch (action) {
    case ActComplement: {
        uint8_t parts[TupleMax] = {};
        // The operand of ~ is widened to int, so the cast back keeps just the low byte: 10 becomes
        // 245.
        for (unsigned i = 0; i < tuple_length(a); ++i) parts[i] = static_cast<uint8_t>(~tuple_bytes(a)[i]);
        set_tuple(out, parts, tuple_length(a));
        return out;
    }
    case ActRandom: {
        if (random_seeding(frame)) {
            // Only the first component serves as the seed; an empty tuple seeds with 0.
            seed_random(static_cast<uint32_t>(component(a, 0)));
            return unset_cell();
        }
        uint8_t parts[TupleMax] = {};
        const bool secure = random_secure(frame);
        for (unsigned i = 0; i < tuple_length(a); ++i) {
            const unsigned v = tuple_bytes(a)[i];
            // Each component is an upper bound that is itself excluded: 10 gives 0 to 9. A zero
            // stays 0, as a remainder by zero is undefined.
            parts[i] = v ? static_cast<uint8_t>(next_random(secure) % v) : 0;
        }
        set_tuple(out, parts, tuple_length(a));
        return out;
    }
    case ActZeroQ:
        // An empty tuple has no nonzero component and so counts as zero.
        for (unsigned i = 0; i < tuple_length(a); ++i)
            if (tuple_bytes(a)[i]) return false_cell();
        return true_cell();
    case ActLengthQ:
        set_integer(out, static_cast<int32_t>(tuple_length(a)));
        return out;
    case ActFirst:
    case ActSecond:
    case ActThird:
    case ActFourth:
    case ActFifth:
        // Needs first to fifth to stay numbered in sequence: third is 43 and first 41, so the
        // position is 43 - 41 + 1 = 3.
        return tuple_nth(a, action - ActFirst + 1);
    case ActLast:
        // For an empty tuple the position is 0, which tuple_nth refuses with an error.
        return tuple_nth(a, tuple_length(a));
    case ActPick: {
        const int64_t n = pick_index(b);
        return tuple_pick(a, n);
    }
    case ActPoke: {
        const int64_t n = pick_index(b);
        return tuple_poke(a, n, frame_arg(frame, 2));
    }
    case ActPath: {
        const int64_t n = path_index(b, nullptr, 0);
        const ValueCell* store = frame_arg(frame, 2);
        // An unset third argument means the path is being read; any other value is stored. Reading
        // outside the tuple gives none, but storing there raises an error.
        if (store->type == TypeUnset) return tuple_pick(a, n);
        return tuple_poke(a, n, store);
    }
    default:
        cannot_use(TypeTuple, action);
    }
}

void register_tuple_handler() { set_action_handler(TypeTuple, tuple_handler); }

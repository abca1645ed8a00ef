// The handler of char! values: codes 0-255, arithmetic wrapping to 8 bits.

#include "types/scalar.h"
#include "values/series.h"

namespace {

// Makes char! values and does their arithmetic on 64-bit integers, cutting each result to its low
// 8 bits here, so -1 becomes 255 and 300 becomes 44. Making a char from a number is stricter and
// raises when the code is outside 0 to 255. The handler settles make and to first, then turns the
// second operand of a binary action into a number, and last treats the actions on one char.
ValueCell* char_result(ValueCell* out, int64_t code) {
    set_char(out, static_cast<uint8_t>(code & 0xFF));
    return out;
}

ValueCell* char_make(const ValueCell* spec) {
    ValueCell* out = result_cell();
    int64_t code = -1;
    switch (spec->type) {
    case TypeChar:
        code = spec->d1;
        break;
    case TypeInteger:
        code = cell_int(spec);
        break;
    case TypeDecimal:
        code = truncate_clamped(cell_decimal(spec));
        break;
    case TypeString: {
        const TextSpan text = text_span(spec);
        // The text must hold exactly one byte, so an empty string raises as well.
        if (text.length != 1) raise1(ErrorCode::InvalidArg, spec);
        return char_result(out, text.data[0]);
    }
    default:
        raise1(ErrorCode::InvalidArg, spec);
    }
    // No wrapping here: 256 raises, though adding 1 to char 255 gives char 0.
    if (code < 0 || code > 255) raise(ErrorCode::Overflow);
    return char_result(out, code);
}

}  // namespace

ValueCell* char_handler(Frame frame, unsigned action) {
    ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    ValueCell* out = result_cell();
    if (action == ActMake || action == ActTo) return char_make(b);
    const int64_t x = a->d1;

    if (is_binary_action(action)) {
        int64_t y = 0;
        if (b->type == TypeChar) y = b->d1;
        else if (b->type == TypeInteger) y = cell_int(b);
        else if (b->type == TypeDecimal) y = truncate_clamped(cell_decimal(b));
        else if (is_comparison(action) && !is_ordering(action)) return unequal_result(action);
        else expect_types(TypeChar, b->type);
        switch (action) {
        case ActAdd:
            return char_result(out, x + y);
        case ActSubtract:
            if (b->type == TypeChar) {
                // The difference of two chars is an integer! but still wraps: 97 - 98 gives 255,
                // not -1.
                set_integer(out, static_cast<int32_t>((x - y) & 0xFF));
                return out;
            }
            return char_result(out, x - y);
        case ActMultiply:
            // Masking first keeps the product small for a huge operand and leaves its low byte the
            // same: 100 times -1 becomes 100 * 255 = 25500, whose low byte is 156, as for -100.
            return char_result(out, x * (y & 0xFF));
        case ActDivide:
            // The test sees the truncated operand, so dividing by the decimal 0.5 raises too.
            if (y == 0) raise(ErrorCode::ZeroDivide);
            return char_result(out, x / y);
        case ActRemainder:
            if (y == 0) raise(ErrorCode::ZeroDivide);
            return char_result(out, x % y);
        case ActAnd:
            return char_result(out, x & y);
        case ActOr:
            return char_result(out, x | y);
        case ActXor:
            return char_result(out, x ^ y);
        case ActMinimum:
        case ActMaximum: {
            const bool first = action == ActMinimum ? x <= y : x >= y;
            if (first) return a;
            return char_result(out, y);
        }
        default:
            // Values only: a char is strictly equal to the integer of its code.
            return comparison_result(action, x < y ? -1 : (x > y ? 1 : 0));
        }
    }

    switch (action) {
    case ActNegate:
        return char_result(out, -x);
    case ActComplement:
        return char_result(out, ~x);
    case ActRandom:
        if (random_seeding(frame)) {
            seed_random(static_cast<uint32_t>(x));
            return unset_cell();
        }
        // Zero is answered apart because the remainder below would divide by it; other codes give
        // 1 to x.
        if (x == 0) return char_result(out, 0);
        return char_result(out, static_cast<int64_t>(next_random(random_secure(frame)) % x) + 1);
    case ActOddQ:
        return logic_cell(x & 1);
    case ActEvenQ:
        return logic_cell(!(x & 1));
    case ActNegativeQ:
        return false_cell();
    case ActPositiveQ:
        return true_cell();
    case ActZeroQ:
        return logic_cell(x == 0);
    default:
        cannot_use(TypeChar, action);
    }
}

void register_char_handler() { set_action_handler(TypeChar, char_handler); }

// The handlers of none!, logic!, integer! and decimal! values.

#include <cmath>

#include "platform/clock.h"
#include "text/scanner.h"
#include "types/calendar.h"
#include "types/compare.h"
#include "types/scalar.h"
#include "values/series.h"

namespace {

// --- none! and logic! --------------------------------------------------------

ValueCell* logic_make(const ValueCell* spec) {
    // Only none, false and numeric zero become false. Everything else is true, including an empty
    // string and a char with code zero.
    switch (spec->type) {
    case TypeNone:
        return false_cell();
    case TypeLogic:
        return logic_cell(spec->d1 != 0);
    case TypeInteger:
        return logic_cell(cell_int(spec) != 0);
    case TypeDecimal:
        return logic_cell(cell_decimal(spec) != 0.0);
    default:
        return true_cell();
    }
}

// --- integer! ----------------------------------------------------------------

int32_t wrap32(int64_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n)); }

// Converts the first argument to a decimal in place and lets the decimal
// handler finish.
ValueCell* as_decimal_first(Frame frame, unsigned action) {
    // The frame's own cell is overwritten, so the original integer is gone afterwards and callers
    // must return this result directly. A double holds every 32-bit integer exactly.
    ValueCell* a = frame_arg(frame, 0);
    set_decimal(a, static_cast<double>(cell_int(a)));
    return decimal_handler(frame, action);
}

// Truncates [d] into an integer result, 401 outside the 32-bit range.
ValueCell* integer_from_double(ValueCell* out, double d) {
    // The bounds are one beyond the integer range because the cast truncates: -2147483648.5
    // becomes -2147483648 and fits. NaN fails both comparisons and so raises too. The test must
    // precede the cast, which is undefined for values out of range.
    if (!(d > -2147483649.0 && d < 2147483648.0)) raise(ErrorCode::Overflow);
    set_integer(out, static_cast<int32_t>(d));
    return out;
}

ValueCell* integer_make(const ValueCell* spec) {
    ValueCell* out = result_cell();
    switch (spec->type) {
    case TypeNone:
        set_integer(out, 0);
        return out;
    case TypeLogic:
        set_integer(out, spec->d1 ? 1 : 0);
        return out;
    case TypeInteger:
        set_integer(out, cell_int(spec));
        return out;
    case TypeChar:
        set_integer(out, static_cast<int32_t>(spec->d1));
        return out;
    case TypeDecimal:
        return integer_from_double(out, cell_decimal(spec));
    case TypeTime:
        // Takes only the whole part; the fraction that decimal_make adds from d2 is dropped.
        set_integer(out, cell_int(spec));
        return out;
    case TypeIssue: {
        const TextSpan text = text_span(spec);
        uint32_t n = 0;
        // Eight hex digits fill 32 bits, so later characters are neither used nor checked. "1F"
        // gives 1 * 16 + 15 = 31, and empty text gives 0.
        for (uint32_t i = 0; i < text.length && i < 8; ++i) {
            const uint8_t c = text.data[i];
            int v;
            if (c >= '0' && c <= '9') v = c - '0';
            else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
            else raise1(ErrorCode::InvalidArg, spec);
            n = n * 16 + static_cast<uint32_t>(v);
        }
        // The bits are kept as they are, so eight F digits give -1.
        set_integer(out, static_cast<int32_t>(n));
        return out;
    }
    case TypeBinary: {
        const TextSpan bytes = text_span(spec);
        uint32_t n = 0;
        // The first four bytes are read with the highest first, and the rest are ignored: bytes 1
        // and 2 give 1 * 256 + 2 = 258. Four bytes of 255 give -1, and an empty binary gives 0.
        for (uint32_t i = 0; i < bytes.length && i < 4; ++i) n = (n << 8) | bytes.data[i];
        set_integer(out, static_cast<int32_t>(n));
        return out;
    }
    default:
        break;
    }
    if (is_string_kind(spec->type)) {
        ValueCell scanned;
        set_end(&scanned);
        // The integer scan goes first; text that is only valid as a decimal is then truncated, so
        // "3.9" gives 3, with the range check of integer_from_double.
        if (scan_whole(scan_integer, spec, &scanned) || scan_whole(scan_decimal, spec, &scanned)) {
            if (scanned.type == TypeInteger) {
                set_integer(out, cell_int(&scanned));
                return out;
            }
            if (scanned.type == TypeDecimal) return integer_from_double(out, cell_decimal(&scanned));
        }
    }
    raise1(ErrorCode::InvalidArg, spec);
}

// --- decimal! ----------------------------------------------------------------

ValueCell* decimal_make(const ValueCell* spec) {
    ValueCell* out = result_cell();
    switch (spec->type) {
    case TypeDecimal:
        set_decimal(out, cell_decimal(spec));
        return out;
    case TypeInteger:
        set_decimal(out, cell_int(spec));
        return out;
    case TypeChar:
        set_decimal(out, spec->d1);
        return out;
    case TypeLogic:
        set_decimal(out, spec->d1 ? 1.0 : 0.0);
        return out;
    case TypeTime:
        // The second field counts billionths: 90 with 500000000 gives 90.5.
        set_decimal(out, cell_int(spec) + static_cast<int32_t>(spec->d2) * 1e-9);
        return out;
    case TypeString: {
        ValueCell scanned;
        set_end(&scanned);
        // Here the decimal scan goes first, the reverse of integer_make, and either kind of number
        // is accepted.
        if (scan_whole(scan_decimal, spec, &scanned) || scan_whole(scan_integer, spec, &scanned)) {
            if (scanned.type == TypeDecimal) return decimal_result(out, cell_decimal(&scanned));
            if (scanned.type == TypeInteger) return decimal_result(out, cell_int(&scanned));
        }
        break;
    }
    default:
        break;
    }
    if (spec->type >= TypeBlock && spec->type <= TypeHash) {
        Series* s = cell_series(spec);
        const uint32_t i = cell_index(spec);
        // Exactly two values must remain from the block's index: a number and a power of ten, so
        // [1.5 3] gives 1500.
        if (i + 2 == s->tail) {
            const ValueCell* m = block_at(s, i);
            const ValueCell* e = block_at(s, i + 1);
            const bool numbers = (m->type == TypeInteger || m->type == TypeDecimal) &&
                                 (e->type == TypeInteger || e->type == TypeDecimal);
            if (numbers) {
                double v = number_value(m);
                // A fractional exponent is truncated toward zero: 2.9 counts as 2 and -2.9 as -2.
                double exponent = std::trunc(number_value(e));
                // Once the value is 0 or infinite, or the exponent is beyond
                // any finite double, more steps change nothing.
                if (exponent > 400) exponent = 401;
                // With both clamps the loop runs at most 401 times, even for an infinite exponent.
                if (exponent < -400) exponent = -401;
                const double factor = exponent < 0 ? 0.1 : 10.0;
                // One multiplication per step of the exponent: 5 with -2 is 5 * 0.1 * 0.1. The
                // loop stops early once the value is zero or no longer finite.
                for (double k = std::fabs(exponent); k >= 1 && v != 0 && std::isfinite(v); --k) v *= factor;
                return decimal_result(out, v);
            }
        }
    }
    raise1(ErrorCode::InvalidArg, spec);
}

}  // namespace

// None has a single value, so the equality tests look only at the other argument's type. Make and
// to ignore their spec, and remove and clear succeed with none.
ValueCell* none_handler(Frame frame, unsigned action) {
    const ValueCell* b = frame_arg(frame, 1);
    switch (action) {
    case ActSameQ:
    case ActEqualQ:
    case ActStrictEqualQ:
        return logic_cell(b->type == TypeNone);
    case ActNotEqualQ:
    case ActStrictNotEqualQ:
        return logic_cell(b->type != TypeNone);
    case ActMake:
    case ActTo:
    case ActRemove:
    case ActClear:
        return none_cell();
    default:
        cannot_use(TypeNone, action);
    }
}

ValueCell* logic_handler(Frame frame, unsigned action) {
    const ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    if (action == ActMake || action == ActTo) return logic_make(b);
    if (action == ActRandom) {
        if (random_seeding(frame)) {
            int64_t seconds = 0;
            int32_t millis = 0;
            // True seeds from the clock's seconds, so the sequence varies between runs; false
            // seeds with 1, which makes it repeatable. The clock is read only for true.
            if (a->d1) plat_now(&seconds, &millis);
            seed_random(a->d1 ? static_cast<uint32_t>(seconds) : 1u);
            return unset_cell();
        }
        return logic_cell(next_random(random_secure(frame)) & 1);
    }
    if (action == ActComplement) return logic_cell(a->d1 == 0);
    if (is_binary_action(action)) {
        // None is let through as a second operand and counts as false. For other types an equality
        // test is simply unequal, an ordering test is refused, and the rest is a type error.
        if (b->type != TypeLogic && b->type != TypeNone) {
            if (is_comparison(action) && !is_ordering(action)) return unequal_result(action);
            if (is_ordering(action)) cannot_use(TypeLogic, action);
            expect_types(TypeLogic, b->type);
        }
        const bool x = a->d1 != 0;
        const bool y = b->type == TypeLogic && b->d1 != 0;
        switch (action) {
        case ActAnd:
            return logic_cell(x && y);
        case ActOr:
            return logic_cell(x || y);
        case ActXor:
            return logic_cell(x != y);
        case ActSameQ:
        case ActEqualQ:
            return logic_cell(x == y);
        // The plain test treats false and none as equal, since none was read as false above; the
        // strict one also demands a logic.
        case ActStrictEqualQ:
            return logic_cell(b->type == TypeLogic && x == y);
        case ActNotEqualQ:
            return logic_cell(x != y);
        case ActStrictNotEqualQ:
            return logic_cell(b->type != TypeLogic || x != y);
        // Actions not listed, such as ordering two logics, leave the switch and are refused at the
        // end.
        default:
            break;
        }
    }
    cannot_use(TypeLogic, action);
}

ValueCell* integer_handler(Frame frame, unsigned action) {
    ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    // Work is done in 64 bits, so the sum, difference or product of two 32-bit integers is exact
    // when it reaches integer_result, which can then judge the range.
    const int64_t x = cell_int(a);
    ValueCell* out = result_cell();

    if (is_binary_action(action) || action == ActPower) {
        int64_t y = 0;
        switch (b->type) {
        case TypeInteger:
            y = cell_int(b);
            break;
        case TypeChar:
            // A char takes part as its code, and the result of arithmetic is still an integer: 1
            // plus the char A is 66.
            y = b->d1;
            break;
        case TypeDecimal:
            switch (action) {
            case ActAdd:
            case ActMultiply:
                // The order of operands does not matter for these two, so they can be swapped and
                // passed on. Subtraction and division go through as_decimal_first, which keeps the
                // order.
                return swap_and_hand_over(frame, action);
            // Settled here because the types differ. After as_decimal_first both would be
            // decimals, and 3 would strictly equal 3.0.
            case ActStrictEqualQ:
                return false_cell();
            case ActStrictNotEqualQ:
                return true_cell();
            case ActMinimum:
            case ActMaximum: {
                // One of the two arguments, unconverted.
                const double d = cell_decimal(b);
                // Compared as decimals, but the original cell is returned: the minimum of 3 and
                // 3.0 is the integer 3, since a tie goes to the first.
                const int c = almost_equal(static_cast<double>(x), d) ? 0 : (static_cast<double>(x) < d ? -1 : 1);
                const bool first = action == ActMinimum ? c <= 0 : c >= 0;
                return first ? a : frame_arg(frame, 1);
            }
            case ActAnd:
            case ActOr:
            case ActXor:
                expect_types(TypeInteger, b->type);
            default:
                return as_decimal_first(frame, action);
            }
        case TypeMoney:
            if (action == ActAdd || action == ActMultiply) return swap_and_hand_over(frame, action);
            // The integer becomes money in the second operand's currency, so 10 minus USD 3 passes
            // the denomination check and gives USD 7.
            if (action == ActSubtract) {
                char currency[4];
                money_currency(b, currency);
                set_money(a, static_cast<double>(x), currency);
                return money_handler(frame, action);
            }
            if (is_comparison(action) && !is_ordering(action)) return unequal_result(action);
            expect_types(TypeInteger, b->type);
        case TypePair:
        case TypeTuple:
        case TypeTime:
        case TypeDate:
            // Only these two can be swapped; taking a pair or a date away from an integer falls
            // through to the type error.
            if (action == ActAdd || action == ActMultiply) return swap_and_hand_over(frame, action);
            [[fallthrough]];
        default:
            if (is_comparison(action) && !is_ordering(action)) return unequal_result(action);
            expect_types(TypeInteger, b->type);
        }
        // From here the second operand is an integer or a char, with its value in y.
        switch (action) {
        case ActAdd:
            return integer_result(out, x + y);
        case ActSubtract:
            return integer_result(out, x - y);
        case ActMultiply:
            return integer_result(out, x * y);
        case ActDivide:
            if (y == 0) raise(ErrorCode::ZeroDivide);
            // An exact quotient stays an integer and any other becomes a decimal: 6 by 3 is 2, 7
            // by 2 is 3.5. The zero test must come first, since an integer remainder by zero is
            // undefined.
            if (x % y == 0) return integer_result(out, x / y);
            return decimal_result(out, static_cast<double>(x) / static_cast<double>(y));
        case ActRemainder:
            if (y == 0) raise(ErrorCode::ZeroDivide);
            // The remainder takes the sign of the first operand: -7 by 3 gives -1.
            return integer_result(out, x % y);
        case ActPower:
            set_decimal(a, static_cast<double>(x));
            // The second cell is converted as well because it may be a char, which decimal_handler
            // would refuse.
            set_decimal(frame_arg(frame, 1), static_cast<double>(y));
            return decimal_handler(frame, action);
        case ActAnd:
            set_integer(out, wrap32(x & y));
            return out;
        case ActOr:
            set_integer(out, wrap32(x | y));
            return out;
        case ActXor:
            set_integer(out, wrap32(x ^ y));
            return out;
        case ActStrictEqualQ:
            // The char A and 65 are equal in the plain test, but only a real integer is strictly
            // equal.
            return logic_cell(b->type == TypeInteger && x == y);
        case ActStrictNotEqualQ:
            return logic_cell(b->type != TypeInteger || x != y);
        case ActMinimum:
            // Returns an argument's own cell, so the result can be a char.
            return x <= y ? a : frame_arg(frame, 1);
        case ActMaximum:
            return x >= y ? a : frame_arg(frame, 1);
        default:
            return comparison_result(action, x < y ? -1 : (x > y ? 1 : 0));
        }
    }

    switch (action) {
    case ActNegate:
        // The most negative integer has no positive counterpart: overflow.
        return integer_result(out, -x);
    case ActAbsolute:
        // The most negative integer becomes 2147483648 in 64 bits, which integer_result receives
        // unwrapped, as with negate.
        return integer_result(out, x < 0 ? -x : x);
    case ActComplement:
        set_integer(out, ~static_cast<int32_t>(x));
        return out;
    case ActRandom:
        if (random_seeding(frame)) {
            seed_random(static_cast<uint32_t>(x));
            return unset_cell();
        }
        set_integer(out, static_cast<int32_t>(random_integer(x, random_secure(frame))));
        return out;
    case ActOddQ:
        // The lowest bit tells odd from even for negative numbers too: -3 has it set.
        return logic_cell(x & 1);
    case ActEvenQ:
        return logic_cell(!(x & 1));
    case ActNegativeQ:
        return logic_cell(x < 0);
    case ActPositiveQ:
        return logic_cell(x > 0);
    case ActZeroQ:
        return logic_cell(x == 0);
    case ActMake:
    case ActTo:
        return integer_make(b);
    default:
        cannot_use(TypeInteger, action);
    }
}

ValueCell* decimal_handler(Frame frame, unsigned action) {
    ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    // Make and to use only the second argument, so the first need not be a decimal; x is then an
    // unused 0. Integer_handler also calls in here, after converting its cells.
    const double x = a->type == TypeDecimal ? cell_decimal(a) : 0.0;
    ValueCell* out = result_cell();

    if (action == ActMake || action == ActTo) return decimal_make(b);

    if (is_binary_action(action) || action == ActPower) {
        double y = 0;
        switch (b->type) {
        case TypeDecimal:
            y = cell_decimal(b);
            break;
        case TypeInteger:
            y = cell_int(b);
            break;
        case TypeTime:
        case TypeMoney:
            if (action == ActAdd || action == ActMultiply) return swap_and_hand_over(frame, action);
            // As for an integer, the decimal takes on the money's currency so that the order of
            // operands is kept. A time has no such case and is refused.
            if (action == ActSubtract && b->type == TypeMoney) {
                char currency[4];
                money_currency(b, currency);
                set_money(a, x, currency);
                return money_handler(frame, action);
            }
            [[fallthrough]];
        default:
            if (is_comparison(action) && !is_ordering(action)) return unequal_result(action);
            if (is_ordering(action)) expect_types(TypeDecimal, b->type);
            cannot_use(TypeDecimal, action);
        }
        // Each operation is one rounding to a double: no wider
        // intermediate, so the quick path and this one agree bit for bit.
        switch (action) {
        case ActAdd:
            return decimal_result(out, x + y);
        case ActSubtract:
            return decimal_result(out, x - y);
        case ActMultiply:
            return decimal_result(out, x * y);
        case ActDivide:
            // Negative zero compares equal to zero, so it is caught as well.
            if (y == 0.0) raise(ErrorCode::ZeroDivide);
            return decimal_result(out, x / y);
        case ActRemainder:
            if (y == 0.0) raise(ErrorCode::ZeroDivide);
            return decimal_result(out, std::fmod(x, y));
        case ActPower:
            // Zero to a negative power would divide by zero.
            if (x == 0 && y < 0) raise(ErrorCode::ZeroDivide);
            // This comes before the test of the exponent, so zero to the power zero gives 0, where
            // std::pow would give 1.
            if (x == 0) return decimal_result(out, 0.0);
            if (y == 0) return decimal_result(out, 1.0);
            // A negative base with an exponent below 1 is refused, except for -1, the plain
            // reciprocal: -4 to the power -1 is -0.25. Exponent zero has already returned 1.
            if (x < 0 && y < 1 && y != -1) raise(ErrorCode::Positive);
            return decimal_result(out, std::pow(x, y));
        case ActAnd:
        case ActOr:
        case ActXor:
            cannot_use(TypeDecimal, action);
        default:
            break;
        }
        // One tolerant three-way result serves the comparisons, minimum and maximum. The strict
        // tests add a type condition but keep the tolerance.
        const int d = almost_equal(x, y) ? 0 : (x < y ? -1 : 1);
        switch (action) {
        case ActStrictEqualQ:
            return logic_cell(b->type == TypeDecimal && d == 0);
        case ActStrictNotEqualQ:
            return logic_cell(b->type != TypeDecimal || d != 0);
        case ActMinimum:
            // An integer argument comes back as an integer, not as the decimal it was compared as.
            return d <= 0 ? a : frame_arg(frame, 1);
        case ActMaximum:
            return d >= 0 ? a : frame_arg(frame, 1);
        default:
            return comparison_result(action, d);
        }
    }

    switch (action) {
    case ActNegate:
        set_decimal(out, -x);
        return out;
    case ActAbsolute:
        set_decimal(out, std::fabs(x));
        return out;
    case ActComplement: {
        // The result is an integer: 2.9 is truncated to 2 and gives -3. The range is checked on 64
        // bits, before narrowing could hide an overflow.
        const int64_t n = truncate_clamped(x);
        if (n > INT32_MAX || n < INT32_MIN) raise(ErrorCode::Overflow);
        set_integer(out, ~static_cast<int32_t>(n));
        return out;
    }
    case ActRandom: {
        if (random_seeding(frame)) {
            seed_random(static_cast<uint32_t>(truncate_clamped(std::fmod(x, 4294967296.0))));
            return unset_cell();
        }
        double v = x;
        if (v > 2147483647.0) v = 2147483647.0;
        if (v < -2147483648.0) v = -2147483648.0;
        const int64_t n = truncate_clamped(v);
        // A value strictly between -1 and 1 has no whole part to draw from and is returned as it
        // is.
        if (n == 0) {
            set_decimal(out, x);
            return out;
        }
        set_decimal(out, static_cast<double>(random_integer(n, random_secure(frame))));
        return out;
    }
    case ActOddQ:
    case ActEvenQ: {
        // Testing in doubles avoids any integer range limit: 2.5 counts as 2 and is even, and a
        // value like 1e300 still gets an answer.
        const bool odd = std::fmod(std::trunc(x), 2.0) != 0.0;
        return logic_cell(action == ActOddQ ? odd : !odd);
    }
    case ActNegativeQ:
        return logic_cell(x < 0);
    case ActPositiveQ:
        return logic_cell(x > 0);
    case ActZeroQ:
        return logic_cell(x == 0.0);
    default:
        cannot_use(TypeDecimal, action);
    }
}

namespace {

// almost_equal, with the common far-apart case decided without splitting
// either number: equal values of one binary exponent e differ by at most
// 2^(e-50), and 2^e is at most twice the larger magnitude, so a difference
// past 2^-48 of it (rounding included) can never be equal.
inline bool decimals_equal(double x, double y) {
    const double d = std::fabs(x - y);
    // An absolute limit for values near zero: 1e-17 and 3e-17 count as equal although one is three
    // times the other.
    if (d < 0x1p-51) return true;
    // A plain maximum: with a NaN operand d is NaN and neither test holds.
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (d > 0x1p-48 * (ax > ay ? ax : ay)) return false;
    // Only gaps between the two limits, and NaN, need the full test. For 1 and 1.00000001 the gap
    // of 1e-8 is far above 2^-48, so the line above has already answered.
    return almost_equal(x, y);
}

}  // namespace

ValueCell* number_quick_action(unsigned action, const ValueCell* a, const ValueCell* b) {
    // Both datatypes in one test: the two number codes are neighbours.
    static_assert(TypeDecimal == TypeInteger + 1);
    // An integer gives 0 and a decimal 1; a code below TypeInteger wraps to a huge unsigned
    // number. The two combined are 1 only if both are numbers and at least one is a decimal.
    const unsigned ka = a->type - TypeInteger, kb = b->type - TypeInteger;
    if ((ka | kb) != 1) return nullptr;
    // At least one decimal (two integers are quick_operator's own): the
    // decimal handler's rules, the integer taken as a decimal.
    const double x = ka ? cell_decimal(a) : static_cast<double>(cell_int(a));
    const double y = kb ? cell_decimal(b) : static_cast<double>(cell_int(b));
    double d;
    switch (action) {
    case ActRemainder:
        if (y == 0.0) raise(ErrorCode::ZeroDivide);
        d = std::fmod(x, y);
        break;
    case ActStrictEqualQ:
    case ActStrictNotEqualQ:
        // One integer and one decimal are never strictly equal, whatever their values; two
        // decimals go on to the tolerant comparison.
        if (ka != kb) return logic_cell(action == ActStrictNotEqualQ);
        [[fallthrough]];
    case ActSameQ:
    case ActEqualQ:
    case ActNotEqualQ:
    case ActGreaterQ:
    case ActLesserQ:
    case ActGreaterOrEqualQ:
    case ActLesserOrEqualQ:
        return comparison_result(action, decimals_equal(x, y) ? 0 : (x < y ? -1 : 1));
    default:
        // Null means the action is not handled here, and no argument has been changed.
        return nullptr;
    }
    // Only the remainder gets this far. An infinite first operand makes it NaN, which raises
    // before a result cell is taken.
    if (!std::isfinite(d)) raise(ErrorCode::Overflow);
    ValueCell* r = result_cell();
    set_decimal(r, d);
    return r;
}

void register_number_handlers() {
    set_action_handler(TypeNone, none_handler);
    set_action_handler(TypeLogic, logic_handler);
    set_action_handler(TypeInteger, integer_handler);
    set_action_handler(TypeDecimal, decimal_handler);
    // The quick function repeats rules of decimal_handler, so a change to remainder or comparison
    // there must be made in both, or the two paths will give different answers.
    g_quick_number_action = number_quick_action;
}

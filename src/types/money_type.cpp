// The handler of money! values: a double amount and an optional currency
// code of up to three letters.

#include <cmath>
#include <cstring>

#include "base/chars.h"
#include "text/scanner.h"
#include "types/compare.h"
#include "types/scalar.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// The first's currency must be a prefix of the second's (letter case
// ignored); no currency matches any.
void check_denomination(const ValueCell* a, const ValueCell* b) {
    // The test is one-sided and runs only as far as the first code does. "US" against "USD"
    // passes; "USD" against "US" compares D with the closing zero and raises. An empty first code
    // passes at once, while an empty second code fails against any letter.
    char x[4], y[4];
    money_currency(a, x);
    money_currency(b, y);
    for (unsigned i = 0; i < 3 && x[i]; ++i)
        if (upper_case_table[static_cast<uint8_t>(x[i])] != upper_case_table[static_cast<uint8_t>(y[i])])
            raise2(ErrorCode::WrongDenom, a, b);
}

// Shared exit for computed amounts: [like] supplies only the currency, and callers pass the first
// operand, so a sum of two moneys carries the first one's code even where the second's is longer.
ValueCell* money_result(ValueCell* out, double amount, const ValueCell* like) {
    // Infinity and NaN are both refused here, before the result cell is written.
    if (!std::isfinite(amount)) raise(ErrorCode::Overflow);
    char currency[4];
    money_currency(like, currency);
    set_money(out, amount, currency);
    return out;
}

// A currency code from a string or a word: at most three characters.
bool currency_of(const ValueCell* v, char out[4]) {
    // Clearing all four bytes supplies the closing zero, because the loop below writes three at
    // most.
    std::memset(out, 0, 4);
    const char* text = nullptr;
    size_t length = 0;
    if (is_string_kind(v->type)) {
        const TextSpan span = text_span(v);
        text = reinterpret_cast<const char*>(span.data);
        length = span.length;
    } else if (is_word_kind(v->type)) {
        text = symbol_name(v->d1);
        length = symbol_length(v->d1);
    } else {
        return false;
    }
    if (length > 3) return false;
    for (size_t i = 0; i < length; ++i) {
        // A zero byte inside the text would cut the code short for readers that stop at it, so it
        // is refused. The buffer may then be partly filled, and callers raise instead of using it.
        if (!text[i]) return false;
        out[i] = text[i];
    }
    return true;
}

// Each accepted form fills the result cell and returns it; everything else ends in InvalidArg with
// the whole spec as its argument.
ValueCell* money_make(const ValueCell* spec) {
    ValueCell* out = result_cell();
    switch (spec->type) {
    case TypeMoney:
        *out = *spec;
        return out;
    case TypeDecimal:
        // A decimal can hold infinity or NaN, so it needs this test; an integer converts to a
        // double exactly and does not.
        if (!std::isfinite(cell_decimal(spec))) raise(ErrorCode::Overflow);
        set_money(out, cell_decimal(spec), "");
        return out;
    case TypeInteger:
        set_money(out, cell_int(spec), "");
        return out;
    default:
        break;
    }
    if (spec->type == TypeString) {
        ValueCell scanned;
        // Gives the local cell a defined type before the scanner runs, since the type is tested
        // afterwards.
        set_end(&scanned);
        if (scan_whole(scan_money, spec, &scanned) && scanned.type == TypeMoney) {
            *out = scanned;
            return out;
        }
        // The money scan may have written to the cell, so it is reset before the text is tried as
        // a decimal and then as an integer. Both of these give a money without a currency.
        set_end(&scanned);
        if (scan_whole(scan_decimal, spec, &scanned) && scanned.type == TypeDecimal) {
            set_money(out, cell_decimal(&scanned), "");
            return out;
        }
        if (scan_whole(scan_integer, spec, &scanned) && scanned.type == TypeInteger) {
            set_money(out, cell_int(&scanned), "");
            return out;
        }
        raise1(ErrorCode::InvalidArg, spec);
    }
    if (is_block_kind(spec->type)) {
        Series* s = cell_series(spec);
        // The block form is an optional currency word, an amount and optional whole cents, read
        // from the block's current index: [USD 12 34] gives 12.34 with the code USD.
        uint32_t i = cell_index(spec);
        char currency[4] = {0, 0, 0, 0};
        if (i < s->tail && block_at(s, i)->type == TypeWord) {
            if (!currency_of(block_at(s, i), currency)) raise1(ErrorCode::InvalidArg, spec);
            ++i;
        }
        // Catches an empty block, an index at or past the tail, and a currency word with no amount
        // after it.
        if (i >= s->tail) raise1(ErrorCode::InvalidArg, spec);
        const ValueCell* amount = block_at(s, i++);
        if (amount->type != TypeInteger && amount->type != TypeDecimal) raise1(ErrorCode::InvalidArg, spec);
        double v = number_value(amount);
        if (i < s->tail) {
            const ValueCell* cents = block_at(s, i++);
            if (cents->type != TypeInteger) raise1(ErrorCode::InvalidArg, spec);
            // Cents move the amount away from zero, so -5 and 25 give -5.25 and not -4.75. They
            // are not limited to 99: 5 and 150 give 6.5.
            v = v < 0 ? v - cell_int(cents) / 100.0 : v + cell_int(cents) / 100.0;
        }
        if (i < s->tail) raise1(ErrorCode::InvalidArg, spec);
        if (!std::isfinite(v)) raise(ErrorCode::Overflow);
        set_money(out, v, currency);
        return out;
    }
    raise1(ErrorCode::InvalidArg, spec);
}

// Stores [data] at index [n] of the money in [target] (poke and set-paths).
ValueCell* money_poke(ValueCell* target, int64_t n, const ValueCell* data) {
    // Replaces the currency and keeps the amount. The target cell is changed in place, and the old
    // amount is read before set_money overwrites it.
    if (n == 1) {
        char currency[4];
        if (!currency_of(data, currency)) raise1(ErrorCode::InvalidArg, data);
        set_money(target, cell_decimal(target), currency);
        return target;
    }
    if (n == 2) {
        if (data->type != TypeInteger && data->type != TypeDecimal) raise1(ErrorCode::InvalidArg, data);
        store_decimal(target, number_value(data));
        return target;
    }
    ValueCell index;
    // The error carries the index in a 32-bit cell. Clamping keeps a huge index recognisable:
    // 4294967297 is shown as 2147483647, where plain narrowing would show 1, a valid index.
    set_integer(&index, static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : (n > INT32_MAX ? INT32_MAX : n)));
    raise1(ErrorCode::OutOfRange, &index);
}

// Index 1 gives the currency as a new string, empty if there is none, and index 2 the amount as a
// decimal. Other indexes give none, whereas money_poke raises for them.
ValueCell* money_pick(const ValueCell* m, int64_t n) {
    ValueCell* out = result_cell();
    if (n == 1) {
        char currency[4];
        money_currency(m, currency);
        make_string_value(out, currency, std::strlen(currency));
        return out;
    }
    if (n == 2) {
        set_decimal(out, cell_decimal(m));
        return out;
    }
    return none_cell();
}

}  // namespace

ValueCell* money_handler(Frame frame, unsigned action) {
    ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    ValueCell* out = result_cell();
    // These two work from the second argument alone, so they are settled before the first is read
    // as an amount.
    if (action == ActMake || action == ActTo) return money_make(b);
    const double x = cell_decimal(a);

    if (is_binary_action(action)) {
        if (b->type == TypeMoney) {
            // This runs ahead of the action switch, so even an equality test raises on differing
            // currencies instead of answering false.
            check_denomination(a, b);
            const double y = cell_decimal(b);
            switch (action) {
            case ActAdd:
                return money_result(out, x + y, a);
            case ActSubtract:
                return money_result(out, x - y, a);
            case ActRemainder:
                // Without this test the infinity or NaN from a zero divisor would be reported as
                // Overflow by money_result.
                if (y == 0.0) raise(ErrorCode::ZeroDivide);
                return money_result(out, std::fmod(x, y), a);
            case ActDivide:
                if (y == 0.0) raise(ErrorCode::ZeroDivide);
                // The currencies cancel out: 10 divided by 4, both money, is the plain decimal
                // 2.5.
                return decimal_result(out, x / y);
            case ActMultiply:
                expect_types(TypeNumber, TypeMoney);
            case ActAnd:
            case ActOr:
            case ActXor:
                cannot_use(TypeMoney, action);
            default: {
                const int d = almost_equal(x, y) ? 0 : (x < y ? -1 : 1);
                // The chosen argument's own cell is returned, currency included, and a tie within
                // the tolerance goes to the first.
                if (action == ActMinimum) return d <= 0 ? a : frame_arg(frame, 1);
                if (action == ActMaximum) return d >= 0 ? a : frame_arg(frame, 1);
                return comparison_result(action, d);
            }
            }
        }
        // Money equals only money: an amount of 5 and the integer 5 are unequal, with no error.
        // Ordering tests go on and end in a type error, even against a number.
        if (is_comparison(action) && !is_ordering(action)) return unequal_result(action);
        if (b->type != TypeInteger && b->type != TypeDecimal) expect_types(TypeNumber, b->type);
        const double y = number_value(b);
        switch (action) {
        case ActAdd:
            return money_result(out, x + y, a);
        case ActSubtract:
            return money_result(out, x - y, a);
        case ActMultiply:
            return money_result(out, x * y, a);
        case ActDivide:
            if (y == 0.0) raise(ErrorCode::ZeroDivide);
            return money_result(out, x / y, a);
        case ActRemainder:
            if (y == 0.0) raise(ErrorCode::ZeroDivide);
            return money_result(out, std::fmod(x, y), a);
        default:
            expect_types(TypeMoney, b->type);
        }
    }

    switch (action) {
    case ActNegate:
        return money_result(out, -x, a);
    case ActAbsolute:
        return money_result(out, std::fabs(x), a);
    case ActZeroQ:
        return logic_cell(x == 0.0);
    case ActNegativeQ:
        return logic_cell(x < 0);
    case ActPositiveQ:
        return logic_cell(x > 0);
    case ActOddQ:
    case ActEvenQ: {
        // The fraction is dropped first, so 3.7 counts as 3 and is odd. The remainder keeps the
        // sign, -1 for -3, hence the test against zero and not against 1.
        const bool odd = std::fmod(std::trunc(x), 2.0) != 0.0;
        return logic_cell(action == ActOddQ ? odd : !odd);
    }
    case ActRandom: {
        if (random_seeding(frame)) {
            // The remainder brings the amount within 32 bits in size before narrowing; a negative
            // one wraps, so -1 seeds with 4294967295.
            seed_random(static_cast<uint32_t>(truncate_clamped(std::fmod(x, 4294967296.0))));
            return unset_cell();
        }
        double v = x;
        if (v > 2147483647.0) v = 2147483647.0;
        if (v < -2147483648.0) v = -2147483648.0;
        const int64_t n = truncate_clamped(v);
        // An amount such as 0.75 has no whole part to draw from and comes back unchanged.
        if (n == 0) return money_result(out, x, a);
        return money_result(out, static_cast<double>(random_integer(n, random_secure(frame))), a);
    }
    case ActFirst:
        return money_pick(a, 1);
    case ActSecond:
        return money_pick(a, 2);
    case ActPick: {
        const int64_t n = pick_index(b);
        return money_pick(a, n);
    }
    case ActPoke: {
        const int64_t n = pick_index(b);
        return money_poke(a, n, frame_arg(frame, 2));
    }
    case ActPath: {
        if (b->type != TypeInteger) raise1(ErrorCode::InvalidPath, b);
        // The third argument tells a read from a write: unset means read, and any other value is
        // stored.
        const ValueCell* store = frame_arg(frame, 2);
        if (store->type == TypeUnset) return money_pick(a, cell_int(b));
        return money_poke(a, cell_int(b), store);
    }
    default:
        cannot_use(TypeMoney, action);
    }
}

void register_money_handler() { set_action_handler(TypeMoney, money_handler); }

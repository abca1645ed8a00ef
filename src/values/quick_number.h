#pragma once
// The arithmetic and comparisons of numbers that an operator answers
// without an action frame, inline in the evaluator: integers, and decimal
// arithmetic. The decimal comparisons and remainder are the number
// handlers' (quick_number_action). The results are the handlers' own, which
// the evaluator tests hold against the actions.

#include <cmath>
#include <cstdint>

#include "base/raise.h"
#include "values/action_list.h"
#include "values/value.h"

// An integer result in the shared result cell; 401 outside the 32-bit range.
inline ValueCell* quick_integer_result(int64_t n) {
    if (n > INT32_MAX || n < INT32_MIN) raise(ErrorCode::Overflow);
    ValueCell* r = result_cell();
    set_integer(r, static_cast<int32_t>(n));
    return r;
}

// The logic result of comparison [action] for an order [d] (below, at or
// above 0); false for an action that compares nothing.
inline ValueCell* quick_comparison(unsigned action, int d) {
    switch (action) {
    case ActSameQ:
    case ActEqualQ:
    case ActStrictEqualQ:
        return logic_cell(d == 0);
    case ActNotEqualQ:
    case ActStrictNotEqualQ:
        return logic_cell(d != 0);
    case ActGreaterQ:
        return logic_cell(d > 0);
    case ActLesserQ:
        return logic_cell(d < 0);
    case ActGreaterOrEqualQ:
        return logic_cell(d >= 0);
    case ActLesserOrEqualQ:
        return logic_cell(d <= 0);
    default:
        return logic_cell(false);
    }
}

// [action] on integers [x] and [y] as the integer handler answers it: add,
// subtract, multiply, divide (a decimal when it does not come out even),
// remainder and the comparisons. Null for any other action.
inline ValueCell* quick_integer_action(unsigned action, int64_t x, int64_t y) {
    switch (action) {
    case ActAdd: return quick_integer_result(x + y);
    case ActSubtract: return quick_integer_result(x - y);
    case ActMultiply: return quick_integer_result(x * y);
    case ActDivide: {
        if (y == 0) raise(ErrorCode::ZeroDivide);
        if (x % y == 0) return quick_integer_result(x / y);
        const double d = static_cast<double>(x) / static_cast<double>(y);  // finite: |y| >= 1
        ValueCell* r = result_cell();
        set_decimal(r, d);
        return r;
    }
    case ActRemainder:
        if (y == 0) raise(ErrorCode::ZeroDivide);
        return quick_integer_result(x % y);
    default:
        if (action < ActSameQ || action > ActLesserOrEqualQ) return nullptr;
        return quick_comparison(action, x < y ? -1 : (x > y ? 1 : 0));
    }
}

// Add, subtract, multiply or divide on decimals [x] and [y] as the decimal
// handler answers it (one rounding to a double; 400 for a zero divisor,
// 401 for a result past the doubles), or null for any other action.
inline ValueCell* quick_decimal_arithmetic(unsigned action, double x, double y) {
    double d;
    switch (action) {
    case ActAdd: d = x + y; break;
    case ActSubtract: d = x - y; break;
    case ActMultiply: d = x * y; break;
    case ActDivide:
        if (y == 0.0) raise(ErrorCode::ZeroDivide);
        d = x / y;
        break;
    default: return nullptr;
    }
    if (!std::isfinite(d)) raise(ErrorCode::Overflow);
    ValueCell* r = result_cell();
    set_decimal(r, d);
    return r;
}

// What an operator between [a] and [b] gives without a frame, or null (the
// action then runs as usual): integers and decimal arithmetic here, the
// rest of the decimal cases through the number handlers' shortcut.
[[gnu::always_inline]] inline ValueCell* quick_operator(unsigned action, const ValueCell* a, const ValueCell* b) {
    if (a->type == TypeInteger && b->type == TypeInteger)
        return quick_integer_action(action, static_cast<int32_t>(a->d1), static_cast<int32_t>(b->d1));
    // Both number codes in one test: they are neighbours.
    static_assert(TypeDecimal == TypeInteger + 1);
    const unsigned ka = a->type - TypeInteger, kb = b->type - TypeInteger;
    if ((ka | kb) <= 1 && action >= ActAdd && action <= ActDivide) {
        const double x = ka ? cell_decimal(a) : static_cast<double>(static_cast<int32_t>(a->d1));
        const double y = kb ? cell_decimal(b) : static_cast<double>(static_cast<int32_t>(b->d1));
        return quick_decimal_arithmetic(action, x, y);
    }
    return quick_number_action(action, a, b);
}

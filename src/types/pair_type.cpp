// The handler of pair! values: two signed 32-bit components.

#include <cmath>

#include "text/scanner.h"
#include "types/scalar.h"
#include "values/series.h"

namespace {

// The order matters: path_index turns a word's place in this table into a 1-based index, so x
// selects component 1 and y component 2 in pair_pick and pair_poke.
const char* const k_pair_words[] = {"x", "y"};

// Arithmetic in this handler runs in 64 bits and is narrowed here, so a result such as 2147483647
// + 1 is seen whole and raised as Overflow instead of wrapping.
int32_t checked(int64_t n) {
    if (n > INT32_MAX || n < INT32_MIN) raise(ErrorCode::Overflow);
    return static_cast<int32_t>(n);
}

// Both components are checked before set_pair runs, so an overflow in either one leaves the result
// cell unwritten.
ValueCell* pair_result(ValueCell* out, int64_t x, int64_t y) {
    set_pair(out, checked(x), checked(y));
    return out;
}

// The cell keeps the components as unsigned words; the cast brings back the sign.
int32_t px(const ValueCell* p) { return static_cast<int32_t>(p->d1); }
int32_t py(const ValueCell* p) { return static_cast<int32_t>(p->d2); }

// The operands hold 32-bit values in 64-bit variables, so no sum, difference or product can
// overflow here. The quotient of INT32_MIN and -1 is likewise representable, and pair_result is
// what rejects it.
int64_t component_op(unsigned action, int64_t a, int64_t b) {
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
    case ActMinimum:
        return a < b ? a : b;
    case ActMaximum:
        return a > b ? a : b;
    default:
        return 0;
    }
}

// The limits lie one beyond each end of the 32-bit range because the cast drops the fraction:
// 2147483647.9 is accepted as 2147483647, while 2147483648.0 raises. The condition is written as a
// negation so that NaN, which fails both comparisons, raises too.
int64_t truncate_checked(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) raise(ErrorCode::Overflow);
    return static_cast<int64_t>(d);
}

// Builds the pair from the type of the spec alone. The integer 5 gives 5x5, but the block [5]
// gives 5x0. Text that does not scan as a pair yields none, whereas an unsuitable block or
// datatype raises InvalidArg.
ValueCell* pair_make(const ValueCell* spec) {
    ValueCell* out = result_cell();
    switch (spec->type) {
    case TypeNone:
        set_pair(out, 0, 0);
        return out;
    case TypePair:
        *out = *spec;
        return out;
    case TypeInteger:
        set_pair(out, cell_int(spec), cell_int(spec));
        return out;
    case TypeString: {
        ValueCell scanned;
        // The end mark lets scan_whole tell a builder that stored a value from one that stored
        // nothing.
        set_end(&scanned);
        if (scan_whole(scan_pair, spec, &scanned) && scanned.type == TypePair) {
            *out = scanned;
            return out;
        }
        return none_cell();
    }
    default:
        break;
    }
    if (is_block_kind(spec->type)) {
        Series* s = cell_series(spec);
        const uint32_t i = cell_index(spec);
        // Counting from the index with this guard keeps the unsigned subtraction from wrapping
        // when the position is past the tail; such a block counts as empty and ends in the raise
        // below.
        const uint32_t n = i < s->tail ? s->tail - i : 0;
        if (n >= 1 && n <= 2) {
            const ValueCell* x = block_at(s, i);
            const ValueCell* y = n == 2 ? block_at(s, i + 1) : nullptr;
            if (x->type == TypeInteger && (!y || y->type == TypeInteger)) {
                set_pair(out, cell_int(x), y ? cell_int(y) : 0);
                return out;
            }
        }
    }
    raise1(ErrorCode::InvalidArg, spec);
}

// An index other than 1 or 2 is answered with none, unlike pair_poke, which raises for it.
ValueCell* pair_pick(const ValueCell* p, int64_t n) {
    ValueCell* out = result_cell();
    if (n == 1) set_integer(out, px(p));
    else if (n == 2) set_integer(out, py(p));
    else return none_cell();
    return out;
}

// Changes the given cell in place and returns that same cell, so the handler passes its first
// frame argument and not a copy.
ValueCell* pair_poke(ValueCell* p, int64_t n, const ValueCell* data) {
    if (n != 1 && n != 2) {
        ValueCell index;
        // An integer cell holds 32 bits, so a 64-bit index is clamped before it is reported in the
        // error.
        set_integer(&index, static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : (n > INT32_MAX ? INT32_MAX : n)));
        raise1(ErrorCode::OutOfRange, &index);
    }
    int32_t v;
    if (data->type == TypeInteger) v = cell_int(data);
    else if (data->type == TypeDecimal) v = static_cast<int32_t>(truncate_checked(cell_decimal(data)));
    else raise1(ErrorCode::InvalidArg, data);
    if (n == 1) p->d1 = static_cast<uint32_t>(v);
    else p->d2 = static_cast<uint32_t>(v);
    return p;
}

}  // namespace

ValueCell* pair_handler(Frame frame, unsigned action) {
    ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    ValueCell* out = result_cell();
    // make and to work from the second argument only, so they leave before the first is read as a
    // pair.
    if (action == ActMake || action == ActTo) return pair_make(b);
    const int64_t x = px(a), y = py(a);

    if (is_binary_action(action)) {
        if (b->type == TypePair) {
            const int64_t bx = px(b), by = py(b);
            switch (action) {
            case ActAdd:
            case ActSubtract:
            case ActMultiply:
            case ActMinimum:
            case ActMaximum:
                return pair_result(out, component_op(action, x, bx), component_op(action, y, by));
            case ActDivide:
            case ActRemainder:
                if (bx == 0 || by == 0) raise(ErrorCode::ZeroDivide);
                // INT32_MIN / -1 overflows: raised by pair_result.
                return pair_result(out, component_op(action, x, bx), component_op(action, y, by));
            case ActSameQ:
            case ActEqualQ:
            case ActStrictEqualQ:
                return logic_cell(x == bx && y == by);
            case ActNotEqualQ:
            case ActStrictNotEqualQ:
                return logic_cell(x != bx || y != by);
            case ActGreaterQ:
            // Pairs have no order: the four ordering actions are refused even when both operands
            // are pairs.
            case ActLesserQ:
            case ActGreaterOrEqualQ:
            case ActLesserOrEqualQ:
                expect_types(TypePair, TypePair);
            default:
                cannot_use(TypePair, action);
            }
        }
        // Equality with another datatype is an answer, not an error: 5x5 compared with the integer
        // 5 is simply unequal. This must precede the type checks below, which would raise.
        if (is_comparison(action) && !is_ordering(action)) return unequal_result(action);
        // Past this test only the actions up to ActRemainder, minimum and maximum remain for a
        // scalar operand.
        if (action > ActRemainder && action != ActMinimum && action != ActMaximum) expect_types(TypePair, b->type);
        if (b->type == TypeInteger) {
            // A scalar is applied to both components: 3x4 plus 2 gives 5x6.
            const int64_t n = cell_int(b);
            return pair_result(out, component_op(action, x, n), component_op(action, y, n));
        }
        if (b->type == TypeDecimal) {
            const double d = cell_decimal(b);
            // Multiply and divide use the fraction and truncate afterwards, so 10x20 times 1.5 is
            // 15x30. The other actions truncate the decimal first: 10x20 plus 1.9 is 11x21, and a
            // remainder by 0.5 becomes a remainder by 0 and raises ZeroDivide.
            if (action == ActMultiply)
                return pair_result(out, truncate_checked(x * d), truncate_checked(y * d));
            if (action == ActDivide) {
                if (d == 0.0) raise(ErrorCode::ZeroDivide);
                return pair_result(out, truncate_checked(x / d), truncate_checked(y / d));
            }
            const int64_t n = truncate_checked(d);
            return pair_result(out, component_op(action, x, n), component_op(action, y, n));
        }
        expect_types(TypePair, b->type);
    }

    switch (action) {
    case ActNegate:
        // x and y are already 64-bit, so negating INT32_MIN is well defined and pair_result raises
        // Overflow for it.
        return pair_result(out, -x, -y);
    case ActAbsolute:
        return pair_result(out, x < 0 ? -x : x, y < 0 ? -y : y);
    case ActRandom: {
        // Seeding takes the x component alone and leaves y unused.
        if (random_seeding(frame)) {
            seed_random(static_cast<uint32_t>(x));
            return unset_cell();
        }
        const bool secure = random_secure(frame);
        // x is drawn before y, which fixes the sequence that follows a given seed. Each component
        // keeps its own sign and range: 10x-5 gives an x from 1 to 10 and a y from -5 to -1.
        const int64_t rx = random_integer(x, secure);
        const int64_t ry = random_integer(y, secure);
        return pair_result(out, rx, ry);
    }
    case ActOddQ:
        // These tests need both components to agree, so 1x2 is neither odd nor even.
        return logic_cell((x & 1) && (y & 1));
    case ActEvenQ:
        return logic_cell(!(x & 1) && !(y & 1));
    case ActNegativeQ:
        return logic_cell(x < 0 && y < 0);
    case ActPositiveQ:
        return logic_cell(x >= 0 && y >= 0);
    case ActZeroQ:
        return logic_cell(x == 0 && y == 0);
    case ActFirst:
        return pair_pick(a, 1);
    case ActSecond:
        return pair_pick(a, 2);
    case ActPick: {
        const int64_t n = pick_index(b);
        return pair_pick(a, n);
    }
    case ActPoke: {
        const int64_t n = pick_index(b);
        return pair_poke(a, n, frame_arg(frame, 2));
    }
    case ActPath: {
        // Unlike pick and poke, a path step also accepts the words x and y.
        const int64_t n = path_index(b, k_pair_words, 2);
        const ValueCell* store = frame_arg(frame, 2);
        // The third argument tells reading from writing: unset means the path only fetches the
        // component, any other value is stored into it.
        if (store->type == TypeUnset) return pair_pick(a, n);
        return pair_poke(a, n, store);
    }
    default:
        cannot_use(TypePair, action);
    }
}

void register_pair_handler() { set_action_handler(TypePair, pair_handler); }

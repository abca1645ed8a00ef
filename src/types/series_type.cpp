// The handler of the string kinds and the block kinds: dispatch, navigation,
// element access and comparison. Searching, modifying, sorting and making
// live in the other series_*.cpp files.

#include <cmath>
#include <cstring>

#include "eval/error.h"
#include "types/compare.h"
#include "types/dispatch.h"
#include "types/scalar.h"
#include "types/series_internal.h"
#include "values/action_list.h"
#include "values/symbols.h"

namespace {

// A refinement or optional argument slot is given when it is not none.
bool arg_given_slot(Frame frame, uint32_t i) { return frame_arg(frame, i)->type != TypeNone; }

}  // namespace

// --- shared helpers ------------------------------------------------------------

void raise_past_end() { raise(ErrorCode::PastEnd); }

// An image's tail counts bytes, four per pixel, so width x height x 4 must equal it; a 3 x 2 image
// needs a tail of 24. The product is formed in 64 bits, because 32 could wrap and match a small
// tail by chance. Values of other types pass straight through.
void check_image(const ValueCell* v) {
    if (v->type != TypeImage) return;
    uint32_t w, h;
    image_size(v, w, h);
    Series* s = cell_series(v);
    if (static_cast<uint64_t>(w) * h * 4 != s->tail) {
        ValueCell copy = *v;
        raise1(ErrorCode::InvalidArg, &copy);
    }
}

int64_t number_arg(const ValueCell* v) {
    switch (v->type) {
    case TypeInteger:
        return cell_int(v);
    case TypeDecimal: {
        const double d = cell_decimal(v);
        // NaN fails both comparisons below and would reach the cast, which is undefined for it.
        // Infinities and large values are clamped to the 32-bit limits instead.
        if (std::isnan(d)) raise1(ErrorCode::InvalidArg, v);
        if (d >= 2147483647.0) return 2147483647;
        if (d <= -2147483648.0) return -2147483648LL;
        return static_cast<int64_t>(d);
    }
    case TypeLogic:
        return v->d1 ? 1 : 2;
    default: {
        ValueCell copy = *v;
        raise1(ErrorCode::InvalidArg, &copy);
    }
    }
}

// Turns a /part range into a count of units that starts at the value's position. A negative range
// moves the value itself back, so callers must read its index after this call. With index 5 and
// tail 8, a range of 10 gives 3, while -2 sets the index to 3 and gives 2.
uint32_t part_length(ValueCell* value, const ValueCell* range) {
    const uint32_t index = cell_index(value);
    const uint32_t left = remaining(value);
    int64_t n;
    if (range->type == TypeInteger || range->type == TypeDecimal) {
        if (!is_series_kind(value->type)) {
            ValueCell copy = *value;
            raise1(ErrorCode::InvalidPart, &copy);
        }
        n = number_arg(range);
    } else if (range->type == value->type && range->type >= TypeString && range->type <= TypeBlock &&
               range->d1 == value->d1) {
        // A range given as a position must have the same type and the same series as the value;
        // the signed distance between the two indexes is then the count. From index 5, a range at
        // index 2 gives -3, so the value moves to 2 and the result is 3.
        n = static_cast<int64_t>(cell_index(range)) - index;
    } else {
        ValueCell copy = *range;
        raise1(ErrorCode::InvalidPart, &copy);
    }
    if (n >= 0) return static_cast<uint32_t>(n < left ? n : left);
    int64_t m = -n;
    // Going back stops at the head: at index 2 a range of -6 covers two units and leaves the index
    // at 0.
    if (m > index) m = index;
    value->d2 = index - static_cast<uint32_t>(m);
    return static_cast<uint32_t>(m);
}

// For a block this returns the live cell inside the series, not a copy, so writing through the
// pointer changes the block. The other kinds build their answer in a result cell. There is no
// bounds check here: callers must pass a unit below the tail.
ValueCell* read_element(const ValueCell* v, uint32_t unit) {
    Series* s = cell_series(v);
    if (is_block_kind(v->type)) return block_at(s, unit);
    ValueCell* r = result_cell();
    if (v->type == TypeImage) {
        const uint8_t* p = s->data + static_cast<size_t>(unit) * 4;
        const uint8_t rgba[4] = {p[2], p[1], p[0], p[3]};
        set_tuple(r, rgba, 4);
    } else if (v->type == TypeBinary) {
        set_integer(r, s->data[unit]);
    } else {
        set_char(r, s->data[unit]);
    }
    return r;
}

// The counterpart of read_element, with the same need for a unit already checked against the tail.
// Data that doesn't suit the kind falls through to the raise at the end, before anything has been
// written.
void write_element(const ValueCell* v, uint32_t unit, const ValueCell* data) {
    Series* s = cell_series(v);
    if (is_block_kind(v->type)) {
        *block_at(s, unit) = *data;
        return;
    }
    if (v->type == TypeImage) {
        if (data->type == TypeTuple && tuple_length(data) >= 3) {
            const uint8_t* t = tuple_bytes(data);
            uint8_t* p = s->data + static_cast<size_t>(unit) * 4;
            p[0] = t[2];
            p[1] = t[1];
            p[2] = t[0];
            // A three-part tuple resets the fourth byte to 0; it does not keep the pixel's old
            // one.
            p[3] = tuple_length(data) > 3 ? t[3] : 0;
            return;
        }
    } else if (data->type == TypeChar) {
        s->data[unit] = static_cast<uint8_t>(data->d1);
        return;
    } else if (v->type == TypeBinary && data->type == TypeInteger && cell_int(data) >= 0 && cell_int(data) <= 255) {
        // A binary reads back integers, so it takes them as well.
        s->data[unit] = static_cast<uint8_t>(cell_int(data));
        return;
    }
    ValueCell copy = *data;
    raise1(ErrorCode::InvalidArg, &copy);
}

ValueCell refinement_word(const char* name) {
    ValueCell w;
    set_unbound_word(&w, TypeRefinement, intern(name));
    return w;
}

// The scalar handlers' generator: random/seed drives shuffles too, so a
// seeded run repeats them.
uint32_t series_random_number(bool secure) { return next_random(secure); }

namespace {

// --- navigation ------------------------------------------------------------------

ValueCell* navigate(ValueCell* v, unsigned action, Frame frame) {
    // For an image, unit_tail and the index count pixels, so the same steps serve all kinds. Moves
    // write the new index into the argument cell and return that cell; questions answer in a
    // separate one.
    const uint32_t tail = unit_tail(v);
    const uint32_t index = cell_index(v);
    switch (action) {
    case ActHead:
        v->d2 = 0;
        return v;
    case ActTail:
        v->d2 = tail;
        return v;
    case ActHeadQ:
        return logic_cell(index == 0);
    case ActTailQ:
        return logic_cell(index >= tail);
    case ActNext:
        if (index < tail) v->d2 = index + 1;
        return v;
    case ActBack:
        if (index > 0) v->d2 = index - 1;
        return v;
    case ActSkip: {
        // The sum is taken in 64 bits so a large offset can't wrap before it is clamped. With
        // index 2 and tail 5, skipping -4 lands on 0 and skipping 10 lands on 5.
        int64_t target = static_cast<int64_t>(index) + number_arg(frame_arg(frame, 1));
        v->d2 = static_cast<uint32_t>(target < 0 ? 0 : (target > tail ? tail : target));
        return v;
    }
    case ActIndexQ: {
        ValueCell* r = result_cell();
        set_integer(r, static_cast<int32_t>(index + 1));
        return r;
    }
    case ActLengthQ: {
        ValueCell* r = result_cell();
        set_integer(r, static_cast<int32_t>(remaining(v)));
        return r;
    }
    default:
        return v;
    }
}

// position + n - 1 for n > 0, position + n otherwise.
int64_t target_index(const ValueCell* v, int64_t n) {
    // There is no element zero: at index 3, n = 1 means unit 3 and n = -1 means unit 2. Zero also
    // yields 3, the same as 1, so pick and poke must test for it themselves, while `at` accepts it
    // as the current position.
    return static_cast<int64_t>(cell_index(v)) + (n > 0 ? n - 1 : n);
}

// A missing element is an ordinary answer here, none, whereas poke raises for the same index and
// nth raises past the end.
ValueCell* pick(const ValueCell* v, const ValueCell* index_cell) {
    const int64_t n = number_arg(index_cell);
    const int64_t t = target_index(v, n);
    if (n == 0 || t < 0 || t >= unit_tail(v)) return none_cell();
    return read_element(v, static_cast<uint32_t>(t));
}

ValueCell* poke(ValueCell* v, const ValueCell* index_cell, const ValueCell* data) {
    const int64_t n = number_arg(index_cell);
    const int64_t t = target_index(v, n);
    // The range is checked before write_element, which would otherwise write outside the series.
    // Poking never extends it: n = 1 at the tail is already out of range.
    if (n == 0 || t < 0 || t >= unit_tail(v)) {
        ValueCell copy = *index_cell;
        raise1(ErrorCode::OutOfRange, &copy);
    }
    write_element(v, static_cast<uint32_t>(t), data);
    return v;
}

ValueCell* nth(const ValueCell* v, unsigned action) {
    int64_t t;
    if (action == ActLast) {
        if (remaining(v) == 0) raise(ErrorCode::PastEnd);
        t = unit_tail(v) - 1;
    } else {
        // The offset comes from the action code, so ActFirst to ActFifth must stay consecutive.
        // With index 2, ActThird reads unit 4.
        t = static_cast<int64_t>(cell_index(v)) + (action - ActFirst);
        if (t >= unit_tail(v)) raise(ErrorCode::PastEnd);
    }
    return read_element(v, static_cast<uint32_t>(t));
}

// --- comparison ------------------------------------------------------------------

ValueCell* compare(ValueCell* a, const ValueCell* b, unsigned action) {
    // Values of different types can still be asked about equality and simply count as unequal.
    // Ordering, minimum and maximum have no such answer and go to expect_types.
    if (b->type != a->type) {
        switch (action) {
        case ActSameQ:
        case ActEqualQ:
        case ActStrictEqualQ:
            return false_cell();
        case ActNotEqualQ:
        case ActStrictNotEqualQ:
            return true_cell();
        default:
            expect_types(a->type, b->type);
        }
    }
    // The dispatcher has already checked the position of the first operand, but not that of the
    // second.
    check_position(b);
    // Sameness means one series at one position. Two separate strings with equal text are equal
    // but not the same.
    if (action == ActSameQ) return logic_cell(a->d1 == b->d1 && a->d2 == b->d2);
    const bool strict = action == ActStrictEqualQ || action == ActStrictNotEqualQ;
    const int c = compare_values(a, b, strict);
    switch (action) {
    case ActEqualQ:
    case ActStrictEqualQ:
        return logic_cell(c == 0);
    case ActNotEqualQ:
    case ActStrictNotEqualQ:
        return logic_cell(c != 0);
    case ActGreaterQ:
        return logic_cell(c > 0);
    case ActLesserQ:
        return logic_cell(c < 0);
    case ActGreaterOrEqualQ:
        return logic_cell(c >= 0);
    case ActLesserOrEqualQ:
        return logic_cell(c <= 0);
    case ActMinimum:
        // On a tie both minimum and maximum return the first operand. The result is one of the
        // argument cells, not a new one.
        return c <= 0 ? a : const_cast<ValueCell*>(b);
    default:  // ActMaximum
        return c >= 0 ? a : const_cast<ValueCell*>(b);
    }
}

// remove and clear on an image take whole rows only, so width x height
// stays the pixel count.
ValueCell* image_remove(Frame frame, unsigned action) {
    ValueCell* v = frame_arg(frame, 0);
    uint32_t width, height;
    image_size(v, width, height);
    uint32_t count = remaining(v);
    // part_length may move the value back, so the index has to be read after this line. Without a
    // part, remove takes one pixel, which passes the row test below only in an image one pixel
    // wide. Clear keeps the full remaining count.
    if (action == ActRemove) count = arg_given_slot(frame, 1) ? part_length(v, frame_arg(frame, 2)) : (count ? 1 : 0);
    const uint32_t at = cell_index(v);
    if (count == 0) return v;
    // The zero width is tested first because the remainders would divide by it. In a 4 x 3 image,
    // index 4 with count 8 passes: both are multiples of 4, so 32 bytes go from byte 16 on and one
    // row is left.
    if (width == 0 || at % width || count % width) {
        ValueCell copy = *v;
        raise1(ErrorCode::InvalidArg, &copy);
    }
    remove_units(cell_series(v), static_cast<int64_t>(at) * 4, static_cast<int64_t>(count) * 4);
    // The size record is shared by every value of this image: change it in place.
    const uint32_t rows = height - count / width;
    // The height is the second 32-bit word of the size record. It must shrink together with the
    // bytes, or check_image would refuse the image at its next action.
    std::memcpy(cell_extra(v)->data + sizeof(uint32_t), &rows, sizeof rows);
    return v;
}

// Every action but the few answered in series_action: kept out of line so
// those few need none of its set-up.
[[gnu::noinline]] ValueCell* series_action_general(Frame frame, unsigned action) {
    ValueCell* v = frame_arg(frame, 0);
    // Make and to leave before the checks below, so their first argument is not tested as an image
    // or a position.
    if (action == ActMake || action == ActTo) return series_make(frame, action);
    check_image(v);
    // Head and tail set the index without using the old one, so they can bring back a value whose
    // position lies past the tail.
    if (action != ActHead && action != ActTail) check_position(v);
    switch (action) {
    case ActAnd:
    case ActOr:
    case ActXor:
        return series_bitwise(frame, action);
    case ActSameQ:
    case ActEqualQ:
    case ActStrictEqualQ:
    case ActNotEqualQ:
    case ActStrictNotEqualQ:
    case ActGreaterQ:
    case ActLesserQ:
    case ActGreaterOrEqualQ:
    case ActLesserOrEqualQ:
    case ActMinimum:
    case ActMaximum:
        return compare(v, frame_arg(frame, 1), action);
    case ActRandom:
        return series_random(frame);
    case ActHead:
    case ActTail:
    case ActHeadQ:
    case ActTailQ:
    case ActNext:
    case ActBack:
    case ActSkip:
    case ActIndexQ:
    case ActLengthQ:
        return navigate(v, action, frame);
    case ActAt: {
        // Zero is accepted here and means the current position, and targets outside the series are
        // clamped where pick would answer none. At index 3 with tail 5, `at` 0 gives 3 and `at` 9
        // gives 5.
        const int64_t t = target_index(v, number_arg(frame_arg(frame, 1)));
        const uint32_t tail = unit_tail(v);
        v->d2 = static_cast<uint32_t>(t < 0 ? 0 : (t > tail ? tail : t));
        return v;
    }
    case ActPick:
        return pick(v, frame_arg(frame, 1));
    case ActPoke:
        return poke(v, frame_arg(frame, 1), frame_arg(frame, 2));
    case ActFirst:
    case ActSecond:
    case ActThird:
    case ActFourth:
    case ActFifth:
    case ActLast:
        return nth(v, action);
    case ActPath:
        return series_path(frame);
    case ActFind:
    case ActSelect:
        // Pixels are not bytes: a byte search would answer byte positions.
        if (v->type == TypeImage) cannot_use(v->type, action);
        return series_find(frame, action);
    case ActCopy:
        return series_copy(frame);
    case ActInsert:
    case ActChange:
        if (v->type == TypeImage) cannot_use(v->type, action);
        return series_insert_change(frame, action);
    case ActRemove:
        if (v->type == TypeImage) return image_remove(frame, action);
        return series_remove(frame);
    case ActClear:
        if (v->type == TypeImage) return image_remove(frame, action);
        return series_clear(frame);
    case ActTrim:
        if (!is_string_kind(v->type) || v->type == TypeImage) cannot_use(v->type, action);
        return series_trim(frame);
    case ActSort:
        if (v->type == TypeImage) cannot_use(v->type, action);
        return series_sort(frame);
    default:
        cannot_use(v->type, action);
    }
}

}  // namespace

namespace {

// Insert and change: the quick forms first, then the general one.
[[gnu::noinline]] ValueCell* insert_or_change(Frame frame, unsigned action) {
    // A null result means the quick forms did not take the case, and the general routine then
    // handles it with the same frame.
    if (ValueCell* r = series_quick_insert(frame, action)) return r;
    return series_insert_change(frame, action);
}

// The element at [unit] of a series that is not an image.
inline ValueCell* element_at(const ValueCell* v, Series* s, uint32_t unit) {
    // This relies on the type codes of the block kinds coming after those of the string kinds. As
    // in read_element, a block answers with its live cell.
    if (v->type >= TypeBlock) return block_at(s, unit);
    ValueCell* r = result_cell();
    if (v->type == TypeBinary) set_integer(r, s->data[unit]);
    else set_char(r, s->data[unit]);
    return r;
}

}  // namespace

ValueCell* series_action(Frame frame, unsigned action) {
    // One switch answers the actions the library functions run at nearly
    // every call: each case reads what it needs once and does the work in
    // place. An image counts pixels, and the other actions need more
    // set-up: both go to the general dispatch, which gives the same checks
    // and answers.
    ValueCell* const v = frame;
    // An image must leave before the tail is read, since the code below compares the index
    // directly with s->tail, which for an image counts bytes and not pixels.
    if (v->type == TypeImage) return series_action_general(frame, action);
    Series* s = series_at(v->d1);
    const uint32_t tail = s->tail;
    const uint32_t index = v->d2;
    // Every action but head, tail, make and to refuses a position past the
    // tail (left there when the series was cut through another value).
    const bool past_end = index > tail;
    switch (action) {
    case ActHead:
        v->d2 = 0;
        return v;
    case ActTail:
        v->d2 = tail;
        return v;
    case ActMake:
    case ActTo:
        return series_make(frame, action);
    case ActHeadQ:
        if (past_end) raise_past_end();
        return logic_cell(index == 0);
    case ActTailQ:
        if (past_end) raise_past_end();
        return logic_cell(index == tail);
    case ActNext:
        if (past_end) raise_past_end();
        if (index < tail) v->d2 = index + 1;
        return v;
    case ActBack:
        if (past_end) raise_past_end();
        if (index > 0) v->d2 = index - 1;
        return v;
    case ActSkip: {
        // Other numbers, and the errors, are the general path's: so the
        // quick cases need nothing kept across a call.
        if (past_end || frame[1].type != TypeInteger) break;
        // Widening the index first keeps the sum from wrapping, so a negative result is still seen
        // as negative and clamped to 0.
        const int64_t t = static_cast<int64_t>(index) + cell_int(frame + 1);
        v->d2 = static_cast<uint32_t>(t < 0 ? 0 : (t > tail ? tail : t));
        return v;
    }
    case ActAt: {
        if (past_end || frame[1].type != TypeInteger) break;
        const int64_t t = target_index(v, cell_int(frame + 1));
        v->d2 = static_cast<uint32_t>(t < 0 ? 0 : (t > tail ? tail : t));
        return v;
    }
    case ActIndexQ: {
        if (past_end) raise_past_end();
        ValueCell* r = result_cell();
        set_integer(r, static_cast<int32_t>(index + 1));
        return r;
    }
    case ActLengthQ: {
        if (past_end) raise_past_end();
        ValueCell* r = result_cell();
        set_integer(r, static_cast<int32_t>(tail - index));
        return r;
    }
    case ActPick: {
        if (past_end || frame[1].type != TypeInteger) break;
        const int64_t n = cell_int(frame + 1);
        const int64_t t = target_index(v, n);
        if (n == 0 || t < 0 || t >= tail) return none_cell();
        return element_at(v, s, static_cast<uint32_t>(t));
    }
    case ActFirst:
    case ActSecond:
    case ActThird:
    case ActFourth:
    case ActFifth: {
        // A position past the tail puts [t] past it too.
        const uint32_t t = index + (action - ActFirst);
        if (t >= tail) raise_past_end();
        return element_at(v, s, t);
    }
    case ActLast:
        // The test also covers a value standing at the tail, which has nothing left to take, and
        // it guarantees that tail - 1 can't wrap in an empty series.
        if (index >= tail) raise_past_end();
        return element_at(v, s, tail - 1);
    case ActInsert:
    case ActChange:
        if (past_end) raise_past_end();
        return insert_or_change(frame, action);
    case ActFind:
    case ActSelect:
        if (past_end) raise_past_end();
        return series_find(frame, action);
    case ActCopy:
        if (past_end) raise_past_end();
        return series_copy(frame);
    case ActRemove:
        if (past_end) raise_past_end();
        return series_remove(frame);
    case ActClear:
        if (past_end) raise_past_end();
        // Clearing cuts the series at the index and zeroes the one slot at the new tail; the units
        // after it keep their old bytes. With index 3 and tail 8, the tail becomes 3 and slot 3 is
        // zeroed. Other values of this series that stood beyond 3 are now past the tail. At the
        // tail there is nothing to cut.
        if (index < tail) {
            s->tail = index;
            if (v->type >= TypeBlock) std::memset(block_at(s, index), 0, sizeof(ValueCell));
            else s->data[index] = 0;
        }
        return v;
    default:
        break;
    }
    return series_action_general(frame, action);
}

void register_series_handler() {
    // The loop covers each type code from TypeString to TypeLitPath, so a type numbered inside
    // that span gets this handler too.
    for (unsigned t = TypeString; t <= TypeLitPath; ++t) set_action_handler(t, series_action);
}

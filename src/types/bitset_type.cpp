// The bitset! handler: sets of byte values kept as bit arrays (bit n is
// 1 << (n mod 8) of byte n / 8).

#include <cstring>
#include <string>

#include "eval/error.h"
#include "eval/frame.h"
#include "types/dispatch.h"
#include "types/series_internal.h"
#include "values/action_list.h"
#include "values/symbols.h"

namespace {

// Builds, changes and queries sets of byte values held in a byte series, with one handler
// switching on the action. A bitset cell is a series plus a position, and bits are numbered from
// that position, not from the start of the array. Bits past the tail read as clear, so setting one
// grows the array and clearing one does nothing. Actions other than make and to first reject a
// first argument positioned past its tail, because lengths here are unsigned differences that
// would wrap.
constexpr uint32_t CharsetBytes = 32;

ValueCell* bitset_value(Series* bits) {
    ValueCell* r = result_cell();
    set_series(r, TypeBitset, bits, 0);
    r->d3 = 0;
    return r;
}

// Returns an array of cleared bits. One byte more than asked for is allocated and zeroed, so a
// zero follows the tail.
Series* new_bits(uint32_t bytes) {
    Series* s = make_series(static_cast<uint64_t>(bytes) + 1, 1);
    std::memset(s->data, 0, static_cast<size_t>(bytes) + 1);
    s->tail = bytes;
    return s;
}

uint32_t bit_count(const ValueCell* v) { return (cell_series(v)->tail - cell_index(v)) * 8; }

// The sum is 64-bit so a position plus a large bit number cannot wrap. Bit 65 at position 0 is
// mask 2 of byte 8.
bool bit_of(const ValueCell* v, uint32_t n) {
    Series* s = cell_series(v);
    const uint64_t at = cell_index(v) + static_cast<uint64_t>(n / 8);
    return at < s->tail && (s->data[at] & (1u << (n % 8)));
}

// Sets or clears bit [n]; a set bit beyond the end grows the array first.
void put_bit(const ValueCell* v, uint32_t n, bool on) {
    Series* s = cell_series(v);
    const uint64_t at = cell_index(v) + static_cast<uint64_t>(n / 8);
    if (at >= s->tail) {
        if (!on) return;
        const uint32_t old = s->tail;
        expand_series(s, old, at + 1 - old);
        // The added bytes must be cleared, since just one bit of the last is set below. Setting
        // bit 65 in an empty array adds 9 bytes, 0 to 8.
        std::memset(s->data + old, 0, at + 1 - old);
        terminate_series(s);
    }
    if (on) s->data[at] |= static_cast<uint8_t>(1u << (n % 8));
    else s->data[at] &= static_cast<uint8_t>(~(1u << (n % 8)));
}

// Integers must name a bit the set already has, so unlike chars and strings they cannot grow it:
// with 32 bytes from the position, 255 passes and 256 raises.
uint32_t checked_bit(const ValueCell* v, const ValueCell* n) {
    const int32_t i = cell_int(n);
    if (i < 0 || static_cast<uint32_t>(i) >= bit_count(v)) {
        ValueCell bad = *n;
        raise1(ErrorCode::InvalidArg, &bad);
    }
    return static_cast<uint32_t>(i);
}

// The bytes are copied out, so a caller can change or grow a series while it walks them.
std::string text_bytes(const ValueCell* v) {
    check_position(v);
    Series* s = cell_series(v);
    const uint32_t i = cell_index(v);
    return std::string(reinterpret_cast<const char*>(s->data + i), s->tail - i);
}

// Sets ([on]) or clears the bits [value] names: a string kind's bytes, a
// char, or a range-checked integer.
void apply_bits(const ValueCell* v, const ValueCell* value, bool on) {
    if (is_string_kind(value->type) && value->type != TypeImage) {
        for (unsigned char c : text_bytes(value)) put_bit(v, c, on);
        return;
    }
    if (value->type == TypeChar) {
        put_bit(v, value->d1 & 0xFF, on);
        return;
    }
    if (value->type == TypeInteger) {
        put_bit(v, checked_bit(v, value), on);
        return;
    }
    ValueCell bad = *value;
    raise1(ErrorCode::InvalidArg, &bad);
}

bool is_dash(const ValueCell* w) {
    return w->type == TypeWord && canonical(w->d1) == canonical(intern("-"));
}

ValueCell* make_bitset(const ValueCell* spec_cell) {
    const ValueCell spec = *spec_cell;
    ValueSave keep(&spec);
    if (spec.type == TypeInteger) {
        // The integer is a size in bits and must fill whole bytes: 256 gives 32 bytes, 0 an empty
        // set, and 12 raises.
        if (cell_int(&spec) < 0 || cell_int(&spec) % 8) raise1(ErrorCode::InvalidArg, &spec);
        return bitset_value(new_bits(static_cast<uint32_t>(cell_int(&spec)) / 8));
    }
    if (spec.type == TypeBinary) {
        // A binary is taken as the bit array itself, not as a list of members: one byte of value 2
        // gives an 8-bit set holding bit 1.
        const std::string bytes = text_bytes(&spec);
        Series* s = new_bits(static_cast<uint32_t>(bytes.size()));
        std::memcpy(s->data, bytes.data(), bytes.size());
        return bitset_value(s);
    }
    // The other specs name members, so they start from 256 clear bits, enough for every byte value
    // without growing.
    Series* bits = new_bits(CharsetBytes);
    SeriesGuard guard(bits);
    ValueCell set;
    set_series(&set, TypeBitset, bits, 0);
    if (spec.type == TypeString || spec.type == TypeChar) {
        apply_bits(&set, &spec, true);
    } else if (spec.type == TypeBlock) {
        check_position(&spec);
        Series* b = cell_series(&spec);
        for (uint32_t i = cell_index(&spec); i < b->tail; ++i) {
            const ValueCell e = *block_at(b, i);
            // A range has to be recognised before a single char. Otherwise its first char would be
            // added alone and the dash word would then be rejected as an invalid element.
            if (e.type == TypeChar && i + 1 < b->tail && is_dash(block_at(b, i + 1))) {
                const ValueCell* end = i + 2 < b->tail ? block_at(b, i + 2) : nullptr;
                if (!end || end->type != TypeChar || end->d1 < e.d1) raise(ErrorCode::PastEnd);
                // Both ends are included: codes 97 to 99 set bits 1, 2 and 3 of byte 12.
                for (uint32_t c = e.d1; c <= end->d1; ++c) put_bit(&set, c, true);
                // Together with the loop's own step this passes all three cells of the range.
                i += 2;
                continue;
            }
            if ((is_string_kind(e.type) && e.type != TypeImage) || e.type == TypeChar) {
                apply_bits(&set, &e, true);
                continue;
            }
            raise1(ErrorCode::InvalidArg, &e);
        }
    } else {
        raise1(ErrorCode::InvalidArg, &spec);
    }
    return bitset_value(bits);
}

// Bytes from each position, unsigned; on a common prefix the shorter is smaller.
int compare_bits(const ValueCell* a, const ValueCell* b) {
    Series* x = cell_series(a);
    Series* y = cell_series(b);
    const uint32_t na = x->tail - cell_index(a), nb = y->tail - cell_index(b);
    const uint32_t n = na < nb ? na : nb;
    // Length matters even when the same bits are set: the byte 1 alone is smaller than the bytes 1
    // and 0, so the two are not equal.
    const int c = n ? std::memcmp(x->data + cell_index(a), y->data + cell_index(b), n) : 0;
    if (c) return c;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

ValueCell* bitwise(const ValueCell* a, const ValueCell* b, unsigned action) {
    if (b->type != TypeBitset) expect_types(TypeBitset, b->type);
    Series* x = cell_series(a);
    Series* y = cell_series(b);
    const uint32_t na = x->tail - cell_index(a), nb = y->tail - cell_index(b);
    // The result is as long as the longer operand, and the shorter one counts as zero beyond its
    // end. One byte 255 and two bytes 255 give 255 and 0 under and, but 255 and 255 under or.
    const uint32_t n = na > nb ? na : nb;
    SeriesGuard gx(x), gy(y);
    Series* out = new_bits(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t p = i < na ? x->data[cell_index(a) + i] : 0;
        const uint8_t q = i < nb ? y->data[cell_index(b) + i] : 0;
        out->data[i] = action == ActAnd ? (p & q) : action == ActOr ? (p | q) : (p ^ q);
    }
    return bitset_value(out);
}

ValueCell* bitset_handler(Frame frame, unsigned action) {
    ValueCell* v = frame_arg(frame, 0);
    // This comes before argument 0 is used as a bitset, because the datatype! handler passes its
    // frame on with a datatype! there.
    if (action == ActMake || action == ActTo) return make_bitset(frame_arg(frame, 1));
    if (cell_index(v) > cell_series(v)->tail) raise(ErrorCode::PastEnd);
    const ValueCell* other = frame_arg(frame, 1);
    switch (action) {
    case ActSameQ:
    case ActEqualQ:
    case ActStrictEqualQ:
        // The type test comes first, so a value of another type is simply unequal; the ordering
        // actions raise for it instead.
        return logic_cell(other->type == TypeBitset && compare_bits(v, other) == 0);
    case ActNotEqualQ:
    case ActStrictNotEqualQ:
        return logic_cell(!(other->type == TypeBitset && compare_bits(v, other) == 0));
    case ActGreaterQ:
    case ActLesserQ:
    case ActGreaterOrEqualQ:
    case ActLesserOrEqualQ:
    case ActMinimum:
    case ActMaximum: {
        if (other->type != TypeBitset) expect_types(TypeBitset, other->type);
        const int c = compare_bits(v, other);
        if (action == ActGreaterQ) return logic_cell(c > 0);
        if (action == ActLesserQ) return logic_cell(c < 0);
        if (action == ActGreaterOrEqualQ) return logic_cell(c >= 0);
        if (action == ActLesserOrEqualQ) return logic_cell(c <= 0);
        if (action == ActMinimum) return c <= 0 ? v : const_cast<ValueCell*>(other);
        return c >= 0 ? v : const_cast<ValueCell*>(other);
    }
    case ActAnd:
    case ActOr:
    case ActXor:
        return bitwise(v, other, action);
    case ActNegate:
    case ActComplement:
    case ActCopy: {
        Series* s = cell_series(v);
        const uint32_t n = s->tail - cell_index(v);
        SeriesGuard guard(s);
        Series* out = new_bits(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t b = s->data[cell_index(v) + i];
            // Negate and complement both flip the stored bytes and nothing beyond them, so a
            // 32-byte set holding one bit becomes one holding 255. The result starts at the old
            // position and has index 0.
            out->data[i] = action == ActCopy ? b : static_cast<uint8_t>(~b);
        }
        return bitset_value(out);
    }
    case ActFind: {
        if (is_string_kind(other->type) && other->type != TypeImage) {
            // Every byte must be in the set, so one missing byte gives none and an empty string
            // gives true.
            for (unsigned char c : text_bytes(other))
                if (!bit_of(v, c)) return none_cell();
            return true_cell();
        }
        if (other->type == TypeChar) return bit_of(v, other->d1 & 0xFF) ? true_cell() : none_cell();
        // An integer outside the set raises, where a char past the end just gives none.
        if (other->type == TypeInteger) return bit_of(v, checked_bit(v, other)) ? true_cell() : none_cell();
        ValueCell bad = *other;
        raise1(ErrorCode::InvalidArg, &bad);
    }
    case ActInsert: {
        const ValueCell value = *other;
        ValueSave keep(&value);
        apply_bits(v, &value, true);
        return frame_arg(frame, 0);
    }
    case ActRemove: {
        // The value to remove is argument 2, and it counts only when argument 1 was given.
        if (!arg_given(frame, 1)) {
            ValueCell bad = *v;
            raise1(ErrorCode::InvalidArg, &bad);
        }
        const ValueCell value = *frame_arg(frame, 2);
        apply_bits(v, &value, false);
        return v;
    }
    case ActClear: {
        Series* s = cell_series(v);
        // Clears from the position onward and leaves the tail alone, so the set keeps its size.
        std::memset(s->data + cell_index(v), 0, s->tail - cell_index(v));
        return v;
    }
    default:
        cannot_use(TypeBitset, action);
    }
}

}  // namespace

void register_bitset_handler() { set_action_handler(TypeBitset, bitset_handler); }

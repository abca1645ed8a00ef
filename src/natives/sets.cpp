// Set natives (union, intersect, exclude, difference, unique), the extreme
// values (minimum-of, maximum-of) and reverse.

#include <algorithm>
#include <set>
#include <vector>

#include "base/chars.h"
#include "eval/error.h"
#include "natives/native_util.h"
#include "natives/natives.h"
#include "types/calendar.h"
#include "types/compare.h"
#include "types/dispatch.h"

namespace {

// A series argument seen as records of [skip] units from its index.
struct Records {
    Series* s;
    // records_of clamps this to the tail.
    uint32_t start;
    // At least 1, because count() divides by it; skip_size sees to that.
    uint32_t skip;
    bool block;
    // Rounds up, so a short last record counts: 7 units with a skip of 3 make 3 records, the last
    // of length 1.
    uint32_t count() const { return start >= s->tail ? 0 : (s->tail - start + skip - 1) / skip; }
    uint32_t unit(uint32_t record) const { return start + record * skip; }
    // [record] must be below count(), or the unsigned subtraction wraps.
    uint32_t length(uint32_t record) const { return std::min(skip, s->tail - unit(record)); }
};

Records records_of(const ValueCell* v, uint32_t skip) {
    Series* s = cell_series(v);
    return {s, std::min(cell_index(v), s->tail), skip, is_block_kind(v->type)};
}

// Records compare by their first value: a block's value through the one
// ordering, a string's byte folded to upper case unless case matters.
int key_compare(const Records& a, uint32_t au, const Records& b, uint32_t bu, bool case_sensitive) {
    // The kind of [a] decides for both sides, so the two must be of the same kind.
    if (a.block) return compare_values(block_at(a.s, au), block_at(b.s, bu), case_sensitive);
    uint8_t x = a.s->data[au];
    uint8_t y = b.s->data[bu];
    if (!case_sensitive) {
        x = upper_case_table[x];
        y = upper_case_table[y];
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

// A record by reference: no value is copied. The Records and its series must stay in place and
// unchanged while a set holds the Ref. [from] lets one set mix records of both arguments.
struct Ref {
    const Records* from;
    uint32_t unit;
};

// Two records are duplicates when neither orders before the other, so the set compares keys alone
// and ignores the rest of the record.
struct RefLess {
    bool case_sensitive;
    bool operator()(const Ref& a, const Ref& b) const {
        return key_compare(*a.from, a.unit, *b.from, b.unit, case_sensitive) < 0;
    }
};

using RefSet = std::set<Ref, RefLess>;

// The entries point at [r] itself, so it must outlive the returned set.
RefSet index_records(const Records& r, bool case_sensitive) {
    RefSet index(RefLess{case_sensitive});
    for (uint32_t k = 0; k < r.count(); ++k) index.insert(Ref{&r, r.unit(k)});
    return index;
}

enum class SetOp { Union, Intersect, Exclude, Difference, Unique };

// The size sits in the slot after its refinement. Zero and negative sizes become 1.
uint32_t skip_size(Frame frame, uint32_t refinement) {
    if (!arg_given(frame, refinement)) return 1;
    const int32_t n = cell_int(frame_arg(frame, refinement + 1));
    return n < 1 ? 1 : static_cast<uint32_t>(n);
}

// Works byte by byte over the longer operand, the shorter one counting as zeros past its tail. [b]
// is null for unique, which thus yields a plain copy. With bits 1100 and 1010: union 1110,
// intersect 1000, exclude 0100, difference 0110.
ValueCell* bitset_op(const ValueCell* a, const ValueCell* b, SetOp op) {
    Series* x = cell_series(a);
    Series* y = b ? cell_series(b) : nullptr;
    const uint32_t n = std::max(x->tail, y ? y->tail : 0u);
    Series* out = make_series(static_cast<uint64_t>(n) + 1, 1);  // and its terminator
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t p = i < x->tail ? x->data[i] : 0;
        const uint8_t q = y && i < y->tail ? y->data[i] : 0;
        uint8_t v = p;
        switch (op) {
        case SetOp::Union: v = p | q; break;
        case SetOp::Intersect: v = p & q; break;
        case SetOp::Exclude: v = p & ~q; break;
        case SetOp::Difference: v = p ^ q; break;
        case SetOp::Unique: break;
        }
        out->data[i] = v;
    }
    out->tail = n;
    terminate_series(out);
    ValueCell* r = result_cell();
    set_series(r, TypeBitset, out, 0);
    return r;
}

// The time between two dates, computed in 64 bits.
ValueCell* date_difference(const ValueCell* a, const ValueCell* b) {
    // The error names the first argument that is not a date.
    if (a->type != TypeDate || b->type != TypeDate) raise1(ErrorCode::InvalidArg, a->type != TypeDate ? a : b);
    // UTC seconds since day 0 and the nanoseconds within the second.
    auto utc = [](const ValueCell* d, int64_t* nanos) {
        const int64_t day = day_number(date_year(d), date_month(d), date_day(d));
        int64_t seconds = 0;
        *nanos = 0;
        if (d->d1 != DateNoTime) {
            // The zone counts half hours, so 12:00 in zone 2 is 43200 - 3600 = 39600 seconds. A
            // date without a time counts as midnight, its zone ignored.
            seconds = static_cast<int32_t>(d->d1) - static_cast<int64_t>(date_zone(d)) * 1800;
            *nanos = static_cast<int32_t>(d->d2);
        }
        return day * 86400 + seconds;
    };
    int64_t nanos_a;
    int64_t nanos_b;
    int64_t seconds = utc(a, &nanos_a) - utc(b, &nanos_b);
    int64_t nanos = nanos_a - nanos_b;
    // A time keeps the sign of its seconds in its nanoseconds.
    if (seconds > 0 && nanos < 0) {
        // 2 seconds and -300000000 nanoseconds become 1 second and 700000000. The branch below
        // mirrors this for negative spans.
        seconds -= 1;
        nanos += 1000000000;
    } else if (seconds < 0 && nanos > 0) {
        seconds += 1;
        nanos -= 1000000000;
    }
    // A time holds 32-bit seconds, so dates 24856 or more days apart overflow.
    if (seconds > INT32_MAX || seconds < INT32_MIN) raise1(ErrorCode::Overflow, datatype_word(TypeTime));
    ValueCell* r = result_cell();
    set_time(r, static_cast<int32_t>(seconds), static_cast<int32_t>(nanos));
    return r;
}

// Runs all five operations in two passes: over the first argument's records, then, for union and
// difference, over the second's. Results keep the order of first appearance.
ValueCell* set_operation(Frame frame, SetOp op) {
    ValueCell a = *frame_arg(frame, 0);
    const bool two = op != SetOp::Unique;
    ValueCell b = two ? *frame_arg(frame, 1) : a;
    // Unique takes one argument, so its refinements start one slot earlier.
    const uint32_t first_refinement = two ? 2 : 1;
    const bool case_sensitive = arg_given(frame, first_refinement);
    const uint32_t skip = skip_size(frame, first_refinement + 1);

    // Must precede the type check, so that a date paired with another type is reported by
    // date_difference.
    if (op == SetOp::Difference && (a.type == TypeDate || b.type == TypeDate)) return date_difference(&a, &b);
    if (two && a.type != b.type) expect_types(a.type, b.type);
    if (a.type == TypeBitset) return bitset_op(&a, two ? &b : nullptr, op);
    if (a.type == TypeImage) raise1(ErrorCode::InvalidArg, &a);  // pixels are not records of bytes

    // Lists take part as blocks of their values (a list's position is a
    // node, not an offset) and the result is a list again.
    const bool list = a.type == TypeList;
    if (list) list_values(frame_arg(frame, 0), &a);
    ValueSave keep_a(&a);
    // For unique no second list is fetched, yet [y] is still built from [b], which must then be a
    // block too.
    if (list) b = a;
    if (list && two) list_values(frame_arg(frame, 1), &b);
    ValueSave keep_b(&b);

    const Records x = records_of(&a, skip);
    const Records y = records_of(&b, skip);
    const bool block = x.block;
    Series* out = block ? make_block(0) : make_series(0, 1);
    SeriesGuard guard(out);
    // The entries refer to the source series and not to [out], so [out] may be reallocated as it
    // grows.
    RefSet seen(RefLess{case_sensitive});
    RefSet in_x = index_records(x, case_sensitive);
    RefSet in_y = two ? index_records(y, case_sensitive) : RefSet(RefLess{case_sensitive});

    auto emit = [&](const Records& from, uint32_t record) {
        const Ref ref{&from, from.unit(record)};
        // The first record with a given key wins; later ones are dropped even if their other
        // values differ.
        if (!seen.insert(ref).second) return;
        append_units(out, series_unit(from.s, ref.unit), from.length(record));
    };
    // With [1 2 2 3] and [3 4], this pass gives 1 2 3 for union, 3 for intersect and 1 2 for
    // exclude and difference. The second pass adds 4 to union and difference.
    for (uint32_t k = 0; k < x.count(); ++k) {
        const Ref ref{&x, x.unit(k)};
        const bool found = two && in_y.count(ref);
        if (op == SetOp::Intersect && !found) continue;
        if ((op == SetOp::Exclude || op == SetOp::Difference) && found) continue;
        emit(x, k);
    }
    if (op == SetOp::Union || op == SetOp::Difference) {
        for (uint32_t k = 0; k < y.count(); ++k) {
            if (op == SetOp::Difference && in_x.count(Ref{&y, y.unit(k)})) continue;
            emit(y, k);
        }
    }
    ValueCell* r = result_cell();
    if (list) {
        ValueCell result;
        set_series(&result, TypeBlock, out, 0);
        list_of_block(&result, r);
        return r;
    }
    // Block kinds keep their type; results made of bytes become a string! whatever the arguments
    // were.
    set_series(r, block ? a.type : static_cast<uint8_t>(TypeString), out, 0);
    return r;
}

}  // namespace

ValueCell* native_union(Frame frame, EvalPos*) { return set_operation(frame, SetOp::Union); }
ValueCell* native_intersect(Frame frame, EvalPos*) { return set_operation(frame, SetOp::Intersect); }
ValueCell* native_exclude(Frame frame, EvalPos*) { return set_operation(frame, SetOp::Exclude); }
ValueCell* native_difference(Frame frame, EvalPos*) { return set_operation(frame, SetOp::Difference); }
ValueCell* native_unique(Frame frame, EvalPos*) { return set_operation(frame, SetOp::Unique); }

namespace {

// [sign] is 1 for the minimum and -1 for the maximum, which flips the comparison. Answers the
// argument's own series at the record found, or none when there are no records.
ValueCell* extreme(Frame frame, int sign) {
    const ValueCell v = *frame_arg(frame, 0);
    const bool case_sensitive = arg_given(frame, 3);
    if (v.type == TypeImage) raise1(ErrorCode::InvalidArg, &v);
    // A list is searched as a block of its values, and the answer is the
    // list at the node found (its position is a node, not an offset).
    const bool list = v.type == TypeList;
    ValueCell walked = v;
    std::vector<uint32_t> nodes;
    if (list) {
        nodes = list_nodes(&v);
        list_values(&v, &walked);
    }
    ValueSave keep(&walked);
    const Records r = records_of(&walked, skip_size(frame, 1));
    if (r.count() == 0) return none_cell();
    uint32_t best = r.start;
    for (uint32_t k = 1; k < r.count(); ++k) {
        const uint32_t u = r.unit(k);
        // The strict test keeps the first of equal records. For the minimum of [3 9 1 5] with a
        // skip of 2, the keys 3 and 1 are compared and the answer stands at 1.
        if (key_compare(r, u, r, best, case_sensitive) * sign < 0) best = u;
    }
    ValueCell* out = result_cell();
    if (list) {
        *out = v;
        // [nodes] runs parallel to the block of values, so the same index serves both.
        out->d2 = nodes[best];
        return out;
    }
    set_series(out, v.type, r.s, best);
    return out;
}

}  // namespace

ValueCell* native_minimum_of(Frame frame, EvalPos*) { return extreme(frame, 1); }
ValueCell* native_maximum_of(Frame frame, EvalPos*) { return extreme(frame, -1); }

// A pair or tuple is reversed in the local copy, whereas a series is changed in place and seen
// through every reference to it.
ValueCell* native_reverse(Frame frame, EvalPos*) {
    ValueCell v = *frame_arg(frame, 0);
    if (v.type == TypePair) {
        set_pair(&v, static_cast<int32_t>(v.d2), static_cast<int32_t>(v.d1));
        return return_value(v);
    }
    if (v.type == TypeTuple) {
        std::reverse(tuple_bytes(&v), tuple_bytes(&v) + tuple_length(&v));
        return return_value(v);
    }
    if (v.type == TypeList) {
        // A list's position is a node, not an offset.
        list_reverse(&v, arg_given(frame, 1) ? frame_arg(frame, 2) : nullptr);
        return return_value(v);
    }
    Series* s = cell_series(&v);
    const uint32_t at = std::min(cell_index(&v), s->tail);
    uint32_t end = s->tail;
    if (arg_given(frame, 1)) {
        const ValueCell* range = frame_arg(frame, 2);
        if (range->type == TypeInteger) {
            if (cell_int(range) < 1) raise1(ErrorCode::OutOfRange, range);
            // The sum is made in 64 bits so that a large count cannot wrap. From index 1, a count
            // of 3 ends at 4.
            end = static_cast<uint64_t>(at) + cell_int(range) < s->tail ? at + cell_int(range) : s->tail;
        } else {
            // A position as range must lie in the same series. One before the index gives an empty
            // range, and nothing moves.
            if (cell_series(range) != s) raise1(ErrorCode::InvalidArg, range);
            end = std::max(at, std::min(cell_index(range), s->tail));
        }
    }
    const uint32_t w = s->width;
    // j is one past the unit to swap. Five units take two swaps and the middle one stays.
    for (uint32_t i = at, j = end; j > i + 1; ++i, --j) {
        // A value cell is the widest unit, so the buffer fits bytes and block values alike.
        uint8_t tmp[sizeof(ValueCell)];
        std::memcpy(tmp, series_unit(s, i), w);
        std::memcpy(series_unit(s, i), series_unit(s, j - 1), w);
        std::memcpy(series_unit(s, j - 1), tmp, w);
    }
    // The values moved under the index: it must follow them.
    if (v.type == TypeHash && end > at + 1) reindex_hash(&v);
    return return_value(v);
}

// sort: a heap sort over record numbers, ties kept in their old order, then
// the records permuted into place by swaps.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/chars.h"
#include "eval/error.h"
#include "eval/frame.h"
#include "eval/function.h"
#include "types/compare.h"
#include "types/series_internal.h"
#include "values/symbols.h"

namespace {

enum SortArg : uint32_t { SSeries, SCase, SSkip, SSize, SCompare, SComparator, SPart, SLength, SAll, SReverse };

constexpr uint32_t AllFields = 0xFFFFFFFF;

struct Column {
    uint32_t from;  // 0-based field
    uint32_t to;    // inclusive, or AllFields
    bool reverse;
    bool case_sensitive;
};

enum class Kind { Default, Field, Columns, Function };

struct Sorter {
    ValueCell series;  // the value being sorted (kept on the save stack)
    uint32_t first = 0;
    uint32_t count = 0;  // records
    uint32_t size = 1;   // units per record
    bool skip = false;
    bool block = false;
    bool case_sensitive = false;
    bool all = false;
    bool reverse = false;
    Kind kind = Kind::Default;
    uint32_t field = 0;
    std::vector<Column> columns;
    ValueCell function;

    // The cell of a field of a block record, or none when the comparator has
    // taken it away.
    const ValueCell* cell(uint32_t record, uint32_t offset) const {
        Series* s = cell_series(&series);
        const uint64_t i = first + static_cast<uint64_t>(record) * size + offset;
        return i < s->tail ? block_at(s, static_cast<uint32_t>(i)) : none_cell();
    }
    uint8_t byte(uint32_t record, uint32_t offset) const {
        Series* s = cell_series(&series);
        const uint64_t i = first + static_cast<uint64_t>(record) * size + offset;
        return i < s->tail ? s->data[i] : 0;
    }

    int compare_field(uint32_t a, uint32_t b, uint32_t offset, bool cs) const {
        if (block) return compare_values(cell(a, offset), cell(b, offset), cs);
        const uint8_t x = byte(a, offset), y = byte(b, offset);
        const uint8_t fx = cs ? x : upper_case_table[x], fy = cs ? y : upper_case_table[y];
        return fx == fy ? 0 : (fx < fy ? -1 : 1);
    }

    // The nested block of a record when a field comparator works without
    // /skip; raises for anything else.
    const ValueCell* nested(uint32_t record, const ValueCell* comparator) const {
        const ValueCell* e = cell(record, 0);
        if (!block) raise1(ErrorCode::InvalidArg, comparator);
        if (!is_block_kind(e->type) || e->type == TypeList) {
            ValueCell bad = *e;
            raise1(ErrorCode::InvalidArg, &bad);
        }
        return e;
    }

    // Field [f] of a nested block, or null when the block has run out.
    static const ValueCell* nested_field(const ValueCell* b, uint32_t f) {
        Series* s = cell_series(b);
        const uint64_t i = static_cast<uint64_t>(cell_index(b)) + f;
        return i < s->tail ? block_at(s, static_cast<uint32_t>(i)) : nullptr;
    }

    int compare_nested(const ValueCell* x, const ValueCell* y, uint32_t f, bool cs) const {
        const ValueCell* p = nested_field(x, f);
        const ValueCell* q = nested_field(y, f);
        if (!p || !q) return p ? 1 : (q ? -1 : 0);
        return compare_values(p, q, cs);
    }

    int compare_columns(uint32_t a, uint32_t b) const {
        ValueCell comparator;
        set_none(&comparator);
        const ValueCell* x = skip ? nullptr : nested(a, &comparator);
        const ValueCell* y = skip ? nullptr : nested(b, &comparator);
        for (const Column& c : columns) {
            uint32_t to = c.to;
            if (to == AllFields) {
                if (skip) to = size - 1;
                else {
                    const uint32_t lx = remaining(x), ly = remaining(y);
                    to = (lx > ly ? lx : ly);
                    if (to == 0) continue;
                    to -= 1;
                }
            }
            for (uint32_t f = c.from; f <= to; ++f) {
                int r = skip ? compare_field(a, b, f, c.case_sensitive) : compare_nested(x, y, f, c.case_sensitive);
                if (r) return c.reverse ? -r : r;
            }
        }
        return 0;
    }

    int call(uint32_t a, uint32_t b) const {
        ValueCell args[2];
        GuardScope scope;
        for (int k = 0; k < 2; ++k) {
            const uint32_t r = k == 0 ? a : b;
            if (skip && all && block) {
                Series* s = cell_series(&series);
                const uint64_t i = first + static_cast<uint64_t>(r) * size;
                const uint32_t from = i < s->tail ? static_cast<uint32_t>(i) : s->tail;
                const uint32_t n = s->tail - from < size ? s->tail - from : size;
                Series* rec = copy_block(s, from, n, false);
                guard_push(rec);
                rec->tail = n;
                set_end(block_at(rec, n));
                set_series(&args[k], TypeBlock, rec, 0);
            } else if (block) {
                args[k] = *cell(r, 0);
            } else {
                set_char(&args[k], byte(r, 0));
            }
        }
        ValueSave k0(&args[0]), k1(&args[1]);
        const ValueCell* list[2] = {&args[0], &args[1]};
        const ValueCell result = *call_function_args(&function, list, 2);
        if (result.type == TypeLogic) return result.d1 ? -1 : 1;
        if (result.type == TypeInteger) return cell_int(&result) < 0 ? -1 : (cell_int(&result) > 0 ? 1 : 0);
        raise1(ErrorCode::InvalidArg, &result);
    }

    int compare(uint32_t a, uint32_t b) const {
        int r = 0;
        switch (kind) {
        case Kind::Default:
            r = compare_field(a, b, 0, case_sensitive);
            if (all && skip)
                for (uint32_t f = 1; !r && f < size; ++f) r = compare_field(a, b, f, case_sensitive);
            break;
        case Kind::Field:
            if (skip) r = compare_field(a, b, field, case_sensitive);
            else {
                ValueCell comparator;
                set_integer(&comparator, static_cast<int32_t>(field + 1));
                const ValueCell* x = nested(a, &comparator);
                const ValueCell* y = nested(b, &comparator);
                if (!nested_field(x, field) || !nested_field(y, field)) raise(ErrorCode::PastEnd);
                r = compare_nested(x, y, field, case_sensitive);
            }
            break;
        case Kind::Columns:
            r = compare_columns(a, b);
            break;
        case Kind::Function:
            r = call(a, b);
            break;
        }
        if (reverse) r = -r;
        return r;
    }

    // Strictly before, ties decided by the order before the sort.
    bool before(uint32_t a, uint32_t b) const {
        const int r = compare(a, b);
        return r ? r < 0 : a < b;
    }
};

void sift_down(const Sorter& s, std::vector<uint32_t>& heap, size_t root, size_t end) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= end) return;
        if (child + 1 < end && s.before(heap[child], heap[child + 1])) ++child;
        if (!s.before(heap[root], heap[child])) return;
        std::swap(heap[root], heap[child]);
        root = child;
    }
}

void parse_columns(Sorter& s, const ValueCell* spec) {
    Series* b = cell_series(spec);
    bool reverse = false, cs = s.case_sensitive;
    uint32_t last = 0;
    for (uint32_t i = cell_index(spec); i < b->tail; ++i) {
        const ValueCell* e = block_at(b, i);
        if (e->type == TypeInteger && cell_int(e) > 0) {
            uint32_t from = static_cast<uint32_t>(cell_int(e)) - 1, to = from;
            const ValueCell* n1 = i + 1 < b->tail ? block_at(b, i + 1) : nullptr;
            const ValueCell* n2 = i + 2 < b->tail ? block_at(b, i + 2) : nullptr;
            if (n1 && n2 && n1->type == TypeWord && canonical(n1->d1) == canonical(intern("to")) &&
                n2->type == TypeInteger && cell_int(n2) > 0) {
                to = static_cast<uint32_t>(cell_int(n2)) - 1;
                i += 2;
            }
            if (s.skip && (from >= s.size || to >= s.size)) raise(ErrorCode::PastEnd);
            s.columns.push_back({from, to, reverse, cs});
            last = to + 1;
            continue;
        }
        if (e->type == TypeWord) {
            const uint32_t c = canonical(e->d1);
            if (c == canonical(intern("all"))) {
                s.columns.push_back({last, AllFields, reverse, cs});
                continue;
            }
            if (c == canonical(intern("reverse"))) { reverse = true; continue; }
            if (c == canonical(intern("forward"))) { reverse = false; continue; }
            if (c == canonical(intern("case"))) { cs = true; continue; }
            if (c == canonical(intern("no-case"))) { cs = false; continue; }
        }
        ValueCell bad = *e;
        raise1(ErrorCode::InvalidArg, &bad);
    }
}

uint32_t argument_count(const ValueCell* fn) {
    Context* ctx = context_from_handle(fn->d2);
    if (!ctx) return 0;
    Series* words = context_words(ctx);
    uint32_t n = 0;
    for (uint32_t i = 0; i < words->tail && block_at(words, i)->type != TypeRefinement; ++i) ++n;
    return n;
}

void swap_units(Series* s, uint64_t i, uint64_t j, uint32_t units) {
    const unsigned w = s->width;
    uint8_t tmp[sizeof(ValueCell)];
    for (uint32_t k = 0; k < units; ++k) {
        uint8_t* a = s->data + (i + k) * w;
        uint8_t* b = s->data + (j + k) * w;
        std::memcpy(tmp, a, w);
        std::memcpy(a, b, w);
        std::memcpy(b, tmp, w);
    }
}

// The common sorts without a comparator, by direct keys instead of the
// general record comparison. Each yields the very order the heap sort
// would: the keys order exactly as compare_values does, and ties fall back
// on the records' old order. False when the records do not qualify.

// Bytes of a string kind: a stable counting sort.
void sort_bytes(const Sorter& s, std::vector<uint32_t>& order) {
    uint32_t counts[257] = {0};
    auto key = [&](uint32_t r) {
        const uint8_t b = s.byte(r, 0);
        const unsigned k = s.case_sensitive ? b : upper_case_table[b];
        return s.reverse ? 255 - k : k;
    };
    for (uint32_t r = 0; r < s.count; ++r) ++counts[key(r) + 1];
    for (unsigned k = 1; k < 257; ++k) counts[k] += counts[k - 1];
    for (uint32_t r = 0; r < s.count; ++r) order[counts[key(r)]++] = r;
}

bool sort_integers(const Sorter& s, std::vector<uint32_t>& order) {
    std::vector<uint64_t> keys(s.count);
    for (uint32_t r = 0; r < s.count; ++r) {
        const ValueCell* c = s.cell(r, 0);
        if (c->type != TypeInteger) return false;
        uint32_t k = static_cast<uint32_t>(cell_int(c)) ^ 0x80000000u;  // signed order as unsigned
        if (s.reverse) k = ~k;
        keys[r] = (static_cast<uint64_t>(k) << 32) | r;
    }
    std::sort(keys.begin(), keys.end());
    for (uint32_t i = 0; i < s.count; ++i) order[i] = static_cast<uint32_t>(keys[i]);
    return true;
}

// Decimals compare by near equality, which is no strict order: the exact
// order stands only when no two different values are near equal. Near
// equality never skips a value between two near-equal ones, so checking
// the neighbours of the exact order is enough.
bool sort_decimals(const Sorter& s, std::vector<uint32_t>& order) {
    struct Key {
        double d;
        uint32_t r;
    };
    std::vector<Key> keys(s.count);
    for (uint32_t r = 0; r < s.count; ++r) {
        const ValueCell* c = s.cell(r, 0);
        if (c->type != TypeDecimal || !std::isfinite(cell_decimal(c))) return false;
        keys[r] = {cell_decimal(c), r};
    }
    const bool reverse = s.reverse;
    std::sort(keys.begin(), keys.end(), [reverse](const Key& a, const Key& b) {
        if (a.d != b.d) return reverse ? a.d > b.d : a.d < b.d;
        return a.r < b.r;
    });
    for (uint32_t i = 0; i + 1 < s.count; ++i)
        if (keys[i].d != keys[i + 1].d && almost_equal(keys[i].d, keys[i + 1].d)) return false;
    for (uint32_t i = 0; i < s.count; ++i) order[i] = keys[i].r;
    return true;
}

// Strings (all of one datatype, not images) by their bytes from their
// positions, folded unless /case or binary.
bool sort_strings(const Sorter& s, std::vector<uint32_t>& order) {
    const uint8_t type = s.cell(0, 0)->type;
    if (!is_string_kind(type) || type == TypeImage) return false;
    struct Span {
        const uint8_t* data;
        uint32_t length;
    };
    auto span = [](const ValueCell* c) {
        Series* t = cell_series(c);
        const uint32_t i = cell_index(c);
        return i < t->tail ? Span{t->data + i, t->tail - i} : Span{nullptr, 0};
    };
    for (uint32_t r = 0; r < s.count; ++r)
        if (s.cell(r, 0)->type != type) return false;
    const bool fold = !s.case_sensitive && type != TypeBinary;
    const bool reverse = s.reverse;
    auto compare = [&](uint32_t a, uint32_t b) {
        const Span x = span(s.cell(a, 0)), y = span(s.cell(b, 0));
        const uint32_t n = x.length < y.length ? x.length : y.length;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t p = fold ? upper_case_table[x.data[i]] : x.data[i];
            const uint8_t q = fold ? upper_case_table[y.data[i]] : y.data[i];
            if (p != q) return p < q ? -1 : 1;
        }
        return x.length == y.length ? 0 : (x.length < y.length ? -1 : 1);
    };
    for (uint32_t i = 0; i < s.count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int r = compare(a, b);
        if (reverse) r = -r;
        return r ? r < 0 : a < b;
    });
    return true;
}

bool sort_fast(const Sorter& s, std::vector<uint32_t>& order) {
    if (s.kind != Kind::Default || s.size != 1) return false;
    if (!s.block) {
        sort_bytes(s, order);
        return true;
    }
    switch (s.cell(0, 0)->type) {
    case TypeInteger:
        return sort_integers(s, order);
    case TypeDecimal:
        return sort_decimals(s, order);
    default:
        return sort_strings(s, order);
    }
}

// Puts record order[i] at record position i, one cycle of the permutation
// at a time, so every record moves once. Done positions are marked in the
// top bit of their entry.
void place_records(Series* series, uint64_t first, uint32_t size, std::vector<uint32_t>& order) {
    constexpr uint32_t Done = 0x80000000u;
    const uint32_t count = static_cast<uint32_t>(order.size());
    for (uint32_t i = 0; i < count; ++i) {
        if (order[i] & Done) continue;
        uint32_t cur = i;
        while (order[cur] != i) {
            const uint32_t next = order[cur];
            swap_units(series, first + static_cast<uint64_t>(cur) * size, first + static_cast<uint64_t>(next) * size, size);
            order[cur] = next | Done;
            cur = next;
        }
        order[cur] |= Done;
    }
}

}  // namespace

void sort_series_value(Frame frame, ValueCell* v, uint32_t units) {
    Sorter s;
    s.series = *v;
    ValueSave keep(&s.series);
    s.first = cell_index(v);
    s.block = is_block_kind(v->type);
    s.case_sensitive = arg_given(frame, SCase);
    s.all = arg_given(frame, SAll);
    s.reverse = arg_given(frame, SReverse);
    if (arg_given(frame, SSkip)) {
        const ValueCell* size = frame_arg(frame, SSize);
        if (cell_int(size) < 1 || units % static_cast<uint32_t>(cell_int(size))) {
            ValueCell bad = *size;
            raise1(ErrorCode::InvalidArg, &bad);
        }
        s.size = static_cast<uint32_t>(cell_int(size));
        s.skip = true;
    }
    set_none(&s.function);
    ValueSave keep_fn(&s.function);
    if (arg_given(frame, SCompare)) {
        const ValueCell* c = frame_arg(frame, SComparator);
        if (c->type == TypeInteger) {
            if (cell_int(c) < 1 || (s.skip && static_cast<uint32_t>(cell_int(c)) > s.size)) {
                ValueCell bad = *c;
                raise1(ErrorCode::InvalidArg, &bad);
            }
            s.kind = Kind::Field;
            s.field = static_cast<uint32_t>(cell_int(c)) - 1;
        } else if (c->type == TypeBlock) {
            s.kind = Kind::Columns;
            parse_columns(s, c);
        } else if (c->type == TypeFunction && argument_count(c) == 2) {
            s.kind = Kind::Function;
            *keep_fn.get() = *c;
            s.function = *c;
        } else {
            ValueCell bad = *c;
            raise1(ErrorCode::InvalidArg, &bad);
        }
    }
    if (units < 2) return;
    s.count = units / s.size;
    if (s.count < 2) return;

    std::vector<uint32_t> order(s.count);
    if (!sort_fast(s, order)) {
        for (uint32_t i = 0; i < s.count; ++i) order[i] = i;
        for (size_t i = s.count / 2; i-- > 0;) sift_down(s, order, i, s.count);
        for (size_t end = s.count; end-- > 1;) {
            std::swap(order[0], order[end]);
            sift_down(s, order, 0, end);
        }
    }

    // A comparator may have changed the series: the records must still be there.
    Series* series = cell_series(v);
    if (static_cast<uint64_t>(s.first) + static_cast<uint64_t>(s.count) * s.size > series->tail)
        raise(ErrorCode::PastEnd);
    place_records(series, s.first, s.size, order);
}

ValueCell* series_sort(Frame frame) {
    ValueCell* v = frame_arg(frame, SSeries);
    uint32_t units = remaining(v);
    if (arg_given(frame, SPart)) {
        const ValueCell* length = frame_arg(frame, SLength);
        if (length->type == TypeInteger || length->type == TypeDecimal) {
            const int64_t n = number_arg(length);
            if (n < 0) {
                ValueCell bad = *length;
                raise1(ErrorCode::InvalidArg, &bad);
            }
            if (cell_index(v) + static_cast<uint64_t>(n) > unit_tail(v)) raise(ErrorCode::PastEnd);
            units = static_cast<uint32_t>(n);
        } else {
            ValueCell copy = *v;
            units = part_length(&copy, length);
            v->d2 = copy.d2;
        }
    }
    const ValueCell result = *v;
    ValueSave keep(&result);
    sort_series_value(frame, v, units);
    ValueCell* out = frame_arg(frame, SSeries);
    *out = result;
    if (out->type == TypeHash) rehash_block(out);
    return out;
}

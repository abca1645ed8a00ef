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

// The frame is read by these numbers, so their order must stay that of sort's arguments and
// refinements.
enum SortArg : uint32_t { SSeries, SCase, SSkip, SSize, SCompare, SComparator, SPart, SLength, SAll, SReverse };

// Marks a column that runs to the last field. compare_columns replaces it for each comparison,
// because nested blocks can differ in length.
constexpr uint32_t AllFields = 0xFFFFFFFF;

// One stretch of fields from a comparator block, with the direction and case mode that were in
// force where it was named.
struct Column {
    uint32_t from;  // 0-based field
    uint32_t to;    // inclusive, or AllFields
    bool reverse;
    bool case_sensitive;
};

// How two records are compared: without a comparator, by one field number, by a comparator block,
// or by calling a function.
enum class Kind { Default, Field, Columns, Function };

// Holds the settings of one sort and compares records by number. Record r begins at unit first + r
// * size. Cells are looked up in the series anew for each comparison and not cached, since a
// comparator function may change the series in between.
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
    // 0-based, while the comparator given by the user counts from 1.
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
        // Worked out in 64 bits so that it cannot wrap; a unit past the tail reads as 0.
        const uint64_t i = first + static_cast<uint64_t>(record) * size + offset;
        return i < s->tail ? s->data[i] : 0;
    }

    // Gives a negative, zero or positive result for one field. Blocks compare whole cells, strings
    // compare single bytes, folded unless cs is set.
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
        // A string's units cannot hold nested blocks. The comparator passed in serves only as the
        // value named in the error.
        if (!block) raise1(ErrorCode::InvalidArg, comparator);
        // nested_field reaches cells by index, so a list is turned down along with values that are
        // no blocks.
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
        // A block that has run out comes before one that still has the field, and two that have
        // both run out are equal: [1] sorts before [1 2].
        if (!p || !q) return p ? 1 : (q ? -1 : 0);
        return compare_values(p, q, cs);
    }

    // Goes through the columns in the order given, and the first field that differs decides. Each
    // column's own reverse is applied here; the sort's overall reverse comes later, in compare.
    int compare_columns(uint32_t a, uint32_t b) const {
        ValueCell comparator;
        set_none(&comparator);
        const ValueCell* x = skip ? nullptr : nested(a, &comparator);
        const ValueCell* y = skip ? nullptr : nested(b, &comparator);
        for (const Column& c : columns) {
            uint32_t to = c.to;
            if (to == AllFields) {
                // With skip a record has size fields. For nested blocks the longer of the two sets
                // the end, so the shorter one runs out and sorts first: lengths 2 and 3 give to =
                // 2.
                if (skip) to = size - 1;
                else {
                    const uint32_t lx = remaining(x), ly = remaining(y);
                    to = (lx > ly ? lx : ly);
                    // Two empty blocks have no field to compare, and taking 1 from an unsigned 0
                    // would wrap.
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

    // Asks the user's function about two records. It sees a record as a new block only when skip
    // and all are given for a block; otherwise it gets just the first cell, or the first byte as a
    // char.
    int call(uint32_t a, uint32_t b) const {
        ValueCell args[2];
        GuardScope scope;
        for (int k = 0; k < 2; ++k) {
            const uint32_t r = k == 0 ? a : b;
            if (skip && all && block) {
                Series* s = cell_series(&series);
                const uint64_t i = first + static_cast<uint64_t>(r) * size;
                // The function may have shortened the series in an earlier call, so the record is
                // cut to what is still there, down to an empty block.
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
        // The arguments may hold freshly made series, so they stay saved while the function runs.
        ValueSave k0(&args[0]), k1(&args[1]);
        const ValueCell* list[2] = {&args[0], &args[1]};
        const ValueCell result = *call_function_args(&function, list, 2);
        // True means that a goes before b. A logic answer has no way to say equal, whereas the
        // integer 0 below does, and before then falls back on the old order.
        if (result.type == TypeLogic) return result.d1 ? -1 : 1;
        if (result.type == TypeInteger) return cell_int(&result) < 0 ? -1 : (cell_int(&result) > 0 ? 1 : 0);
        raise1(ErrorCode::InvalidArg, &result);
    }

    int compare(uint32_t a, uint32_t b) const {
        int r = 0;
        switch (kind) {
        case Kind::Default:
            r = compare_field(a, b, 0, case_sensitive);
            // Without a comparator only the first field counts, unless all is given together with
            // skip. Later fields are looked at only while the earlier ones are equal.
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
                // A single field number requires that both nested blocks have the field, while a
                // comparator block accepts a missing one and sorts it first.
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
        // Flipping the sign leaves 0 as it is, so records that compare equal keep their old order
        // in a reversed sort too.
        if (reverse) r = -r;
        return r;
    }

    // Strictly before, ties decided by the order before the sort.
    bool before(uint32_t a, uint32_t b) const {
        const int r = compare(a, b);
        // Record numbers are positions from before the sort, so the smaller one goes first on a
        // tie. This makes the result stable although a heap sort by itself is not.
        return r ? r < 0 : a < b;
    }
};

// Restores the heap below root within [root, end), where each parent must not come before its
// children. The record that sorts last therefore ends up at index 0.
void sift_down(const Sorter& s, std::vector<uint32_t>& heap, size_t root, size_t end) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= end) return;
        // Picks the child that sorts later, since the one moved up becomes the parent of the
        // other.
        if (child + 1 < end && s.before(heap[child], heap[child + 1])) ++child;
        if (!s.before(heap[root], heap[child])) return;
        std::swap(heap[root], heap[child]);
        root = child;
    }
}

// Reads the comparator block from left to right into columns. The mode words hold for the columns
// after them until changed: [1 reverse 3 to 4] gives field 0 forward, then fields 2 to 3 reversed.
// It relies on skip, size and case_sensitive being set already.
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
            // "to" makes a range only with a positive integer after it. Otherwise the number
            // stands alone, and the next turn of the loop rejects the word.
            if (n1 && n2 && n1->type == TypeWord && canonical(n1->d1) == canonical(intern("to")) &&
                n2->type == TypeInteger && cell_int(n2) > 0) {
                to = static_cast<uint32_t>(cell_int(n2)) - 1;
                // Steps over "to" and the end number; the loop itself steps over the first number.
                i += 2;
            }
            // Only records made by skip have a fixed size to check against. Nested blocks vary,
            // and compare_nested deals with the fields they lack.
            if (s.skip && (from >= s.size || to >= s.size)) raise(ErrorCode::PastEnd);
            s.columns.push_back({from, to, reverse, cs});
            // The word all carries on after the last field named: [2 all] gives field 1, then
            // field 2 to the end. With no number before it, it starts at field 0.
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

// Counts the words before the first refinement, which are the plain arguments. If the handle gives
// no context the count is 0, so the function fails the test for two arguments.
uint32_t argument_count(const ValueCell* fn) {
    Context* ctx = context_from_handle(fn->d2);
    if (!ctx) return 0;
    Series* words = context_words(ctx);
    uint32_t n = 0;
    for (uint32_t i = 0; i < words->tail && block_at(words, i)->type != TypeRefinement; ++i) ++n;
    return n;
}

// Swaps two records unit by unit through a small buffer, so the unit width must not exceed the
// size of a cell.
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
    // Counts are stored one slot up, so after summing, counts[k] is the first output place for key
    // k. For "bab", 'A' starts at 0 and 'B' at 1, which gives the order 1, 0, 2.
    uint32_t counts[257] = {0};
    auto key = [&](uint32_t r) {
        const uint8_t b = s.byte(r, 0);
        const unsigned k = s.case_sensitive ? b : upper_case_table[b];
        // Reverse turns the key round and not the finished order, so equal bytes still come out by
        // rising record number.
        return s.reverse ? 255 - k : k;
    };
    for (uint32_t r = 0; r < s.count; ++r) ++counts[key(r) + 1];
    for (unsigned k = 1; k < 257; ++k) counts[k] += counts[k - 1];
    for (uint32_t r = 0; r < s.count; ++r) order[counts[key(r)]++] = r;
}

// A stable least-significant-digit radix sort of [keys] by their top 32
// bits, a byte at a time, through [spare] (as long as [keys]). A pass whose
// byte is the same in every key moves nothing and is skipped. The result
// is in [keys].
template <typename Key>
void radix_sort_top(std::vector<Key>& keys, std::vector<Key>& spare) {
    constexpr unsigned Shift = sizeof(Key) * 8 - 32;
    const size_t n = keys.size();
    uint32_t counts[4][256] = {};
    for (const Key k : keys) {
        const uint32_t top = static_cast<uint32_t>(k >> Shift);
        for (unsigned d = 0; d < 4; ++d) ++counts[d][(top >> (8 * d)) & 0xFF];
    }
    for (unsigned d = 0; d < 4; ++d) {
        uint32_t* c = counts[d];
        const unsigned shift = Shift + 8 * d;
        if (c[(keys[0] >> shift) & 0xFF] == n) continue;
        uint32_t at = 0;
        for (unsigned b = 0; b < 256; ++b) {
            const uint32_t k = c[b];
            c[b] = at;
            at += k;
        }
        for (const Key k : keys) spare[c[(k >> shift) & 0xFF]++] = k;
        keys.swap(spare);
    }
}

// A block of integers needs no record numbers: an integer cell is its
// header bytes and its value (d2 and d3 are zero), so the sorted keys carry
// everything needed to write the cells back in order, one after the other,
// instead of moving records about the series. Equal values keep their old
// order, as the heap sort's ties do; when every cell has the same header
// the value alone is the key. False (nothing changed) when a record is no
// such integer.
bool sort_integers(const Sorter& s) {
    Series* series = cell_series(&s.series);
    ValueCell* cells = block_at(series, s.first);
    const uint32_t n = s.count;
    uint32_t header0;
    std::memcpy(&header0, cells, sizeof header0);
    bool uniform = true;
    for (uint32_t r = 0; r < n; ++r) {
        const ValueCell* c = cells + r;
        if (c->type != TypeInteger || c->d2 || c->d3) return false;
        uint32_t header;
        std::memcpy(&header, c, sizeof header);
        uniform = uniform && header == header0;
    }
    // Flipping the sign bit orders signed values as unsigned ones; the
    // complement orders them from the largest.
    const uint32_t flip = s.reverse ? 0x7FFFFFFFu : 0x80000000u;
    auto write = [&](uint32_t i, uint32_t key, uint32_t header) {
        ValueCell* c = cells + i;
        std::memcpy(c, &header, sizeof header);
        c->d1 = key ^ flip;
    };
    if (uniform) {
        std::vector<uint32_t> keys(n), spare(n);
        for (uint32_t r = 0; r < n; ++r) keys[r] = cells[r].d1 ^ flip;
        radix_sort_top(keys, spare);
        for (uint32_t i = 0; i < n; ++i) write(i, keys[i], header0);
        return true;
    }
    std::vector<uint64_t> keys(n), spare(n);
    for (uint32_t r = 0; r < n; ++r) {
        uint32_t header;
        std::memcpy(&header, cells + r, sizeof header);
        keys[r] = static_cast<uint64_t>(cells[r].d1 ^ flip) << 32 | header;
    }
    radix_sort_top(keys, spare);
    for (uint32_t i = 0; i < n; ++i) write(i, static_cast<uint32_t>(keys[i] >> 32), static_cast<uint32_t>(keys[i]));
    return true;
}

// Decimals compare by near equality, which is no strict order: the exact
// order stands only when no two different values are near equal. Near
// equality never skips a value between two near-equal ones, so checking
// the neighbours of the exact order is enough. Integers among the
// decimals take part by value, as compare_values has them; every 32-bit
// integer is exact as a double.
bool sort_numbers(const Sorter& s, std::vector<uint32_t>& order) {
    struct Key {
        double d;
        uint32_t r;
    };
    std::vector<Key> keys(s.count);
    for (uint32_t r = 0; r < s.count; ++r) {
        const ValueCell* c = s.cell(r, 0);
        if (c->type == TypeInteger) {
            keys[r] = {static_cast<double>(cell_int(c)), r};
            continue;
        }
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
    // The first record sets the type that the others must share, so at least one record must
    // exist.
    const uint8_t type = s.cell(0, 0)->type;
    if (!is_string_kind(type) || type == TypeImage) return false;
    struct Span {
        const uint8_t* data;
        uint32_t length;
    };
    auto span = [](const ValueCell* c) {
        Series* t = cell_series(c);
        const uint32_t i = cell_index(c);
        // A string positioned at or past its tail counts as empty and sorts before those with
        // bytes left.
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
        // When one string is the start of the other, the shorter goes first, so "ab" comes before
        // "abc".
        return x.length == y.length ? 0 : (x.length < y.length ? -1 : 1);
    };
    for (uint32_t i = 0; i < s.count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int r = compare(a, b);
        if (reverse) r = -r;
        // std::sort is not stable, so the record number decides between equal strings, in a
        // reversed sort as well.
        return r ? r < 0 : a < b;
    });
    return true;
}

// True when every spelling of the group of [canon] folds to the same
// letters, as only case variants do; not for a group joined by `alias`.
// [known] remembers the answer by canonical number (0 not yet asked, 1
// plain, 2 aliased).
bool plain_group(uint32_t canon, std::vector<uint8_t>& known) {
    if (canon >= known.size()) known.resize(static_cast<size_t>(canon) + 1, 0);
    if (known[canon]) return known[canon] == 1;
    const uint32_t n = symbol_length(canon);
    const char* name = symbol_name(canon);
    bool plain = true;
    for (uint32_t v = symbol_next_variant(canon); v && plain; v = symbol_next_variant(v)) {
        if (symbol_length(v) != n) {
            plain = false;
            break;
        }
        const char* other = symbol_name(v);
        for (uint32_t i = 0; i < n && plain; ++i)
            plain = lower_case_table[static_cast<uint8_t>(name[i])] == lower_case_table[static_cast<uint8_t>(other[i])];
    }
    known[canon] = plain ? 1 : 2;
    return plain;
}

// A word's place among the words of a sort: the words ordered by their
// names (folded without /case, where a canonical group shares one place;
// as signed bytes with /case, where each spelling is its own) are numbered
// in that order. In the top bits, which word kind it is: kinds order by
// datatype code before names.
bool word_keys(const Sorter& s, uint32_t offset, std::vector<uint64_t>& keys) {
    // The places are kept by symbol number: worth it for more than a few words.
    if (s.count < 64) return false;
    const bool cs = s.case_sensitive;
    std::vector<uint8_t> known;
    std::vector<uint32_t> rank(static_cast<size_t>(symbol_count()) + 1, 0);  // by name id: place + 1
    std::vector<uint32_t> names;
    for (uint32_t r = 0; r < s.count; ++r) {
        const ValueCell* c = s.cell(r, offset);
        if (c->type < TypeWord || c->type > TypeRefinement) return false;
        const uint32_t id = cs ? c->d1 : canonical(c->d1);
        if (id >= rank.size()) return false;
        if (!cs && !plain_group(id, known)) return false;
        if (!rank[id]) {
            rank[id] = 1;
            names.push_back(id);
        }
    }
    std::sort(names.begin(), names.end(), [cs](uint32_t a, uint32_t b) {
        const char* x = symbol_name(a);
        const char* y = symbol_name(b);
        const uint32_t nx = symbol_length(a), ny = symbol_length(b);
        for (uint32_t i = 0; i < nx && i < ny; ++i) {
            const int p = cs ? static_cast<signed char>(x[i]) : lower_case_table[static_cast<uint8_t>(x[i])];
            const int q = cs ? static_cast<signed char>(y[i]) : lower_case_table[static_cast<uint8_t>(y[i])];
            if (p != q) return p < q;
        }
        return nx < ny;
    });
    for (uint32_t i = 0; i < names.size(); ++i) rank[names[i]] = i + 1;
    for (uint32_t r = 0; r < s.count; ++r) {
        const ValueCell* c = s.cell(r, offset);
        const uint32_t kind = static_cast<uint32_t>(c->type - TypeWord) << 29;
        keys[r] = static_cast<uint64_t>(kind | rank[cs ? c->d1 : canonical(c->d1)]) << 32 | r;
    }
    return true;
}

// Records keyed by one field that is an integer in every record, or a
// word in every record (/skip without /all, a field comparator with /skip,
// or single words): 32-bit keys with the record numbers below them,
// radix-sorted, give the order; equal keys keep their old order because
// the sort is stable.
bool sort_by_keys(const Sorter& s, uint32_t offset, std::vector<uint32_t>& order) {
    std::vector<uint64_t> keys(s.count);
    const uint8_t type = s.cell(0, offset)->type;
    if (type == TypeInteger) {
        for (uint32_t r = 0; r < s.count; ++r) {
            const ValueCell* c = s.cell(r, offset);
            if (c->type != TypeInteger) return false;
            keys[r] = static_cast<uint64_t>(c->d1 ^ 0x80000000u) << 32 | r;  // signed order as unsigned
        }
    } else if (!word_keys(s, offset, keys)) {
        return false;
    }
    // The complement of a key orders from the largest, record numbers
    // still rising among equal keys.
    if (s.reverse)
        for (uint64_t& k : keys) k ^= uint64_t{0xFFFFFFFF} << 32;
    std::vector<uint64_t> spare(s.count);
    radix_sort_top(keys, spare);
    for (uint32_t i = 0; i < s.count; ++i) order[i] = static_cast<uint32_t>(keys[i]);
    return true;
}

bool sort_fast(const Sorter& s, std::vector<uint32_t>& order) {
    if (s.block && s.skip) {
        if (s.kind == Kind::Default && !s.all) return sort_by_keys(s, 0, order);
        if (s.kind == Kind::Field) return sort_by_keys(s, s.field, order);
        return false;
    }
    if (s.kind != Kind::Default || s.size != 1) return false;
    if (!s.block) {
        sort_bytes(s, order);
        return true;
    }
    const uint8_t type = s.cell(0, 0)->type;
    if (type == TypeDecimal || type == TypeInteger) return sort_numbers(s, order);
    if (type >= TypeWord && type <= TypeRefinement) return sort_by_keys(s, 0, order);
    return sort_strings(s, order);
}

// Whether the record comparison is a total preorder that cannot fail, so
// that any correct sort with ties broken by the old order yields exactly
// the heap sort's order, and with fewer comparisons. It is not for
// decimals and money (near equality is not transitive), dates with a time
// beside dates without one (equal to any time of their day), blocks
// holding any of these or nested deeply, lists, words of a group joined by
// `alias` (equal as one symbol, ordered by unlike spellings), records a
// field comparator would refuse, or a comparator function.
class TotalOrder {
public:
    explicit TotalOrder(const Sorter& s) : m_sorter(s) {}

    bool holds() {
        const Sorter& s = m_sorter;
        if (s.kind == Kind::Function) return false;
        // Bytes are always in order; a field of a nested block in a string
        // is refused at the first comparison, which the heap sort makes.
        if (!s.block) return s.kind == Kind::Default || s.skip;
        for (uint32_t r = 0; r < s.count; ++r) {
            switch (s.kind) {
            case Kind::Default:
                if (!fields(r, 0, s.all && s.skip ? s.size - 1 : 0)) return false;
                break;
            case Kind::Field:
                if (s.skip ? !fields(r, s.field, s.field) : !nested_fields(r, s.field, s.field, true)) return false;
                break;
            case Kind::Columns:
                for (const Column& c : s.columns) {
                    const uint32_t to = c.to == AllFields && s.skip ? s.size - 1 : c.to;
                    if (s.skip ? !fields(r, c.from, to) : !nested_fields(r, c.from, to, false)) return false;
                }
                break;
            case Kind::Function:
                return false;
            }
        }
        return true;
    }

private:
    bool fields(uint32_t r, uint32_t from, uint32_t to) {
        for (uint32_t f = from; f <= to; ++f)
            if (!ordered(m_sorter.cell(r, f))) return false;
        return true;
    }

    // Fields [from]..[to] of a record's nested block (to the block's end for
    // AllFields); with [needed] the last of them must exist.
    bool nested_fields(uint32_t r, uint32_t from, uint32_t to, bool needed) {
        const ValueCell* e = m_sorter.cell(r, 0);
        if (!is_block_kind(e->type) || e->type == TypeList) return false;
        Series* b = cell_series(e);
        const uint64_t start = cell_index(e);
        const uint64_t length = start < b->tail ? b->tail - start : 0;
        if (needed && to >= length) return false;
        const uint64_t last = to == AllFields || to >= length ? length : static_cast<uint64_t>(to) + 1;
        for (uint64_t f = from; f < last; ++f)
            if (!ordered(block_at(b, static_cast<uint32_t>(start + f)))) return false;
        return true;
    }

    // Blocks order element by element, so a block of ordered values is
    // ordered too; a few levels are looked into, which also keeps a block
    // that holds itself from being walked for ever.
    bool ordered(const ValueCell* c, unsigned depth = 0) {
        switch (c->type) {
        case TypeBlock:
        case TypeParen:
        case TypePath:
        case TypeSetPath:
        case TypeLitPath:
        case TypeHash: {
            if (depth >= 3) return false;
            Series* b = cell_series(c);
            for (uint32_t i = cell_index(c); i < b->tail; ++i)
                if (!ordered(block_at(b, i), depth + 1)) return false;
            return true;
        }
        case TypeNone:
        case TypeLogic:
        case TypeChar:
        case TypeInteger:
        case TypePair:
        case TypeEvent:
        case TypeTuple:
        case TypeBitset:
        case TypeString:
        case TypeIssue:
        case TypeBinary:
        case TypeFile:
        case TypeEmail:
        case TypeUrl:
        case TypeImage:
        case TypeTag:
        case TypeDatatype:
        case TypeObject:
        case TypePort:
        case TypeNative:
        case TypeAction:
        case TypeOp:
        case TypeFunction:
        case TypeRoutine:
            return true;
        case TypeTime:
            return c->d1 != DateNoTime;  // a missing time is no place in an order
        case TypeDate: {
            // A date without a time equals every date of its day: ordered
            // only when all dates have a time or none has.
            const uint8_t timed = c->d1 == DateNoTime ? 2 : 1;
            if (!m_dates) m_dates = timed;
            return m_dates == timed;
        }
        case TypeWord:
        case TypeSetWord:
        case TypeGetWord:
        case TypeLitWord:
        case TypeRefinement:
            return plain_group(canonical(c->d1), m_groups);
        default:
            return false;
        }
    }

    const Sorter& m_sorter;
    std::vector<uint8_t> m_groups;  // by canonical number: 0 not yet seen, 1 plain, 2 aliased
    uint8_t m_dates = 0;            // 0 no date yet, 1 dates with a time, 2 without
};

// Puts record order[i] at record position i, one cycle of the permutation
// at a time, so every record moves once. Done positions are marked in the
// top bit of their entry.
void place_records(Series* series, uint64_t first, uint32_t size, std::vector<uint32_t>& order) {
    // The mark takes the top bit, so record numbers must stay below 0x80000000.
    constexpr uint32_t Done = 0x80000000u;
    const uint32_t count = static_cast<uint32_t>(order.size());
    for (uint32_t i = 0; i < count; ++i) {
        if (order[i] & Done) continue;
        uint32_t cur = i;
        // Follows the cycle until it leads back to i. For records A B C and order 2, 0, 1:
        // swapping 0 and 2 gives C B A, then swapping 2 and 1 gives C A B, and the entry at 1
        // points back to 0 and ends it.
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

    if (s.kind == Kind::Default && s.size == 1 && s.block && s.cell(0, 0)->type == TypeInteger && sort_integers(s))
        return;
    std::vector<uint32_t> order(s.count);
    if (sort_fast(s, order)) {
    } else if (TotalOrder(s).holds()) {
        for (uint32_t i = 0; i < s.count; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&s](uint32_t a, uint32_t b) { return s.before(a, b); });
    } else {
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

// The hash! handler: a block with an index of chained buckets that the block
// actions keep in step, so find and select cost one hash and one chain.
//
// Index entries are {next, position} pairs. Entry 0 holds {count, size};
// entries 1 .. size are the bucket heads; chain entries follow. Stale
// entries (left by remove and clear) are harmless: every lookup compares the
// cell with the key.

#include <cstring>

#include "base/chars.h"
#include "base/fatal.h"
#include "eval/error.h"
#include "eval/frame.h"
#include "types/dispatch.h"
#include "types/series_internal.h"
#include "values/action_list.h"
#include "values/symbols.h"

namespace {

constexpr uint32_t NoEntry = 0xFFFFFFFF;

struct Entry {
    uint32_t next;
    uint32_t pos;
};
static_assert(sizeof(Entry) == 8);

Entry* entries(Series* index) { return reinterpret_cast<Entry*>(index->data); }

uint32_t fold_hash(const uint8_t* bytes, size_t n) { return n ? symbol_hash(bytes, n) : 0; }

uint32_t low_word(const ValueCell* v) { return v->d1; }

}  // namespace

uint32_t hash_value(const ValueCell* v, uint32_t size) {
    const uint32_t mask = size - 1;
    uint32_t h;
    switch (v->type) {
    case TypeWord:
    case TypeSetWord:
    case TypeGetWord:
    case TypeLitWord:
    case TypeRefinement: {
        const uint32_t c = canonical(v->d1);
        h = fold_hash(reinterpret_cast<const uint8_t*>(symbol_name(c)), symbol_length(c));
        break;
    }
    case TypeString:
    case TypeIssue:
    case TypeBinary:
    case TypeFile:
    case TypeEmail:
    case TypeUrl:
    case TypeImage:
    case TypeTag: {
        Series* s = cell_series(v);
        const uint32_t i = cell_index(v);
        h = i < s->tail ? fold_hash(s->data + i, s->tail - i) : 0;
        break;
    }
    case TypeTuple:
        h = fold_hash(tuple_bytes(v), tuple_length(v));
        break;
    case TypeInteger:
    case TypeDecimal:
    case TypeMoney:
        h = low_word(v);
        break;
    case TypeChar:
        // Searches fold characters unless /case, so the bucket must too.
        h = upper_case_table[v->d1 & 0xFF];
        break;
    case TypePair:
        h = v->d1 ^ v->d2;
        break;
    case TypeTime:
        h = v->d1 ^ v->d2;
        break;
    case TypeDate:
        h = v->d1 ^ v->d3;
        break;
    case TypeLogic:
        h = v->d1 ? size / 5 : 2 * (size / 5);
        break;
    case TypeObject:
        h = v->d1;
        break;
    default:
        h = 3 * (size / 5);
        break;
    }
    return (h & mask) + 1;
}

uint32_t hash_table_size(uint64_t n) {
    uint64_t size = 256;
    while (size < n) size *= 4;
    if (size > 0x40000000u) crash("Hash overflow");
    return static_cast<uint32_t>(size);
}

namespace {

Series* index_of(const ValueCell* v) { return cell_extra(v); }
uint32_t& count_of(Series* index) { return entries(index)[0].next; }
uint32_t size_of(Series* index) { return entries(index)[0].pos; }

// A fresh chain entry; the index grows by half its length when full.
uint32_t new_entry(const ValueCell* v) {
    Series* index = index_of(v);
    if (count_of(index) >= index->tail) {
        const uint32_t grow = index->tail / 2 + 1;
        const uint32_t old = index->tail;
        expand_series(index, old, grow);
        std::memset(index->data + static_cast<size_t>(old) * 8, 0xFF, static_cast<size_t>(grow) * 8);
    }
    return count_of(index)++;
}

// Enters [pos] in [bucket]; true when the chain entry [reuse] was taken.
bool link_position(const ValueCell* v, uint32_t pos, uint32_t bucket, uint32_t reuse) {
    Series* index = index_of(v);
    if (entries(index)[bucket].pos == NoEntry) {
        entries(index)[bucket].pos = pos;
        return false;
    }
    const uint32_t e = reuse ? reuse : new_entry(v);
    index = index_of(v);
    Entry* t = entries(index);
    t[e].pos = pos;
    t[e].next = t[bucket].next;
    t[bucket].next = e;
    return reuse != 0;
}

void rebuild(const ValueCell* v, uint32_t size) {
    Series* index = index_of(v);
    if (size == 0) size = size_of(index);
    if (index->tail < size + 1) {
        const uint32_t old = index->tail;
        expand_series(index, old, size + 1 - old);
        index = index_of(v);
    }
    std::memset(index->data, 0xFF, static_cast<size_t>(index->tail) * 8);
    entries(index)[0] = {size + 1, size};
    Series* block = cell_series(v);
    for (uint32_t p = 0; p < block->tail; ++p) link_position(v, p, hash_value(block_at(block, p), size), 0);
}

// Unlinks the entry holding [pos] from [bucket]'s chain. Returns the freed
// chain entry (0 when a head was emptied in place), or NoEntry when the
// position is not in that chain.
uint32_t unlink_position(const ValueCell* v, uint32_t pos, uint32_t bucket) {
    Entry* t = entries(index_of(v));
    const uint32_t size = size_of(index_of(v));
    if (t[bucket].pos == NoEntry) return NoEntry;
    if (t[bucket].pos == pos) {
        const uint32_t n = t[bucket].next;
        if (n == NoEntry) {
            t[bucket].pos = NoEntry;
            return 0;
        }
        t[bucket] = t[n];
        return n;
    }
    uint32_t prev = bucket;
    uint32_t steps = index_of(v)->tail;
    for (uint32_t e = t[bucket].next; e != NoEntry && steps--; prev = e, e = t[e].next) {
        if (e <= size) return NoEntry;
        if (t[e].pos == pos) {
            t[prev].next = t[e].next;
            return e;
        }
    }
    return NoEntry;
}

// Fills a freed chain entry with the last used one. False when the index
// turns out inconsistent.
bool compact(const ValueCell* v, uint32_t freed) {
    Series* index = index_of(v);
    Entry* t = entries(index);
    uint32_t& count = count_of(index);
    const uint32_t last = count - 1;
    if (freed == last) {
        --count;
        return true;
    }
    Series* block = cell_series(v);
    if (t[last].pos >= block->tail) return false;
    const uint32_t bucket = hash_value(block_at(block, t[last].pos), size_of(index));
    uint32_t steps = index->tail;
    for (uint32_t e = bucket; e != NoEntry && steps--; e = t[e].next) {
        if (t[e].next == last) {
            t[e].next = freed;
            t[freed] = t[last];
            --count;
            return true;
        }
    }
    return false;
}

// Nothing lies at or beyond the old tail, so appending (the common case)
// costs nothing here; the walk is only paid for a move in the middle.
void shift_entries(const ValueCell* v, uint32_t from, uint32_t old_tail, int64_t delta) {
    if (delta == 0 || from >= old_tail) return;
    Series* index = index_of(v);
    Entry* t = entries(index);
    const uint32_t count = count_of(index);
    for (uint32_t e = 1; e < count && e < index->tail; ++e) {
        if (t[e].pos == NoEntry || t[e].pos < from) continue;
        t[e].pos = static_cast<uint32_t>(static_cast<int64_t>(t[e].pos) + delta);
    }
}

void add_entries(const ValueCell* v, uint32_t from, uint32_t n) {
    const uint32_t size = size_of(index_of(v));
    for (uint32_t p = from; p < from + n; ++p) {
        Series* block = cell_series(v);
        link_position(v, p, hash_value(block_at(block, p), size), 0);
    }
}

void check_grow(const ValueCell* v) {
    Series* block = cell_series(v);
    Series* index = index_of(v);
    const uint32_t size = size_of(index);
    const uint32_t live = count_of(index);
    // Growth, or a chain area that stale entries have swollen past the block.
    if (block->tail / 2 >= size) rebuild(v, hash_table_size(block->tail));
    else if (live > size + 1 + 2 * static_cast<uint64_t>(block->tail) + 64) rebuild(v, 0);
}

// True when a change on [v] is known to start at its position: a /part
// count that is negative, or a position before it, moves the start back.
bool change_starts_here(Frame frame, const ValueCell* v) {
    if (!arg_given(frame, 2)) return true;
    const ValueCell* range = frame_arg(frame, 3);
    if (range->type == TypeInteger || range->type == TypeDecimal) return number_arg(range) >= 0;
    if (is_block_kind(range->type) || is_string_kind(range->type))
        return range->d1 != v->d1 || cell_index(range) >= cell_index(v);
    return false;
}

bool has_index(const ValueCell* v) {
    Series* index = index_of(v);
    return index && index->width == 8 && index->tail >= 257;
}

}  // namespace

void rehash_block(ValueCell* v) {
    if (v->type == TypeHash && has_index(v)) {
        // Rebuilt in place, so every value sharing this index sees it.
        rebuild(v, hash_table_size(cell_series(v)->tail));
        return;
    }
    Series* block = cell_series(v);
    SeriesGuard guard(block);
    const uint32_t size = hash_table_size(block->tail);
    Series* index = make_series(static_cast<uint64_t>(size) + 2, 8);
    index->tail = size + 1;
    v->type = TypeHash;
    v->d3 = series_handle(index);
    SeriesGuard guard_index(index);
    rebuild(v, size);
}

uint32_t hash_bucket_count(const ValueCell* v) { return has_index(v) ? size_of(index_of(v)) : 0; }

int64_t find_in_hash(const ValueCell* v, uint32_t start, uint32_t length, const CellRun& run, const SearchOptions& o) {
    Series* block = cell_series(v);
    if (run.count == 0 || run.count > length) return -1;
    const ValueCell* key = run.at(0);
    // Decimals and money compare by near equality, and datatype keys match
    // by type, so neither can go through buckets: search like a block does.
    if (!has_index(v) || key->type == TypeDecimal || key->type == TypeMoney || key->type == TypeDatatype)
        return find_in_block(block, start, length, run, o);
    Series* index = index_of(v);
    const Entry* t = entries(index);
    const uint32_t bucket = hash_value(key, size_of(index));
    const uint32_t end = start + length - run.count;
    const uint32_t skip = o.skip ? o.skip : 1;
    int64_t best = -1;
    uint32_t steps = index->tail;
    for (uint32_t e = bucket; e != NoEntry && steps--; e = t[e].next) {
        const uint32_t p = t[e].pos;
        if (p == NoEntry) break;
        if (p < start || p > end || (p - start) % skip) continue;
        if (!match_cells_at(block, p, run, o.case_sensitive)) continue;
        if (best < 0 || (o.backwards ? p > best : p < best)) best = p;
    }
    return best;
}

namespace {

ValueCell* hash_handler(Frame frame, unsigned action) {
    ValueCell* v = frame_arg(frame, 0);
    if (action == ActMake || action == ActTo) return series_make(frame, action);
    if (!has_index(v)) {
        rehash_block(v);
        v = frame_arg(frame, 0);
    }
    check_position(v);
    const ValueCell before = *v;
    ValueSave keep(&before);
    const uint32_t at = cell_index(v);
    const uint32_t old_tail = cell_series(v)->tail;
    switch (action) {
    case ActTrim:
        cannot_use(TypeHash, action);
    case ActInsert: {
        ValueCell* r = series_action(frame, action);
        const ValueCell result = *r;
        const uint32_t grown = cell_series(&before)->tail - old_tail;
        shift_entries(&before, at, old_tail, grown);
        add_entries(&before, at, grown);
        check_grow(&before);
        *frame_arg(frame, 0) = result;
        return frame_arg(frame, 0);
    }
    case ActChange: {
        const bool from_here = change_starts_here(frame, v);
        ValueCell* r = series_action(frame, action);
        const ValueCell result = *r;
        ValueSave keep_result(&result);
        const uint32_t new_tail = cell_series(&before)->tail;
        if (from_here && cell_index(&result) >= at && cell_index(&result) <= new_tail) {
            // The cells [at, result) are new; the ones behind the replaced
            // part moved by the growth. The entries of the overwritten cells
            // stay as stale entries, which every lookup sees through.
            const uint32_t written = cell_index(&result) - at;
            const int64_t grown = static_cast<int64_t>(new_tail) - old_tail;
            const int64_t replaced = static_cast<int64_t>(written) - grown;
            if (replaced >= 0) {
                shift_entries(&before, at + static_cast<uint32_t>(replaced), old_tail, grown);
                add_entries(&before, at, written);
            } else {
                rebuild(&before, 0);
            }
        } else {
            rebuild(&before, 0);
        }
        check_grow(&before);
        *frame_arg(frame, 0) = result;
        return frame_arg(frame, 0);
    }
    case ActRemove: {
        ValueCell* r = series_action(frame, action);
        const ValueCell result = *r;
        const uint32_t removed = old_tail - cell_series(&before)->tail;
        if (removed) shift_entries(&before, cell_index(&result) + removed, old_tail, -static_cast<int64_t>(removed));
        *frame_arg(frame, 0) = result;
        return frame_arg(frame, 0);
    }
    case ActPoke:
    case ActPath: {
        // Note the bucket of the cell about to be written.
        int64_t target = -1;
        const ValueCell* sel = frame_arg(frame, 1);
        const bool setting = action == ActPoke || frame_arg(frame, 2)->type != TypeUnset;
        if (!setting) return series_action(frame, action);
        Series* block = cell_series(v);
        if (sel->type == TypeInteger || sel->type == TypeDecimal || sel->type == TypeLogic) {
            const int64_t n = number_arg(sel);
            target = static_cast<int64_t>(at) + (n > 0 ? n - 1 : n);
            if (n == 0) target = -1;
        } else {
            GuardScope scope;
            ValueCell single;
            const CellRun run = pattern_cells(sel, true, v, &single);
            SearchOptions o;
            const int64_t m = find_in_hash(v, at, remaining(v), run, o);
            if (m >= 0) target = m + 1;
        }
        block = cell_series(v);
        const uint32_t size = size_of(index_of(v));
        const uint32_t old_bucket =
            target >= 0 && target < block->tail ? hash_value(block_at(block, static_cast<uint32_t>(target)), size) : 0;
        ValueCell* r = series_action(frame, action);
        const ValueCell result = *r;
        ValueSave keep_result(&result);
        if (old_bucket) {
            const uint32_t p = static_cast<uint32_t>(target);
            const uint32_t b = hash_value(block_at(cell_series(&before), p), size);
            if (b != old_bucket) {
                const uint32_t freed = unlink_position(&before, p, old_bucket);
                if (freed == NoEntry) {
                    rebuild(&before, 0);
                } else {
                    const bool reused = link_position(&before, p, b, freed);
                    // A freed entry left unused would be a hole: fill it.
                    if (freed && !reused && !compact(&before, freed)) rebuild(&before, 0);
                }
            }
        }
        ValueCell* out = result_cell();
        *out = result;
        return out;
    }
    default:
        return series_action(frame, action);
    }
}

}  // namespace

void register_hash_handler() { set_action_handler(TypeHash, hash_handler); }

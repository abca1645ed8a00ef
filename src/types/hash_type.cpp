// The hash! handler: a block with an index of chained buckets that the block
// actions keep in step, so find and select cost one hash and one chain.
//
// Index entries are {next, position} pairs. Entry 0 holds {count, size};
// entries 1 .. size are the bucket heads; chain entries follow. Stale
// entries (left by remove and clear) are harmless: every lookup compares the
// cell with the key.
//
// While the block is shorter than 2^24 cells, each position word also
// carries, in its top byte, a tag drawn from the full hash of the value at
// that position (the header's size word then has its top bit set). A lookup
// passes over entries whose tag differs without reading their cells, so a
// probe that misses costs no cell, series header or text reads; equal
// values always hash alike, so the tag never hides a match.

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
// In the header's size word: the positions carry tags.
constexpr uint32_t TaggedIndex = 0x80000000;
constexpr uint32_t PositionBits = 0x00FFFFFF;
constexpr uint32_t TagBits = ~PositionBits;
// Blocks up to this length get tagged positions (0 .. TaggedTail - 1), so a
// tagged word never reads as NoEntry. A stale entry shifted beyond the
// positions is parked at TaggedTail, where no cell can be.
constexpr uint32_t TaggedTail = 0x00FFFFFE;
// The longest block indexed with tags: TaggedTail, lowered by tests to reach
// the untagged form with small blocks.
uint32_t g_tagged_tail = TaggedTail;

struct Entry {
    uint32_t next;
    uint32_t pos;
};
static_assert(sizeof(Entry) == 8);

Entry* entries(Series* index) { return reinterpret_cast<Entry*>(index->data); }

uint32_t fold_hash(const uint8_t* bytes, size_t n) { return n ? symbol_hash(bytes, n) : 0; }

uint32_t low_word(const ValueCell* v) { return v->d1; }

// The full hash of a value, before it is cut down to a bucket.
uint32_t hash_code(const ValueCell* v, uint32_t size) {
    switch (v->type) {
    case TypeWord:
    case TypeSetWord:
    case TypeGetWord:
    case TypeLitWord:
    case TypeRefinement: {
        const uint32_t c = canonical(v->d1);
        return fold_hash(reinterpret_cast<const uint8_t*>(symbol_name(c)), symbol_length(c));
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
        return i < s->tail ? fold_hash(s->data + i, s->tail - i) : 0;
    }
    case TypeTuple:
        return fold_hash(tuple_bytes(v), tuple_length(v));
    case TypeInteger:
    case TypeDecimal:
    case TypeMoney:
        return low_word(v);
    case TypeChar:
        // Searches fold characters unless /case, so the bucket must too.
        return upper_case_table[v->d1 & 0xFF];
    case TypePair:
    case TypeTime:
        return v->d1 ^ v->d2;
    case TypeDate:
        return v->d1 ^ v->d3;
    case TypeLogic:
        return v->d1 ? size / 5 : 2 * (size / 5);
    case TypeObject:
        return v->d1;
    default:
        return 3 * (size / 5);
    }
}

uint32_t bucket_of(uint32_t h, uint32_t size) { return (h & (size - 1)) + 1; }

// The tag of a hash: all of its bits mixed into one byte, so values that
// share a bucket (and so the low bits) still differ in their tags.
uint32_t tag_of(uint32_t h) { return (h * 0x9E3779B1u) & TagBits; }

}  // namespace

uint32_t hash_value(const ValueCell* v, uint32_t size) { return bucket_of(hash_code(v, size), size); }

uint32_t hash_table_size(uint64_t n) {
    uint64_t size = 256;
    while (size < n) size *= 4;
    if (size > 0x40000000u) crash("Hash overflow");
    return static_cast<uint32_t>(size);
}

namespace {

Series* index_of(const ValueCell* v) { return cell_extra(v); }
uint32_t& count_of(Series* index) { return entries(index)[0].next; }
uint32_t size_of(Series* index) { return entries(index)[0].pos & ~TaggedIndex; }
bool is_tagged(Series* index) { return (entries(index)[0].pos & TaggedIndex) != 0; }
// What of an entry's position word is the position.
uint32_t position_mask(Series* index) { return is_tagged(index) ? PositionBits : NoEntry; }

// The position word an entry for a value of hash [h] at [pos] holds.
uint32_t entry_word(Series* index, uint32_t h, uint32_t pos) { return is_tagged(index) ? tag_of(h) | pos : pos; }

// Where a value goes: its bucket and the word its entry holds.
struct Slot {
    uint32_t bucket;
    uint32_t word;
};

Slot slot_for(Series* index, const ValueCell* cell, uint32_t pos) {
    const uint32_t size = size_of(index);
    const uint32_t h = hash_code(cell, size);
    return {bucket_of(h, size), entry_word(index, h, pos)};
}

// A fresh chain entry; the index grows by half its length when full.
uint32_t new_entry(const ValueCell* v) {
    Series* index = index_of(v);
    if (count_of(index) >= index->tail) {
        const uint32_t grow = index->tail / 2 + 1;
        const uint32_t old = index->tail;
        extend_series(index, grow);
        std::memset(index->data + static_cast<size_t>(old) * 8, 0xFF, static_cast<size_t>(grow) * 8);
    }
    return count_of(index)++;
}

// Enters the position word [word] in [bucket]; true when the chain entry
// [reuse] was taken.
bool link_position(const ValueCell* v, uint32_t word, uint32_t bucket, uint32_t reuse) {
    Series* index = index_of(v);
    if (entries(index)[bucket].pos == NoEntry) {
        entries(index)[bucket].pos = word;
        return false;
    }
    const uint32_t e = reuse ? reuse : new_entry(v);
    index = index_of(v);
    Entry* t = entries(index);
    t[e].pos = word;
    t[e].next = t[bucket].next;
    t[bucket].next = e;
    return reuse != 0;
}

void rebuild(const ValueCell* v, uint32_t size) {
    Series* index = index_of(v);
    if (size == 0) size = size_of(index);
    if (index->tail < size + 1) {
        const uint32_t old = index->tail;
        extend_series(index, size + 1 - old);
        index = index_of(v);
    }
    std::memset(index->data, 0xFF, static_cast<size_t>(index->tail) * 8);
    Series* block = cell_series(v);
    entries(index)[0] = {size + 1, block->tail <= g_tagged_tail ? size | TaggedIndex : size};
    for (uint32_t p = 0; p < block->tail; ++p) {
        const Slot slot = slot_for(index_of(v), block_at(block, p), p);
        link_position(v, slot.word, slot.bucket, 0);
    }
}

// The entry of [bucket]'s chain that holds [pos], or NoEntry.
uint32_t entry_holding(const ValueCell* v, uint32_t pos, uint32_t bucket) {
    Series* index = index_of(v);
    const Entry* t = entries(index);
    const uint32_t mask = position_mask(index);
    uint32_t steps = index->tail;
    for (uint32_t e = bucket; e != NoEntry && steps--; e = t[e].next) {
        if (t[e].pos == NoEntry) return NoEntry;
        if ((t[e].pos & mask) == pos) return e;
    }
    return NoEntry;
}

// Unlinks the entry holding [pos] from [bucket]'s chain. Returns the freed
// chain entry (0 when a head was emptied in place), or NoEntry when the
// position is not in that chain.
uint32_t unlink_position(const ValueCell* v, uint32_t pos, uint32_t bucket) {
    Series* index = index_of(v);
    Entry* t = entries(index);
    const uint32_t size = size_of(index);
    const uint32_t mask = position_mask(index);
    if (t[bucket].pos == NoEntry) return NoEntry;
    if ((t[bucket].pos & mask) == pos) {
        const uint32_t n = t[bucket].next;
        if (n == NoEntry) {
            t[bucket].pos = NoEntry;
            return 0;
        }
        t[bucket] = t[n];
        return n;
    }
    uint32_t prev = bucket;
    uint32_t steps = index->tail;
    for (uint32_t e = t[bucket].next; e != NoEntry && steps--; prev = e, e = t[e].next) {
        if (e <= size) return NoEntry;
        if ((t[e].pos & mask) == pos) {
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
    const uint32_t pos = t[last].pos & position_mask(index);
    if (pos >= block->tail) return false;
    const uint32_t bucket = hash_value(block_at(block, pos), size_of(index));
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
    if (!is_tagged(index)) {
        for (uint32_t e = 1; e < count && e < index->tail; ++e) {
            if (t[e].pos == NoEntry || t[e].pos < from) continue;
            t[e].pos = static_cast<uint32_t>(static_cast<int64_t>(t[e].pos) + delta);
        }
        return;
    }
    // Live positions stay below the tail (the caller untags an index whose
    // block outgrows the tags); only stale ones can run past it.
    for (uint32_t e = 1; e < count && e < index->tail; ++e) {
        const uint32_t word = t[e].pos;
        if (word == NoEntry || (word & PositionBits) < from) continue;
        const int64_t moved = static_cast<int64_t>(word & PositionBits) + delta;
        t[e].pos = (word & TagBits) | static_cast<uint32_t>(moved < TaggedTail ? moved : TaggedTail);
    }
}

void add_entries(const ValueCell* v, uint32_t from, uint32_t n) {
    for (uint32_t p = from; p < from + n; ++p) {
        const Slot slot = slot_for(index_of(v), block_at(cell_series(v), p), p);
        link_position(v, slot.word, slot.bucket, 0);
    }
}

// True (after rebuilding it) when the index was tagged and the block has
// outgrown the tags; the caller then skips its own updates.
bool untag_if_outgrown(const ValueCell* v) {
    if (!is_tagged(index_of(v)) || cell_series(v)->tail <= g_tagged_tail) return false;
    rebuild(v, 0);
    return true;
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

// After a change at [at] of [v] (whose block had [old_tail] cells) that
// returned the position [result]: shifts the entries behind the replaced
// part and enters the written cells. The entries of the overwritten cells
// stay as stale entries, which every lookup sees through. A change that did
// not start at [at] ([from_here] false) or ended before it rebuilds.
void follow_change(const ValueCell* v, uint32_t at, uint32_t old_tail, uint32_t result, bool from_here) {
    const uint32_t new_tail = cell_series(v)->tail;
    if (!from_here || result < at || result > new_tail) {
        rebuild(v, 0);
        return;
    }
    // The cells [at, result) are new; the ones behind the replaced part
    // moved by the growth.
    const uint32_t written = result - at;
    const int64_t grown = static_cast<int64_t>(new_tail) - old_tail;
    const int64_t replaced = static_cast<int64_t>(written) - grown;
    if (replaced < 0) {
        rebuild(v, 0);
        return;
    }
    shift_entries(v, at + static_cast<uint32_t>(replaced), old_tail, grown);
    add_entries(v, at, written);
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

void reindex_hash(ValueCell* hash) { rehash_block(hash); }

uint32_t hash_bucket_count(const ValueCell* v) { return has_index(v) ? size_of(index_of(v)) : 0; }

bool hash_index_tagged(const ValueCell* v) { return has_index(v) && is_tagged(index_of(v)); }

uint32_t set_hash_tag_limit(uint32_t longest) {
    const uint32_t old = g_tagged_tail;
    g_tagged_tail = longest < TaggedTail ? longest : TaggedTail;
    return old;
}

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
    const uint32_t size = size_of(index);
    const uint32_t h = hash_code(key, size);
    const uint32_t end = start + length - run.count;
    const uint32_t skip = o.skip ? o.skip : 1;
    // An untagged index compares no tag bits: every word "matches".
    const uint32_t tag_mask = is_tagged(index) ? TagBits : 0;
    const uint32_t tag = tag_of(h) & tag_mask;
    const uint32_t pos_mask = position_mask(index);
    int64_t best = -1;
    uint32_t steps = index->tail;
    const uint8_t key_type = key->type;
    for (uint32_t e = bucket_of(h, size); e != NoEntry && steps--; e = t[e].next) {
        const uint32_t word = t[e].pos;
        if (word == NoEntry) break;
        if ((word & tag_mask) != tag) continue;
        const uint32_t p = word & pos_mask;
        if (p < start || p > end || (skip > 1 && (p - start) % skip)) continue;
        // A cell of another datatype shares the bucket only by chance.
        if (block_at(block, p)->type != key_type) continue;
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
    switch (action) {
    case ActTrim:
        cannot_use(TypeHash, action);
    case ActInsert: {
        // The frame keeps the block and the index; insert only moves the
        // frame value's position, and returns that value.
        const ValueCell before = *v;
        const uint32_t at = cell_index(v);
        const uint32_t old_tail = cell_series(v)->tail;
        ValueCell* r = series_action(frame, action);
        const uint32_t grown = cell_series(&before)->tail - old_tail;
        if (!untag_if_outgrown(&before)) {
            shift_entries(&before, at, old_tail, grown);
            add_entries(&before, at, grown);
        }
        check_grow(&before);
        return r;
    }
    case ActFind:
    case ActSelect:
    case ActPick:
    case ActFirst:
    case ActSecond:
    case ActThird:
    case ActFourth:
    case ActFifth:
    case ActLast:
    case ActHead:
    case ActTail:
    case ActNext:
    case ActBack:
    case ActSkip:
    case ActAt:
    case ActIndexQ:
    case ActLengthQ:
    case ActHeadQ:
    case ActTailQ:
        return series_action(frame, action);
    default:
        break;
    }
    const ValueCell before = *v;
    ValueSave keep(&before);
    const uint32_t at = cell_index(v);
    const uint32_t old_tail = cell_series(v)->tail;
    switch (action) {
    case ActChange: {
        const bool from_here = change_starts_here(frame, v);
        ValueCell* r = series_action(frame, action);
        const ValueCell result = *r;
        ValueSave keep_result(&result);
        if (!untag_if_outgrown(&before)) follow_change(&before, at, old_tail, cell_index(&result), from_here);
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
            const Slot slot = slot_for(index_of(&before), block_at(cell_series(&before), p), p);
            if (slot.bucket == old_bucket) {
                // Same chain, but the entry's tag must follow the new value.
                const uint32_t e = entry_holding(&before, p, old_bucket);
                if (e == NoEntry) rebuild(&before, 0);
                else entries(index_of(&before))[e].pos = slot.word;
            } else {
                const uint32_t freed = unlink_position(&before, p, old_bucket);
                if (freed == NoEntry) {
                    rebuild(&before, 0);
                } else {
                    const bool reused = link_position(&before, slot.word, slot.bucket, freed);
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

#pragma once
// Private to the series handler family (series_*.cpp, hash_type.cpp,
// list_type.cpp): positions, element access, patterns and searches shared by
// the string kinds and the block kinds.
//
// Positions of an image! count whole pixels; every other series counts its
// own units (bytes or cells).

#include <cstdint>
#include <string>

#include "eval/function.h"
#include "types/image.h"
#include "values/series.h"

// --- units -------------------------------------------------------------------

// Bytes of one unit as positions see it: 4 for an image (a pixel), else the
// series width.
inline unsigned unit_bytes(const ValueCell* v) { return v->type == TypeImage ? 4 : cell_series(v)->width; }
// The tail in position units.
inline uint32_t unit_tail(const ValueCell* v) {
    Series* s = cell_series(v);
    return v->type == TypeImage ? s->tail / 4 : s->tail;
}
// The remaining length from the position, never below 0.
inline uint32_t remaining(const ValueCell* v) {
    const uint32_t t = unit_tail(v);
    return cell_index(v) < t ? t - cell_index(v) : 0;
}

// Raises 315 (the report, out of line, of check_position).
[[noreturn]] void raise_past_end();
// Raises 315 when [v]'s position lies beyond its tail.
inline void check_position(const ValueCell* v) {
    if (cell_index(v) > unit_tail(v)) raise_past_end();
}
// Raises 305 when an image's size record disagrees with its pixel bytes.
void check_image(const ValueCell* v);

// An integer, a decimal truncated toward zero (clamped to 32 bits) or a
// logic value (true 1, false 2). Raises 305 for anything else.
int64_t number_arg(const ValueCell* v);

// The count of a /part refinement for [value] (which it may move back when
// the count is negative). Raises 318 for an unusable [range].
uint32_t part_length(ValueCell* value, const ValueCell* range);

// --- elements ----------------------------------------------------------------

// The element at [unit] of [v]: the cell itself for block kinds, else a
// char!, integer! (binary) or tuple! (image) in the shared result cell.
ValueCell* read_element(const ValueCell* v, uint32_t unit);
// Stores [data] at [unit]; raises 305 for data the series cannot hold.
void write_element(const ValueCell* v, uint32_t unit, const ValueCell* data);

// --- patterns ----------------------------------------------------------------

// The bytes a string-kind target sees in [value]: a string kind's bytes from
// its position, a block's elements formed one after another, anything else
// (tags included) formed. [binary_target] keeps string-kind elements of a
// block raw. May collect.
std::string pattern_bytes(const ValueCell* value, bool binary_target);
// The same bytes where they can be read in place: a string kind's own
// (valid until its series next changes), a char's one byte; anything else
// is formed into [owned]. May collect.
struct PatternText {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    std::string owned;
};
void pattern_text(const ValueCell* value, bool binary_target, PatternText& out);

// A run of cells to match or insert: a new guarded block when the source
// could change under us, else a view into the value's own series.
struct CellRun {
    Series* series = nullptr;
    uint32_t start = 0;
    uint32_t count = 0;
    const ValueCell* cells = nullptr;  // a single value held by the caller, when series is null
    const ValueCell* at(uint32_t i) const { return cells ? cells + i : block_at(series, start + i); }
};
// The cells a block-kind target sees in [value]: the value itself when it is
// not a block kind or [only], else its elements from its position (a list's
// in list order). The single value is stored in [single]. A run from
// [target]'s own series is copied first. May collect; the copy is pushed
// on the block guard stack (pop with a GuardScope).
CellRun pattern_cells(const ValueCell* value, bool only, const ValueCell* target, ValueCell* single);
// As pattern_cells, but a single value is not copied into a block: the run
// reads [single] itself (no series), so it must not outlive it.
CellRun pattern_view(const ValueCell* value, bool only, const ValueCell* target, ValueCell* single);

// --- searching ---------------------------------------------------------------

struct SearchOptions {
    bool case_sensitive = false;
    bool backwards = false;
    bool wild = false;
    uint8_t one_wild = '?';
    uint8_t any_wild = '*';
    uint32_t skip = 1;
};

// Searches the bytes [start, start + length) of [s] for [pattern]. Returns
// the index of the match and sets [match_end], or -1.
int64_t find_in_string(Series* s, uint32_t start, uint32_t length, const uint8_t* pattern, uint32_t pattern_length,
                       const SearchOptions& o, uint32_t& match_end);
// Tries [pattern] at [at] only, the range ending at [end].
bool match_string_at(Series* s, uint32_t at, uint32_t end, const uint8_t* pattern, uint32_t pattern_length,
                     const SearchOptions& o, uint32_t& match_end);
// Whether the cells of [run] match [s] at [at] (first cell by datatype).
bool match_cells_at(Series* s, uint32_t at, const CellRun& run, bool case_sensitive);
// True when [cell] matches the pattern value [p] (datatype patterns too).
bool cell_matches(const ValueCell* cell, const ValueCell* p, bool first, bool case_sensitive);
// Searches the cells [start, start + length) of [s]; -1 when none.
int64_t find_in_block(Series* s, uint32_t start, uint32_t length, const CellRun& run, const SearchOptions& o);

// --- handlers ----------------------------------------------------------------

ValueCell* series_action(Frame frame, unsigned action);
ValueCell* series_find(Frame frame, unsigned action);
ValueCell* series_path(Frame frame);
ValueCell* series_insert_change(Frame frame, unsigned action);
// insert and change without /dup of a char, an integer, another series'
// text or cells, or one cell (with /part: text only): the result, or null
// when the general path must answer. May collect.
ValueCell* series_quick_insert(Frame frame, unsigned action);
ValueCell* series_remove(Frame frame);
ValueCell* series_clear(Frame frame);
ValueCell* series_trim(Frame frame);
ValueCell* series_sort(Frame frame);
ValueCell* series_copy(Frame frame);
ValueCell* series_make(Frame frame, unsigned action);
ValueCell* series_random(Frame frame);
ValueCell* series_bitwise(Frame frame, unsigned action);

// The heap sort of [count] records of [size] units from unit [first] of the
// series in [v]; the comparator comes from the sort refinements in [frame].
// Also used by list! sorting on a temporary block.
void sort_series_value(Frame frame, ValueCell* v, uint32_t count);

// A pseudo-random 32-bit number for shuffles and random/only.
uint32_t series_random_number(bool secure);

// A refinement! word for an error argument ("/auto").
ValueCell refinement_word(const char* name);

// --- hash! index, kept by hash_type.cpp --------------------------------------

// The bucket of [v] in an index of [size] buckets (1 .. size).
uint32_t hash_value(const ValueCell* v, uint32_t size);
// 256 x 4^k, the smallest at least [n] (256 for n <= 256).
uint32_t hash_table_size(uint64_t n);
// The bucket count of a hash!'s index (0 when it has none).
uint32_t hash_bucket_count(const ValueCell* v);
// True when [v]'s index entries carry tags of their values' hashes.
bool hash_index_tagged(const ValueCell* v);
// Tags are given up for blocks longer than [longest] (capped at the most
// the entries can hold); returns the previous limit. For tests.
uint32_t set_hash_tag_limit(uint32_t longest);
// A fresh index for block-kind [v], turning it into a hash!. May collect.
void rehash_block(ValueCell* v);
// Index lookup with the block-search rules; -1 when not found.
int64_t find_in_hash(const ValueCell* v, uint32_t start, uint32_t length, const CellRun& run, const SearchOptions& o);

// --- list! -------------------------------------------------------------------

// A new block! of the list's values from its position, in list order.
Series* list_to_block(const ValueCell* list);
// A new list! of the cells of [run] into [out]. May collect.
void make_list_of(ValueCell* out, const CellRun& run);

// Searching series: patterns, plain and wildcard string matching, block
// matching, find and select, and path selection on series.

#include <charconv>
#include <cstring>

#include "base/chars.h"
#include "eval/error.h"
#include "eval/frame.h"
#include "text/mold.h"
#include "text/text_search.h"
#include "types/compare.h"
#include "types/dispatch.h"
#include "types/series_internal.h"
#include "values/action_list.h"
#include "values/symbols.h"

// --- patterns --------------------------------------------------------------------

namespace {

void append_formed(std::string& out, const ValueCell* v) {
    Series* text = form_value(v, nullptr);
    out.append(reinterpret_cast<const char*>(text->data), text->tail);
}

void append_string_bytes(std::string& out, const ValueCell* v) {
    Series* s = cell_series(v);
    const uint32_t i = cell_index(v);
    if (i < s->tail) out.append(reinterpret_cast<const char*>(s->data + i), s->tail - i);
}

}  // namespace

// Turns a value into bytes to search for or insert: strings from their position, a char as one
// byte, an integer as digits, a block as its items joined without separators, the rest through
// form_value. The result is a copy, so callers may change the series afterwards.
std::string pattern_bytes(const ValueCell* value, bool binary_target) {
    std::string out;
    const ValueCell v = *value;
    ValueSave keep(&v);
    if (is_string_kind(v.type) && v.type != TypeTag) {
        check_position(&v);
        append_string_bytes(out, &v);
    } else if (v.type == TypeChar) {
        out.push_back(static_cast<char>(v.d1));
    } else if (v.type == TypeInteger) {
        // Formed as mold writes it, without a string made for the purpose.
        char digits[12];
        // The longest 32-bit integer, -2147483648, has 11 characters and fits. to_chars writes no
        // terminator, so r.ptr marks the end.
        const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, cell_int(&v));
        out.append(digits, r.ptr);
    } else if (is_block_kind(v.type)) {
        Series* items = v.type == TypeList ? list_to_block(&v) : cell_series(&v);
        SeriesGuard guard(items);
        const uint32_t start = v.type == TypeList ? 0 : cell_index(&v);
        for (uint32_t i = start; i < items->tail; ++i) {
            const ValueCell item = *block_at(items, i);
            // Only a binary target takes string items raw; for other targets, and for tags, the
            // item is formed.
            if (binary_target && is_string_kind(item.type) && item.type != TypeTag) append_string_bytes(out, &item);
            else append_formed(out, &item);
        }
    } else {
        append_formed(out, &v);
    }
    return out;
}

// Gathers a value as a run of cells in a series. A single value, or any value with [only], becomes
// a block of one cell. Blocks made here are pushed on the guard, so callers open a GuardScope
// first.
CellRun pattern_cells(const ValueCell* value, bool only, const ValueCell* target, ValueCell* single) {
    CellRun run;
    if (!is_block_kind(value->type) || only) {
        *single = *value;
        Series* b = make_block(1, single);
        guard_push(b);
        run.series = b;
        run.count = 1;
        return run;
    }
    check_position(value);
    if (value->type == TypeList) {
        Series* b = list_to_block(value);
        guard_push(b);
        run.series = b;
        run.count = b->tail;
        return run;
    }
    Series* s = cell_series(value);
    const uint32_t i = cell_index(value);
    // A value sharing its series with the target is copied, as the caller may move those cells
    // before reading the run. Otherwise the run is a view into the series itself and holds good
    // only while that series stays unchanged.
    if (target && value->d1 == target->d1) {
        Series* b = copy_block(s, i, s->tail - i, false);
        if (b->tail == 0) b->tail = 0;
        guard_push(b);
        run.series = b;
        run.count = b->tail;
        return run;
    }
    run.series = s;
    run.start = i;
    run.count = s->tail - i;
    return run;
}

// Like pattern_cells, but a single value makes no block: the run points at the caller's [single],
// which must outlive it.
CellRun pattern_view(const ValueCell* value, bool only, const ValueCell* target, ValueCell* single) {
    if (is_block_kind(value->type) && !only) return pattern_cells(value, only, target, single);
    *single = *value;
    CellRun run;
    run.cells = single;
    run.count = 1;
    return run;
}

// --- string matching ---------------------------------------------------------------

namespace {

inline bool same_byte(uint8_t a, uint8_t b, bool case_sensitive) {
    return case_sensitive ? a == b : upper_case_table[a] == upper_case_table[b];
}

// The rest of a pattern after an any-run wildcard, against text [t, e):
// greedy, so the match ends after the last place where it fits.
bool tail_match(const uint8_t* text, uint32_t t, uint32_t e, const uint8_t* pat, uint32_t plen,
                const SearchOptions& o, uint32_t& end, int depth) {
    // Each further any-run wildcard in the pattern can add one level of recursion, so a pattern
    // with many of them goes deep; past 64 levels the stack is checked.
    if (depth > 64) check_stack();
    while (plen && pat[plen - 1] == o.any_wild) --plen;
    // With nothing left after dropping trailing wildcards, the run takes the rest of the text, so
    // the match ends at [e].
    if (plen == 0) {
        end = e;
        return true;
    }
    // Tries each place where the pattern's last byte could fall, from the back, comparing
    // backwards. For "a*bc" on "abcxbcy", "bc" is tried against [1, 7): y fails at 6, then c fits
    // at 5 and b at 4, so the match ends at 6.
    for (int64_t last = static_cast<int64_t>(e) - 1; last >= t; --last) {
        int64_t j = plen - 1;
        int64_t p = last;
        bool ok = true;
        while (j >= 0) {
            const uint8_t c = pat[j];
            if (c == o.any_wild) {
                uint32_t ignored;
                // What stands before this wildcard must fit in the text left of the bytes already
                // matched, so the call gets the text up to p + 1. Its own end is dropped, as
                // [last] already fixes the end.
                ok = tail_match(text, t, static_cast<uint32_t>(p + 1), pat, static_cast<uint32_t>(j), o, ignored,
                                depth + 1);
                j = -1;
                break;
            }
            if (p < t) {
                ok = false;
                break;
            }
            if (c != o.one_wild && !same_byte(c, text[p], o.case_sensitive)) {
                ok = false;
                break;
            }
            --j;
            --p;
        }
        if (ok) {
            end = static_cast<uint32_t>(last + 1);
            return true;
        }
    }
    return false;
}

// Result of one wildcard candidate: a match, no match here, or a failed
// tail match (no later forward candidate can match either).
enum class Wild { Match, Fail, TailFailed };

Wild wild_at(const uint8_t* text, uint32_t at, uint32_t e, const std::string& pattern, const SearchOptions& o,
             uint32_t& end) {
    const uint8_t* pat = reinterpret_cast<const uint8_t*>(pattern.data());
    const uint32_t plen = static_cast<uint32_t>(pattern.size());
    uint32_t t = at, j = 0;
    while (j < plen && t < e) {
        const uint8_t c = pat[j];
        if (c == o.any_wild)
            return tail_match(text, t, e, pat + j + 1, plen - j - 1, o, end, 0) ? Wild::Match : Wild::TailFailed;
        if (c != o.one_wild && !same_byte(c, text[t], o.case_sensitive)) return Wild::Fail;
        ++j;
        ++t;
    }
    while (j < plen && pat[j] == o.any_wild) ++j;
    // If the text ran out first, any-run wildcards may stand for nothing and were skipped above;
    // any other pattern byte left over means no match.
    if (j < plen) return Wild::Fail;
    end = t;
    return Wild::Match;
}

// Has no bound of its own: callers must make sure that the whole pattern fits between [at] and the
// end of the text.
bool plain_at(const uint8_t* text, uint32_t at, const std::string& pattern, bool case_sensitive) {
    const uint8_t* pat = reinterpret_cast<const uint8_t*>(pattern.data());
    for (size_t k = 0; k < pattern.size(); ++k)
        if (!same_byte(pat[k], text[at + k], case_sensitive)) return false;
    return true;
}

}  // namespace

// Tests one place only and sets match_end only on success. An empty pattern never matches, and a
// wildcard match needs at least one byte of text, even when the pattern could stand for nothing.
bool match_string_at(Series* s, uint32_t at, uint32_t end, const std::string& pattern, const SearchOptions& o,
                     uint32_t& match_end) {
    if (pattern.empty() || at > end) return false;
    if (o.wild) {
        if (at >= end) return false;
        return wild_at(s->data, at, end, pattern, o, match_end) == Wild::Match;
    }
    if (pattern.size() > end - at) return false;
    if (!plain_at(s->data, at, pattern, o.case_sensitive)) return false;
    match_end = at + static_cast<uint32_t>(pattern.size());
    return true;
}

// Searches [start, start + length) and returns the index of the match or -1, with match_end set
// just past the match. Wildcard, plain forward, stepped and backward searches each take their own
// loop.
int64_t find_in_string(Series* s, uint32_t start, uint32_t length, const std::string& pattern,
                       const SearchOptions& o, uint32_t& match_end) {
    if (pattern.empty()) return -1;
    const uint32_t end = start + length;
    const uint32_t skip = o.skip ? o.skip : 1;
    const uint8_t* text = s->data;
    if (o.wild) {
        if (length == 0) return -1;
        if (!o.backwards) {
            for (uint32_t c = start; c < end; c += skip) {
                const Wild w = wild_at(text, c, end, pattern, o, match_end);
                if (w == Wild::Match) return c;
                // The tail was already tried against all the text after the prefix. A later
                // candidate leaves it less text, so going on could find nothing.
                if (w == Wild::TailFailed) return -1;
            }
            return -1;
        }
        // Backwards a failed tail match says nothing about earlier places.
        for (int64_t c = end - 1; c >= start; --c) {
            // Steps are counted from [start] in both directions. With start 2, end 10 and skip 3,
            // going back tries 8, 5 and 2.
            if ((c - start) % skip) continue;
            if (wild_at(text, static_cast<uint32_t>(c), end, pattern, o, match_end) == Wild::Match) return c;
        }
        return -1;
    }
    const uint32_t plen = static_cast<uint32_t>(pattern.size());
    // Must come before [last] is computed, because end - plen would otherwise fall below start or
    // wrap.
    if (plen > length) return -1;
    const uint8_t first = upper_case_table[static_cast<uint8_t>(pattern[0])];
    const uint8_t first_exact = static_cast<uint8_t>(pattern[0]);
    auto try_at = [&](uint32_t c) {
        const uint8_t b = text[c];
        if (o.case_sensitive ? b != first_exact : upper_case_table[b] != first) return false;
        return plain_at(text, c, pattern, o.case_sensitive);
    };
    const uint32_t last = end - plen;
    if (!o.backwards && skip == 1) {
        const int64_t c = search_bytes(text, start, end, reinterpret_cast<const uint8_t*>(pattern.data()), plen,
                                       o.case_sensitive ? nullptr : upper_case_table);
        if (c >= 0) match_end = static_cast<uint32_t>(c) + plen;
        return c;
    }
    if (!o.backwards) {
        for (uint32_t c = start; c <= last; c += skip)
            if (try_at(c)) {
                match_end = c + plen;
                return c;
            }
        return -1;
    }
    // The counter is signed and 64 bits wide, so the loop can end at -1 when start is 0.
    for (int64_t c = last; c >= start; --c) {
        if ((c - start) % skip) continue;
        if (try_at(static_cast<uint32_t>(c))) {
            match_end = static_cast<uint32_t>(c) + plen;
            return c;
        }
    }
    return -1;
}

// --- block matching ------------------------------------------------------------------

bool cell_matches(const ValueCell* cell, const ValueCell* p, bool first, bool case_sensitive) {
    // A datatype in the pattern stands for a cell of that type. In the first place it also matches
    // a cell holding that same datatype.
    if (p->type == TypeDatatype) {
        if (type_matches(p->d1, cell->type)) return true;
        return first && cell->type == TypeDatatype && cell->d1 == p->d1;
    }
    // The first cell must have the pattern's very type, so integer 1 does not find decimal 1.0
    // there. In later cells integer and decimal may meet, and compare_values then decides.
    if (first) {
        if (cell->type != p->type) return false;
    } else if (cell->type != p->type) {
        const bool numbers = (cell->type == TypeInteger || cell->type == TypeDecimal) &&
                             (p->type == TypeInteger || p->type == TypeDecimal);
        if (!numbers) return false;
    }
    return compare_values(cell, p, case_sensitive) == 0;
}

bool match_cells_at(Series* s, uint32_t at, const CellRun& run, bool case_sensitive) {
    if (run.count == 0 || at + static_cast<uint64_t>(run.count) > s->tail) return false;
    for (uint32_t k = 0; k < run.count; ++k)
        if (!cell_matches(block_at(s, at + k), run.at(k), k == 0, case_sensitive)) return false;
    return true;
}

// Returns an index or -1 as find_in_string does, with steps counted from [start]. An empty run or
// one longer than the range finds nothing, which also keeps [last] from falling below [start].
int64_t find_in_block(Series* s, uint32_t start, uint32_t length, const CellRun& run, const SearchOptions& o) {
    if (run.count == 0 || run.count > length) return -1;
    const uint32_t skip = o.skip ? o.skip : 1;
    const uint32_t last = start + length - run.count;
    if (!o.backwards) {
        for (uint32_t c = start; c <= last; c += skip)
            if (match_cells_at(s, c, run, o.case_sensitive)) return c;
        return -1;
    }
    for (int64_t c = last; c >= start; --c) {
        if ((c - start) % skip) continue;
        if (match_cells_at(s, static_cast<uint32_t>(c), run, o.case_sensitive)) return c;
    }
    return -1;
}

// --- find and select -------------------------------------------------------------------

namespace {

// Frame slots of find (select shares the first eleven).
enum FindArg : uint32_t {
    FSeries, FValue, FPart, FRange, FOnly, FCase, FAny, FWith, FWild, FSkip, FSize, FMatch, FTail, FLast, FReverse
};

ValueCell* series_at(ValueCell* v, uint32_t index) {
    v->d2 = index;
    return v;
}

// The bitset form of a string search: the first byte whose bit is set.
ValueCell* find_bitset(ValueCell* v, const ValueCell* bits, uint32_t start, uint32_t length, bool reverse) {
    Series* s = cell_series(v);
    Series* b = cell_series(bits);
    const uint32_t bit_base = cell_index(bits);
    auto in_set = [&](uint8_t byte) {
        // Byte 65 is looked up as bit 1 of byte 8, counted from the bitset's position. Bytes whose
        // bit would lie past the tail are not in the set.
        const uint32_t at = bit_base + byte / 8;
        return at < b->tail && (b->data[at] & (1u << (byte % 8)));
    };
    // Backwards the search runs from just before the position down to the first byte, without
    // using [start] and [length].
    if (reverse) {
        for (int64_t i = static_cast<int64_t>(cell_index(v)) - 1; i >= 0; --i)
            if (in_set(s->data[i])) return series_at(v, static_cast<uint32_t>(i));
        return none_cell();
    }
    for (uint32_t i = start; i < start + length; ++i)
        if (in_set(s->data[i])) return series_at(v, i);
    return none_cell();
}

}  // namespace

// Serves find and select. The options settle range and direction; strings then go through
// pattern_bytes and the string matchers, other series through pattern_view and the cell matchers
// or find_in_hash. Find returns the moved series, select what follows the match, and both give
// none on failure.
[[gnu::noinline]] ValueCell* series_find(Frame frame, unsigned action) {
    ValueCell* v = frame_arg(frame, 0);
    const bool is_find = action == ActFind;
    // Select's frame shares the slots only up to FSize, so the later ones are read for find alone;
    // [is_find] must be tested first.
    const bool reverse = is_find && arg_given(frame, FReverse);
    const bool last = is_find && arg_given(frame, FLast);
    const bool match = is_find && arg_given(frame, FMatch);
    const bool tail = is_find && arg_given(frame, FTail);

    SearchOptions o;
    o.case_sensitive = arg_given(frame, FCase);
    o.wild = arg_given(frame, FAny) || arg_given(frame, FWith);
    if (arg_given(frame, FWith)) {
        const ValueCell* w = frame_arg(frame, FWild);
        Series* ws = cell_series(w);
        const uint32_t wi = cell_index(w);
        // The first byte of the /with string replaces the one-byte wildcard, the second the
        // any-run one. A shorter string leaves the rest at their defaults.
        if (wi < ws->tail) o.one_wild = ws->data[wi];
        if (wi + 1 < ws->tail) o.any_wild = ws->data[wi + 1];
    }
    if (arg_given(frame, FSkip)) {
        const int32_t n = cell_int(frame_arg(frame, FSize));
        o.skip = n < 1 ? 1 : static_cast<uint32_t>(n);
    }

    uint32_t start = cell_index(v);
    uint32_t length = arg_given(frame, FPart) ? part_length(v, frame_arg(frame, FRange)) : remaining(v);
    // Read again because part_length may have moved the position back.
    if (arg_given(frame, FPart)) start = cell_index(v);
    if (reverse) {
        // Reverse looks at what lies before the position, so [0, start) takes the place of the
        // range found above.
        length = start;
        start = 0;
        o.backwards = true;
    } else if (last) {
        o.backwards = true;
    }

    Series* s = cell_series(v);
    const ValueCell* value = frame_arg(frame, FValue);
    if (is_string_kind(v->type)) {
        if (value->type == TypeBitset) return find_bitset(v, value, start, length, reverse);
        const std::string pattern = pattern_bytes(value, v->type == TypeBinary);
        s = cell_series(v);
        int64_t at;
        uint32_t end = 0;
        if (match && tail) {
            // The match must end exactly at the tail of the series.
            at = -1;
            // The size test comes before the subtraction so that it cannot wrap, and the match may
            // not begin before [start].
            if (!o.wild && pattern.size() <= s->tail && s->tail - pattern.size() >= start &&
                match_string_at(s, static_cast<uint32_t>(s->tail - pattern.size()), s->tail, pattern, o, end) &&
                end == s->tail)
                at = s->tail - pattern.size();
            if (o.wild)
                for (uint32_t c = start; c < s->tail && at < 0; ++c)
                    if (match_string_at(s, c, s->tail, pattern, o, end) && end == s->tail) at = c;
            return at < 0 ? none_cell() : series_at(v, static_cast<uint32_t>(at));
        }
        if (match) {
            if (!match_string_at(s, start, start + length, pattern, o, end)) return none_cell();
            return series_at(v, end);
        }
        at = find_in_string(s, start, length, pattern, o, end);
        if (at < 0) return none_cell();
        if (!is_find) {
            // Here /skip makes the data a row of records and the rest of the record is returned:
            // with skip 3 and a one-byte match, the two bytes after it. If they are not all there,
            // the result is none.
            if (o.skip > 1) {
                if (static_cast<uint64_t>(end) + o.skip - 1 > s->tail) return none_cell();
                ValueCell* r = result_cell();
                make_string_value(r, reinterpret_cast<const char*>(s->data + end), o.skip - 1);
                return r;
            }
            if (end >= s->tail) return none_cell();
            ValueCell* r = result_cell();
            set_char(r, s->data[end]);
            return r;
        }
        return series_at(v, tail ? end : static_cast<uint32_t>(at));
    }

    GuardScope scope;
    ValueCell single;
    const CellRun run = pattern_view(value, arg_given(frame, FOnly), v, &single);
    if (run.count == 0) return none_cell();
    s = cell_series(v);
    int64_t at;
    if (match && tail) {
        at = s->tail >= run.count && s->tail - run.count >= start && match_cells_at(s, s->tail - run.count, run, o.case_sensitive)
                 ? s->tail - run.count
                 : -1;
        return at < 0 ? none_cell() : series_at(v, static_cast<uint32_t>(at));
    }
    if (match) {
        if (run.count > length || !match_cells_at(s, start, run, o.case_sensitive)) return none_cell();
        return series_at(v, start + run.count);
    }
    at = v->type == TypeHash ? find_in_hash(v, start, length, run, o) : find_in_block(s, start, length, run, o);
    if (at < 0) return none_cell();
    const uint32_t end = static_cast<uint32_t>(at) + run.count;
    if (!is_find) {
        if (o.skip > 1) {
            if (static_cast<uint64_t>(end) + o.skip - 1 > s->tail) return none_cell();
            Series* b = copy_block(s, end, o.skip - 1, false);
            ValueCell* r = result_cell();
            set_series(r, TypeBlock, b, 0);
            if (v->type == TypeHash) rehash_block(r);
            return r;
        }
        if (end >= s->tail) return none_cell();
        // Points at the cell inside the series, not at a copy, so it holds good only while that
        // series stays unchanged.
        return block_at(s, end);
    }
    return series_at(v, tail ? end : static_cast<uint32_t>(at));
}

// --- path selection -------------------------------------------------------------------------

namespace {

bool word_is(const ValueCell* w, const char* name) {
    return w->type == TypeWord && canonical(w->d1) == canonical(intern(name));
}

// The email's text before the first "@" ([user]) or after it.
ValueCell* email_part(const ValueCell* v, bool user) {
    Series* s = cell_series(v);
    const uint32_t i = cell_index(v);
    const uint8_t* at = static_cast<const uint8_t*>(std::memchr(s->data + i, '@', s->tail - i));
    // Without an "@" the user part ends at the tail: [user] then gives the whole text, and the
    // host is empty.
    const uint32_t a = at ? static_cast<uint32_t>(at - s->data) : s->tail;
    ValueCell* r = result_cell();
    if (user) make_string_value(r, reinterpret_cast<const char*>(s->data + i), a - i);
    else if (at) make_string_value(r, reinterpret_cast<const char*>(s->data + a + 1), s->tail - a - 1);
    else make_string_value(r, nullptr, 0);
    r->type = TypeEmail;
    return r;
}

ValueCell* set_email_part(ValueCell* v, bool user, const ValueCell* value) {
    std::string part;
    // The new text is formed before the series is touched, so a value that lies in the same email
    // is still read whole. None empties the part.
    if (value->type != TypeNone) part = pattern_bytes(value, false);
    Series* s = cell_series(v);
    const uint32_t i = cell_index(v);
    const uint8_t* at = static_cast<const uint8_t*>(std::memchr(s->data + i, '@', s->tail - i));
    uint32_t a = at ? static_cast<uint32_t>(at - s->data) : s->tail;
    if (!at && !user) {
        const uint8_t sign = '@';
        append_units(s, &sign, 1);
        a = s->tail - 1;
    }
    // For "ann@home" [a] is 3, so user replaces 0 to 3 and host 4 to 8, ends excluded. The "@"
    // itself stays.
    const uint32_t from = user ? i : a + 1;
    const uint32_t to = user ? a : s->tail;
    remove_units(s, from, to - from);
    insert_units(s, from, part.data(), part.size());
    terminate_series(s);
    return v;
}

}  // namespace

// Reads or writes what a path selector names; an unset third argument means read. Writing by
// number or into a block returns the stored value's slot, while writing an email part returns the
// email.
ValueCell* series_path(Frame frame) {
    ValueCell* v = frame_arg(frame, 0);
    const ValueCell selector = *frame_arg(frame, 1);
    const ValueCell* store = frame_arg(frame, 2);
    const bool setting = store->type != TypeUnset;
    if (selector.type == TypeInteger || selector.type == TypeDecimal || selector.type == TypeLogic) {
        const int64_t n = number_arg(&selector);
        // 1 is the element at the position and -1 the one just before it: with index 4, 1 gives 4,
        // 2 gives 5 and -1 gives 3. Zero names no element and is turned away below.
        const int64_t t = static_cast<int64_t>(cell_index(v)) + (n > 0 ? n - 1 : n);
        if (!setting) {
            if (n == 0 || t < 0 || t >= unit_tail(v)) return none_cell();
            return read_element(v, static_cast<uint32_t>(t));
        }
        if (n == 0 || t < 0 || t >= unit_tail(v)) raise1(ErrorCode::OutOfRange, &selector);
        const ValueCell data = *store;
        write_element(v, static_cast<uint32_t>(t), &data);
        return frame_arg(frame, 2);
    }
    if (is_block_kind(v->type)) {
        GuardScope scope;
        ValueCell single;
        const CellRun run = pattern_cells(&selector, true, v, &single);
        SearchOptions o;
        Series* s = cell_series(v);
        const int64_t at = v->type == TypeHash ? find_in_hash(v, cell_index(v), remaining(v), run, o)
                                               : find_in_block(s, cell_index(v), remaining(v), run, o);
        // The result is the cell after the match, so a match in the last cell raises the same
        // error as no match at all.
        if (at < 0 || at + 1 >= s->tail) raise1(ErrorCode::InvalidPath, &selector);
        if (!setting) return block_at(s, static_cast<uint32_t>(at + 1));
        *block_at(s, static_cast<uint32_t>(at + 1)) = *store;
        return frame_arg(frame, 2);
    }
    if (v->type == TypeImage && word_is(&selector, "size") && !setting) {
        uint32_t w, h;
        image_size(v, w, h);
        ValueCell* r = result_cell();
        set_pair(r, static_cast<int32_t>(w), static_cast<int32_t>(h));
        return r;
    }
    if (v->type == TypeEmail && (word_is(&selector, "user") || word_is(&selector, "host"))) {
        const bool user = word_is(&selector, "user");
        if (!setting) return email_part(v, user);
        const ValueCell data = *store;
        ValueSave keep(&data);
        return set_email_part(v, user, &data);
    }
    if ((v->type == TypeFile || v->type == TypeUrl) && !setting) {
        std::string text = pattern_bytes(v, false);
        std::string tail = pattern_bytes(&selector, false);
        // A leading slash of the selector is dropped and a missing one is added to the text, so
        // "dir" or "dir/" with "a" or "/a" gives "dir/a".
        if (!tail.empty() && tail[0] == '/') tail.erase(0, 1);
        if (text.empty() || text.back() != '/') text.push_back('/');
        text += tail;
        ValueCell* r = result_cell();
        make_string_value(r, text.data(), text.size());
        r->type = v->type;
        return r;
    }
    raise1(ErrorCode::InvalidPath, &selector);
}

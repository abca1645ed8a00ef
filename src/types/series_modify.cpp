// Changing series in place: insert, change, remove, clear and trim.

#include <cstring>
#include <string>
#include <vector>

#include "eval/error.h"
#include "eval/frame.h"
#include "types/series_internal.h"
#include "values/action_list.h"

namespace {

// Frame slots of insert and change.
enum ModifyArg : uint32_t { MSeries, MValue, MPart, MRange, MOnly, MDup, MCount };

// Without /dup the value is written once. A negative count becomes 0, so nothing is written, and a
// pair raises InvalidArg before number_arg sees it.
uint64_t dup_count(Frame frame) {
    if (!arg_given(frame, MDup)) return 1;
    const ValueCell* c = frame_arg(frame, MCount);
    if (c->type == TypePair) {
        ValueCell copy = *c;
        raise1(ErrorCode::InvalidArg, &copy);
    }
    const int64_t n = number_arg(c);
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

// Total units written: checked in 64 bits so /dup can never wrap.
uint64_t written_units(uint64_t units, uint64_t count) {
    // Dividing the limit instead of multiplying the operands keeps the test itself from
    // overflowing. Zero units skip it, which also avoids a division by zero, and the product is
    // then 0 for any count.
    if (units && count > SeriesMaxBytes / units) raise(ErrorCode::NoMemory);
    return units * count;
}

// Opens, closes and fills the target; [fill] writes [total] units from
// [at]. Returns the position after the written units.
template <typename Fill>
uint32_t splice(Series* s, uint32_t at, uint64_t replaced, uint64_t total, bool shrink, Fill fill) {
    // The limit is SeriesMaxBytes divided by the unit width, so it counts units just as tail and
    // total do. It is tested before anything moves, so a refusal leaves the series as it was.
    if (static_cast<uint64_t>(s->tail) + total > SeriesMaxBytes / s->width) raise(ErrorCode::NoMemory);
    // Only the difference is opened or closed. With at 1, replaced 2 and total 3, one unit opens
    // at 3 and the fill covers 1 to 3; with total 1 and shrink set, the unit at 2 goes.
    if (total > replaced) expand_series(s, at + replaced, total - replaced);
    else if (total < replaced && shrink) remove_units(s, at + total, static_cast<int64_t>(replaced - total));
    fill(at);
    terminate_series(s);
    return static_cast<uint32_t>(at + total);
}

// Insert and change on a string target: first the source bytes are settled, then whether /part
// limits source or target, then splice writes. The result is the frame's own target cell, moved
// past what was written.
ValueCell* modify_string(Frame frame, unsigned action, ValueCell* v) {
    const ValueCell value = *frame_arg(frame, MValue);
    ValueSave keep(&value);
    const bool is_change = action == ActChange;
    const uint64_t count = dup_count(frame);
    // A string value is read where it lies, not copied first: a long source
    // cut short by /part must cost its part only. Other values are formed.
    const bool in_place = is_string_kind(value.type) && value.type != TypeTag;
    // part_length may move the index of the cell it is given, so /part works on this copy while
    // [value] keeps its position.
    ValueCell source = value;
    ValueSave keep_source(&source);
    std::string bytes;
    uint64_t length = 0;
    // A char, the commonest value, is its own one byte: no string is built.
    uint8_t char_byte = 0;
    bool one_char = false;
    if (in_place) {
        check_position(&value);
        length = remaining(&value);
    } else if (value.type == TypeChar) {
        char_byte = static_cast<uint8_t>(value.d1);
        one_char = true;
        length = 1;
    } else {
        bytes = pattern_bytes(&value, v->type == TypeBinary);
    }
    bool part_limits_target = false;
    uint64_t replaced = remaining(v);
    if (arg_given(frame, MPart)) {
        ValueCell range = *frame_arg(frame, MRange);
        // A range that is a position in the value's own series, with the same type and d1, limits
        // the value even for change. Otherwise change takes /part as the stretch of target to
        // replace, while insert applies it to the value.
        const bool in_value = is_string_kind(value.type) && range.type == value.type && range.d1 == value.d1;
        if (!is_change || in_value) {
            if (in_place) {
                // A negative count moves the source back: its bytes start earlier.
                const uint32_t n = part_length(&source, &range);
                length = remaining(&source);
                if (n < length) length = n;
            } else if (!is_block_kind(value.type)) {
                // For a formed value the number cuts its end: zero empties it, while a negative
                // count or one beyond its size leaves it whole.
                const int64_t n = number_arg(&range);
                if (one_char) {
                    if (n == 0) length = 0;
                } else if (n >= 0 && static_cast<uint64_t>(n) < bytes.size()) {
                    bytes.resize(static_cast<size_t>(n));
                }
            }
        } else {
            replaced = part_length(v, &range);
            part_limits_target = true;
        }
    }
    Series* s = cell_series(v);
    Series* from_series = in_place ? cell_series(&source) : nullptr;
    // The target's own bytes would move with the gap: copy them out first.
    if (from_series == s) {
        bytes.assign(reinterpret_cast<const char*>(s->data + cell_index(&source)), static_cast<size_t>(length));
        from_series = nullptr;
    }
    if (!from_series && !one_char) length = bytes.size();
    const uint32_t from_index = cell_index(&source);
    // Read only now, since part_length above may have moved the target's position.
    const uint32_t at = cell_index(v);
    const uint64_t total = written_units(length, count);
    // Insert replaces nothing, so the gap is as wide as the whole output. Plain change overwrites
    // without shrinking: "xy" over "abcde" gives "xycde". With /part 3, replaced is 3 and total 2,
    // so one unit is removed, giving "xyde".
    if (!is_change) replaced = 0;
    const uint32_t after = splice(s, at, replaced, total, part_limits_target, [&](uint32_t to) {
        // Read after the splice: the source buffer is looked up afresh.
        const uint8_t* src = from_series ? from_series->data + from_index
                             : one_char  ? &char_byte
                                         : reinterpret_cast<const uint8_t*>(bytes.data());
        if (length == 1) {
            if (count == 1) {
                s->data[to] = *src;
                return;
            }
            std::memset(s->data + to, *src, static_cast<size_t>(count));
            return;
        }
        for (uint64_t k = 0; k < count; ++k) std::memcpy(s->data + to + k * length, src, static_cast<size_t>(length));
    });
    v->d2 = after;
    return v;
}

}  // namespace

// String targets are handed to modify_string. For others the value is gathered as a run of cells
// and spliced in, once or /dup times. The result is the frame's target cell, set just past the
// last cell written.
[[gnu::noinline]] ValueCell* series_insert_change(Frame frame, unsigned action) {
    ValueCell* v = frame_arg(frame, MSeries);
    if (is_string_kind(v->type)) return modify_string(frame, action, v);

    const bool is_change = action == ActChange;
    // One value into one new cell, the common insert: nothing to gather and
    // nothing pushed but the value itself.
    if (!is_change && !arg_given(frame, MPart) && !arg_given(frame, MDup)) {
        const ValueCell value = *frame_arg(frame, MValue);
        // A block value contributes its items, which need the run below. With /only it counts as
        // one cell and can take this short way.
        if (!is_block_kind(value.type) || arg_given(frame, MOnly)) {
            ValueSave keep(&value);
            Series* s = cell_series(v);
            const uint32_t at = cell_index(v);
            v->d2 = splice(s, at, 0, 1, false, [&](uint32_t to) { *block_at(s, to) = value; });
            return v;
        }
    }
    const uint64_t count = dup_count(frame);
    GuardScope scope;
    ValueCell single;
    const ValueCell value = *frame_arg(frame, MValue);
    ValueSave keep(&value);
    // Passing the target lets pattern_cells copy the items when value and target share a series;
    // otherwise the splice would shift the cells still to be read.
    CellRun run = pattern_view(&value, arg_given(frame, MOnly), v, &single);
    bool part_limits_target = false;
    uint64_t replaced = remaining(v);
    if (arg_given(frame, MPart)) {
        ValueCell range = *frame_arg(frame, MRange);
        const bool run_from_value = is_block_kind(value.type) && !arg_given(frame, MOnly);
        const bool in_value = run_from_value && range.type == value.type && range.d1 == value.d1;
        if (!is_change || in_value) {
            if (run_from_value && value.type != TypeList) {
                ValueCell source = value;
                const uint32_t n = part_length(&source, &range);
                // Gathered again because part_length may have moved the source's start, and the
                // run taken above began at the old position.
                run = pattern_cells(&source, false, v, &single);
                if (n < run.count) run.count = n;
            } else {
                const int64_t n = number_arg(&range);
                if (n >= 0 && n < run.count) run.count = static_cast<uint32_t>(n);
            }
        } else {
            replaced = part_length(v, &range);
            part_limits_target = true;
        }
    }
    Series* s = cell_series(v);
    const uint32_t at = cell_index(v);
    const uint64_t total = written_units(run.count, count);
    if (!is_change) replaced = 0;
    const uint32_t after = splice(s, at, replaced, total, part_limits_target, [&](uint32_t from) {
        if (run.count == 1 && count == 1) {
            *block_at(s, from) = *run.at(0);
            return;
        }
        // Copy k starts at from + k * run.count: two cells written three times at 4 start at 4, 6
        // and 8, and the position returned is 10.
        for (uint64_t k = 0; k < count; ++k)
            std::memmove(block_at(s, static_cast<uint32_t>(from + k * run.count)), run.at(0),
                         static_cast<size_t>(run.count) * sizeof(ValueCell));
    });
    v->d2 = after;
    return v;
}

// Without /part it removes one unit, or none at the tail. The index is read after part_length,
// which may have moved it back, so the removal starts at the position the cell then holds.
ValueCell* series_remove(Frame frame) {
    ValueCell* v = frame_arg(frame, 0);
    uint32_t count = arg_given(frame, 1) ? part_length(v, frame_arg(frame, 2)) : (remaining(v) ? 1 : 0);
    if (count && cell_index(v) < unit_tail(v)) remove_units(cell_series(v), cell_index(v), count);
    return v;
}

// Cuts by lowering the tail, then terminates the data at the new end. A position at or past the
// tail changes nothing.
ValueCell* series_clear(Frame frame) {
    ValueCell* v = frame_arg(frame, 0);
    Series* s = cell_series(v);
    if (cell_index(v) < s->tail) {
        s->tail = cell_index(v);
        terminate_series(s);
    }
    return v;
}

// --- trim ------------------------------------------------------------------------------

namespace {

enum TrimArg : uint32_t { TSeries, THead, TTail, TAuto, TLines, TAll, TWith, TStr };

inline bool is_white(uint8_t b) { return b == '\n' || b == ' ' || b == '\r' || b == '\t'; }
inline bool is_blank(uint8_t b) { return b == ' ' || b == '\r' || b == '\t'; }

std::string trim_ends(const std::string& in, bool head, bool tail) {
    size_t a = 0, e = in.size();
    if (head)
        while (a < e && is_white(static_cast<uint8_t>(in[a]))) ++a;
    if (tail)
        while (e > a && is_white(static_cast<uint8_t>(in[e - 1]))) --e;
    return in.substr(a, e - a);
}

// Strips white space around the text, then blanks at both ends of each line, keeping the inner
// line breaks. However many line feeds stood at the end, one is put back: " a \n  b \n " gives
// "a\nb\n".
std::string trim_default(const std::string& in) {
    size_t a = 0;
    while (a < in.size() && is_white(static_cast<uint8_t>(in[a]))) ++a;
    size_t e = in.size();
    bool lf_at_end = false;
    while (e > a && is_white(static_cast<uint8_t>(in[e - 1]))) {
        if (in[e - 1] == '\n') lf_at_end = true;
        --e;
    }
    std::string out;
    size_t i = a;
    while (i < e) {
        size_t line_end = in.find('\n', i);
        if (line_end == std::string::npos || line_end > e) line_end = e;
        size_t la = i, le = line_end;
        while (la < le && is_blank(static_cast<uint8_t>(in[la]))) ++la;
        while (le > la && is_blank(static_cast<uint8_t>(in[le - 1]))) --le;
        out.append(in, la, le - la);
        if (line_end < e) out.push_back('\n');
        i = line_end + 1;
    }
    if (lf_at_end) out.push_back('\n');
    return out;
}

// Folds each run of bytes up to 0x20, 0x7F or 0xA0 into one space. The space is owed, not written,
// until the next kept byte, so none appears at either end.
std::string trim_lines(const std::string& in) {
    std::string out;
    bool pending = false;
    for (uint8_t b : in) {
        if (b <= 0x20 || b == 0x7F || b == 0xA0) {
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(' ');
        pending = false;
        out.push_back(static_cast<char>(b));
    }
    return out;
}

// Columns of leading blanks: a space is one, TAB and CR go to the next
// multiple of 4.
inline uint32_t next_column(uint32_t col, uint8_t b) { return b == ' ' ? col + 1 : (col / 4 + 1) * 4; }

std::string trim_auto(const std::string& in) {
    // Skip the lines holding only blanks before the first real one.
    size_t start = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(in[i]);
        if (b == '\n') start = i + 1;
        else if (!is_blank(b)) break;
    }
    uint32_t base = 0;
    for (size_t i = start; i < in.size() && is_blank(static_cast<uint8_t>(in[i])); ++i)
        base = next_column(base, static_cast<uint8_t>(in[i]));
    std::string out;
    size_t i = start;
    while (i < in.size()) {
        uint32_t col = 0;
        // Blanks are taken off until the column of the first real line is reached. A line indented
        // less loses only what it has.
        while (i < in.size() && is_blank(static_cast<uint8_t>(in[i])) && col < base) {
            col = next_column(col, static_cast<uint8_t>(in[i]));
            ++i;
        }
        // A tab can step past the base: with base 2 it reaches column 4, and two spaces are put
        // back to keep the line's depth.
        if (col > base) out.append(col - base, ' ');
        while (i < in.size()) {
            out.push_back(in[i]);
            if (in[i++] == '\n') break;
        }
    }
    return out;
}

std::string trim_with(const std::string& in, const std::string& set) {
    std::string out;
    for (char c : in)
        if (set.find(c) == std::string::npos) out.push_back(c);
    return out;
}

}  // namespace

ValueCell* series_trim(Frame frame) {
    ValueCell* v = frame_arg(frame, TSeries);
    const bool head = arg_given(frame, THead), tail = arg_given(frame, TTail), autoi = arg_given(frame, TAuto),
               lines = arg_given(frame, TLines), all = arg_given(frame, TAll), with = arg_given(frame, TWith);
    if (autoi && (head || tail || lines || all || with)) {
        const ValueCell w = refinement_word("auto");
        raise1(ErrorCode::InvalidPath, &w);
    }
    // /all and /with may go together, but with nothing else. /lines with /head or /tail does pass,
    // and the /lines branch below then wins.
    if ((all || with) && (head || tail || autoi || lines)) {
        const ValueCell w = refinement_word(all ? "all" : "with");
        raise1(ErrorCode::InvalidPath, &w);
    }
    Series* s = cell_series(v);
    const uint32_t at = cell_index(v);
    const std::string text(reinterpret_cast<const char*>(s->data + at), s->tail - at);
    std::string out;
    if (with) {
        const ValueCell* str = frame_arg(frame, TStr);
        std::string set = str->type == TypeChar ? std::string(1, static_cast<char>(str->d1)) : pattern_bytes(str, false);
        if (all) set += "\n \r\t";
        out = trim_with(text, set);
    } else if (all) {
        out = trim_with(text, "\n \r\t");
    } else if (lines) {
        out = trim_lines(text);
    } else if (autoi) {
        out = trim_auto(text);
    } else if (head || tail) {
        out = trim_ends(text, head, tail);
    } else {
        out = trim_default(text);
    }
    s = cell_series(v);
    std::memcpy(s->data + at, out.data(), out.size());
    s->tail = at + static_cast<uint32_t>(out.size());
    terminate_series(s);
    return v;
}

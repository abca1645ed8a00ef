// Text natives: form, mold, to-hex, dehex, enbase, debase, lowercase,
// uppercase, entab and detab.

#include <string>

#include "base/chars.h"
#include "eval/error.h"
#include "natives/native_util.h"
#include "natives/natives.h"
#include "text/mold.h"
#include "text/scanner.h"

namespace {

// Turns values into text and text into other text, mostly by building a fresh series and handing
// it to string_result. The string natives work from the value's index to the tail, and an index
// past the tail counts as the tail. Lowercase, uppercase and entab differ in that they change the
// argument's own series, so other values sharing that series see the change. Dehex, enbase and
// detab gather their output in a std::string and make the series only when it is complete.
ValueCell* string_result(Series* s, uint8_t type = TypeString) {
    ValueCell* r = result_cell();
    set_series(r, type, s, 0);
    return r;
}

// The bytes of an any-string value from its index.
struct Span {
    // Points into the series itself, so a Span holds good only while that series is neither moved
    // nor changed.
    const uint8_t* data;
    uint32_t length;
};
// Clamping the index keeps the unsigned length from wrapping: index 9 with a tail of 5 gives an
// empty span at 5.
Span span_of(const ValueCell* v) {
    Series* s = cell_series(v);
    const uint32_t at = cell_index(v) < s->tail ? cell_index(v) : s->tail;
    return {series_unit(s, at), s->tail - at};
}

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ValueCell* native_form(Frame frame, EvalPos*) {
    const ValueCell value = *frame_arg(frame, 0);
    clear_mold_stack();
    return string_result(form_value(&value, nullptr));
}

ValueCell* native_mold(Frame frame, EvalPos*) {
    const ValueCell value = *frame_arg(frame, 0);
    const MoldOptions* options = arg_given(frame, 2) ? &MoldSerialized : nullptr;
    clear_mold_stack();
    // The contents-only form is for TypeBlock alone; a value of another type given with this
    // refinement is molded in the ordinary way.
    if (arg_given(frame, 1) && value.type == TypeBlock)
        return string_result(mold_block_contents(&value, nullptr, nullptr, options));
    return string_result(mold_value(&value, nullptr, options));
}

// Reads the integer's 32 bits as unsigned, highest four bits first, so there are always eight
// digits: 255 gives 000000FF and -1 gives FFFFFFFF.
ValueCell* native_to_hex(Frame frame, EvalPos*) {
    const uint32_t n = frame_arg(frame, 0)->d1;
    char digits[9];
    for (int i = 7; i >= 0; --i) digits[7 - i] = "0123456789ABCDEF"[(n >> (i * 4)) & 15];
    digits[8] = 0;
    return string_result(make_string(digits, 8), TypeIssue);
}

ValueCell* native_dehex(Frame frame, EvalPos*) {
    const ValueCell value = *frame_arg(frame, 0);
    std::string out;
    {
        const Span in = span_of(&value);
        out.reserve(in.length);
        for (uint32_t i = 0; i < in.length; ++i) {
            const uint8_t c = in.data[i];
            // Two more bytes must follow the percent sign. If they are missing or not both hex
            // digits, the sign is copied as it stands and scanning goes on at the next byte. For
            // "%41", hi is 4 and lo is 1, which gives byte 65, "A".
            if (c == '%' && in.length - i >= 3) {
                const int hi = hex_value(in.data[i + 1]);
                const int lo = hex_value(in.data[i + 2]);
                // "%00" stays as written: a NUL would cut the text short.
                if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                    out.push_back(static_cast<char>(hi * 16 + lo));
                    // Together with the loop's own step this passes all three bytes, so a decoded
                    // percent sign is not decoded again: "%2541" gives "%41".
                    i += 2;
                    continue;
                }
            }
            out.push_back(static_cast<char>(c));
        }
    }
    return string_result(make_string(out.data(), out.size()));
}

namespace {

// Gives 64 without the refinement and -1 for a base that is no integer. The callers treat a base
// they don't know differently: enbase returns none, while debase falls back to 64.
int base_argument(Frame frame) {
    if (!arg_given(frame, 1)) return 64;
    const ValueCell* b = frame_arg(frame, 2);
    if (b->type != TypeInteger) return -1;
    return cell_int(b);
}

}  // namespace

ValueCell* native_enbase(Frame frame, EvalPos*) {
    const ValueCell value = *frame_arg(frame, 0);
    const int base = base_argument(frame);
    std::string out;
    {
        const Span in = span_of(&value);
        if (base == 2) {
            for (uint32_t i = 0; i < in.length; ++i)
                for (int b = 7; b >= 0; --b) out.push_back((in.data[i] >> b) & 1 ? '1' : '0');
        } else if (base == 16) {
            for (uint32_t i = 0; i < in.length; ++i) {
                out.push_back("0123456789ABCDEF"[in.data[i] >> 4]);
                out.push_back("0123456789ABCDEF"[in.data[i] & 15]);
            }
        } else if (base == 64) {
            static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            uint32_t i = 0;
            for (; i + 3 <= in.length; i += 3) {
                // Three bytes make 24 bits, read off as four 6-bit digits from the top: "Man"
                // gives "TWFu".
                const uint32_t v = (in.data[i] << 16) | (in.data[i + 1] << 8) | in.data[i + 2];
                for (int k = 18; k >= 0; k -= 6) out.push_back(digits[(v >> k) & 63]);
            }
            const uint32_t rest = in.length - i;
            if (rest) {
                // One or two bytes are left over; the missing ones count as zero bits and "="
                // fills the group to four. The single byte "A" (65) gives digits 16 and 16, so
                // "QQ==".
                const uint32_t v = (in.data[i] << 16) | (rest == 2 ? in.data[i + 1] << 8 : 0);
                out.push_back(digits[(v >> 18) & 63]);
                out.push_back(digits[(v >> 12) & 63]);
                out.push_back(rest == 2 ? digits[(v >> 6) & 63] : '=');
                out.push_back('=');
            }
        } else {
            return none_cell();
        }
    }
    return string_result(make_string(out.data(), out.size()));
}

ValueCell* native_debase(Frame frame, EvalPos*) {
    const ValueCell value = *frame_arg(frame, 0);
    ValueSave keep(&value);
    int base = base_argument(frame);
    if (base != 2 && base != 16) base = 64;
    const Span in = span_of(&value);
    // The decoder may collect, and the text must not move while it reads.
    Series* copy = make_string(reinterpret_cast<const char*>(in.data), in.length);
    SeriesGuard guard(copy);
    Series* bytes = decode_base_text(copy->data, copy->tail, static_cast<unsigned>(base));
    // A null result from the decoder becomes none rather than an error.
    if (!bytes) return none_cell();
    return string_result(bytes, TypeBinary);
}

namespace {

// The end of the range that /part gives, from the string's index.
uint32_t part_end(Frame frame, const ValueCell* target, uint32_t refinement) {
    Series* s = cell_series(target);
    const uint32_t at = cell_index(target) < s->tail ? cell_index(target) : s->tail;
    if (!arg_given(frame, refinement)) return s->tail;
    const ValueCell* range = frame_arg(frame, refinement + 1);
    if (range->type == TypeInteger) {
        const int32_t n = cell_int(range);
        if (n < 0) raise1(ErrorCode::OutOfRange, range);
        // The sum is made in 64 bits so a large count cannot wrap past the tail test. From index 2
        // with tail 10, a count of 3 ends at 5 and a count of 50 ends at 10.
        return static_cast<uint64_t>(at) + n < s->tail ? at + n : s->tail;
    }
    // A range that is no integer is a position, which means something only within the same series.
    if (cell_series(range) != s) raise1(ErrorCode::InvalidArg, range);
    const uint32_t end = cell_index(range) < s->tail ? cell_index(range) : s->tail;
    // A position before the index gives an empty range, not a backward one.
    return end < at ? at : end;
}

ValueCell* change_case(Frame frame, const uint8_t* table) {
    const ValueCell target = *frame_arg(frame, 0);
    Series* s = cell_series(&target);
    const uint32_t end = part_end(frame, &target, 1);
    // The index is not clamped here because end never exceeds the tail, so an index past the tail
    // runs no turns. Each byte is replaced by one byte, so the length stays the same.
    for (uint32_t i = cell_index(&target); i < end; ++i) s->data[i] = table[s->data[i]];
    return return_value(target);
}

// Zero is let through, so each caller must deal with it before using it as a tab width: entab
// returns the text unchanged and detab drops the tabs.
uint32_t tab_size(Frame frame) {
    if (!arg_given(frame, 1)) return 4;
    const int32_t n = cell_int(frame_arg(frame, 2));
    if (n < 0) raise1(ErrorCode::OutOfRange, frame_arg(frame, 2));
    return static_cast<uint32_t>(n);
}

}  // namespace

ValueCell* native_lowercase(Frame frame, EvalPos*) { return change_case(frame, lower_case_table); }
ValueCell* native_uppercase(Frame frame, EvalPos*) { return change_case(frame, upper_case_table); }

ValueCell* native_entab(Frame frame, EvalPos*) {
    const ValueCell target = *frame_arg(frame, 0);
    const uint32_t size = tab_size(frame);
    Series* s = cell_series(&target);
    const uint32_t start = cell_index(&target) < s->tail ? cell_index(&target) : s->tail;
    if (size == 0) return return_value(target);
    std::string out;
    uint32_t i = start;
    while (i < s->tail) {
        // Leading white space of a line.
        uint32_t spaces = 0;
        for (; i < s->tail; ++i) {
            const uint8_t c = s->data[i];
            if (c == ' ') {
                // Each full run of size spaces becomes one tab, and the remainder is written as
                // spaces once the line's text begins. With size 4, six leading spaces become a tab
                // and two spaces.
                if (++spaces == size) {
                    out.push_back('\t');
                    spaces = 0;
                }
            } else if (c == '\t') {
                out.push_back('\t');  // spaces just before a tab go into it
                spaces = 0;
            } else {
                break;
            }
        }
        if (i < s->tail && s->data[i] != '\n') out.append(spaces, ' ');  // a blank line drops them
        // The rest of the line unchanged.
        for (; i < s->tail; ++i) {
            out.push_back(static_cast<char>(s->data[i]));
            if (s->data[i] == '\n') {
                ++i;
                break;
            }
        }
    }
    // The new text is complete in out by now, so the old text can be cut off at the index. What
    // lies before the index stays untouched.
    s->tail = start;
    append_units(s, out.data(), out.size());
    return return_value(target);
}

ValueCell* native_detab(Frame frame, EvalPos*) {
    const ValueCell target = *frame_arg(frame, 0);
    const uint32_t size = tab_size(frame);
    std::string out;
    {
        Series* s = cell_series(&target);
        const uint32_t start = cell_index(&target) < s->tail ? cell_index(&target) : s->tail;
        uint32_t column = 0;
        // The index may stand in mid-line, so the column is counted from the last newline before
        // it; tab stops are then measured from the line's start, not from the index.
        for (uint32_t i = 0; i < start; ++i) column = s->data[i] == '\n' ? 0 : column + 1;
        out.assign(reinterpret_cast<const char*>(s->data), start);
        for (uint32_t i = start; i < s->tail; ++i) {
            const uint8_t c = s->data[i];
            if (c == '\t') {
                if (size == 0) continue;
                // Fills up to the next multiple of size and adds at least one space: with size 4,
                // column 6 gets 2 spaces and column 4 gets 4.
                const uint32_t n = size - column % size;
                out.append(n, ' ');
                column += n;
                continue;
            }
            out.push_back(static_cast<char>(c));
            column = c == '\n' ? 0 : column + 1;
        }
    }
    Series* s = make_string(out.data(), out.size());
    ValueCell* r = result_cell();
    // The new string also holds the text before the index, so the same clamped index points at the
    // matching place in it.
    set_series(r, target.type, s, cell_index(&target) < s->tail ? cell_index(&target) : s->tail);
    return r;
}

// Moving bytes between ports and series: line-end conversion, the handler's
// read and write commands, filling the buffer of a buffered port and the
// item reads and writes of direct ports.

#include <cstring>
#include <string>

#include "base/fatal.h"
#include "eval/error.h"
#include "ports/port_internal.h"
#include "text/mold.h"
#include "values/context.h"
#include "values/series.h"

// Compacts in place: the write index never passes the read index, since a pair of line-end bytes
// yields one byte. After "a", CR, LF, CR, "b" the series holds "a", LF, LF, "b" and the tail drops
// from 5 to 4. The final CR of a chunk is already written as LF, so an LF that opens the next
// chunk must be dropped.
void normalize_line_ends(Series* s, uint32_t from, bool* ended_cr) {
    uint8_t* d = s->data;
    uint32_t r = from;
    uint32_t w = from;
    const uint32_t n = s->tail;
    if (*ended_cr && r < n && d[r] == '\n') ++r;
    *ended_cr = false;
    while (r < n) {
        const uint8_t c = d[r++];
        if (c == '\r') {
            d[w++] = '\n';
            if (r < n && d[r] == '\n') ++r;
            else if (r == n) *ended_cr = true;
        } else if (c == '\n') {
            d[w++] = '\n';
            if (r < n && d[r] == '\r') ++r;
        } else {
            d[w++] = c;
        }
    }
    s->tail = w;
    terminate_series(s);
}

void replace_with_lf(Series* s, uint32_t from, const std::string& with) {
    // An empty terminator would match at every position without moving r, so the loop below would
    // never end. For "\n" there is nothing to replace.
    if (with.empty() || with == "\n") return;
    uint8_t* d = s->data;
    uint32_t r = from;
    uint32_t w = from;
    const uint32_t n = s->tail;
    while (r < n) {
        // The length test comes first, so memcmp never reads past the tail. A terminator cut off
        // by the tail is copied as ordinary bytes.
        if (r + with.size() <= n && std::memcmp(d + r, with.data(), with.size()) == 0) {
            d[w++] = '\n';
            r += static_cast<uint32_t>(with.size());
        } else {
            d[w++] = d[r++];
        }
    }
    s->tail = w;
    terminate_series(s);
}

std::string port_with(Context* state) {
    const ValueCell* w = state_field(state, StWith);
    if (!is_string_kind(w->type)) return "\n";
    return value_text(w);
}

namespace {

void append_with_lf(std::string& out, const std::string& text, const std::string& with) {
    if (with == "\n") {
        out += text;
        return;
    }
    for (char c : text) {
        if (c == '\n') out += with;
        else out.push_back(c);
    }
}

// Blocks are formed item by item from the cell's position, and this loop puts no separator between
// items. Each item is copied out and the series pointer is fetched again after form_value, so
// neither is carried across that call.
std::string formed_text(const ValueCell* value) {
    if (is_string_kind(value->type)) return value_text(value);
    Series* out = make_series(64, 1);
    SeriesGuard g(out);
    if (is_block_kind(value->type)) {
        Series* b = cell_series(value);
        for (uint32_t i = cell_index(value); i < b->tail; ++i) {
            ValueCell item = *block_at(b, i);
            form_value(&item, out);
            b = cell_series(value);
        }
    } else {
        form_value(value, out);
    }
    return std::string(reinterpret_cast<const char*>(out->data), out->tail);
}

}  // namespace

std::string encode_for_write(Context* state, const ValueCell* value, int64_t part) {
    const uint32_t flags = state_flags(state);
    const std::string with = port_with(state);
    std::string out;
    if (flags & PfLines) {
        if (is_string_kind(value->type)) {
            std::string t = value_text(value);
            // For a string, part counts bytes before line ends are expanded, and a negative part
            // means no limit. With part 3 and a CR LF terminator, "a\nbcd" is cut to "a\nb" and
            // sent as "a", CR, LF, "b", CR, LF.
            if (part >= 0 && static_cast<uint64_t>(part) < t.size()) t.resize(static_cast<size_t>(part));
            append_with_lf(out, t, with);
            out += with;
            return out;
        }
        if (!is_block_kind(value->type)) raise(ErrorCode::BlockLines);
        Series* b = cell_series(value);
        uint32_t end = b->tail;
        // For a block, part counts items, not bytes. Items beyond the limit are not type-checked
        // either: part 2 accepts a block of two strings followed by an integer.
        if (part >= 0 && cell_index(value) + part < end) end = cell_index(value) + static_cast<uint32_t>(part);
        for (uint32_t i = cell_index(value); i < end; ++i)
            if (!is_string_kind(block_at(b, i)->type)) raise(ErrorCode::BlockLines);
        for (uint32_t i = cell_index(value); i < end; ++i) {
            append_with_lf(out, value_text(block_at(b, i)), with);
            out += with;
        }
        return out;
    }
    std::string t = formed_text(value);
    if (part >= 0 && static_cast<uint64_t>(part) < t.size()) t.resize(static_cast<size_t>(part));
    if (flags & PfBinary) return t;
    append_with_lf(out, t, with);
    return out;
}

int64_t handler_read(const ValueCell* port, Context* state, ValueCell* buffer, int64_t max) {
    if (max <= 0) return 0;
    // The clamp keeps the request within what the handler's 32-bit integer reply can report.
    if (max > 0x7FFFFFFF) max = 0x7FFFFFFF;
    reserve_series(cell_series(buffer), static_cast<uint64_t>(max));
    set_state_int(state, StNum, max);
    ValueCell r = handler_command(port, PortRead, buffer);
    if (r.type != TypeInteger) return 0;
    const int32_t n = cell_int(&r);
    if (n == -2) halt_program();  // escape
    // -4 is the one negative reply that raises nothing here; it is returned unchanged, so callers
    // must test for a count below 1, not just for 0.
    if (n < 0 && n != -4) raise_port_error(ErrorCode::ReadError, port);
    return n;
}

void handler_write_bytes(const ValueCell* port, Context* state, const std::string& bytes) {
    if (bytes.empty()) return;
    ValueCell data;
    make_text_value(&data, TypeBinary, bytes.data(), bytes.size());
    ValueSave keep(&data);
    set_state_int(state, StNum, static_cast<int64_t>(bytes.size()));
    ValueCell r = handler_command(port, PortWrite, keep.get());
    // The whole string goes out in one write command, and an integer reply from 0 up to one less
    // than its size counts as a short write. Sending 10 bytes and getting 7 back raises
    // write-error.
    if (r.type == TypeInteger && cell_int(&r) >= 0 && static_cast<size_t>(cell_int(&r)) < bytes.size())
        raise_port_error(ErrorCode::WriteError, port);
}

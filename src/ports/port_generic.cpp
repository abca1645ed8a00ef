// The port! action handler: a port is a series positioned at its value's
// index with its state's `tail` as length, buffered (contents read into the
// state's inBuffer at open), direct (data flows through the scheme handler)
// or pass-thru (the handler does everything).

#include <cstring>
#include <string>

#include "eval/error.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "natives/natives.h"
#include "ports/port_internal.h"
#include "types/series_internal.h"
#include "values/action_list.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

// The result is a copy of the port cell with another position in d2. Since d1 is kept, the old and
// new cells share one state, and with it the buffer, tail and flags; moving through a port leaves
// the argument's own position alone.
ValueCell* port_result(const ValueCell* port, uint32_t position) {
    ValueCell* r = result_cell();
    *r = *port;
    r->d2 = position;
    return r;
}

bool is_direct(uint32_t flags) { return flags & PfDirect; }
bool is_pass(uint32_t flags) { return flags & PfPassThru; }

// The series in the state's inBuffer; raises invalid-spec when a script
// replaced it by something else.
ValueCell* buffer_cell(Context* state) {
    ValueCell* b = state_field(state, StInBuffer);
    if (!is_series_kind(b->type)) raise1(ErrorCode::InvalidSpec, b);
    return b;
}

// Unlike buffer_cell this answers 0 when the field holds no series, so the tail can be recomputed
// without raising. The unit follows the buffer's type: bytes for a string or binary, lines for a
// block.
uint32_t buffer_units(Context* state) {
    const ValueCell* b = state_field(state, StInBuffer);
    return is_series_kind(b->type) ? cell_series(b)->tail : 0;
}

// The navigation actions measure against StTail and not against the series itself, so this has to
// run after each change to the buffer's length. Otherwise tail, length? and skip would go on using
// the old length.
void refresh_tail(Context* state) { set_state_int(state, StTail, buffer_units(state)); }

// The count a /part range gives on a port at [position].
int64_t port_part(const ValueCell* port, uint32_t position, const ValueCell* range) {
    if (range->type == TypePort) {
        // A range given as a port has to share this port's object; a position in another port
        // raises invalid-part.
        if (range->d1 != port->d1) raise1(ErrorCode::InvalidPart, range);
        // With the range at 7 and the port at 3 this gives 4. A range that lies before the port
        // gives a negative count, which the callers have to handle.
        return static_cast<int64_t>(range->d2) - position;
    }
    if (range->type == TypeInteger) return cell_int(range);
    // The cast drops the fraction, so a range of 2.9 counts as 2.
    if (range->type == TypeDecimal) return static_cast<int64_t>(cell_decimal(range));
    raise1(ErrorCode::InvalidPart, range);
}

// --- buffered ports --------------------------------------------------------

void fill_buffer(const ValueCell* port, Context* state) {
    // Runs after the scheme handler's open. Reads the whole resource as bytes first and converts
    // afterwards, so a line ending split between two reads is whole again by the time it is
    // converted.
    uint32_t flags = state_flags(state);
    if (!(flags & PfRead)) {
        set_state_int(state, StTail, 0);
        return;
    }
    const ValueCell* size_field = port_field(port, PortSize);
    // A size that is missing, not an integer or not positive becomes 0, which below means that the
    // length is unknown and reading goes on until the handler has no more.
    int64_t size = size_field->type == TypeInteger && cell_int(size_field) > 0 ? cell_int(size_field) : 0;
    ValueCell buffer;
    set_series(&buffer, TypeString, make_series(static_cast<uint64_t>(size) + 1, 1), 0);
    // The new buffer is kept through this guard while the handler runs. Later steps fetch the
    // series again from the guarded cell instead of relying on a pointer taken before the reads.
    ValueSave keep(&buffer);
    *state_field(state, StInBuffer) = buffer;
    if (size == 0) {
        while (handler_read(port, state, keep.get(), 2048) >= 1) {
        }
    } else {
        int64_t got = 0;
        while (got < size) {
            const int64_t n = handler_read(port, state, keep.get(), size - got);
            // The resource may deliver less than its announced size. A result of 0 or below ends
            // the loop and what has arrived so far becomes the contents.
            if (n < 1) break;
            got += n;
        }
    }
    Series* s = cell_series(keep.get());
    // Read again because handler_read is given the state and may have changed the mode bits since
    // the function began.
    flags = state_flags(state);
    if (flags & PfBinary) {
        keep.get()->type = TypeBinary;
    } else {
        // With PfWith set, the port's own line terminator is turned into LF and nothing else is
        // converted; otherwise the usual line endings are normalized. In both cases the buffer
        // holds LF from here on, and buffer_bytes turns it back when storing.
        if (flags & PfWith) replace_with_lf(s, 0, port_with(state));
        else {
            bool cr = false;
            normalize_line_ends(s, 0, &cr);
        }
        if (flags & PfLines) {
            Series* lines = make_block(16);
            ValueCell lines_value;
            set_series(&lines_value, TypeBlock, lines, 0);
            ValueSave keep_lines(&lines_value);
            uint32_t start = 0;
            // The loop runs one step past the last byte so that a final line without LF is taken
            // too. The i == tail test comes before data[i] is looked at, which keeps that extra
            // step from reading beyond the contents.
            for (uint32_t i = 0; i <= s->tail; ++i) {
                // A closing LF does not start another line: "a\nb\n" has tail 4 and start 4 here,
                // giving two lines, the same as "a\nb". Empty contents give an empty block, while
                // an empty line in the middle is kept.
                if (i == s->tail && i == start) break;
                if (i == s->tail || s->data[i] == '\n') {
                    ValueCell line;
                    make_text_value(&line, TypeString, reinterpret_cast<const char*>(s->data + start), i - start);
                    ValueSave keep_line(&line);
                    *append_value(cell_series(keep_lines.get())) = line;
                    s = cell_series(keep.get());
                    start = i + 1;
                }
            }
            *keep.get() = lines_value;
        }
    }
    *state_field(state, StInBuffer) = *keep.get();
    // In lines mode the field now holds the block, so the tail becomes the number of lines and
    // port positions count lines instead of bytes.
    refresh_tail(state);
}

// The contents of a modified buffered port as the bytes to store.
std::string buffer_bytes(Context* state) {
    // Undoes the conversion of fill_buffer: lines go through encode_for_write, binary contents are
    // returned as they are, and in text each LF becomes the port's terminator.
    const ValueCell* b = state_field(state, StInBuffer);
    if (!is_series_kind(b->type)) return std::string();
    ValueCell whole = *b;
    // The buffer cell may carry an index of its own; storing starts at the head whatever that
    // index or the port's position is.
    whole.d2 = 0;
    ValueSave keep(&whole);
    if (state_flags(state) & PfLines) return encode_for_write(state, keep.get(), -1);
    if (whole.type == TypeBinary || (state_flags(state) & PfBinary)) return value_text(&whole);
    std::string text = value_text(&whole);
    const std::string with = port_with(state);
    if (with == "\n") return text;
    std::string out;
    for (char c : text) {
        // With a CR LF terminator "a\nb" grows from three bytes to four. The result can therefore
        // be longer than the port's tail, and byte counts have to come from this string.
        if (c == '\n') out += with;
        else out.push_back(c);
    }
    return out;
}

// Called by update and by close when PfModified is set. It stores the complete contents, not just
// the changed part, and clears PfModified, so a second update without a new change does nothing.
void write_back(const ValueCell* port, Context* state) {
    if (!(state_flags(state) & (PfWrite | PfAppend))) {
        set_state_flags(state, state_flags(state) & ~PfModified);  // a read-only port keeps its changes to itself
        return;
    }
    const std::string bytes = buffer_bytes(state);
    ValueCell data;
    make_text_value(&data, TypeBinary, bytes.data(), bytes.size());
    ValueSave keep(&data);
    // A handler that can replace the resource safely in one step takes the
    // whole contents with truncate and answers true.
    ValueCell r = handler_command(port, PortTruncate, keep.get());
    // An answer other than logic true means the contents have not been taken yet, so they are sent
    // through the ordinary write path.
    if (!(r.type == TypeLogic && r.d1)) handler_write_bytes(port, state, bytes);
    set_state_flags(state, (state_flags(state) & ~PfModified) | PfWritten);
}

// --- direct ports ------------------------------------------------------------

// The read-ahead string of a direct port, made on first use.
ValueCell* ahead_cell(const ValueCell* port, Context* state) {
    // The read-ahead is made as a string in binary mode as well. Its type carries no meaning for
    // the caller, since direct_read picks the result type from PfBinary.
    ValueCell* b = state_field(state, StInBuffer);
    if (b->type != TypeString && b->type != TypeBinary) {
        const ValueCell* bs = port_field(port, PortBufferSize);
        const int64_t cap = bs->type == TypeInteger && cell_int(bs) > 0 ? cell_int(bs) : 2048;
        ValueCell s;
        set_series(&s, TypeString, make_series(static_cast<uint64_t>(cap) + 1, 1), 0);
        // The field is looked up again after the series has been made, so the store does not
        // depend on a cell pointer taken before that allocation.
        b = state_field(state, StInBuffer);
        *b = s;
    }
    return b;
}

int64_t ahead_capacity(const ValueCell* port) {
    const ValueCell* bs = port_field(port, PortBufferSize);
    return bs->type == TypeInteger && cell_int(bs) > 0 ? cell_int(bs) : 2048;
}

// Refills the read-ahead; false when nothing came.
bool refill(const ValueCell* port, Context* state) {
    // The local cell refers to the same series as the state's inBuffer, so bytes the handler
    // appends through it are what take_bytes finds afterwards.
    ValueCell ahead = *ahead_cell(port, state);
    ValueSave keep(&ahead);
    Series* s = cell_series(&ahead);
    const uint32_t before = s->tail;
    const int64_t n = handler_read(port, state, keep.get(), ahead_capacity(port));
    if (n < 1) {
        // 0 marks the end of the data, while a negative result means nothing came this time. Both
        // return false, but direct_read turns only the first into none and gives an empty value
        // for the second.
        if (n == 0) set_state_flags(state, state_flags(state) | PfAtEnd);
        return false;
    }
    const uint32_t flags = state_flags(state);
    if (!(flags & PfBinary)) {
        s = cell_series(keep.get());
        // Conversion starts at the old tail, because what lies before it was converted by an
        // earlier refill.
        if (flags & PfWith) replace_with_lf(s, before, port_with(state));
        else {
            // PfEndedOnCr carries a CR LF pair across two reads. If one read ends in "a\r" the CR
            // becomes a line end at once; when the next read begins with "\n", that LF belongs to
            // the same ending and is dropped, so the line is not ended twice.
            bool cr = (flags & PfEndedOnCr) != 0;
            normalize_line_ends(s, before, &cr);
            set_state_flags(state, cr ? (flags | PfEndedOnCr) : (flags & ~PfEndedOnCr));
        }
        // Returning true here would tell take_bytes that there are bytes to take when the
        // read-ahead gained none, so another read is made.
        if (s->tail == before) return refill(port, state);  // a dropped LF was all there was
    }
    return true;
}

// Takes up to [n] bytes of the read-ahead (stopping after an LF when
// [to_lf]); refills once when it is empty. Appends to [out].
bool take_bytes(const ValueCell* port, Context* state, int64_t n, bool to_lf, std::string& out) {
    // Everything taken from a direct port passes through here, except for the low-level read
    // action, which empties the same read-ahead itself. A negative n sets no limit. One call takes
    // from what is already there and does not join two refills; callers that want more loop.
    ValueCell* a = ahead_cell(port, state);
    if (cell_series(a)->tail == 0 && !refill(port, state)) return false;
    Series* s = cell_series(state_field(state, StInBuffer));
    uint32_t k = s->tail;
    if (n >= 0 && static_cast<uint64_t>(n) < k) k = static_cast<uint32_t>(n);
    if (to_lf) {
        // The search covers only the k bytes allowed by n. With "ab\ncd" ahead and n = 4, LF is
        // found at 2 and three bytes are taken, leaving "cd"; with n = 1 just "a" is taken.
        const void* lf = std::memchr(s->data, '\n', k);
        if (lf) k = static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - s->data) + 1;
    }
    out.append(reinterpret_cast<const char*>(s->data), k);
    // Removing the bytes moves the remainder to the front, so the next take starts at index 0
    // again.
    remove_units(s, 0, k);
    return true;
}

// One line without its LF; false when nothing came at all.
bool take_line(const ValueCell* port, Context* state, std::string& line) {
    // Remembers whether data came at all. A last line without LF is still returned as a line, and
    // the call after it returns false.
    bool any = false;
    for (;;) {
        std::string piece;
        if (!take_bytes(port, state, -1, true, piece)) return any;
        any = true;
        if (!piece.empty() && piece.back() == '\n') {
            piece.pop_back();
            line += piece;
            return true;
        }
        // No LF yet, so the line continues in the next refill: "ab" followed by "c\n" gives the
        // single line "abc".
        line += piece;
    }
}

// Reads [n] items of the port's mode into [out]: a binary, a string or a
// block of lines; none when nothing came at the end.
void direct_read(const ValueCell* port, Context* state, int64_t n, ValueCell* out) {
    const uint32_t flags = state_flags(state);
    if (flags & PfLines) {
        // The count is used as the initial size only from 1 to 63. Larger or open counts start at
        // 16 and the block grows as lines arrive, so a huge request reserves nothing in advance.
        Series* block = make_block(n > 0 && n < 64 ? static_cast<size_t>(n) : 16);
        ValueCell bv;
        set_series(&bv, TypeBlock, block, 0);
        ValueSave keep(&bv);
        int64_t got = 0;
        // A negative count, meaning no limit was given, reads one line and not the rest of the
        // stream.
        while (n < 0 ? got < 1 : got < n) {
            std::string line;
            if (!take_line(port, state, line)) break;
            ValueCell lv;
            make_text_value(&lv, TypeString, line.data(), line.size());
            ValueSave keep_line(&lv);
            *append_value(cell_series(keep.get())) = lv;
            ++got;
        }
        // None is reserved for the end of the data. When no line came but the end has not been
        // seen, the result is an empty block, so a caller can tell "nothing yet" from "finished".
        if (got == 0 && (state_flags(state) & PfAtEnd)) set_none(out);
        else *out = *keep.get();
        return;
    }
    std::string bytes;
    const bool text = !(flags & PfBinary);
    if (n != 0) {
        // The request shrinks by what has been collected, so several refills can serve one count.
        // A negative count stops after the first take and returns what was at hand.
        while (n < 0 || static_cast<int64_t>(bytes.size()) < n) {
            const size_t before = bytes.size();
            if (!take_bytes(port, state, n < 0 ? -1 : n - static_cast<int64_t>(bytes.size()), text, bytes)) break;
            if (n < 0) break;
            // Text reads stop after a line even when more was asked for: 10 characters from
            // "ab\ncd" give "ab\n". Binary reads go on until the count is met or nothing more
            // comes.
            if (text && bytes.size() > before && bytes.back() == '\n') break;
        }
    }
    // A count of 0 gives an empty value even at the end, because nothing was asked for.
    if (bytes.empty() && n != 0 && (state_flags(state) & PfAtEnd)) {
        set_none(out);
        return;
    }
    make_text_value(out, text ? TypeString : TypeBinary, bytes.data(), bytes.size());
}

void direct_write(const ValueCell* port, Context* state, const ValueCell* value, int64_t part) {
    const uint32_t flags = state_flags(state);
    // Without write or append mode the value is dropped silently, and PfWritten stays unset.
    if (!(flags & (PfWrite | PfAppend))) return;
    // The direct path needs a string value and nothing to translate: not lines mode, and either
    // binary mode or a terminator that is already LF. Other values are encoded first.
    const bool plain = !(flags & PfLines) && is_string_kind(value->type) &&
                       ((flags & PfBinary) || port_with(state) == "\n");
    if (plain) {
        // No conversion: the bytes go to the handler straight from the value.
        Series* s = cell_series(value);
        const uint32_t at = cell_index(value) < s->tail ? cell_index(value) : s->tail;
        int64_t count = s->tail - at;
        // The part limits the bytes after the value's own index. For a value of 10 bytes at index
        // 2, a part of 3 sends 3 bytes and a part of 20 sends the remaining 8.
        if (part >= 0 && part < count) count = part;
        if (count > 0) {
            // The handler receives the value uncut, so the number of bytes to send has to be in
            // StNum before the command is given.
            set_state_int(state, StNum, count);
            ValueCell r = handler_command(port, PortWrite, value);
            // A handler that reports fewer bytes than requested raises a write error; the
            // remainder is not retried. A result that is not an integer is taken as success.
            if (r.type == TypeInteger && cell_int(&r) >= 0 && cell_int(&r) < count)
                raise_port_error(ErrorCode::WriteError, port);
        }
    } else {
        handler_write_bytes(port, state, encode_for_write(state, value, part));
    }
    set_state_flags(state, state_flags(state) | PfWritten);
}

// --- pick and friends ----------------------------------------------------------

ValueCell* pick_item(Frame frame, const ValueCell* port, Context* state, unsigned action, uint32_t position) {
    const uint32_t flags = state_flags(state);
    const int64_t tail = state_int(state, StTail);
    int64_t index;
    bool picking = action == ActPick;
    if (picking) {
        const ValueCell* n = frame_arg(frame, 1);
        int64_t k;
        // Logic true picks the first item and false the second.
        if (n->type == TypeLogic) k = n->d1 ? 1 : 2;
        else if (n->type == TypeInteger) k = cell_int(n);
        else if (n->type == TypeDecimal) k = static_cast<int64_t>(cell_decimal(n));
        else raise1(ErrorCode::InvalidArg, n);
        if (k == 0) return none_cell();
        // Pick counts from 1 and has no item 0. At position 3, pick 1 gives index 3, the current
        // item, and pick -1 gives index 2, the one before it.
        index = k > 0 ? position + k - 1 : position + k;
        if (index < 0 || !(flags & (PfRead))) return none_cell();
    } else if (action == ActLast) {
        index = is_direct(flags) ? 0 : tail - 1;
        if (index < 0) raise(ErrorCode::PastEnd);
    } else {
        // Relies on the actions from first to fifth being numbered in sequence: third is ActFirst
        // + 2 and so gives position + 2.
        index = position + (action - ActFirst);
    }
    // The item at the tail itself is allowed on a direct port, where the data is not in the state
    // yet and has to be read to know whether it exists. Outside the range pick answers none, while
    // first, last and the others raise past-end.
    if (index > tail || (index == tail && !is_direct(flags))) {
        if (picking) return none_cell();
        raise(ErrorCode::PastEnd);
    }
    set_state_int(state, StNum, 1);
    set_state_int(state, StIndex, index);
    ValueCell out;
    set_none(&out);
    if (is_pass(flags)) {
        out = handler_command(port, ActPick);
    } else if (is_direct(flags)) {
        ValueCell got;
        // Picking from a direct port consumes the item: one line, one byte or one character is
        // taken from the stream and the next pick gets the one after it.
        direct_read(port, state, 1, &got);
        if (got.type == TypeNone) set_none(&out);
        else if (got.type == TypeBlock) {
            if (cell_series(&got)->tail) out = *block_at(cell_series(&got), 0);
        } else if (cell_series(&got)->tail) {
            if (got.type == TypeBinary) set_integer(&out, cell_series(&got)->data[0]);
            else set_char(&out, cell_series(&got)->data[0]);
        }
    } else {
        ValueCell* b = buffer_cell(state);
        Series* s = cell_series(b);
        if (static_cast<uint64_t>(index) < s->tail) series_element(s, b->type, static_cast<uint32_t>(index), &out);
    }
    if (out.type == TypeNone && !picking) raise(ErrorCode::PastEnd);
    return return_value(out);
}

// Runs a series action on the buffer at the port's position; a series
// result positions the port.
ValueCell* on_buffer(Frame frame, const ValueCell* port, Context* state, unsigned action, uint32_t position,
                     int part_slot) {
    ValueCell buf = *buffer_cell(state);
    // The port's position may lie beyond a buffer that has since become shorter, so it is limited
    // to the tail before the action sees it.
    buf.d2 = position < cell_series(&buf)->tail ? position : cell_series(&buf)->tail;
    ValueSave keep(&buf);
    if (part_slot >= 0) {
        ValueCell* range = frame_arg(frame, static_cast<uint32_t>(part_slot));
        // The buffer's own action knows nothing of ports, so a range given as a position in this
        // port is rewritten as the same position in the buffer, limited to its tail.
        if (range->type == TypePort && range->d1 == port->d1) {
            const uint32_t at = range->d2;
            *range = buf;
            range->d2 = at < cell_series(&buf)->tail ? at : cell_series(&buf)->tail;
        }
    }
    *frame_arg(frame, 0) = buf;
    // The frame is reused with the buffer in place of the port, so the string, binary or block
    // action runs with its ordinary arguments and refinements.
    ValueCell r = *action_handler(buf.type)(frame, action);
    refresh_tail(state);
    // A result in the same series is a position in the buffer and is handed back as the port at
    // that position. Other results, such as a selected value or none, pass through unchanged.
    if (is_series_kind(r.type) && r.d1 == buf.d1) return port_result(port, r.d2);
    return return_value(r);
}

}  // namespace

// --- open and close -----------------------------------------------------------

void port_open(const ValueCell* port_in) {
    ValueCell port = *port_in;
    ValueSave keep(&port);
    Context* state = port_state(&port);
    if (state_flags(state) & PfOpen) raise_port_error(ErrorCode::AlreadyOpen, &port);
    // The bit the collector leaves on a port it closed is the one that marks
    // a process handle: a port opened again owns its new handle.
    set_state_flags(state, state_flags(state) & ~PfProcessHandle);
    // The port's object is on the frame stack while the handler opens it. The depth is noted first
    // so that frames left behind by the handler are removed along with it.
    const uint32_t depth = object_frame_depth();
    push_object_frame(port_object(&port));
    handler_command(&port, PortOpen);
    unwind_object_frames(depth);
    state = port_state(&port);
    if (!is_string_kind(state_field(state, StWith)->type)) make_text_value(state_field(state, StWith), TypeString, "\n", 1);
    // The open bit is set after the handler has returned, so a handler that raises leaves the port
    // not open.
    set_state_flags(state, (state_flags(state) | PfOpen) & ~PfClosed);
    open_list_add(&port);
    // The flags are read again after the handler's open, because that is where a port can become
    // direct or pass-thru, and this decides whether its contents are read now.
    const uint32_t flags = state_flags(state);
    if (!is_direct(flags) && !is_pass(flags)) fill_buffer(&port, state);
}

void port_close(const ValueCell* port_in) {
    ValueCell port = *port_in;
    ValueSave keep(&port);
    Context* state = port_state(&port);
    const uint32_t flags = state_flags(state);
    if (!(flags & PfOpen)) {
        // PfClosed tells a port that was closed before from one that is not open for another
        // reason; the two raise different errors.
        if (flags & PfClosed) raise_port_error(ErrorCode::AlreadyClosed, &port);
        raise_not_open(&port);
    }
    // Changes have to be stored before the handler closes the resource. If storing raises, the
    // port remains open and still marked as modified.
    if (!is_direct(flags) && !is_pass(flags) && (flags & PfModified)) write_back(&port, state);
    handler_command(&port, PortClose);
    state = port_state(&port);
    // Replaces the whole flag word: the modes and the modified, end and written bits are all gone,
    // and a later open has to set its modes anew.
    set_state_flags(state, PfClosed);
    open_list_remove(&port);
    set_unset(state_field(state, StInBuffer));
}

ValueCell port_copy(const ValueCell* port_in, int64_t count) {
    ValueCell port = *port_in;
    ValueSave keep(&port);
    Context* state = port_state(&port);
    const uint32_t flags = state_flags(state);
    const uint32_t position = port.d2;
    const int64_t tail = state_int(state, StTail);
    if (is_pass(flags)) {
        // A pass-thru handler learns the range from the state: the count in StNum and the start in
        // StIndex. No limit becomes the distance to the tail, so with tail 10 and position 4 it is
        // 6.
        set_state_int(state, StNum, count < 0 ? tail - position : count);
        set_state_int(state, StIndex, position);
        return handler_command(&port, ActCopy);
    }
    if (is_direct(flags)) {
        // A direct port has no stored contents to index, so a copy is accepted at position 0
        // alone.
        if (position != 0) raise(ErrorCode::PastEnd);
        ValueCell out;
        direct_read(&port, state, count, &out);
        return out;
    }
    // A position exactly at the tail is allowed and gives an empty copy; one beyond it raises.
    if (position > tail) raise(ErrorCode::PastEnd);
    ValueCell* b = buffer_cell(state);
    Series* s = cell_series(b);
    if (position == 0 && (count < 0 || count >= s->tail)) {
        ValueCell whole = *b;
        whole.d2 = 0;
        if (is_block_kind(whole.type)) set_series(&whole, whole.type, copy_block(s, 0, 0, false), 0);
        else set_series(&whole, whole.type, copy_series(s), 0);
        return whole;
    }
    const uint32_t from = position < s->tail ? position : s->tail;
    uint32_t n = s->tail - from;
    if (count >= 0 && count < n) n = static_cast<uint32_t>(count);
    ValueCell out;
    if (is_block_kind(b->type)) {
        // The whole copy above passes a length of 0 to copy_block to get everything, so an empty
        // result has to be made separately here.
        if (n == 0) set_series(&out, b->type, make_block(1), 0);
        else set_series(&out, b->type, copy_block(s, from, n, false), 0);
    } else {
        const uint8_t type = b->type;
        // The bytes go through a separate string, so making the new value does not read from the
        // buffer while allocating.
        std::string bytes(reinterpret_cast<const char*>(s->data + from), n);
        make_text_value(&out, type, bytes.data(), bytes.size());
    }
    return out;
}

// Hands over the whole buffer of a buffered port that is about to close,
// sparing a copy of the contents; falls back to port_copy otherwise.
ValueCell port_take(const ValueCell* port, int64_t count) {
    Context* state = port_state(port);
    const uint32_t flags = state_flags(state);
    ValueCell* b = state_field(state, StInBuffer);
    // Handing the series over needs the full contents from the head. A modified port is excluded
    // because port_close still needs the buffer to store it.
    if (!is_direct(flags) && !is_pass(flags) && !(flags & PfModified) && port->d2 == 0 && is_series_kind(b->type) &&
        (count < 0 || count >= cell_series(b)->tail)) {
        ValueCell whole = *b;
        whole.d2 = 0;
        // Ownership moves to the result: the state drops its reference and reports a tail of 0.
        // The port is still open but has nothing to read, so the caller has to close it next.
        set_unset(b);
        set_state_int(state, StTail, 0);
        return whole;
    }
    return port_copy(port, count);
}

void port_insert_direct(const ValueCell* port, const ValueCell* value, int64_t part) {
    direct_write(port, port_state(port), value, part);
}

// --- modes -------------------------------------------------------------------

namespace {

struct GenericMode {
    const char* word;
    uint32_t bit;
};
const GenericMode k_generic_modes[] = {
    {"read", PfRead}, {"write", PfWrite}, {"binary", PfBinary},
    {"lines", PfLines}, {"no-wait", PfNoWait}, {"direct", PfDirect},
};

// Returns an index into k_generic_modes, or -1 for a mode that is left to the scheme handler.
// Comparing canonical symbols lets different spellings of one word match.
int generic_mode(uint32_t symbol) {
    const uint32_t c = canonical(symbol);
    // The bound is the length of the table and has to grow with it, or an added mode would go to
    // the handler instead.
    for (int i = 0; i < 6; ++i)
        if (canonical(intern(k_generic_modes[i].word)) == c) return i;
    return -1;
}

// Builds a block of set-word and value pairs, answers the generic modes from the flags and leaves
// the others unset for the handler to fill in. A single word goes the same way as a block of one
// and gets just its value.
ValueCell* get_modes(const ValueCell* port, Context* state, const ValueCell* modes) {
    const bool single = modes->type != TypeBlock;
    Series* pairs = make_block(8);
    ValueCell pv;
    set_series(&pv, TypeBlock, pairs, 0);
    ValueSave keep(&pv);
    ValueCell m = *modes;
    ValueSave keep_modes(&m);
    const uint32_t count = single ? 1 : cell_series(&m)->tail;
    bool left = false;
    const uint32_t port_modes = canonical(intern("port-modes"));
    for (uint32_t i = single ? 0 : cell_index(&m); i < count; ++i) {
        ValueCell w = single ? m : *block_at(cell_series(&m), i);
        if (!is_word_kind(w.type)) raise1(ErrorCode::InvalidArg, &w);
        // This lets a block returned by an earlier call be used as the request: [binary: true
        // lines: false] asks for binary and lines.
        if (!single && w.type == TypeSetWord && i + 1 < count) ++i;  // the value of a pair is ignored
        ValueCell sw;
        set_unbound_word(&sw, TypeSetWord, w.d1);
        ValueCell value;
        set_unset(&value);
        const int g = generic_mode(w.d1);
        if (g >= 0) set_logic(&value, (state_flags(state) & k_generic_modes[g].bit) != 0);
        else if (canonical(w.d1) == port_modes) {
            Series* b = make_block(6);
            set_series(&value, TypeBlock, b, 0);
            ValueSave keep_value(&value);
            for (const GenericMode& gm : k_generic_modes) {
                ValueCell word;
                set_unbound_word(&word, TypeWord, intern(gm.word));
                *append_value(b) = word;
            }
        } else {
            left = true;
        }
        ValueSave keep_value(&value);
        Series* p = cell_series(keep.get());
        *append_value(p) = sw;
        *append_value(cell_series(keep.get())) = value;
    }
    if (left) {
        // The handler receives the complete block, including the pairs already answered, and is
        // expected to fill the unset values in place; its return value is not used.
        ValueCell r = handler_command(port, PortGetModes, keep.get());
        (void)r;
    }
    Series* p = cell_series(keep.get());
    if (single) {
        ValueCell v = p->tail >= 2 ? *block_at(p, 1) : *none_cell();
        if (v.type == TypeUnset) raise1(ErrorCode::InvalidArg, &m);
        return return_value(v);
    }
    // Values sit at the odd indexes. One that is still unset was known neither here nor to the
    // handler, and the error names the set-word before it.
    for (uint32_t i = 1; i < p->tail; i += 2)
        if (block_at(p, i)->type == TypeUnset) raise1(ErrorCode::InvalidArg, block_at(p, i - 1));
    return return_value(*keep.get());
}

// Generic modes are applied as they are met, while the others are collected and sent to the
// handler together at the end. An error further on in the block therefore leaves the earlier
// generic changes in place.
ValueCell* set_modes(const ValueCell* port, Context* state, const ValueCell* modes) {
    if (modes->type != TypeBlock) raise1(ErrorCode::InvalidArg, modes);
    ValueCell m = *modes;
    ValueSave keep_modes(&m);
    Series* rest = make_block(8);
    ValueCell rv;
    set_series(&rv, TypeBlock, rest, 0);
    ValueSave keep_rest(&rv);
    EvalPos pos{cell_series(&m), cell_index(&m)};
    while (pos.index < pos.series->tail) {
        // Several set-words may share one value: in [binary: no-wait: true] first is 0 and last is
        // 2, the value is evaluated once and both modes get it.
        uint32_t first = pos.index;
        while (pos.index < pos.series->tail && block_at(pos.series, pos.index)->type == TypeSetWord) ++pos.index;
        if (pos.index == first) raise1(ErrorCode::InvalidArg, block_at(pos.series, pos.index));
        if (pos.index >= pos.series->tail) raise(ErrorCode::PastEnd);
        const uint32_t last = pos.index;
        ValueCell value = *eval_next(&pos, false);
        ValueSave keep_value(&value);
        for (uint32_t i = first; i < last; ++i) {
            ValueCell w = *block_at(cell_series(&m), i);
            const int g = generic_mode(w.d1);
            if (g >= 0) {
                const uint32_t bit = k_generic_modes[g].bit;
                // Read, write and direct are fixed when the port is opened, since they decide
                // whether a buffer exists and how data flows. Even setting one to its present
                // value raises.
                if (bit == PfRead || bit == PfWrite || bit == PfDirect) {
                    ValueCell plain = w;
                    plain.type = TypeWord;
                    raise1(ErrorCode::InvalidArg, &plain);
                }
                if (value.type != TypeLogic) raise1(ErrorCode::InvalidArg, &value);
                uint32_t f = state_flags(state);
                if (value.d1) {
                    f |= bit;
                    // Binary and lines exclude each other, so turning one on turns the other off.
                    // With [binary: lines: true] the words are applied in order and lines mode is
                    // what remains.
                    if (bit == PfBinary) f &= ~PfLines;
                    if (bit == PfLines) f &= ~PfBinary;
                } else {
                    f &= ~bit;
                    if (bit == PfLines) f |= PfBinary;
                }
                set_state_flags(state, f);
            } else {
                *append_value(cell_series(keep_rest.get())) = w;
                *append_value(cell_series(keep_rest.get())) = value;
            }
        }
    }
    // The handler is not called when the block held generic modes alone.
    if (cell_series(keep_rest.get())->tail) handler_command(port, PortSetModes, keep_rest.get());
    return unset_cell();
}

}  // namespace

ValueCell* port_modes(const ValueCell* port, const ValueCell* modes, bool set) {
    Context* state = port_state(port);
    return set ? set_modes(port, state, modes) : get_modes(port, state, modes);
}

// --- the action handler ---------------------------------------------------------

ValueCell* port_action(Frame frame, unsigned action) {
    // Make comes first because its arguments hold a specification and not an existing port, so
    // there is no state to look up yet.
    if (action == ActMake) {
        ValueCell spec = *frame_arg(frame, 1);
        ValueSave keep(&spec);
        ValueCell out;
        make_port(&spec, 0, &out);
        return return_value(out);
    }
    ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    uint32_t flags = state_flags(state);
    // These actions work on a port that is not open: opening, inspecting, comparing, and reading
    // or setting its fields and modes. Close is among them because port_close raises its own, more
    // exact errors.
    const bool exempt = action == PortOpen || action == PortInit || action == PortQuery || action == ActPath ||
                        action == PortAwake || action == PortGetModes || action == PortSetModes ||
                        action == PortClose || (action >= ActSameQ && action <= ActStrictNotEqualQ);
    if (!exempt && !(flags & PfOpen)) raise_not_open(&port);
    const uint32_t position = port.d2;
    const int64_t tail = state_int(state, StTail);

    switch (action) {
    case ActSameQ:
    case ActEqualQ:
    case ActStrictEqualQ: {
        const ValueCell* other = frame_arg(frame, 1);
        // Two ports are equal when they share one object; the position is ignored, so a port
        // equals its own tail. Same? and strict-equal? make no finer distinction.
        return logic_cell(other->type == TypePort && other->d1 == port.d1);
    }
    case ActNotEqualQ:
    case ActStrictNotEqualQ: {
        const ValueCell* other = frame_arg(frame, 1);
        return logic_cell(!(other->type == TypePort && other->d1 == port.d1));
    }
    case ActHead: return port_result(&port, 0);
    case ActTail: return port_result(&port, static_cast<uint32_t>(tail < 0 ? 0 : tail));
    case ActHeadQ: return logic_cell(position == 0);
    case ActTailQ: return logic_cell(position >= tail);
    // Next at the tail and back at the head return the same position instead of raising.
    case ActNext: return port_result(&port, position < tail ? position + 1 : position);
    case ActBack: return port_result(&port, position > 0 ? position - 1 : 0);
    case ActIndexQ: {
        ValueCell v;
        set_integer(&v, static_cast<int32_t>(position + 1));
        return return_value(v);
    }
    case ActLengthQ: {
        ValueCell v;
        set_integer(&v, static_cast<int32_t>(tail - position));
        return return_value(v);
    }
    case ActSkip: {
        const ValueCell* n = frame_arg(frame, 1);
        int64_t k = n->type == TypeDecimal ? static_cast<int64_t>(cell_decimal(n)) : cell_int(n);
        if (is_direct(flags)) {
            // Skipping on a direct port means reading and throwing away, in lines or in bytes
            // according to the mode. The position does not move, and none reports that nothing was
            // there to skip.
            ValueCell got;
            direct_read(&port, state, k, &got);
            if (got.type == TypeNone || (is_series_kind(got.type) && cell_series(&got)->tail == 0)) return none_cell();
            return port_result(&port, position);
        }
        // The sum is made in 64 bits and then limited to the port: from position 7 with tail 10,
        // skipping 5 gives 10 and skipping -9 gives 0.
        int64_t at = position + k;
        if (at < 0) at = 0;
        if (at > tail) at = tail;
        return port_result(&port, static_cast<uint32_t>(at));
    }
    case ActPick:
    case ActFirst:
    case ActSecond:
    case ActThird:
    case ActFourth:
    case ActFifth:
    case ActLast:
        if (!(flags & PfOpen)) raise_not_open(&port);
        return pick_item(frame, &port, state, action, position);
    case ActPath: {
        const ValueCell* selector = frame_arg(frame, 1);
        if (selector->type == TypeInteger) {
            // Path access is exempt from the check above so that fields of a closed port can be
            // read, but an integer selector picks from the data and needs an open port.
            if (!(flags & PfOpen)) raise_not_open(&port);
            return pick_item(frame, &port, state, ActPick, position);
        }
        ValueCell obj;
        set_object(&obj, port_object(&port));
        *frame_arg(frame, 0) = obj;
        return action_handler(TypeObject)(frame, ActPath);
    }
    case ActFind:
    case ActSelect:
        if (is_pass(flags)) return scheme_handler(state)(frame, action);
        if (is_direct(flags)) cannot_use(TypePort, action);
        // Slot 3 is where the /part range sits in the frame for this action; on_buffer translates
        // it when it is a port position.
        return on_buffer(frame, &port, state, action, position, 3);
    case ActCopy: {
        if (arg_given(frame, 3)) {
            const ValueCell w = refinement_word("deep");
            raise1(ErrorCode::InvalidPath, &w);
        }
        int64_t count = -1;
        if (arg_given(frame, 1)) count = port_part(&port, position, frame_arg(frame, 2));
        if (count < -1) count = 0;
        if (is_pass(flags)) {
            set_state_int(state, StNum, count < 0 ? tail - position : count);
            set_state_int(state, StIndex, position);
            return scheme_handler(state)(frame, action);
        }
        return return_value(port_copy(&port, count));
    }
    case ActInsert:
    case ActChange: {
        set_state_int(state, StIndex, position);
        if (is_pass(flags)) return scheme_handler(state)(frame, action);
        if (is_direct(flags)) {
            int64_t part = -1;
            if (arg_given(frame, 2)) part = port_part(&port, position, frame_arg(frame, 3));
            ValueCell value = *frame_arg(frame, 1);
            ValueSave keep_value(&value);
            direct_write(&port, state, &value, part);
            return return_value(port);
        }
        // Marked as modified before the action runs, and on a read-only port as well: there the
        // buffer changes, but write_back discards the mark instead of storing.
        set_state_flags(state, flags | PfModified);
        return on_buffer(frame, &port, state, action, position, 3);
    }
    case ActRemove:
    case ActClear: {
        // Clear takes everything from the position to the tail, 7 units at position 3 with tail
        // 10. Remove takes one unit unless /part gives another count.
        int64_t count = action == ActClear ? tail - position : 1;
        if (action == ActRemove && arg_given(frame, 1)) count = port_part(&port, position, frame_arg(frame, 2));
        // A device that asked for clear gets it however little it holds:
        // clearing a sound port stops what plays.
        if (action == ActClear && (flags & PfClearToHandler)) {
            set_state_int(state, StNum, count < 0 ? 0 : count);
            set_state_int(state, StIndex, position);
            return scheme_handler(state)(frame, action);
        }
        // With nothing to remove the port is returned as it is, without calling the handler or
        // marking the buffer as modified.
        if (position >= tail || count <= 0) return return_value(port);
        set_state_int(state, StNum, count);
        set_state_int(state, StIndex, position);
        if (is_pass(flags) || (action == ActClear && (flags & PfClearToHandler)))
            return scheme_handler(state)(frame, action);
        if (is_direct(flags)) cannot_use(TypePort, action);
        set_state_flags(state, flags | PfModified);
        remove_units(cell_series(buffer_cell(state)), position, count);
        refresh_tail(state);
        return return_value(port);
    }
    case PortOpen:
        port_open(&port);
        return return_value(port);
    case PortClose:
        port_close(&port);
        return unset_cell();
    case PortUpdate:
        if (is_pass(flags) || is_direct(flags)) return scheme_handler(state)(frame, action);
        if (flags & PfModified) write_back(&port, state);
        return unset_cell();
    case PortRead: {
        // read-io: bytes already read ahead come first.
        ValueCell buffer = *frame_arg(frame, 1);
        ValueSave keep_buffer(&buffer);
        int64_t want = state_int(state, StNum);
        int64_t got = 0;
        ValueCell* ahead = state_field(state, StInBuffer);
        if (is_direct(flags) && (ahead->type == TypeString || ahead->type == TypeBinary) &&
            cell_series(ahead)->tail) {
            Series* a = cell_series(ahead);
            // Bytes read ahead are returned even if they are fewer than requested: with 30 ahead
            // and 100 wanted the answer is 30 and the handler is not asked. The following call
            // then goes on to the handler.
            const uint32_t k = want < a->tail ? static_cast<uint32_t>(want < 0 ? 0 : want) : a->tail;
            std::string bytes(reinterpret_cast<const char*>(a->data), k);
            remove_units(a, 0, k);
            append_units(cell_series(&buffer), bytes.data(), bytes.size());
            got = k;
        }
        if (got == 0 && want > 0) {
            Series* target = cell_series(&buffer);
            const uint32_t before = target->tail;
            ValueCell r = *scheme_handler(state)(frame, action);
            if (r.type != TypeInteger) return return_value(r);
            got = cell_int(&r);
            target = cell_series(&buffer);
            // If the text read before ended in CR, that line end has been delivered already. An LF
            // at the start of the new bytes is its second half, so it is removed and the count
            // lowered to match.
            if (got > 0 && (state_flags(state) & PfEndedOnCr) && before < target->tail &&
                target->data[before] == '\n') {
                remove_units(target, before, 1);
                --got;
            }
        }
        ValueCell v;
        set_integer(&v, static_cast<int32_t>(got));
        return return_value(v);
    }
    case PortAwake: {
        ValueCell r = *scheme_handler(state)(frame, action);
        // The handler answers first, and none from it means the port's own awake value decides: a
        // block is evaluated and a function is called with the port as its argument.
        if (r.type != TypeNone) return return_value(r);
        ValueCell awake = *port_field(&port, PortAwakeSlot);
        ValueSave keep_awake(&awake);
        if (awake.type == TypeBlock) return do_block(cell_series(&awake), cell_index(&awake));
        if (awake.type == TypeFunction) {
            const ValueCell* args[1] = {&port};
            return call_function_args(&awake, args, 1);
        }
        return none_cell();
    }
    default:
        // Actions not named above have no generic meaning for a port and go to the scheme handler
        // with the frame unchanged.
        return scheme_handler(state)(frame, action);
    }
}

#include "crypto/compress_port.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "ports/port_internal.h"
#include "text/scanner.h"
#include "values/action_list.h"
#include "values/context.h"
#include "values/symbols.h"

// The port's locals object carries the script-visible side of the filter:
// `do-compress`, `state` (a binary naming the stream while open, else none),
// `outbuf` (produced output not yet read; its index marks what has been
// read), `inbuf` (when inflating, the last bytes written, held back because
// they may be the length trailer) and `length` (when deflating, the count of
// bytes written).
//
// A decompressing port whose `algorithm` is `deflate` or `gzip` reads a body
// as web servers send it instead: a zlib stream or a bare deflate stream
// (told apart by the first two bytes), or gzip members, none with a length
// trailer; the streams' own checksums and their end are checked at update.
//
// The zlib stream itself stays on the host side: it holds raw pointers, so a
// script that edits or copies `state` must meet an error, never a wild
// pointer. A stream is found by the id in `state` and must belong to the
// port that asks.

namespace {

constexpr uint32_t OutbufSize = 256;
constexpr uint32_t TrailerSize = 4;

enum class Format { Trailer, Deflate, Gzip };

struct Stream {
    uint64_t id;
    uint32_t owner;  // handle of the port object
    bool deflating;
    bool ended;     // zlib reached the end of its stream
    bool finished;  // update ran: no more input
    Format format;
    bool ready;        // the zlib stream is initialised (a deflate body waits for its first two bytes)
    std::string head;  // those first bytes, until then
    z_stream z;
};

std::vector<std::unique_ptr<Stream>> g_streams;
uint64_t g_next_id = 0;
ValueCell* g_locals_proto = nullptr;  // root cell

void end_stream(Stream* s) {
    if (!s->ready) return;
    if (s->deflating) deflateEnd(&s->z);
    else inflateEnd(&s->z);
}

// Ends every stream that [owner] holds.
void drop_streams(uint32_t owner) {
    for (size_t i = g_streams.size(); i-- > 0;) {
        if (g_streams[i]->owner != owner) continue;
        end_stream(g_streams[i].get());
        g_streams.erase(g_streams.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

[[noreturn]] void raise_zlib(int code) {
    if (code == Z_MEM_ERROR) raise(ErrorCode::NoMemory);
    ValueCell arg;
    set_integer(&arg, code);
    raise1(ErrorCode::BadPress, &arg);
}

// --- the locals object --------------------------------------------------------

Context* locals_of(const ValueCell* port) {
    ValueCell* l = port_field(port, PortLocals);
    if (l->type != TypeObject || !cell_context(l) || !cell_context(l)->values) raise1(ErrorCode::InvalidSpec, l);
    return cell_context(l);
}

// The cell of the locals field [name]; raises invalid-spec when a script
// took it away.
ValueCell* local(const ValueCell* port, const char* name) {
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern(name));
    ValueCell* v = find_value(locals_of(port), &word);
    if (!v) raise1(ErrorCode::InvalidSpec, port_field(port, PortLocals));
    return v;
}

ValueCell* checked_local(const ValueCell* port, const char* name, bool (*ok)(const ValueCell*)) {
    ValueCell* v = local(port, name);
    if (!ok(v)) raise1(ErrorCode::InvalidSpec, v);
    return v;
}

bool is_bytes(const ValueCell* v) { return is_string_kind(v->type) && cell_series(v); }
bool is_logic(const ValueCell* v) { return v->type == TypeLogic; }
bool is_int(const ValueCell* v) { return v->type == TypeInteger; }

ValueCell* outbuf(const ValueCell* port) { return checked_local(port, "outbuf", is_bytes); }
ValueCell* inbuf(const ValueCell* port) { return checked_local(port, "inbuf", is_bytes); }

ValueCell* direction_field(const ValueCell* port) {
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern("direction"));
    ValueCell* v = find_value(port_object(port), &word);
    if (!v) raise1(ErrorCode::InvalidSpec, port);
    return v;
}

// The stream named by the port's `state`; not-open when there is none.
Stream* stream_of(const ValueCell* port) {
    const ValueCell* st = local(port, "state");
    if (st->type == TypeNone) raise_not_open(port);
    uint64_t id = 0;
    if (st->type == TypeBinary && cell_series(st) && cell_index(st) == 0 && cell_series(st)->tail == sizeof id) {
        std::memcpy(&id, cell_series(st)->data, sizeof id);
        for (const auto& s : g_streams)
            if (s->id == id && s->owner == port->d1) return s.get();
    }
    raise1(ErrorCode::InvalidSpec, st);
}

// --- moving bytes through zlib ---------------------------------------------------

// Input for zlib: bytes of host memory, or of the series in a cell from an
// offset. A series is found afresh after every growth of outbuf, which may
// collect or be the very series written.
struct Input {
    const ValueCell* cell = nullptr;
    const uint8_t* raw = nullptr;
    uint32_t offset = 0;
    const uint8_t* at(uint32_t done) const {
        if (cell) return cell_series(cell)->data + offset + done;
        return raw ? raw + done : nullptr;
    }
};

// Runs [s] over [count] bytes of [source] with [flush], appending the output
// to the port's outbuf.
void pump(const ValueCell* port, Stream* s, const Input& source, uint32_t count, int flush) {
    uint32_t done = 0;
    for (;;) {
        Series* out = cell_series(outbuf(port));
        const uint32_t room = series_capacity(out) - out->tail - 1;
        if (room < 64) {
            reserve_series(out, std::max<uint32_t>(out->tail, OutbufSize));
            continue;
        }
        const uint32_t left = count - done;
        s->z.next_in = const_cast<Bytef*>(source.at(done));
        s->z.avail_in = left;
        s->z.next_out = out->data + out->tail;
        s->z.avail_out = room;
        const int rc = s->deflating ? deflate(&s->z, flush) : inflate(&s->z, flush);
        done += left - s->z.avail_in;
        out->tail += room - s->z.avail_out;
        terminate_series(out);
        if (rc == Z_STREAM_END) {
            s->ended = true;
            return;  // inflate ignores what follows its stream
        }
        if (rc == Z_BUF_ERROR) return;  // no progress possible: all input taken, all output given
        if (rc != Z_OK) raise_zlib(rc);
        if (done == count && s->z.avail_out != 0 && flush != Z_FINISH) return;
    }
}

void set_local_int(const ValueCell* port, const char* name, int32_t n) { set_integer(local(port, name), n); }

// Empties outbuf, putting a fresh buffer in place of one that has grown.
void reset_outbuf(const ValueCell* port) {
    ValueCell* ob = outbuf(port);
    Series* out = cell_series(ob);
    if (series_capacity(out) > OutbufSize) {
        ValueCell fresh;
        set_series(&fresh, TypeString, make_series(OutbufSize, 1), 0);
        *outbuf(port) = fresh;
        return;
    }
    out->tail = 0;
    terminate_series(out);
    ob->d2 = 0;
}

// --- commands --------------------------------------------------------------------

void compress_init(const ValueCell* port, const ValueCell* spec) {
    if (is_block_kind(spec->type) && spec->type != TypeBlock) raise1(ErrorCode::InvalidSpec, spec);
    const ValueCell direction = *direction_field(port);
    const uint32_t c = is_word_kind(direction.type) ? canonical(direction.d1) : 0;
    const bool deflating = c && c == canonical(intern("compress"));
    if (!deflating && !(c && c == canonical(intern("decompress")))) raise1(ErrorCode::InvalidSpec, &direction);

    Context* locals = clone_context(cell_context(g_locals_proto), false);
    ContextGuard guard(locals);
    ValueCell lv;
    set_object(&lv, locals);
    *port_field(port, PortLocals) = lv;
    set_logic(local(port, "do-compress"), deflating);
    set_none(local(port, "state"));
    set_integer(local(port, "length"), 0);
    ValueCell v;
    set_series(&v, TypeString, make_series(OutbufSize, 1), 0);
    *local(port, "outbuf") = v;
    if (deflating) {
        set_none(local(port, "inbuf"));
    } else {
        set_series(&v, TypeBinary, make_series(TrailerSize + 1, 1), 0);
        *local(port, "inbuf") = v;
    }
}

// The body format named by the port's `algorithm`: none for the
// compressed-data format; `deflate` and `gzip` only when decompressing.
Format format_of(const ValueCell* port, bool deflating) {
    const ValueCell* a = port_field(port, PortAlgorithm);
    if (a->type == TypeNone) return Format::Trailer;
    if (!deflating && is_word_kind(a->type)) {
        if (canonical(a->d1) == canonical(intern("deflate"))) return Format::Deflate;
        if (canonical(a->d1) == canonical(intern("gzip"))) return Format::Gzip;
    }
    raise1(ErrorCode::InvalidSpec, a);
}

// A zlib stream starts with a header whose first 16 bits are a multiple of
// 31 and name the deflate method; a bare deflate stream cannot pass for one
// (its first block's header bits never make that multiple with method 8
// in the low nibble and a window size zlib accepts).
bool zlib_header(const std::string& head) {
    const unsigned cmf = static_cast<uint8_t>(head[0]);
    const unsigned flg = static_cast<uint8_t>(head[1]);
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

void start_inflate(Stream* s, int window_bits) {
    s->z = z_stream{};
    const int rc = inflateInit2(&s->z, window_bits);
    if (rc != Z_OK) raise_zlib(rc);
    s->ready = true;
}

void compress_open(const ValueCell* port) {
    const bool deflating = checked_local(port, "do-compress", is_logic)->d1 != 0;
    const Format format = format_of(port, deflating);
    checked_local(port, "length", is_int);

    // A fresh stream starts with empty buffers and a zero count, so a port
    // opened again produces exactly one stream. Everything that may raise
    // comes before the stream exists.
    reset_outbuf(port);
    set_local_int(port, "length", 0);
    if (!deflating) {
        ValueCell held;
        set_series(&held, TypeBinary, make_series(TrailerSize + 1, 1), 0);
        *local(port, "inbuf") = held;
    }
    ValueCell st;
    const uint64_t id = ++g_next_id;
    make_text_value(&st, TypeBinary, reinterpret_cast<const char*>(&id), sizeof id);
    ValueSave keep_st(&st);

    drop_streams(port->d1);  // a stream left over from a port whose flags a script reset
    auto s = std::make_unique<Stream>();
    s->id = id;
    s->owner = port->d1;
    s->deflating = deflating;
    s->ended = false;
    s->finished = false;
    s->format = format;
    s->ready = false;
    s->z = z_stream{};
    if (format == Format::Trailer) {
        const int rc = deflating ? deflateInit(&s->z, Z_DEFAULT_COMPRESSION) : inflateInit(&s->z);
        if (rc != Z_OK) raise_zlib(rc);
        s->ready = true;
    } else if (format == Format::Gzip) {
        start_inflate(s.get(), MAX_WBITS + 16);
    }
    g_streams.push_back(std::move(s));
    *local(port, "state") = st;

    // A filter holds nothing to buffer: data moves on every action.
    // Compressed output is bytes, never text: converting its line ends
    // would corrupt it.
    Context* state = port_state(port);
    uint32_t flags = state_flags(state) | PfDirect;
    if (deflating) flags = (flags | PfBinary) & ~PfLines;
    set_state_flags(state, flags);
    set_state_int(state, StTail, 0);
}

ValueCell* compress_write(Frame frame) {
    const ValueCell port = *frame_arg(frame, 0);
    const ValueCell data = *frame_arg(frame, 1);
    ValueSave keep_data(&data);
    if (!is_bytes(&data)) raise1(ErrorCode::InvalidArg, &data);
    Stream* s = stream_of(&port);
    if (s->finished) {
        ValueCell scheme = *port_field(&port, PortScheme);
        raise1(ErrorCode::WriteError, &scheme);
    }
    Series* src = cell_series(&data);
    const uint32_t at = std::min(cell_index(&data), src->tail);
    int64_t count = state_int(port_state(&port), StNum);
    count = std::clamp<int64_t>(count, 0, src->tail - at);
    const uint32_t n = static_cast<uint32_t>(count);

    if (s->format != Format::Trailer) {
        // No trailer to hold back; a deflate body waits for the two bytes
        // that tell its wrapping.
        const uint8_t* bytes = src->data + at;
        uint32_t n_left = n;
        if (!s->ready) {
            while (s->head.size() < 2 && n_left) {
                s->head.push_back(static_cast<char>(*bytes++));
                --n_left;
            }
            if (s->head.size() == 2) {
                start_inflate(s, zlib_header(s->head) ? MAX_WBITS : -MAX_WBITS);
                const std::string head = s->head;
                pump(&port, s, Input{nullptr, reinterpret_cast<const uint8_t*>(head.data()), 0}, 2, Z_NO_FLUSH);
            }
        }
        if (n_left && s->ready && !s->ended)
            pump(&port, s, Input{&data, nullptr, at + (n - n_left)}, n_left, Z_NO_FLUSH);
    } else if (s->deflating) {
        ValueCell* len = checked_local(&port, "length", is_int);
        const int64_t total = static_cast<int64_t>(cell_int(len)) + n;
        if (cell_int(len) < 0 || total > INT32_MAX) raise(ErrorCode::Overflow);  // the trailer holds 31 bits
        pump(&port, s, Input{&data, nullptr, at}, n, Z_NO_FLUSH);
        set_local_int(&port, "length", static_cast<int32_t>(total));
    } else {
        // The held-back bytes and the new ones in order: all but the last
        // four go to inflate, those four are held back in turn.
        ValueCell* ib = inbuf(&port);
        const uint32_t held_at = std::min(cell_index(ib), cell_series(ib)->tail);
        const std::string held(reinterpret_cast<const char*>(cell_series(ib)->data + held_at),
                               cell_series(ib)->tail - held_at);
        const uint64_t total = held.size() + n;
        const uint64_t feed = total > TrailerSize ? total - TrailerSize : 0;
        const uint32_t from_held = static_cast<uint32_t>(std::min<uint64_t>(held.size(), feed));
        const uint32_t from_new = static_cast<uint32_t>(feed - from_held);
        std::string tail_bytes = held.substr(from_held);
        tail_bytes.append(reinterpret_cast<const char*>(src->data + at + from_new), n - from_new);
        const auto* held_bytes = reinterpret_cast<const uint8_t*>(held.data());
        if (from_held && !s->ended) pump(&port, s, Input{nullptr, held_bytes, 0}, from_held, Z_NO_FLUSH);
        if (from_new && !s->ended) pump(&port, s, Input{&data, nullptr, at}, from_new, Z_NO_FLUSH);
        Series* ibs = cell_series(inbuf(&port));
        ibs->tail = 0;
        append_units(ibs, tail_bytes.data(), tail_bytes.size());
        inbuf(&port)->d2 = 0;
    }
    ValueCell r;
    set_integer(&r, static_cast<int32_t>(n));
    return return_value(r);
}

ValueCell* compress_read(Frame frame) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueCell* buffer = frame_arg(frame, 1);
    if (!is_bytes(buffer)) raise1(ErrorCode::InvalidArg, buffer);
    stream_of(&port);
    Series* dst = cell_series(buffer);
    int64_t want = state_int(port_state(&port), StNum);
    const int64_t room = static_cast<int64_t>(series_capacity(dst)) - dst->tail - 1;
    want = std::clamp<int64_t>(want, 0, std::max<int64_t>(room, 0));
    ValueCell* ob = outbuf(&port);
    Series* out = cell_series(ob);
    const uint32_t from = std::min(cell_index(ob), out->tail);
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(want, out->tail - from));
    std::memmove(dst->data + dst->tail, out->data + from, n);
    dst->tail += n;
    terminate_series(dst);
    ob = outbuf(&port);
    ob->d2 = from + n;
    if (ob->d2 >= cell_series(ob)->tail) reset_outbuf(&port);
    ValueCell r;
    set_integer(&r, static_cast<int32_t>(n));
    return return_value(r);
}

void compress_update(const ValueCell* port) {
    Stream* s = stream_of(port);
    if (s->finished) return;
    if (s->format != Format::Trailer) {
        if (!s->ready) {
            // Fewer than two bytes: no stream of either kind is that short.
            if (s->head.empty()) raise_zlib(Z_BUF_ERROR);
            raise_zlib(Z_DATA_ERROR);
        }
        pump(port, s, Input{}, 0, Z_FINISH);
        if (!s->ended) raise_zlib(Z_BUF_ERROR);  // cut short
        s->finished = true;
        return;
    }
    pump(port, s, Input{}, 0, Z_FINISH);
    if (s->deflating) {
        if (!s->ended) raise_zlib(Z_STREAM_ERROR);
        const uint32_t n = static_cast<uint32_t>(cell_int(checked_local(port, "length", is_int)));
        const uint8_t trailer[TrailerSize] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                              static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
        append_units(cell_series(outbuf(port)), trailer, TrailerSize);
    } else {
        // A stream cut short, or a trailer that disagrees with what came
        // out, is bad data: never hand it over as if it were whole.
        if (!s->ended) raise_zlib(Z_BUF_ERROR);
        const ValueCell* ib = inbuf(port);
        const Series* held = cell_series(ib);
        const uint32_t at = std::min(cell_index(ib), held->tail);
        if (held->tail - at != TrailerSize) raise_zlib(Z_DATA_ERROR);
        const uint8_t* t = held->data + at;
        const uint32_t expected = t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24;
        if (expected != s->z.total_out) raise_zlib(Z_DATA_ERROR);
    }
    s->finished = true;
}

void compress_close(const ValueCell* port) {
    drop_streams(port->d1);
    // The stream is gone whatever a script did to the locals.
    ValueCell* l = port_field(port, PortLocals);
    if (l->type != TypeObject || !cell_context(l) || !cell_context(l)->values) return;
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern("state"));
    if (ValueCell* st = find_value(cell_context(l), &word)) set_none(st);
}

}  // namespace

ValueCell* compress_scheme(Frame frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    switch (action) {
    case PortInit: compress_init(&port, frame_arg(frame, 1)); return unset_cell();
    case PortOpen: compress_open(&port); return unset_cell();
    case PortRead: return compress_read(frame);
    case PortWrite: return compress_write(frame);
    case PortUpdate: compress_update(&port); return unset_cell();
    case PortClose: compress_close(&port); return unset_cell();
    default: cannot_use(TypePort, action);
    }
}

void register_compress_scheme() {
    if (!g_locals_proto) {
        g_locals_proto = root_cell();
        const char* text = "make object! [do-compress: state: outbuf: inbuf: length: none]";
        ValueCell block = *scan_text(text, std::strlen(text));
        ValueSave keep(&block);
        bind_block(global_context(), block_at(cell_series(&block), 0), true);
        *g_locals_proto = *do_block(cell_series(&block), 0);
    }
    register_scheme("compress", compress_scheme, nullptr);
}

#include "crypto/compress.h"

#include <algorithm>

#include <zlib.h>

#include "eval/error.h"
#include "values/series.h"

namespace {

[[noreturn]] void raise_zlib(int code) {
    if (code == Z_MEM_ERROR || code == Z_BUF_ERROR) raise(ErrorCode::NoMemory);
    ValueCell arg;
    set_integer(&arg, code);
    raise1(ErrorCode::BadPress, &arg);
}

// Bounds on what a trailer may claim for [length] input bytes.
constexpr uint64_t MaxRatio = 1032;
constexpr uint64_t PlausibleRatio = 64;
constexpr uint64_t PlausibleExtra = 1 << 20;

// An inflate stream that is ended however the decompression leaves.
struct Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

}  // namespace

Series* compress_bytes(const uint8_t* data, size_t length) {
    // Room for the worst case zlib can produce, plus the trailer.
    uLong bound = compressBound(static_cast<uLong>(length));
    Series* out = make_series(static_cast<uint64_t>(bound) + 4 + 1, 1);
    uLongf produced = bound;
    int rc = compress2(out->data, &produced, data, static_cast<uLong>(length), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) {
        free_series(out);
        raise_zlib(rc);
    }
    const uint32_t n = static_cast<uint32_t>(length);
    for (int i = 0; i < 4; ++i) out->data[produced + i] = static_cast<uint8_t>(n >> (8 * i));
    out->tail = static_cast<uint32_t>(produced + 4);
    terminate_series(out);
    return out;
}

Series* decompress_bytes(const uint8_t* data, size_t length) {
    if (length < 4) raise_zlib(Z_DATA_ERROR);
    const uint32_t trailer = static_cast<uint32_t>(data[length - 4]) | static_cast<uint32_t>(data[length - 3]) << 8 |
                             static_cast<uint32_t>(data[length - 2]) << 16 | static_cast<uint32_t>(data[length - 1]) << 24;
    // The top byte is signed: a negative length is no length at all. Deflate
    // expands at most 1032 times, so a trailer beyond that is a lie too.
    const int32_t expected = static_cast<int32_t>(trailer);
    if (expected < 0 || static_cast<uint64_t>(expected) > MaxRatio * length + 1024) raise_zlib(Z_DATA_ERROR);

    // Room for the trailer's length plus a little, so a trailer that
    // understates the real length is caught. A large claim from a small
    // input is believed only as far as the output really grows: the first
    // buffer is capped and doubles while inflating fills it.
    const uint64_t limit = static_cast<uint64_t>(expected) + 20;
    uint64_t room = std::min<uint64_t>(limit, PlausibleRatio * length + PlausibleExtra);
    Series* out = make_series(room + 1, 1);
    SeriesGuard keep(out);
    Inflater z;
    z.stream.next_in = const_cast<Bytef*>(data);
    z.stream.avail_in = static_cast<uInt>(length);
    // A gzip member is taken too: its own last four bytes are the same
    // little-endian length (web servers send bodies in that form).
    if (inflateInit2(&z.stream, MAX_WBITS + 32) != Z_OK) raise(ErrorCode::NoMemory);
    z.ready = true;
    for (;;) {
        const uint64_t produced = z.stream.total_out;
        z.stream.next_out = out->data + produced;
        z.stream.avail_out = static_cast<uInt>(room - produced);
        const int rc = inflate(&z.stream, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) raise_zlib(rc);
        if (z.stream.avail_out != 0) raise_zlib(Z_DATA_ERROR);  // the stream stops short
        if (room >= limit) raise(ErrorCode::NoMemory);        // more output than the trailer said
        const uint64_t grown = std::min<uint64_t>(limit, room * 2);
        out->tail = static_cast<uint32_t>(room);
        reserve_series(out, grown - room);
        room = grown;
    }
    const uint64_t produced = z.stream.total_out;
    if (produced > static_cast<uint64_t>(expected)) raise(ErrorCode::NoMemory);
    if (produced < static_cast<uint64_t>(expected)) raise_zlib(Z_DATA_ERROR);
    out->tail = static_cast<uint32_t>(produced);
    terminate_series(out);
    return out;
}

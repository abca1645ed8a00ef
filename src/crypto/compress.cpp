#include "crypto/compress.h"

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
    // The top byte is signed: a negative length cannot be honoured.
    const int32_t expected = static_cast<int32_t>(trailer);
    if (expected < 0) raise(ErrorCode::NoMemory);
    const uint64_t room = static_cast<uint64_t>(expected) + 20;
    Series* out = make_series(room + 1, 1);
    uLongf produced = static_cast<uLongf>(room);
    int rc = uncompress(out->data, &produced, data, static_cast<uLong>(length));
    if (rc != Z_OK) {
        free_series(out);
        raise_zlib(rc);
    }
    out->tail = static_cast<uint32_t>(produced);
    terminate_series(out);
    return out;
}

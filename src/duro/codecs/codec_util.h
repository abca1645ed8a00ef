#pragma once
// Private to the image codecs: a bounds-checked reader of untrusted bytes
// and the checked way a reader makes its image.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "eval/error.h"
#include "types/image.h"

[[noreturn]] inline void bad_image() { raise(ErrorCode::BadImage); }

// Reads little- and big-endian fields from [data, data + size); any read
// past the end raises bad-image.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t position() const { return m_pos; }
    size_t left() const { return m_size - m_pos; }
    bool at_end() const { return m_pos >= m_size; }
    const uint8_t* base() const { return m_data; }

    void seek(size_t at) {
        if (at > m_size) bad_image();
        m_pos = at;
    }
    void skip(size_t n) {
        if (n > left()) bad_image();
        m_pos += n;
    }
    // [n] bytes at the position, which moves past them.
    const uint8_t* take(size_t n) {
        if (n > left()) bad_image();
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    uint8_t u8() { return *take(1); }
    uint16_t u16le() {
        const uint8_t* p = take(2);
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    uint32_t u32le() {
        const uint8_t* p = take(4);
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    uint32_t u32be() {
        const uint8_t* p = take(4);
        return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A zero-filled image of [width] x [height] into [out]; bad-image for a
// size no image may have. May collect.
inline void new_codec_image(uint64_t width, uint64_t height, ValueCell* out, ImageFill fill = ImageFill::Zero) {
    if (!image_size_allowed(width, height)) bad_image();
    make_image(out, static_cast<uint32_t>(width), static_cast<uint32_t>(height), fill);
}

inline uint32_t load_pixel(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store_pixel(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// The size of an image a writer is given; 305 (invalid-arg) when its size
// record does not describe its pixels.
inline void writable_image_size(const ValueCell* image, uint32_t& width, uint32_t& height) {
    image_size(image, width, height);
    if (static_cast<uint64_t>(width) * height * 4 != cell_series(image)->tail) {
        ValueCell copy = *image;
        raise1(ErrorCode::InvalidArg, &copy);
    }
}

// GIF: every frame of a GIF87a or GIF89a file, decoded with LZW.

#include <array>
#include <vector>

#include "duro/codecs/codec_util.h"
#include "duro/codecs/image_codecs.h"

namespace {

constexpr unsigned MaxCodeBits = 12;
constexpr unsigned TableSize = 1u << MaxCodeBits;

std::vector<uint32_t> read_colour_table(ByteReader& in, unsigned flags) {
    const size_t count = size_t{1} << ((flags & 7) + 1);
    const uint8_t* p = in.take(count * 3);
    std::vector<uint32_t> table(count);
    for (size_t i = 0; i < count; ++i, p += 3) table[i] = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    return table;
}

void skip_sub_blocks(ByteReader& in) {
    for (unsigned n; (n = in.u8()) != 0;) in.skip(n);
}

// The bits of a frame's data sub-blocks, least significant first. The end of
// the sub-blocks reads as no code at all.
class SubBlockBits {
public:
    explicit SubBlockBits(ByteReader& in) : m_in(in) {}

    // The next [bits]-bit code, or -1 at the end of the data.
    int code(unsigned bits) {
        while (m_count < bits) {
            if (m_block_left == 0) {
                if (m_ended) return -1;
                m_block_left = m_in.u8();
                if (m_block_left == 0) {
                    m_ended = true;
                    return -1;
                }
            }
            m_buffer |= static_cast<uint32_t>(m_in.u8()) << m_count;
            m_count += 8;
            --m_block_left;
        }
        const int c = static_cast<int>(m_buffer & ((1u << bits) - 1));
        m_buffer >>= bits;
        m_count -= bits;
        return c;
    }
    // Steps over what is left of the sub-blocks, terminator included.
    void finish() {
        if (m_ended) return;
        m_in.skip(m_block_left);
        skip_sub_blocks(m_in);
        m_ended = true;
    }

private:
    ByteReader& m_in;
    uint32_t m_buffer = 0;
    unsigned m_count = 0;
    unsigned m_block_left = 0;
    bool m_ended = false;
};

// Decodes palette indices into [out] (at most its size); returns how many.
// The frame ends at the end code, the end of the data, or a code beyond the
// next free one. A full table stops growing and keeps decoding, as encoders
// that wait with their clear code expect.
size_t decode_lzw(ByteReader& in, std::vector<uint8_t>& out) {
    const unsigned min_bits = in.u8();
    if (min_bits < 1 || min_bits > MaxCodeBits - 1) bad_image();
    const unsigned clear = 1u << min_bits, end = clear + 1;
    std::array<uint16_t, TableSize> prefix{};
    std::array<uint8_t, TableSize> suffix{}, first{};
    std::array<uint8_t, TableSize> stack;
    for (unsigned i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<uint8_t>(i);
    SubBlockBits bits(in);
    unsigned size = min_bits + 1, next = end + 1;
    int prev = -1;
    size_t n = 0;
    const size_t limit = out.size();
    while (n < limit) {
        const int c = bits.code(size);
        if (c < 0 || static_cast<unsigned>(c) == end) break;
        unsigned code = static_cast<unsigned>(c);
        if (code == clear) {
            size = min_bits + 1;
            next = end + 1;
            prev = -1;
            continue;
        }
        if (code > next || (code == next && (prev < 0 || next >= TableSize))) break;
        if (prev < 0 && code >= clear) break;
        // The string of the code (or, for the code being defined, of the
        // previous one and its own first byte), written backwards.
        unsigned depth = 0;
        unsigned walk = code;
        if (code == next) {
            stack[depth++] = first[prev];
            walk = static_cast<unsigned>(prev);
        }
        while (walk > end) {
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        stack[depth++] = static_cast<uint8_t>(walk);
        while (depth && n < limit) out[n++] = stack[--depth];
        if (prev >= 0 && next < TableSize) {
            prefix[next] = static_cast<uint16_t>(prev);
            first[next] = first[prev];
            suffix[next] = first[code == next ? prev : code];
            ++next;
            if (next == (1u << size) && size < MaxCodeBits) ++size;
        }
        prev = static_cast<int>(code);
    }
    bits.finish();
    return n;
}

void read_frame(ByteReader& in, const std::vector<uint32_t>& global, int transparent, Series* frames) {
    in.skip(4);  // left, top: frames are given whole
    const unsigned width = in.u16le(), height = in.u16le(), flags = in.u8();
    const std::vector<uint32_t> local = flags & 0x80 ? read_colour_table(in, flags) : std::vector<uint32_t>();
    const std::vector<uint32_t>& palette = flags & 0x80 ? local : global;
    ValueCell image;
    new_codec_image(width, height, &image);
    ValueSave keep(&image);
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    const size_t decoded = decode_lzw(in, indices);
    if (decoded && palette.empty()) bad_image();
    // Interlaced frames store their rows in four passes.
    std::vector<uint32_t> rows(height);
    if (flags & 0x40) {
        static const unsigned starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        size_t r = 0;
        for (int pass = 0; pass < 4; ++pass)
            for (unsigned y = starts[pass]; y < height; y += steps[pass]) rows[r++] = y;
    } else {
        for (unsigned y = 0; y < height; ++y) rows[y] = y;
    }
    uint8_t* pixels = image_pixels(keep.get());
    for (size_t i = 0; i < decoded; ++i) {
        if (indices[i] >= palette.size()) bad_image();
        const size_t y = rows[i / width], x = i % width;
        store_pixel(pixels + (y * width + x) * 4, palette[indices[i]]);
    }
    // Transparency goes by colour: every pixel of the transparent entry's
    // colour is clear, whichever index it came from.
    if (transparent >= 0 && static_cast<size_t>(transparent) < palette.size()) {
        const uint32_t key = palette[static_cast<size_t>(transparent)];
        bool any = false;
        const size_t count = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < count; ++i) {
            uint8_t* p = pixels + i * 4;
            if (load_pixel(p) == key) {
                store_pixel(p, key | 0xFF000000u);
                any = true;
            }
        }
        if (any) set_image_alpha_cache(keep.get(), ImageHasAlpha);
    }
    ValueCell frame = *keep.get();
    *append_value(frames) = frame;
}

}  // namespace

void read_gif(const uint8_t* data, size_t size, ValueCell* out) {
    ByteReader in(data, size);
    const uint8_t* signature = in.take(6);
    if (std::memcmp(signature, "GIF87", 5) != 0 && std::memcmp(signature, "GIF89", 5) != 0) bad_image();
    in.skip(4);  // screen width and height
    const unsigned flags = in.u8();
    in.skip(2);  // background, aspect
    const std::vector<uint32_t> global = flags & 0x80 ? read_colour_table(in, flags) : std::vector<uint32_t>();
    Series* frames = make_block(1);
    SeriesGuard guard(frames);
    int transparent = -1;  // stays in force for the frames that follow
    while (!in.at_end()) {
        const uint8_t kind = in.u8();
        if (kind == ';') break;
        if (kind == '!') {
            const uint8_t label = in.u8();
            if (label == 0xF9) {
                const unsigned n = in.u8();
                const uint8_t* control = in.take(n);
                if (n >= 4 && (control[0] & 1)) transparent = control[3];
            }
            skip_sub_blocks(in);
        } else if (kind == ',') {
            read_frame(in, global, transparent, frames);
        } else if (frames->tail) {
            break;  // trailing bytes after the last frame
        } else {
            bad_image();
        }
    }
    if (frames->tail == 0) bad_image();
    if (frames->tail == 1) *out = *block_at(frames, 0);
    else set_series(out, TypeBlock, frames, 0);
}

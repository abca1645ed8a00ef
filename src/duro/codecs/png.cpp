// PNG: reading every colour type and bit depth, palettes, transparency and
// Adam7 interlacing; writing 8-bit RGB or RGBA. zlib inflates and deflates;
// the rest is here.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "duro/codecs/codec_util.h"
#include "duro/codecs/image_codecs.h"

namespace {

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Eight signature bytes, a header chunk of 25 (length, type, 13 bytes of body, CRC) and an empty
// end chunk of 12 make 45.
constexpr size_t ShortestFile = 45;
// The top byte of a pixel counts transparency, not opacity: 0 is opaque and 255 clear, so a plain
// RGB word is already an opaque pixel.
constexpr uint32_t Transparent = 0xFF000000u;  // fully transparent black
enum ColourType : unsigned { Grey = 0, Rgb = 2, Indexed = 3, GreyAlpha = 4, Rgba = 6 };

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A view into the file's bytes, not a copy: the input has to stay in place while the chunks are in
// use.
struct Range {
    const uint8_t* data;
    size_t size;
};

struct PngHeader {
    uint32_t width = 0, height = 0;
    unsigned depth = 0, type = 0, interlace = 0;
    unsigned channels() const { return type == Rgb ? 3 : type == GreyAlpha ? 2 : type == Rgba ? 4 : 1; }
};

struct PngChunks {
    PngHeader header;
    Range palette{nullptr, 0};
    Range transparency{nullptr, 0};
    bool has_palette = false, has_transparency = false;
    std::vector<Range> data;  // the IDAT chunks, in order
};

bool depth_allowed(unsigned type, unsigned depth) {
    switch (type) {
    case Grey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case Indexed: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case Rgb:
    case GreyAlpha:
    case Rgba: return depth == 8 || depth == 16;
    default: return false;
    }
}

PngHeader read_header(const uint8_t* p) {
    PngHeader h;
    // The fields are taken in file order, so the two bytes that must be zero are read before the
    // interlace byte although they are not kept.
    ByteReader in(p, 13);
    h.width = in.u32be();
    h.height = in.u32be();
    h.depth = in.u8();
    h.type = in.u8();
    const unsigned compression = in.u8(), filter = in.u8();
    h.interlace = in.u8();
    if (h.width == 0 || h.height == 0 || !depth_allowed(h.type, h.depth) || compression != 0 || filter != 0 ||
        h.interlace > 1)
        bad_image();
    return h;
}

// Walks the chunks once, decoding only the header and noting where the other bodies lie. Data
// chunks keep their file order because together they form one zlib stream; of a repeated palette
// or transparency chunk the last one counts.
PngChunks read_chunks(const uint8_t* bytes, size_t size) {
    if (size < ShortestFile || std::memcmp(bytes, Signature, sizeof Signature) != 0) bad_image();
    ByteReader in(bytes, size);
    in.skip(sizeof Signature);
    PngChunks chunks;
    bool first = true;
    while (!in.at_end()) {
        const uint32_t length = in.u32be();
        const uint8_t* type = in.take(4);
        if (length > 0x7FFFFFFFu) bad_image();
        for (int i = 0; i < 4; ++i)
            if (!is_letter(type[i])) bad_image();
        const uint8_t* body = in.take(length);
        in.skip(4);  // the CRC is not checked
        const bool is_header = std::memcmp(type, "IHDR", 4) == 0;
        // One test for two rules: the header has to come first, and it cannot come again, since
        // [first] is false from then on.
        if (first != is_header) bad_image();
        if (is_header) {
            if (length != 13) bad_image();
            chunks.header = read_header(body);
            first = false;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            // Three bytes an entry and at most 256 entries, as many as the converter's table has
            // slots.
            if (length % 3 || length > 768) bad_image();
            chunks.palette = {body, length};
            chunks.has_palette = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            chunks.transparency = {body, length};
            chunks.has_transparency = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            chunks.data.push_back({body, length});
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (!(type[0] & 0x20)) {
            // Bit 0x20 marks a lower-case letter. An unknown type that starts in lower case is
            // optional and is passed over; one with a capital is needed to show the image.
            bad_image();  // a critical chunk we do not know
        }
    }
    if (first) bad_image();
    return chunks;
}

// A sample's colour and alpha as a pixel: [a16] 65535 is opaque, 0 clear.
constexpr uint32_t pixel_from(uint32_t rgb, uint32_t a16) {
    if (a16 == 65535) return rgb;
    if (a16 == 0) return Transparent;
    // The alpha is turned round and scaled to 8 bits: 32896 (128 widened) gives 32639 / 255 = 127.
    // An [a16] from 1 to 255 divides to 256, which would be shifted out of the word and leave the
    // pixel opaque, hence the cap.
    const uint32_t alpha = (65535 - a16) / 255;
    return (alpha < 255 ? alpha : 255) << 24 | rgb;
}

// The alpha bits pixel_from gives an 8-bit alpha, widened as a x 257.
struct Alpha8Table {
    uint32_t bits[256];
    // Filled at compile time, so a pixel costs a lookup instead of a division. The colour passed
    // is 0, so an entry holds alpha bits alone and can be or-ed with any RGB.
    constexpr Alpha8Table() : bits() {
        for (uint32_t a = 0; a < 256; ++a) bits[a] = pixel_from(0, a * 257);
    }
    uint32_t operator[](unsigned a) const { return bits[a]; }
};
constexpr Alpha8Table k_alpha8;

inline uint32_t grey_rgb(uint32_t g) { return g << 16 | g << 8 | g; }

// Turns unfiltered rows into pixels.
class PixelConverter {
public:
    // Settles what depends only on the header and its side chunks, so that the row loops just look
    // up or compare. The header is kept by reference: [c] has to outlive the converter.
    PixelConverter(const PngChunks& c) : m_h(c.header) {
        const unsigned depth = m_h.depth;
        const Range& t = c.transparency;
        if (m_h.type == Indexed) {
            // Indices past the palette are refused when met.
            m_table.assign(256, 0);
            m_entries = c.has_palette ? static_cast<unsigned>(c.palette.size / 3) : 0;
            for (size_t i = 0; i < m_entries; ++i) {
                const uint8_t* p = c.palette.data + i * 3;
                // The transparency chunk may be shorter than the palette; entries past its end are
                // opaque. Widening by 257 takes 255 to 65535.
                const uint32_t a = c.has_transparency && i < t.size ? t.data[i] * 257u : 65535u;
                m_table[i] = pixel_from(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2], a);
            }
        } else if (m_h.type == Grey && depth <= 8) {
            const unsigned levels = (1u << depth) - 1;
            // The key is compared with the raw sample, before scaling to grey. -1 means no key,
            // and a key above [levels] matches nothing.
            const int key = c.has_transparency && t.size >= 2 ? (t.data[0] << 8 | t.data[1]) : -1;
            m_table.resize(levels + 1);
            for (unsigned v = 0; v <= levels; ++v)
                m_table[v] = static_cast<int>(v) == key ? Transparent : grey_rgb(v * 255 / levels);
        } else if (m_h.type == Grey) {
            m_key_grey = c.has_transparency && t.size >= 2 ? (t.data[0] << 8 | t.data[1]) : -1;
        } else if (m_h.type == Rgb && c.has_transparency && t.size >= 6) {
            m_key_rgb = true;
            // Kept at 16 bits for both depths; against 8-bit samples a component above 255 cannot
            // match, so no pixel is keyed out.
            for (int i = 0; i < 3; ++i) m_key[i] = t.data[2 * i] << 8 | t.data[2 * i + 1];
        }
    }

    bool any_transparent() const { return m_any_transparent; }

    // Writes [count] pixels of [row] to [out], [step] pixels apart.
    void convert(const uint8_t* row, uint64_t count, uint8_t* out, uint64_t step) {
        // Rows of a plain file are dense: a loop of its own lets the compiler
        // see the stride.
        if (step == 1) convert_run<true>(row, count, out, 1);
        else convert_run<false>(row, count, out, step);
    }

private:
    template <bool Dense>
    void convert_run(const uint8_t* row, uint64_t count, uint8_t* out, uint64_t step) {
        const uint64_t stride = Dense ? 4 : step * 4;
        uint32_t seen = 0;  // the alpha bits of every pixel, or-ed
        auto put = [&](uint32_t px) {
            store_pixel(out, px);
            seen |= px;
            out += stride;
        };
        const unsigned depth = m_h.depth;
        switch (m_h.type) {
        case Indexed:
        case Grey:
            if (m_h.type == Indexed && depth == 8) {
                // Indices past the palette read 0 from the table; the row is
                // refused after it.
                unsigned past = 0;
                for (uint64_t i = 0; i < count; ++i) {
                    // Whatever the palette's size the table has 256 slots, so any byte is a valid
                    // subscript and the refusal can wait for the end of the row.
                    const unsigned v = row[i];
                    past |= v >= m_entries;
                    put(m_table[v]);
                }
                if (past) bad_image();
            } else if (depth < 8 || m_h.type == Indexed) {
                const unsigned per_byte = 8 / depth, mask = (1u << depth) - 1;
                const bool indexed = m_h.type == Indexed;
                for (uint64_t i = 0; i < count; ++i) {
                    // Samples are packed from the high bits down. At depth 2 pixel 5 lies in byte
                    // 5 / 4 = 1 with a shift of 8 - 2 x (1 + 1) = 4.
                    const unsigned v = depth == 8 ? row[i] : (row[i / per_byte] >> (8 - depth * (i % per_byte + 1))) & mask;
                    if (indexed && v >= m_entries) bad_image();
                    put(m_table[v]);
                }
            } else if (depth == 8) {
                for (uint64_t i = 0; i < count; ++i) put(m_table[row[i]]);
            } else {
                for (uint64_t i = 0; i < count; ++i, row += 2) {
                    // The key is compared at all 16 bits, so greys that share a high byte are told
                    // apart, but the pixel keeps only the high byte.
                    const int v = row[0] << 8 | row[1];
                    put(v == m_key_grey ? Transparent : grey_rgb(row[0]));
                }
            }
            break;
        case Rgb:
            if (depth == 8) {
                if (m_key_rgb) {
                    for (uint64_t i = 0; i < count; ++i, row += 3) {
                        const bool key = row[0] == m_key[0] && row[1] == m_key[1] && row[2] == m_key[2];
                        put(key ? Transparent : static_cast<uint32_t>(row[0]) << 16 | row[1] << 8 | row[2]);
                    }
                } else {
                    for (uint64_t i = 0; i < count; ++i, row += 3)
                        put(static_cast<uint32_t>(row[0]) << 16 | row[1] << 8 | row[2]);
                }
            } else {
                for (uint64_t i = 0; i < count; ++i, row += 6) {
                    const bool key = m_key_rgb && (row[0] << 8 | row[1]) == m_key[0] &&
                                     (row[2] << 8 | row[3]) == m_key[1] && (row[4] << 8 | row[5]) == m_key[2];
                    put(key ? Transparent : static_cast<uint32_t>(row[0]) << 16 | row[2] << 8 | row[4]);
                }
            }
            break;
        case GreyAlpha:
            if (depth == 8) {
                for (uint64_t i = 0; i < count; ++i, row += 2) put(pixel_from(grey_rgb(row[0]), row[1] * 257u));
            } else {
                for (uint64_t i = 0; i < count; ++i, row += 4)
                    put(pixel_from(grey_rgb(row[0]), static_cast<uint32_t>(row[2] << 8 | row[3])));
            }
            break;
        case Rgba:
            if (depth == 8) {
                for (uint64_t i = 0; i < count; ++i, row += 4) {
                    const uint32_t rgb = static_cast<uint32_t>(row[0]) << 16 | row[1] << 8 | row[2];
                    const unsigned a = row[3];
                    // A clear pixel loses its colour here, as in pixel_from; or-ing the table's
                    // entry with [rgb] would keep it.
                    put(a == 255 ? rgb : a == 0 ? Transparent : k_alpha8[a] | rgb);
                }
            } else {
                for (uint64_t i = 0; i < count; ++i, row += 8) {
                    const uint32_t rgb = static_cast<uint32_t>(row[0]) << 16 | row[2] << 8 | row[4];
                    put(pixel_from(rgb, static_cast<uint32_t>(row[6] << 8 | row[7])));
                }
            }
            break;
        }
        if (seen & 0xFF000000u) m_any_transparent = true;
    }

    const PngHeader& m_h;
    std::vector<uint32_t> m_table;
    unsigned m_entries = 0;  // palette entries
    int m_key_grey = -1;
    bool m_key_rgb = false;
    int m_key[3] = {0, 0, 0};
    bool m_any_transparent = false;
};

// zlib's inflate over the IDAT chunks, one after another. It inflates into
// a buffer of many rows and hands rows out of it: inflate's fast loop stops
// short of the end of its output, so a buffer per row would run much of the
// data through its slow path.
class Inflater {
public:
    explicit Inflater(const std::vector<Range>& chunks) : m_chunks(chunks), m_buffer(BufferBytes) {
        // inflateInit reads the allocator and input fields, and zeros there select zlib's own
        // allocator and no input yet.
        std::memset(&m_z, 0, sizeof m_z);
        if (inflateInit(&m_z) != Z_OK) raise(ErrorCode::NoMemory);
    }
    ~Inflater() { inflateEnd(&m_z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Fills [out] with exactly [size] bytes, or raises bad-image.
    void read(uint8_t* out, size_t size) {
        while (size) {
            // Refilled only once every byte has been handed out, because refill starts again at
            // the front of the buffer. A row may be put together from several fills.
            if (m_at == m_end) refill();
            const size_t n = std::min(size, m_end - m_at);
            std::memcpy(out, m_buffer.data() + m_at, n);
            m_at += n;
            out += n;
            size -= n;
        }
    }

private:
    static constexpr size_t BufferBytes = 256 * 1024;

    void refill() {
        if (m_ended) bad_image();  // the data ends before the last row
        m_z.next_out = m_buffer.data();
        m_z.avail_out = static_cast<uInt>(m_buffer.size());
        // Goes on until at least one byte has come out. A call can yield nothing, for instance
        // when a chunk ends inside the stream's header, and read would then have nothing to copy.
        while (m_z.avail_out == m_buffer.size()) {
            if (m_z.avail_in == 0) {
                // The stream may be split between chunks at any byte, and a chunk may be empty;
                // each is offered once, when the one before is used up.
                if (m_next == m_chunks.size()) bad_image();
                m_z.next_in = const_cast<Bytef*>(m_chunks[m_next].data);
                m_z.avail_in = static_cast<uInt>(m_chunks[m_next].size);
                ++m_next;
                continue;
            }
            const int status = inflate(&m_z, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                // Output may have come along with the end of the stream and is still handed out; a
                // later refill is the one that fails.
                m_ended = true;
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) bad_image();
        }
        m_at = 0;
        m_end = m_buffer.size() - m_z.avail_out;
        if (m_end == 0) bad_image();
    }

    const std::vector<Range>& m_chunks;
    size_t m_next = 0;
    std::vector<uint8_t> m_buffer;
    size_t m_at = 0, m_end = 0;
    bool m_ended = false;
    z_stream m_z;
};

inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
    // [a] is the byte to the left, [b] the one above, [c] the one above left. The estimate runs
    // from -255 to 510, so it has to be signed.
    const int p = static_cast<int>(a + b) - static_cast<int>(c);
    const int pa = std::abs(p - static_cast<int>(a)), pb = std::abs(p - static_cast<int>(b)),
              pc = std::abs(p - static_cast<int>(c));
    // Ties go to [a], then [b]; the encoder chose in the same order. With a = 8, b = 11, c = 10
    // the estimate is 9, the distances are 1, 2 and 1, and the result is 8.
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the filter of [row] ([size] bytes after its filter byte) against
// [prior], with [bpp] bytes per whole pixel.
void unfilter(uint8_t* row, const uint8_t* prior, size_t size, unsigned bpp) {
    const unsigned filter = row[0];
    // Works in place from left to right, so r[i - bpp] is already restored when it is read. The
    // casts make the sums wrap at 256.
    uint8_t* r = row + 1;
    switch (filter) {
    case 0:
        break;
    case 1:
        for (size_t i = bpp; i < size; ++i) r[i] = static_cast<uint8_t>(r[i] + r[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < size; ++i) r[i] = static_cast<uint8_t>(r[i] + prior[i]);
        break;
    case 3:
        for (size_t i = 0; i < bpp && i < size; ++i) r[i] = static_cast<uint8_t>(r[i] + (prior[i] >> 1));
        // The sum is made in int, so its ninth bit survives the halving: 200 and 100 average to
        // 150.
        for (size_t i = bpp; i < size; ++i) r[i] = static_cast<uint8_t>(r[i] + ((r[i - bpp] + prior[i]) >> 1));
        break;
    case 4:
        // With nothing to the left, the predictor's [a] and [c] would be 0 and it would pick the
        // byte above, so that is added directly.
        for (size_t i = 0; i < bpp && i < size; ++i) r[i] = static_cast<uint8_t>(r[i] + prior[i]);
        for (size_t i = bpp; i < size; ++i) r[i] = static_cast<uint8_t>(r[i] + paeth(r[i - bpp], prior[i], prior[i - bpp]));
        break;
    default:
        bad_image();
    }
}

struct Pass {
    unsigned x0, y0, dx, dy;
};
// A plain file is read as one pass over every pixel, so both kinds share a loop.
constexpr Pass Whole[] = {{0, 0, 1, 1}};
constexpr Pass Adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

}  // namespace

void read_png(const uint8_t* data, size_t size, ValueCell* out) {
    const PngChunks chunks = read_chunks(data, size);
    const PngHeader& h = chunks.header;
    if (chunks.data.empty()) bad_image();
    const unsigned pixel_bits = h.channels() * h.depth;
    // Filters work on bytes, not samples: below 8 bits a pixel the left neighbour is simply the
    // byte before.
    const unsigned bpp = std::max(1u, pixel_bits / 8);
    ValueCell image;
    new_codec_image(h.width, h.height, &image, ImageFill::None);  // every pixel is written, or none is kept
    ValueSave keep(&image);
    PixelConverter convert(chunks);
    Inflater inflater(chunks.data);
    uint8_t* pixels = image_pixels(&image);
    const Pass* passes = h.interlace ? Adam7 : Whole;
    const int pass_count = h.interlace ? 7 : 1;
    std::vector<uint8_t> prior, row;
    for (int p = 0; p < pass_count; ++p) {
        const Pass& pass = passes[p];
        // A small image can leave a pass without columns or rows. Such a pass has no bytes in the
        // stream, not even filter bytes, so nothing may be read for it.
        if (pass.x0 >= h.width || pass.y0 >= h.height) continue;
        // Rounded up: a width of 10 in the second pass gives (10 - 4 + 7) / 8 = 1 column, at x =
        // 4.
        const uint64_t columns = (h.width - pass.x0 + pass.dx - 1) / pass.dx;
        const uint64_t rows = (h.height - pass.y0 + pass.dy - 1) / pass.dy;
        const uint64_t row_bytes = (columns * pixel_bits + 7) / 8;  // fits: columns <= 32767
        // Each pass is filtered as an image of its own, so the row above its first one is zeros,
        // not the last row of the pass before.
        prior.assign(row_bytes, 0);
        row.resize(row_bytes + 1);
        for (uint64_t r = 0; r < rows; ++r) {
            inflater.read(row.data(), row.size());
            unfilter(row.data(), prior.data(), row_bytes, bpp);
            const uint64_t y = pass.y0 + r * pass.dy;
            convert.convert(row.data() + 1, columns, pixels + (y * h.width + pass.x0) * 4, pass.dx);
            // The next row is predicted from restored bytes, so this copy has to come after
            // unfilter.
            std::memcpy(prior.data(), row.data() + 1, row_bytes);
        }
    }
    if (convert.any_transparent()) set_image_alpha_cache(&image, ImageHasAlpha);
    *out = image;
}

// --- writing -----------------------------------------------------------------

namespace {

constexpr size_t PieceBytes = 64 * 1024;

void put32be(std::vector<uint8_t>& f, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    f.insert(f.end(), b, b + 4);
}

void put_chunk(std::vector<uint8_t>& f, const char* type, const uint8_t* body, size_t length) {
    put32be(f, static_cast<uint32_t>(length));
    // The checksum covers type and body but not the length, so the start is noted after the length
    // has been written.
    const size_t at = f.size();
    f.insert(f.end(), type, type + 4);
    if (length) f.insert(f.end(), body, body + length);
    put32be(f, static_cast<uint32_t>(crc32(0, f.data() + at, static_cast<uInt>(length + 4))));
}

class Deflater {
public:
    explicit Deflater(std::vector<uint8_t>& file) : m_file(file), m_piece(PieceBytes) {
        std::memset(&m_z, 0, sizeof m_z);
        if (deflateInit(&m_z, Z_DEFAULT_COMPRESSION) != Z_OK) raise(ErrorCode::NoMemory);
        m_z.next_out = m_piece.data();
        m_z.avail_out = PieceBytes;
    }
    ~Deflater() { deflateEnd(&m_z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Between calls the piece has room left. The final row has to come with [last]: only then is
    // the stream finished and the part-filled piece written, as the destructor writes nothing.
    void write(const uint8_t* bytes, size_t size, bool last) {
        m_z.next_in = const_cast<Bytef*>(bytes);
        m_z.avail_in = static_cast<uInt>(size);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            const int status = deflate(&m_z, flush);
            if (status == Z_STREAM_ERROR) raise(ErrorCode::NoMemory);
            // A full piece can mean that deflate still holds output, so it is called again even
            // when the input is used up.
            if (m_z.avail_out == 0) {
                emit(PieceBytes);
                continue;
            }
            if (last ? status == Z_STREAM_END : m_z.avail_in == 0) break;
        }
        // If the stream ended exactly at the end of a piece, that piece is already out and this
        // test prevents an empty chunk.
        if (last && m_z.avail_out < PieceBytes) emit(PieceBytes - m_z.avail_out);
    }

private:
    void emit(size_t n) {
        put_chunk(m_file, "IDAT", m_piece.data(), n);
        m_z.next_out = m_piece.data();
        m_z.avail_out = PieceBytes;
    }
    std::vector<uint8_t>& m_file;
    std::vector<uint8_t> m_piece;
    z_stream m_z;
};

bool has_transparency(const ValueCell* image, const uint8_t* pixels, uint64_t count) {
    // Only a yes from the cache settles it; any other state leads to a scan for a nonzero top
    // byte.
    if (image_alpha_cache(image) == ImageHasAlpha) return true;
    for (uint64_t i = 0; i < count; ++i)
        if (pixels[i * 4 + 3]) return true;
    return false;
}

}  // namespace

void write_png(const ValueCell* image, ValueCell* out) {
    uint32_t width, height;
    writable_image_size(image, width, height);
    if (width == 0 || height == 0) {
        ValueCell copy = *image;
        raise1(ErrorCode::InvalidArg, &copy);  // a PNG holds at least one pixel
    }
    const uint8_t* pixels = image_pixels(image);
    const uint64_t count = static_cast<uint64_t>(width) * height;
    const bool alpha = has_transparency(image, pixels, count);
    const unsigned channels = alpha ? 4 : 3;
    std::vector<uint8_t> file(Signature, Signature + sizeof Signature);
    uint8_t header[13];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = alpha ? Rgba : Rgb;
    header[10] = header[11] = header[12] = 0;
    put_chunk(file, "IHDR", header, sizeof header);
    static const char software[] = "Software\0KESTO/Duro";
    // The literal is a keyword, a zero byte and the text. sizeof counts past the inner zero, and
    // the 1 taken off is the literal's closing zero.
    put_chunk(file, "tEXt", reinterpret_cast<const uint8_t*>(software), sizeof software - 1);
    {
        Deflater deflater(file);
        // One byte more than the samples, for the filter type that opens each row; 0 means
        // unfiltered.
        std::vector<uint8_t> row(1 + static_cast<size_t>(width) * channels);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* p = pixels + static_cast<uint64_t>(y) * width * 4;
            uint8_t* o = row.data();
            *o++ = 0;
            if (alpha) {
                for (uint32_t x = 0; x < width; ++x, p += 4, o += 4) {
                    o[0] = p[2];
                    o[1] = p[1];
                    o[2] = p[0];
                    // Transparency turns back into opacity: a stored 127 goes out as 128.
                    o[3] = static_cast<uint8_t>(255 - p[3]);
                }
            } else {
                for (uint32_t x = 0; x < width; ++x, p += 4, o += 3) {
                    o[0] = p[2];
                    o[1] = p[1];
                    o[2] = p[0];
                }
            }
            deflater.write(row.data(), row.size(), y + 1 == height);
        }
    }
    put_chunk(file, "IEND", nullptr, 0);
    // Checked before the size is narrowed to the 32-bit tail.
    if (file.size() > SeriesMaxBytes) raise(ErrorCode::NoMemory);
    Series* binary = make_series(file.size() + 1, 1);
    std::memcpy(binary->data, file.data(), file.size());
    binary->tail = static_cast<uint32_t>(file.size());
    terminate_series(binary);
    set_series(out, TypeBinary, binary, 0);
}

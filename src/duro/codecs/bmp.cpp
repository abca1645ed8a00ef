// BMP: reading uncompressed 1, 4, 8 and 24-bit files and RLE8/RLE4 files;
// writing 24-bit files.

#include <cstring>
#include <vector>

#include "duro/codecs/codec_util.h"
#include "duro/codecs/image_codecs.h"

namespace {

// Added to header_size to find the palette: a 108-byte header puts it at byte 122.
constexpr size_t FileHeaderBytes = 14;
constexpr uint32_t CompressNone = 0, CompressRle8 = 1, CompressRle4 = 2;

struct BmpInfo {
    // Both are 64 bits wide so that read_bmp can negate a stored height of -2147483648 without
    // overflow.
    int64_t width = 0, height = 0;  // height < 0: rows stored top-down
    unsigned bits = 0;
    uint32_t compression = CompressNone;
    // Stays empty for 24-bit files, whose pixels carry their own colour.
    std::vector<uint32_t> palette;  // pixels, alpha 0
};

// The palette: [count] entries of [entry_bytes] (blue, green, red[, unused]).
// Never more than 256 entries: no index can reach further.
void read_palette(ByteReader& in, uint64_t count, unsigned entry_bytes, BmpInfo& info) {
    // A 40-byte header can claim up to 2^32 - 1 entries; the cap keeps both the take and the
    // allocation small. Entries beyond it stay unread, and read_bmp then seeks to the pixel data.
    if (count > 256) count = 256;
    const uint8_t* p = in.take(static_cast<size_t>(count) * entry_bytes);
    info.palette.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < count; ++i, p += entry_bytes)
        info.palette[i] = static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
}

// Consumes the headers in file order and leaves the reader just past the palette. The header size
// selects the layout: 40 or more has signed 32-bit dimensions and a compression field, while 12
// has unsigned 16-bit dimensions and leaves compression at CompressNone. Depths are not checked
// here; the row readers refuse the ones they can't decode.
BmpInfo read_headers(ByteReader& in, uint32_t& data_offset) {
    BmpInfo info;
    if (in.u8() != 'B' || in.u8() != 'M') bad_image();
    in.skip(8);  // file size, two reserved words
    data_offset = in.u32le();
    const uint32_t header_size = in.u32le();
    if (header_size >= 40) {
        info.width = static_cast<int32_t>(in.u32le());
        info.height = static_cast<int32_t>(in.u32le());
        in.skip(2);  // planes
        info.bits = in.u16le();
        info.compression = in.u32le();
        in.skip(12);  // image size, resolutions
        const uint32_t used = in.u32le();
        in.skip(4);  // important colours
        // Later header versions carry colour masks and spaces: the palette
        // follows the whole header.
        if (header_size > 40) in.seek(FileHeaderBytes + static_cast<size_t>(header_size));
        // A used count of zero means the full palette for the depth: 4 bits gives 16 entries.
        if (info.bits < 24) read_palette(in, used ? used : uint64_t{1} << info.bits, 4, info);
    } else if (header_size == 12) {
        info.width = in.u16le();
        info.height = in.u16le();
        in.skip(2);
        info.bits = in.u16le();
        // This header has no used count, so the depth alone sets the size: 4 bits gives 16 entries
        // of 3 bytes, 48 in all.
        if (info.bits < 24) read_palette(in, uint64_t{1} << info.bits, 3, info);
    } else {
        bad_image();
    }
    return info;
}

// The check is needed because a file may store fewer colours than its depth can index, such as 10
// entries with 4-bit pixels.
uint32_t palette_colour(const BmpInfo& info, unsigned index) {
    if (index >= info.palette.size()) bad_image();
    return info.palette[index];
}

// Expects pixels to hold width * height * 4 bytes, as new_codec_image made it for the same size.
void read_plain_rows(ByteReader& in, const BmpInfo& info, uint8_t* pixels, uint64_t width, uint64_t height) {
    const unsigned bits = info.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) bad_image();
    // Rows are padded to 4 bytes. Five 24-bit pixels take 120 bits: 151 / 32 is 4, so the stride
    // is 16 bytes, 15 of data and one of padding.
    const uint64_t stride = (width * bits + 31) / 32 * 4;
    const bool top_down = info.height < 0;
    for (uint64_t r = 0; r < height; ++r) {
        const uint8_t* row = in.take(static_cast<size_t>(stride));
        const uint64_t y = top_down ? r : height - 1 - r;
        uint8_t* out = pixels + y * width * 4;
        if (bits == 24) {
            for (uint64_t x = 0; x < width; ++x, out += 4, row += 3)
                store_pixel(out, static_cast<uint32_t>(row[2]) << 16 | row[1] << 8 | row[0]);
            continue;
        }
        const unsigned per_byte = 8 / bits, mask = (1u << bits) - 1;
        for (uint64_t x = 0; x < width; ++x, out += 4) {
            // The leftmost pixel sits in the highest bits. At 4 bits the shifts run 4, 0; at 1 bit
            // they run from 7 down to 0; at 8 bits the shift stays 0.
            const unsigned shift = 8 - bits * (static_cast<unsigned>(x % per_byte) + 1);
            store_pixel(out, palette_colour(info, (row[x / per_byte] >> shift) & mask));
        }
    }
}

// RLE8 and RLE4, bottom-up. Runs and literals are clamped to the row; rows
// past the top end the bitmap.
void read_rle_rows(ByteReader& in, const BmpInfo& info, uint8_t* pixels, uint64_t width, uint64_t height) {
    const bool four = info.compression == CompressRle4;
    if (info.bits != (four ? 4u : 8u) || info.height < 0) bad_image();
    uint64_t x = 0, y = 0;  // y counts stored rows, from the bottom
    // x keeps counting past the width, so the excess of a long run is dropped instead of wrapping
    // into the next row. The palette check comes first, so a bad index raises even for a dropped
    // pixel.
    auto put = [&](unsigned index) {
        const uint32_t colour = palette_colour(info, index);
        if (x < width && y < height) store_pixel(pixels + ((height - 1 - y) * width + x) * 4, colour);
        ++x;
    };
    // Only the end-of-line code advances y; filling a row does not. Each pass consumes at least
    // two bytes, so data without an end code finally raises in the reader.
    while (y < height) {
        const unsigned count = in.u8(), code = in.u8();
        if (count) {
            // In RLE4 the two halves of the byte alternate, high half first: count 3 with code
            // 0x12 gives 1, 2, 1.
            for (unsigned i = 0; i < count; ++i) put(four ? (i & 1 ? code & 15 : code >> 4) : code);
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            // Pixels not reached by now keep the zero fill from new_codec_image.
            break;
        } else if (code == 2) {
            bad_image();  // deltas are not supported
        } else {
            // Literals are padded to an even byte count. In RLE4 a code of 5 takes 3 bytes for
            // five pixels, and the skip below then passes one padding byte.
            const size_t bytes = four ? (code + 1) / 2 : code;
            const uint8_t* run = in.take(bytes);
            for (unsigned i = 0; i < code; ++i) put(four ? (i & 1 ? run[i / 2] & 15 : run[i / 2] >> 4) : run[i]);
            if (bytes & 1) in.skip(1);
        }
    }
}

}  // namespace

void read_bmp(const uint8_t* data, size_t size, ValueCell* out) {
    ByteReader in(data, size);
    uint32_t data_offset = 0;
    const BmpInfo info = read_headers(in, data_offset);
    // Only the width is refused when negative; a negative height is legal and marks top-down rows.
    if (info.width < 0) bad_image();
    const uint64_t width = static_cast<uint64_t>(info.width);
    const uint64_t height = static_cast<uint64_t>(info.height < 0 ? -info.height : info.height);
    if (info.compression != CompressNone && info.compression != CompressRle8 && info.compression != CompressRle4)
        bad_image();
    // Pixel data need not follow the palette directly. The offset counts from the start of the
    // file, and one past the end raises.
    if (data_offset != in.position()) in.seek(data_offset);
    ValueCell image;
    new_codec_image(width, height, &image);
    uint8_t* pixels = image_pixels(&image);
    if (info.compression == CompressNone) read_plain_rows(in, info, pixels, width, height);
    else read_rle_rows(in, info, pixels, width, height);
    *out = image;
}

void write_bmp(const ValueCell* image, ValueCell* out) {
    uint32_t width, height;
    writable_image_size(image, width, height);
    // Rounds 3 * width up to a multiple of 4: width 5 gives 18 / 4 = 4, so 16 bytes. The cast
    // comes first to keep the product in 64 bits.
    const uint64_t stride = (static_cast<uint64_t>(width) + 1) * 3 / 4 * 4;
    const uint64_t total = 54 + stride * height;
    // Must precede the allocation and the narrowing of total to 32 bits below.
    if (total > SeriesMaxBytes) raise(ErrorCode::NoMemory);
    const ValueCell source = *image;
    // The copy is registered before make_series allocates, and the pixel pointer is fetched only
    // afterwards, so no raw pixel pointer is held across the allocation.
    ValueSave keep(&source);
    Series* file = make_series(total + 1, 1);
    const uint8_t* pixels = image_pixels(&source);
    uint8_t* p = file->data;
    // Both helpers advance the shared cursor p and write the low byte first, so the calls below
    // must stay in file order.
    auto put16 = [&](uint32_t v) { *p++ = v & 255; *p++ = v >> 8 & 255; };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    *p++ = 'B';
    *p++ = 'M';
    put32(static_cast<uint32_t>(total));
    put32(0);
    put32(54);
    put32(40);
    put32(width);
    // A positive height declares bottom-up rows, which is why the loop below starts with the last
    // image row.
    put32(height);
    put16(1);
    put16(24);
    // These 24 zero bytes complete the 40-byte header; the first four are the compression field,
    // zero for none.
    for (int i = 0; i < 6; ++i) put32(0);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* row = pixels + static_cast<uint64_t>(height - 1 - r) * width * 4;
        // Marks the row start, so padding is measured per row; the fourth byte of each pixel, its
        // alpha, is not written.
        uint8_t* line = p;
        for (uint32_t x = 0; x < width; ++x, row += 4) {
            *p++ = row[0];
            *p++ = row[1];
            *p++ = row[2];
        }
        while (static_cast<uint64_t>(p - line) < stride) *p++ = 0;
    }
    file->tail = static_cast<uint32_t>(total);
    terminate_series(file);
    set_series(out, TypeBinary, file, 0);
}

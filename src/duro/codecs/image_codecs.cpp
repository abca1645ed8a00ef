/*
 * Recognises BMP, GIF, JPEG and PNG data by its leading bytes and passes it to the matching
 * reader. The is_image hook and read_image both rely on image_format, so they agree on what counts
 * as an image, though a reader may still raise on damaged content. The constant hook table also
 * carries the BMP and PNG writers.
 */
#include "duro/codecs/image_codecs.h"

#include <cstring>

#include "duro/codecs/codec_util.h"
#include "natives/image_codec_hooks.h"

namespace {

// The size test runs first, so memcmp stays inside the data.
bool starts_with(const uint8_t* data, size_t size, const char* bytes, size_t n, size_t at = 0) {
    return size >= at + n && std::memcmp(data + at, bytes, n) == 0;
}

// A BMP names one of the known header sizes right after its file header.
bool is_bmp(const uint8_t* data, size_t size) {
    // 26 bytes is the 14-byte file header plus the smallest info header, 12, and covers the four
    // size bytes read below.
    if (!starts_with(data, size, "BM", 2) || size < 26) return false;
    const uint8_t* h = data + 14;
    const uint32_t info = h[0] | h[1] << 8 | h[2] << 16 | static_cast<uint32_t>(h[3]) << 24;
    return info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124;
}

}  // namespace

ImageFormat image_format(const uint8_t* data, size_t size) {
    if (is_bmp(data, size)) return ImageFormat::Bmp;
    if (starts_with(data, size, "GIF87a", 6) || starts_with(data, size, "GIF89a", 6)) return ImageFormat::Gif;
    // The JFIF tag is looked for at byte 6, after the leading markers and segment length.
    if (starts_with(data, size, "JFIF", 4, 6) || starts_with(data, size, "\xFF\xD8\xFF", 3)) return ImageFormat::Jpeg;
    if (starts_with(data, size, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::Png;
    return ImageFormat::None;
}

void read_image(const uint8_t* data, size_t size, ValueCell* out) {
    switch (image_format(data, size)) {
    case ImageFormat::Bmp: return read_bmp(data, size, out);
    case ImageFormat::Gif: return read_gif(data, size, out);
    case ImageFormat::Png: return read_png(data, size, out);
    case ImageFormat::Jpeg: return read_jpeg(data, size, out);
    case ImageFormat::None: break;
    }
    bad_image();
}

namespace {

bool is_image(const uint8_t* data, size_t size) { return image_format(data, size) != ImageFormat::None; }

const ImageCodecHooks k_hooks = {is_image, read_image, write_bmp, write_png};

}  // namespace

const ImageCodecHooks* image_codec_hooks() { return &k_hooks; }

/*
 * Builds image values and keeps the size record that travels with the pixel bytes. make_image
 * checks the dimensions, allocates the pixels and then has set_image_size attach a fresh record
 * through d3. image_size and the two alpha cache functions later work on that record, and treat
 * one too short for their words as absent.
 */
#include "types/image.h"

#include <cstring>

#include "eval/error.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t ImageSizeWords = 3;
constexpr uint32_t FlagsOffset = 2 * sizeof(uint32_t);
// Images from this size on are written through at once (decoded, filled):
// large pages spare them most of their page faults.
constexpr uint64_t LargeImageBytes = 8u << 20;

}  // namespace

bool image_size_allowed(uint64_t width, uint64_t height) {
    // Both sides are bounded before the multiplication, so the product stays small: 32767 * 32767
    // * 4 is 4294705156, which also fits the 32-bit tail.
    return width <= ImageMaxSide && height <= ImageMaxSide && width * height * 4 <= ImageMaxBytes;
}

void make_image(ValueCell* out, uint32_t width, uint32_t height, ImageFill fill) {
    if (!image_size_allowed(width, height)) {
        ValueCell size;
        set_pair(&size, static_cast<int32_t>(width), static_cast<int32_t>(height));
        raise1(ErrorCode::InvalidArg, &size);
    }
    const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
    Series* pixels = make_series(bytes + 1, 1);
    if (bytes >= LargeImageBytes) plat_prefer_large_pages(pixels->data, static_cast<size_t>(bytes));
    if (fill == ImageFill::Zero) std::memset(pixels->data, 0, static_cast<size_t>(bytes));
    // The one byte allocated beyond the pixels is a terminating 0 that tail does not count.
    pixels->data[bytes] = 0;
    pixels->tail = static_cast<uint32_t>(bytes);
    ValueCell v;
    set_series(&v, TypeImage, pixels, 0);
    v.d3 = 0;
    set_image_size(&v, width, height);
    *out = v;
}

void image_size(const ValueCell* v, uint32_t& width, uint32_t& height) {
    width = height = 0;
    Series* size = cell_extra(v);
    if (!size || static_cast<uint64_t>(size->tail) * size->width < 2 * sizeof(uint32_t)) return;
    std::memcpy(&width, size->data, sizeof width);
    std::memcpy(&height, size->data + sizeof width, sizeof height);
}

void set_image_size(ValueCell* image, uint32_t width, uint32_t height) {
    Series* pixels = cell_series(image);
    // A new image may still be held by nothing but a local cell, so its pixels are guarded while
    // the record is allocated.
    SeriesGuard guard(pixels);
    Series* size = make_series(ImageSizeWords + 1, sizeof(uint32_t));
    const uint32_t words[ImageSizeWords] = {width, height, 0};
    std::memcpy(size->data, words, sizeof words);
    size->tail = ImageSizeWords;
    terminate_series(size);
    image->d3 = series_handle(size);
}

namespace {

Series* size_record_with_flags(const ValueCell* image) {
    Series* size = image->d3 ? cell_extra(image) : nullptr;
    // A two-word record passes the test in image_size but fails here: its transparency then reads
    // as unknown and a write to it is dropped.
    if (!size || static_cast<uint64_t>(size->tail) * size->width < ImageSizeWords * sizeof(uint32_t)) return nullptr;
    return size;
}

}  // namespace

uint8_t image_alpha_cache(const ValueCell* image) {
    Series* size = size_record_with_flags(image);
    if (!size) return ImageAlphaUnknown;
    uint32_t flags;
    std::memcpy(&flags, size->data + FlagsOffset, sizeof flags);
    return static_cast<uint8_t>(flags >> 24);
}

void set_image_alpha_cache(const ValueCell* image, uint8_t cache) {
    Series* size = size_record_with_flags(image);
    if (!size) return;
    uint32_t flags;
    std::memcpy(&flags, size->data + FlagsOffset, sizeof flags);
    // The low 24 bits are kept: cache 0x02 turns flags 0x01000005 into 0x02000005.
    flags = (flags & 0x00FFFFFFu) | static_cast<uint32_t>(cache) << 24;
    std::memcpy(size->data + FlagsOffset, &flags, sizeof flags);
}

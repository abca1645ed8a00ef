#pragma once
// image! values: a byte series of width x height x 4 bytes (rows from the
// top, each pixel blue, green, red, alpha; alpha 0 is opaque, 255 fully
// transparent) and a size record of three 32-bit words: width, height,
// flags. The flags' high byte caches what is known about transparency.

#include <cstdint>

#include "values/series.h"

// The largest image: at most this many pixels on a side, and at most
// ImageMaxBytes bytes of pixels.
constexpr uint32_t ImageMaxSide = 32767;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// The fuzzers run in a few hundred megabytes: a claimed size that would be
// accepted in earnest is refused early instead of exhausting them.
constexpr uint64_t ImageMaxBytes = 64ull << 20;
#else
constexpr uint64_t ImageMaxBytes = SeriesMaxBytes;
#endif

enum ImageAlphaCache : uint8_t {
    ImageAlphaUnknown = 0,
    ImageKnownOpaque = 0x01,
    ImageHasAlpha = 0x02,  // at least one pixel's alpha is not 0
};

enum class ImageFill {
    Zero,  // every pixel 0
    None,  // left as the allocator hands it over: the caller writes every pixel
};

// True when a [width] x [height] image may be made.
bool image_size_allowed(uint64_t width, uint64_t height);
// A new image! of [width] x [height] pixels, filled as [fill] says, into
// [out]: the one way images are made. Raises 314 (out-of-range) with the
// size as a pair when image_size_allowed refuses it. May collect.
void make_image(ValueCell* out, uint32_t width, uint32_t height, ImageFill fill = ImageFill::Zero);
// The width and height of an image's size record (0 when it has none).
void image_size(const ValueCell* v, uint32_t& width, uint32_t& height);
// Writes a fresh size record of [width] x [height] for [image]. May collect.
void set_image_size(ValueCell* image, uint32_t width, uint32_t height);
// The first pixel's byte of [image] (its head, whatever its position).
inline uint8_t* image_pixels(const ValueCell* image) { return cell_series(image)->data; }
// The transparency cache of [image] (ImageAlphaUnknown without a record).
uint8_t image_alpha_cache(const ValueCell* image);
void set_image_alpha_cache(const ValueCell* image, uint8_t cache);

#pragma once
// The image codecs as load and save reach them. The codecs live with the
// graphics, above this layer; boot hands them in.

#include <cstddef>
#include <cstdint>

#include "values/value.h"

struct ImageCodecHooks {
    // True when [data] starts as image data one of the readers takes.
    bool (*is_image)(const uint8_t* data, size_t size);
    // The reader's image! (or block of images) into [out]; raises bad-image.
    void (*read)(const uint8_t* data, size_t size, ValueCell* out);
    // The whole file as a binary! into [out].
    void (*write_bmp)(const ValueCell* image, ValueCell* out);
    void (*write_png)(const ValueCell* image, ValueCell* out);
};

// Without codecs, image data and save/bmp and save/png raise 328 (feature-na).
void set_image_codec_hooks(const ImageCodecHooks* hooks);

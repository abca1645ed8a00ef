#pragma once
// The image codecs: BMP, GIF, PNG and JPEG data to image! values, and
// image! values to BMP and PNG files.
//
// Readers trust nothing in the data: every read is checked against [size]
// and every write against the image, and any failure raises 516
// (bad-image). They may collect, so data inside a series must be guarded by
// the caller; they never keep a pointer into it.

#include <cstddef>
#include <cstdint>

#include "values/value.h"

enum class ImageFormat { None, Bmp, Gif, Png, Jpeg };

// The format [data] announces by its first bytes, checked in full (a text
// that merely starts with "BM" or "GI" is no image).
ImageFormat image_format(const uint8_t* data, size_t size);

// Each reader writes an image! into [out]; read_gif writes a block of
// images when the file holds two or more frames.
void read_bmp(const uint8_t* data, size_t size, ValueCell* out);
void read_gif(const uint8_t* data, size_t size, ValueCell* out);
void read_png(const uint8_t* data, size_t size, ValueCell* out);
void read_jpeg(const uint8_t* data, size_t size, ValueCell* out);
// The reader image_format picks; bad-image when it picks none.
void read_image(const uint8_t* data, size_t size, ValueCell* out);

// Each writer writes a binary! holding the whole file into [out].
void write_bmp(const ValueCell* image, ValueCell* out);
void write_png(const ValueCell* image, ValueCell* out);

struct ImageCodecHooks;
// The codecs as load and save reach them.
const ImageCodecHooks* image_codec_hooks();

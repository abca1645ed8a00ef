// JPEG: through the JPEG library, greyscale and colour files as RGB pixels.

#include "duro/codecs/codec_util.h"
#include "duro/codecs/image_codecs.h"
#include "duro/codecs/jpeg_shim.h"

void read_jpeg(const uint8_t* data, size_t size, ValueCell* out) {
    unsigned width = 0, height = 0;
    if (kesto_jpeg_header(data, size, &width, &height) != KestoJpegOk) bad_image();
    ValueCell image;
    new_codec_image(width, height, &image);
    uint8_t* pixels = image_pixels(&image);
    if (kesto_jpeg_decode(data, size, pixels, width, height) != KestoJpegOk) bad_image();
    *out = image;
}

#pragma once
/* The JPEG library behind a C interface that reports failure by status:
   the library's error exit jumps back into the shim, never across C++. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KestoJpegOk = 0, KestoJpegBad = 1, KestoJpegUnsupportedColour = 2 };

/* The size of the image in [data]; KestoJpegUnsupportedColour for CMYK and
   other colour spaces that are not greyscale or RGB. */
int kesto_jpeg_header(const unsigned char* data, size_t size, unsigned* width, unsigned* height);
/* Decodes [data] into [pixels], [width] x [height] pixels of four bytes:
   blue, green, red and 0 (opaque). */
int kesto_jpeg_decode(const unsigned char* data, size_t size, unsigned char* pixels, unsigned width,
                      unsigned height);

#ifdef __cplusplus
}
#endif

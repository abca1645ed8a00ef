/* The JPEG library's documented way out of a fatal error is a jump to a
   point set before the call. Both ends of that jump are in this file, with
   only the library's C frames between them. */

#include "duro/codecs/jpeg_shim.h"

#include <setjmp.h>
#include <stdio.h> /* jpeglib.h needs FILE */

#include <jpeglib.h>

/* manager must stay the first member: the library holds only a pointer to it, and shim_error_exit
   casts that pointer back to the whole struct. */
typedef struct {
    struct jpeg_error_mgr manager;
    jmp_buf exit;
} ShimErrors;

/* The library requires this handler not to return. The jump lands in the setjmp of whichever entry
   point is running, so that function must still be active. */
static void shim_error_exit(j_common_ptr info) { longjmp(((ShimErrors*)info->err)->exit, 1); }
/* Replaces the default handler, which would print to stderr. */
static void shim_output_message(j_common_ptr info) { (void)info; }

static const JOCTET shim_end_of_image[2] = {0xFF, JPEG_EOI};

static void shim_init_source(j_decompress_ptr info) { (void)info; }
static void shim_term_source(j_decompress_ptr info) { (void)info; }

/* The data has run out: the image ends here. */
static boolean shim_fill_input(j_decompress_ptr info) {
    /* Supplying an end marker lets a truncated file finish with what was decoded. Each further
       request gets the same two bytes again, and TRUE tells the library that data is available. */
    info->src->next_input_byte = shim_end_of_image;
    info->src->bytes_in_buffer = 2;
    return TRUE;
}

static void shim_skip_input(j_decompress_ptr info, long count) {
    struct jpeg_source_mgr* src = info->src;
    if (count <= 0) return;
    /* A skip beyond the data, say 100 bytes with 30 left, just empties the buffer; the next read
       then calls shim_fill_input and meets the end marker. */
    if ((size_t)count > src->bytes_in_buffer) {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= (size_t)count;
}

/* Nothing is copied: both src and data must outlive the decompressor's use of them. */
static void shim_source(j_decompress_ptr info, struct jpeg_source_mgr* src, const unsigned char* data,
                        size_t size) {
    src->next_input_byte = data;
    src->bytes_in_buffer = size;
    src->init_source = shim_init_source;
    src->fill_input_buffer = shim_fill_input;
    src->skip_input_data = shim_skip_input;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = shim_term_source;
    info->src = src;
}

/* Other colour spaces, such as CMYK, are refused by both entry points. */
static int colour_supported(J_COLOR_SPACE space) {
    return space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB;
}

/* Reads only as far as the header, so the caller can allocate the image before decoding. The size
   is written once the header is read, even if the colour space is then refused. */
int kesto_jpeg_header(const unsigned char* data, size_t size, unsigned* width, unsigned* height) {
    struct jpeg_decompress_struct info;
    ShimErrors errors;
    struct jpeg_source_mgr src;
    /* Volatile because it is changed after setjmp and read after a jump; an ordinary local could
       have an indeterminate value there. */
    volatile int status = KestoJpegBad;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = shim_error_exit;
    errors.manager.output_message = shim_output_message;
    /* Set before jpeg_create_decompress, since that call can already report an error. */
    if (setjmp(errors.exit)) {
        jpeg_destroy_decompress(&info);
        return status;
    }
    jpeg_create_decompress(&info);
    shim_source(&info, &src, data, size);
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        *width = info.image_width;
        *height = info.image_height;
        status = colour_supported(info.jpeg_color_space) ? KestoJpegOk : KestoJpegUnsupportedColour;
    }
    jpeg_destroy_decompress(&info);
    return status;
}

/* pixels must hold width * height * 4 bytes, with the size that kesto_jpeg_header gave for the
   same data. */
int kesto_jpeg_decode(const unsigned char* data, size_t size, unsigned char* pixels, unsigned width,
                      unsigned height) {
    struct jpeg_decompress_struct info;
    ShimErrors errors;
    struct jpeg_source_mgr src;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = shim_error_exit;
    errors.manager.output_message = shim_output_message;
    if (setjmp(errors.exit)) {
        jpeg_destroy_decompress(&info);
        return KestoJpegBad;
    }
    jpeg_create_decompress(&info);
    shim_source(&info, &src, data, size);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !colour_supported(info.jpeg_color_space)) {
        jpeg_destroy_decompress(&info);
        return KestoJpegBad;
    }
    /* Set after jpeg_read_header, which fills in defaults, and before decompression starts. The
       order is blue, green, red, filler. */
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    /* Checked before any row is written, because the caller's buffer was sized from width and
       height. */
    if (info.output_width != width || info.output_height != height || info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return KestoJpegBad;
    }
    const size_t stride = (size_t)width * 4;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[4];
        const unsigned at = info.output_scanline;
        unsigned n = 0;
        /* Offers up to four rows but none past the image: with height 10 and at 8, n is 2. The
           library may return fewer, and the next pass resumes from output_scanline. */
        for (; n < 4 && at + n < height; ++n) rows[n] = pixels + (size_t)(at + n) * stride;
        const JDIMENSION got = jpeg_read_scanlines(&info, rows, n);
        /* Prevents an endless loop without progress. jpeg_finish_decompress then reports the
           missing rows as an error, which ends in KestoJpegBad. */
        if (got == 0) break;
        /* The library fills the fourth byte with 255; opaque is 0 here.
           Cleared while the rows are still in the cache. */
        for (JDIMENSION r = 0; r < got; ++r) {
            unsigned char* p = rows[r] + 3;
            for (unsigned x = 0; x < width; ++x, p += 4) *p = 0;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return KestoJpegOk;
}

/*
 * Decompresses the embedded boot text anew on each call, caching nothing.
 */
#include "boot/boot_image.h"

#include "crypto/compress.h"

Series* boot_image_text() { return decompress_bytes(k_boot_image, k_boot_image_size); }

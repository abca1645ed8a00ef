#pragma once
// The compressed-data format: a zlib stream followed by the uncompressed
// length as 4 little-endian bytes. Used by compress/decompress, the boot
// image and the components.

#include <cstddef>
#include <cstdint>

struct Series;

// A binary series holding [data] compressed. May collect.
Series* compress_bytes(const uint8_t* data, size_t length);
// A byte series holding the decompressed text. Raises 316 (no-memory) when
// the output would exceed the length in the trailer, and 321 (bad-press)
// with the zlib code for data that is not a valid stream. May collect.
Series* decompress_bytes(const uint8_t* data, size_t length);

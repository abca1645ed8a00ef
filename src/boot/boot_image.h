#pragma once
// The boot image built into the program: six sections of KESTO source
// (actions, natives, mezzanines, the system object, post-setup, start-up),
// stored compressed.

#include <cstddef>

struct Series;

extern const unsigned char k_boot_image[];
extern const std::size_t k_boot_image_size;

// The decompressed text of the boot image. May collect.
Series* boot_image_text();

#pragma once
// The boot image pre-scanned at build time: the values the scanner makes of
// the boot text, stored as cells, so a start does not decompress and scan
// the same text every time.
//
// Layout (little-endian 32-bit words): "KBC3", the symbol count, the series
// count; each symbol as its length, its symbol_hash and its bytes; each
// series as its width, its unit count and its units (a value series' end
// marker included). Bytes are padded to whole words. In value cells a
// word's symbol and a series value's series are indexes into those tables;
// series 0 is the outer block. Symbols are listed in the order the
// scanner first met them, so interning them again gives the same numbers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Series;

extern const unsigned char k_boot_cells[];
extern const std::size_t k_boot_cells_size;

// Serialises the scanned block [outer]; false (and [error] says why) when
// it holds a value the image cannot carry.
bool write_boot_cells(Series* outer, std::vector<uint8_t>& out, std::string& error);

// Rebuilds the outer block from an image. Crashes on a damaged image (it is
// part of the program). The collector is held off while it runs.
Series* read_boot_cells(const uint8_t* data, size_t size);

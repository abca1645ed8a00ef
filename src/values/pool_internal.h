#pragma once
// Buffer allocation shared by the series code and the statistics; private
// to values/.

#include <cstdint>

#include "values/series.h"

struct BufferInfo {
    uint8_t* data;
    uint32_t size;
};

void init_pools();
// A buffer for [bytes]: a pool unit when the size class is a pool, else a
// system buffer (powers of two from 2048 with [grow_pow2], else a multiple
// of 2048). False when the system refuses.
bool alloc_buffer(uint64_t bytes, bool grow_pow2, BufferInfo& out);
void free_buffer(uint8_t* data, uint32_t size);
// Grows the system buffer [data] of [size] bytes in place where the system
// can (a large block is remapped, not copied) to the size alloc_buffer
// would give [bytes], keeping its contents. False, with nothing changed,
// when either the old or the new size is a pool's, or the system refuses.
bool grow_system_buffer(uint8_t* data, uint32_t size, uint64_t bytes, BufferInfo& out, bool grow_pow2 = true);

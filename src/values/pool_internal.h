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

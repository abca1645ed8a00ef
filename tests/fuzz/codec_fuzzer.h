#pragma once
// The shared body of the image reader fuzzers: each target defines
// KESTO_FUZZ_READER (the reader to run) and includes this file once.
//
// A bad-image error (or the memory error) is an expected result; a crash, a
// read or write outside the data or the image, undefined behaviour, a leak
// or a hang is a fault. Each input is given in a buffer of exactly its
// length, so any read past its end is reported.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "../support/leak_roots.h"
#include "duro/codecs/image_codecs.h"
#include "eval/error.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

std::vector<uint8_t> g_lasting;  // 1 = a header in use before the first input

void snapshot_lasting_headers() {
    const uint32_t high = header_high_water();
    g_lasting.assign(high + 1, 0);
    for (uint32_t h = 1; h < high; ++h)
        if (series_from_handle(h)->width != 0) g_lasting[h] = 1;
}

// The collector does not run here, so what an input made is released by
// hand. Not traced for coverage: the loop tells the fuzzer nothing.
__attribute__((no_sanitize("coverage"))) void release_input_series() {
    for (unsigned i = 0; i < 3; ++i) set_unset(const_cast<ValueCell*>(last_error_arg(i)));
    const uint32_t high = header_high_water();
    for (uint32_t h = 1; h < high; ++h) {
        Series* s = series_from_handle(h);
        if (s->width == 0 || (h < g_lasting.size() && g_lasting[h])) continue;
        free_series(s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init_memory();
    init_symbols();
    g_memory.collector_enabled = false;
    register_header_arena_with_leak_checker();
    snapshot_lasting_headers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    {
        CatchPoint point;
        try {
            ValueCell out;
            KESTO_FUZZ_READER(exact.get(), size, &out);
        } catch (const RaisedError&) {
            point.restore();
            const int code = last_error_number();
            if (code != static_cast<int>(ErrorCode::BadImage) && code != static_cast<int>(ErrorCode::NoMemory))
                __builtin_trap();
        }
    }
    release_input_series();
    return 0;
}

// Decompresses arbitrary bytes (a bad stream or a trailer that lies about
// the length is an error, never a crash or an overrun), and checks that
// compressing the input and decompressing the result gives it back.

#include <cstdint>
#include <cstring>

#include "crypto/compress.h"
#include "fuzz_runtime.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_try([&] { decompress_bytes(data, size); });
    Series* packed = compress_bytes(data, size);
    SeriesGuard keep(packed);
    Series* back = decompress_bytes(packed->data, packed->tail);
    if (back->tail != size || (size && std::memcmp(back->data, data, size) != 0))
        fuzz_fail("compress then decompress changed the data", std::to_string(size), std::to_string(back->tail));
    return 0;
}

// Fuzzes the WAVE reader (see codec_fuzzer.h): the header and chunk sizes
// it is given must never take it outside the data.

#include "types/wave.h"

namespace {
void decode_wave_only(const uint8_t* data, size_t size, ValueCell*) {
    WaveSound sound;
    decode_wave(data, size, &sound);
}
}  // namespace

#define KESTO_FUZZ_READER decode_wave_only
#include "codec_fuzzer.h"

// Fuzzes the GIF reader (see codec_fuzzer.h).
#define KESTO_FUZZ_READER read_gif
#include "codec_fuzzer.h"

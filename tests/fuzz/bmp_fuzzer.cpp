// Fuzzes the BMP reader (see codec_fuzzer.h).
#define KESTO_FUZZ_READER read_bmp
#include "codec_fuzzer.h"

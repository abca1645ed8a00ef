// Fuzzes the PNG reader (see codec_fuzzer.h).
#define KESTO_FUZZ_READER read_png
#include "codec_fuzzer.h"

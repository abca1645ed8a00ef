// Fuzzes the JPEG reader (see codec_fuzzer.h).
#define KESTO_FUZZ_READER read_jpeg
#include "codec_fuzzer.h"

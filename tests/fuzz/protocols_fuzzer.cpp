// Runs the Internet protocol component's parsers of outside data over the
// input: reply and mail headers, URLs, header dates, address lists and
// compressed response bodies.
//
// Input layout: the first byte chooses the parser (modulo the count below),
// the rest is the text it gets. A net-error (a user error) is an expected
// result for text that does not parse; a crash, a sanitizer report, or a
// parser that runs past its time is a fault.

#include <cstdint>

#include "fuzz_runtime.h"

namespace {

constexpr const char* k_calls[] = {
    "error? try [parse-header none fuzz-input]",
    "error? try [parse-header/multiple make object! [received: []] fuzz-input]",
    "error? try [import-email fuzz-input]",
    "error? try [decode-url fuzz-input]",
    "error? try [parse-header-date fuzz-input]",
    "error? try [parse-email-addrs fuzz-input]",
    // compressed response bodies, as the http handler decodes them
    "error? try [system/schemes/http/handler/decompress-http to-binary fuzz-input \"deflate\"]",
    "error? try [system/schemes/http/handler/decompress-http to-binary fuzz-input \"gzip\"]",
};
constexpr unsigned k_count = sizeof k_calls / sizeof k_calls[0];
ValueCell* g_calls[k_count] = {};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_boot();
    for (unsigned i = 0; i < k_count; ++i) g_calls[i] = fuzz_prepare(k_calls[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    ValueCell input;
    fuzz_bytes_value(&input, data + 1, size - 1, false);
    ValueSave keep(&input);
    fuzz_set_global("fuzz-input", &input);
    fuzz_begin_input();
    fuzz_try([&] { do_block(cell_series(g_calls[data[0] % k_count]), 0); });
    return 0;
}

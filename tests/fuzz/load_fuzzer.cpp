// Loads arbitrary bytes the ways a script can: plain, with the header
// object, value by value, whole, as markup, and as a script check, from a
// binary and from a string. Errors (syntax, a missing header, Needs not
// met) are expected results; a crash or a sanitizer report is a fault.

#include <cstdint>

#include "fuzz_runtime.h"

namespace {

ValueCell* g_program = nullptr;

// Each load is tried on its own, so one that raises does not hide the rest.
constexpr const char* Program = R"(
    error? try [load fuzz-input]
    error? try [load/header fuzz-input]
    error? try [load/next fuzz-input]
    error? try [load/next/header fuzz-input]
    error? try [load/all fuzz-input]
    error? try [script? fuzz-input]
    error? try [load fuzz-text]
    error? try [load/header fuzz-text]
    error? try [load/markup fuzz-text]
    error? try [
        rest: fuzz-input
        loop 8 [
            rest: second load/next rest
            if tail? rest [break]
        ]
    ]
)";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_boot();
    g_program = fuzz_prepare(Program);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ValueCell input, text;
    fuzz_bytes_value(&input, data, size, true);
    ValueSave keep_input(&input);
    fuzz_bytes_value(&text, data, size, false);
    ValueSave keep_text(&text);
    fuzz_set_global("fuzz-input", &input);
    fuzz_set_global("fuzz-text", &text);
    fuzz_try([] { do_block(cell_series(g_program), 0); });
    return 0;
}

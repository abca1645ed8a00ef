#pragma once
// Shared between the tokenizer and the value builders; not for other code.

#include <cstddef>
#include <cstdint>

#include "text/scanner.h"

// scan_string_literal with a bound: a byte at or past [limit] reads as the
// NUL that ends the text (no bound when [limit] is null).
const uint8_t* decode_string_literal(const uint8_t* src, const uint8_t* limit, uint8_t* out, size_t* out_length,
                                     ScanState* state);

// The value of a hexadecimal digit, or -1.
inline int hex_digit_value(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

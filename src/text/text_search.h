#pragma once
// Plain text search: the first place where a run of bytes occurs, with or
// without letter case. Linear in the bytes it passes over, so a loop of
// searches that each start after the last match is linear in the text.

#include <cstdint>
#include <string>

#include "values/value.h"

// The index of the first place c in [start, end - length] where the
// [length] bytes of [pattern] occur in [text]; -1 for none and for an empty
// pattern. With [fold] (a case table such as upper_case_table) two bytes
// are the same when the table maps them to the same byte; without it they
// must be equal.
int64_t search_bytes(const uint8_t* text, uint32_t start, uint32_t end, const uint8_t* pattern, uint32_t length,
                     const uint8_t* fold);

// The index of the first match of [pattern] in the bytes [start, start +
// length) of [s], as `find` (or `find/case`) gives it; -1 for none and for
// an empty pattern.
int64_t find_text(Series* s, uint32_t start, uint32_t length, const std::string& pattern, bool case_sensitive);

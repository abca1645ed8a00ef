#pragma once
// The plain text search of `find` on a string kind, for host code outside
// the series handlers.

#include <cstdint>
#include <string>

#include "values/value.h"

// The index of the first match of [pattern] in the bytes [start, start +
// length) of [s], as `find` (or `find/case`) gives it; -1 for none and for
// an empty pattern.
int64_t find_text(Series* s, uint32_t start, uint32_t length, const std::string& pattern, bool case_sensitive);

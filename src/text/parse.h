#pragma once
// The parse dialect: matching a series against a block of rules, and
// splitting text at delimiter characters.
//
// Rules may run parens (user code), which may change the input or the
// rules: the engines re-read every tail after an action. Everything here
// may allocate, so it may collect, and it raises the errors of the dialect
// (305, 325, 309, 300); a failed match is never an error.

#include <cstddef>
#include <cstdint>

#include "values/value.h"

constexpr uint32_t ParseFailed = 0xFFFFFFFF;
constexpr unsigned ParseAll = 1;   // no blank skipping in character input
constexpr unsigned ParseCase = 2;  // case-sensitive comparison

// Runs [rules] from [rule_index] over the input value [input] (any series)
// from its index. Returns the input index where the rules ended, or
// ParseFailed. When a paren action gives a break, return or throw, the
// match stops and *[signal] holds it (type end otherwise).
uint32_t parse_series(const ValueCell* input, Series* rules, uint32_t rule_index, unsigned flags, ValueCell* signal);

// Split mode: the fields of [input] (a string value) between any of the
// [delimiter_count] bytes at [delimiters], as a new block of strings.
Series* split_text(const ValueCell* input, const uint8_t* delimiters, size_t delimiter_count, unsigned flags);

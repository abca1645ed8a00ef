#pragma once
// Private to mold.cpp and mold_scalars.cpp: the output helpers and the
// handlers that live in the second file.
//
// Output discipline: a handler first works out how many bytes it will write,
// reserves them once with out_reserve, and only then takes pointers into
// its source series (the source may be the output series itself, whose
// buffer moves when it grows). Between out_reserve and out_commit nothing
// may allocate.

#include <cstddef>
#include <cstdint>

#include "text/mold.h"
#include "values/series.h"

using MoldHandler = void (*)(const ValueCell* value, Series* out, const MoldOptions* options);

// The indent level: four spaces per level after each line break.
extern int g_mold_indent;

// Room for [n] more bytes (and the terminator) at the tail of [out];
// returns where they go. May collect; raises 316 past the series limit.
uint8_t* out_reserve(Series* out, size_t n);
// Sets the tail to [end] (a pointer into the reserved room) and terminates.
void out_commit(Series* out, const uint8_t* end);
void out_bytes(Series* out, const void* bytes, size_t n);
void out_text(Series* out, const char* text);
void out_byte(Series* out, uint8_t b);

// A line break is LF and four spaces per indent level.
inline size_t line_break_size() { return 1 + 4 * static_cast<size_t>(g_mold_indent > 0 ? g_mold_indent : 0); }
uint8_t* put_line_break(uint8_t* p);
void out_line_break(Series* out);

// Writes [value] in decimal; returns the end.
uint8_t* put_unsigned(uint8_t* p, uint64_t value);
uint8_t* put_signed(uint8_t* p, int64_t value);
// Two upper-case hexadecimal digits.
uint8_t* put_hex_byte(uint8_t* p, uint8_t b);

// The bytes [index, tail) of [s] as a binary in the current binary base.
// [s] may be the output itself.
void write_binary_of(Series* out, Series* s, uint32_t index);

// Handlers in mold_scalars.cpp.
void mold_integer(const ValueCell* value, Series* out, const MoldOptions* options);
void mold_decimal(const ValueCell* value, Series* out, const MoldOptions* options);
void mold_money(const ValueCell* value, Series* out, const MoldOptions* options);
void mold_time(const ValueCell* value, Series* out, const MoldOptions* options);
void mold_date(const ValueCell* value, Series* out, const MoldOptions* options);
void mold_pair(const ValueCell* value, Series* out, const MoldOptions* options);
void mold_tuple(const ValueCell* value, Series* out, const MoldOptions* options);
void mold_binary_bytes(const ValueCell* value, Series* out, const MoldOptions* options);
void mold_image(const ValueCell* value, Series* out, const MoldOptions* options);
void mold_bitset(const ValueCell* value, Series* out, const MoldOptions* options);

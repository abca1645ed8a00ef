#pragma once
// The formatted-output engine of host messages.
//
// Copies characters until '%'; after it an optional signed width and a
// directive: %d integer (zero-padded to the width, at most 10 digits), %s
// text, %c byte, %x "#" and upper-case hex, %v a formed value, %r a molded
// value; any other letter prints itself ("%%" prints "%"). A trailing '%'
// ends the output.

#include <cstdarg>
#include <cstddef>

struct ValueCell;

// Formats into [buffer], never more than [max_length] characters, always
// NUL-terminated (so [buffer] needs max_length + 1 bytes). Returns the length.
size_t format_text(char* buffer, size_t max_length, const char* format, ...);
size_t format_text_v(char* buffer, size_t max_length, const char* format, va_list args);

// How %v and %r turn a value into text; until mold exists they print the
// datatype name in angle brackets. [mold] selects %r. Writes at most
// [max_length] characters plus a NUL and returns the length.
using ValueFormatter = size_t (*)(const ValueCell* value, bool mold, char* out, size_t max_length);
void set_value_formatter(ValueFormatter formatter);

// The 1000-byte print buffer and the 64-byte value scratch buffer; created
// at start-up. Formatting output before then is the crash "No print buffer".
void init_print_buffers();
bool print_buffers_ready();

// Format into the print buffer (at most 999 characters) and write it to the
// console output, with or without a line end.
void print_formatted(const char* format, ...);
void prin_formatted(const char* format, ...);

// Where print_formatted writes; standard output until the console port exists.
using ConsoleWriter = void (*)(const char* bytes, size_t length);
void set_console_writer(ConsoleWriter writer);
void console_write(const char* bytes, size_t length);

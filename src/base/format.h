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

// How %v and %r turn a value into text: set by the layers that know values
// (the datatype name first, then mold once it exists). Until then a value
// prints as "#[?]". [mold] selects %r. Writes at most [max_length]
// characters plus a NUL and returns the length.
using ValueFormatter = size_t (*)(const ValueCell* value, bool mold, char* out, size_t max_length);
void set_value_formatter(ValueFormatter formatter);

#pragma once
// Formatted console output: where host messages go.
//
// Messages are formatted (base/format.h) into the print buffer and handed to
// the console writer, which is standard output until the console port
// installs its own.

#include <cstddef>

// The 1000-byte print buffer and the 64-byte value scratch buffer; made
// ready at start-up. Formatting output before then is the crash "No print
// buffer".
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

// The value scratch buffer (ScratchBytes bytes) once it is ready, else null:
// values are formatted through it so a huge value cannot flood a message.
constexpr size_t PrintBufferBytes = 1000;
constexpr size_t ScratchBytes = 64;
char* value_scratch_buffer();

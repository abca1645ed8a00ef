/*
 * Formats host messages into one static buffer and passes the bytes to a replaceable writer. Both
 * print functions go through vprint, which crashes until init_print_buffers has run, while
 * console_write needs no buffer. Each message overwrites the one before it, so a writer must use
 * the bytes before it returns.
 */
#include "base/console_sink.h"

#include <cstdarg>

#include "base/fatal.h"
#include "base/format.h"
#include "platform/console.h"

namespace {

// Fixed buffers: formatting a message never allocates, so it works while
// memory is failing.
char g_print_buffer[PrintBufferBytes];
char g_value_scratch[ScratchBytes];
bool g_ready = false;

void stdout_writer(const char* bytes, size_t length) { plat_write_stdout(bytes, length); }
ConsoleWriter g_console_writer = stdout_writer;

void vprint(const char* format, va_list args, bool line_end) {
    if (!g_ready) crash("No print buffer");
    // The limit of 999 leaves one byte for the NUL. A line end replaces that NUL, so the length
    // must travel with the bytes.
    size_t n = format_text_v(g_print_buffer, PrintBufferBytes - 1, format, args);
    if (line_end) g_print_buffer[n++] = '\n';
    console_write(g_print_buffer, n);
}

}  // namespace

void init_print_buffers() { g_ready = true; }

bool print_buffers_ready() { return g_ready; }

char* value_scratch_buffer() { return g_ready ? g_value_scratch : nullptr; }

void print_formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args, true);
    va_end(args);
}

void prin_formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args, false);
    va_end(args);
}

void set_console_writer(ConsoleWriter writer) { g_console_writer = writer ? writer : stdout_writer; }

void console_write(const char* bytes, size_t length) { g_console_writer(bytes, length); }

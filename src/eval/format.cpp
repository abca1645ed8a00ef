/*
 * Turns printf-like host messages into text and sends them to the console. format_text_v does the
 * parsing and appends through Output, which drops whatever does not fit, while %v and %r go
 * through a replaceable value formatter. The print functions format into one shared buffer and
 * hand its bytes to a replaceable writer. That buffer must exist first, so init_print_buffers has
 * to run before them; format_text fills the caller's buffer and does not need it.
 */
#include "eval/format.h"

#include <cstdio>
#include <cstring>

#include "boot/fatal.h"
#include "platform/console.h"
#include "values/series.h"

namespace {

constexpr size_t PrintBufferBytes = 1000;
constexpr size_t ScratchBytes = 64;

Series* g_print_buffer = nullptr;
Series* g_value_scratch = nullptr;

// Gives the same text for %v and %r. The returned length is what the full text would need, so it
// can exceed max_length; put_value clamps it.
size_t default_value_formatter(const ValueCell* value, bool, char* out, size_t max_length) {
    const char* name = type_name(value->type);
    return static_cast<size_t>(std::snprintf(out, max_length + 1, "#[%s]", name ? name : "?"));
}

ValueFormatter g_value_formatter = default_value_formatter;

void stdout_writer(const char* bytes, size_t length) { plat_write_stdout(bytes, length); }
ConsoleWriter g_console_writer = stdout_writer;

// Keeps length <= max. Characters past the limit are dropped without stopping the parse, so later
// directives still consume their arguments.
struct Output {
    char* buffer;
    size_t max;
    size_t length = 0;
    void put(char c) {
        if (length < max) buffer[length++] = c;
    }
    void put(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) put(s[i]);
    }
};

void put_value(Output& out, const ValueCell* v, bool mold) {
    // Values are formatted through the small scratch string when it exists,
    // so a huge value cannot flood a message.
    char local[ScratchBytes + 1];
    // Before init_print_buffers has run, the local array stands in, so format_text can still show
    // values.
    char* scratch = g_value_scratch ? reinterpret_cast<char*>(g_value_scratch->data) : local;
    // The limit of 63 leaves one byte of the 64-byte scratch series for the NUL.
    size_t n = g_value_formatter(v, mold, scratch, ScratchBytes - 1);
    if (n > ScratchBytes - 1) n = ScratchBytes - 1;
    out.put(scratch, n);
}

void vprint(const char* format, va_list args, bool line_end) {
    if (!g_print_buffer) crash("No print buffer");
    char* buffer = reinterpret_cast<char*>(g_print_buffer->data);
    size_t n = format_text_v(buffer, PrintBufferBytes - 1, format, args);
    // The line end overwrites the NUL. With a full 999 characters it lands at index 999, the last
    // byte, so the text is passed on by length and not as a C string.
    if (line_end) buffer[n++] = '\n';
    console_write(buffer, n);
}

}  // namespace

size_t format_text_v(char* buffer, size_t max_length, const char* format, va_list args) {
    Output out{buffer, max_length};
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        ++p;
        if (!*p) break;  // a trailing % ends the output
        bool negative_width = false;
        if (*p == '-' || *p == '+') negative_width = (*p++ == '-');
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        (void)negative_width;  // the sign only parses; widths pad on the left
        if (!*p) break;
        // Setting bit 0x20 folds upper-case directives onto lower case, so %D works as %d.
        switch (*p | 0x20) {
        case 'd': {
            long long v = va_arg(args, int);
            char digits[24];
            // The width counts digits only and is held to 1..10: %5d of -42 gives -00042, with the
            // sign put before the padding.
            int w = width < 1 ? 1 : (width > 10 ? 10 : width);
            bool neg = v < 0;
            unsigned long long u = neg ? static_cast<unsigned long long>(-v) : static_cast<unsigned long long>(v);
            int n = 0;
            do {
                digits[n++] = static_cast<char>('0' + u % 10);
                u /= 10;
            } while (u);
            while (n < w) digits[n++] = '0';
            if (neg) out.put('-');
            while (n) out.put(digits[--n]);
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            // Null and other tiny pointers print as a marker instead of being read.
            if (reinterpret_cast<uintptr_t>(s) < 100) s = "#[BAD-PTR]";
            out.put(s, std::strlen(s));
            break;
        }
        case 'c':
            out.put(static_cast<char>(va_arg(args, int)));
            break;
        case 'x': {
            unsigned v = static_cast<unsigned>(va_arg(args, int));
            char digits[8];
            int n = 0;
            // Runs at least once, so 0 prints as #0 and 255 as #FF; the width is not used here.
            do {
                digits[n++] = "0123456789ABCDEF"[v & 15];
                v >>= 4;
            } while (v);
            out.put('#');
            while (n) out.put(digits[--n]);
            break;
        }
        case 'v':
        case 'r':
            put_value(out, va_arg(args, const ValueCell*), (*p | 0x20) == 'r');
            break;
        default:
            out.put(*p);
        }
    }
    buffer[out.length] = 0;
    return out.length;
}

size_t format_text(char* buffer, size_t max_length, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = format_text_v(buffer, max_length, format, args);
    va_end(args);
    return n;
}

void set_value_formatter(ValueFormatter formatter) {
    g_value_formatter = formatter ? formatter : default_value_formatter;
}

void init_print_buffers() {
    if (g_print_buffer) return;
    g_print_buffer = make_series(PrintBufferBytes, 1);
    // Rooted before the next series is made, because an allocation may collect.
    add_root_string(g_print_buffer);
    g_value_scratch = make_series(ScratchBytes, 1);
    add_root_string(g_value_scratch);
}

bool print_buffers_ready() { return g_print_buffer != nullptr; }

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

// A null writer restores standard output.
void set_console_writer(ConsoleWriter writer) { g_console_writer = writer ? writer : stdout_writer; }

void console_write(const char* bytes, size_t length) { g_console_writer(bytes, length); }

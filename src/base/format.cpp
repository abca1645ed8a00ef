/*
 * Turns a format string and its arguments into bounded text for host messages. format_text_v walks
 * the format and sends its output through Output, which drops what does not fit, so a long message
 * is cut rather than refused. Values are turned into text by an installed formatter, or by a
 * placeholder until there is one.
 */
#include "base/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/console_sink.h"

namespace {

size_t default_value_formatter(const ValueCell*, bool, char* out, size_t max_length) {
    return static_cast<size_t>(std::snprintf(out, max_length + 1, "#[?]"));
}

ValueFormatter g_value_formatter = default_value_formatter;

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
    // Values are formatted through the small scratch buffer when it exists,
    // so a huge value cannot flood a message.
    char local[ScratchBytes + 1];
    char* scratch = value_scratch_buffer();
    if (!scratch) scratch = local;
    size_t n = g_value_formatter(v, mold, scratch, ScratchBytes - 1);
    // A formatter may report more than it wrote, as snprintf does when it cuts, so the count is
    // held to 63 before copying.
    if (n > ScratchBytes - 1) n = ScratchBytes - 1;
    out.put(scratch, n);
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
        // Setting bit 0x20 folds upper case to lower, so %D works as %d. The default case prints
        // the letter unfolded.
        switch (*p | 0x20) {
        case 'd': {
            // Widened before the negation below, since the magnitude of the smallest int does not
            // fit in an int.
            long long v = va_arg(args, int);
            char digits[24];
            // The width counts digits without the sign: %3d prints 7 as 007 and -7 as -007.
            int w = width < 1 ? 1 : (width > 10 ? 10 : width);
            bool neg = v < 0;
            unsigned long long u = neg ? static_cast<unsigned long long>(-v) : static_cast<unsigned long long>(v);
            int n = 0;
            // Digits come out lowest first and are printed backwards. Testing at the end gives
            // zero its one digit.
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
            // Null and other addresses below 100 print a marker instead of being read.
            if (reinterpret_cast<uintptr_t>(s) < 100) s = "#[BAD-PTR]";
            out.put(s, std::strlen(s));
            break;
        }
        case 'c':
            out.put(static_cast<char>(va_arg(args, int)));
            break;
        case 'x': {
            unsigned v = static_cast<unsigned>(va_arg(args, int));
            // Eight digits hold a 32-bit value, and the width is ignored: 255 prints as #FF.
            char digits[8];
            int n = 0;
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
    // length never exceeds max_length, so this writes at buffer[max_length] at the furthest.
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

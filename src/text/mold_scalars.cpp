// Writing numbers, money, times, dates, pairs, tuples, and the byte data of
// binaries, bitsets and images.

#include "text/mold_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/raise.h"

namespace {

constexpr char k_hex_digits[] = "0123456789ABCDEF";
constexpr char k_base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* k_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Longest text of any scalar written here ("-596523:14:07.999999999" and
// the like, a 15-digit decimal with its exponent, a money amount below
// 1E15 with currency and cents).
constexpr size_t ScalarTextMax = 48;

// The 15-significant-digit text of a finite, non-zero [d]: fixed notation
// for decimal exponents -4 through 14, otherwise exponential with a bare
// `E`, a signed exponent without leading zeros and no point before the E.
size_t general_text(double d, char* buf) {
    int n = std::snprintf(buf, ScalarTextMax, "%.15G", d);
    if (n <= 0) return 0;
    size_t len = static_cast<size_t>(n);
    // A decimal comma from a foreign numeric locale still scans, but the
    // text we write always uses the point.
    for (size_t i = 0; i < len; ++i)
        if (buf[i] == ',') buf[i] = '.';
    char* e = std::strchr(buf, 'E');
    if (!e) return len;
    char* digits = e + 2;  // past the exponent's sign
    char* first = digits;
    while (*first == '0' && first[1]) ++first;
    if (first != digits) {
        std::memmove(digits, first, std::strlen(first) + 1);
        len = std::strlen(buf);
    }
    return len;
}

// Time text: `-` for a negative time, hours, two-digit minutes, and the
// seconds (with up to nine fraction digits) only when they are not zero.
uint8_t* put_time(uint8_t* p, int32_t seconds, int32_t nanos) {
    // Counted in nanoseconds so that a cell whose two parts disagree in sign
    // still prints one coherent value.
    int64_t total = static_cast<int64_t>(seconds) * 1000000000 + nanos;
    if (total < 0) *p++ = '-';
    uint64_t mag = total < 0 ? static_cast<uint64_t>(-total) : static_cast<uint64_t>(total);
    uint64_t secs = mag / 1000000000;
    uint32_t frac = static_cast<uint32_t>(mag % 1000000000);
    p = put_unsigned(p, secs / 3600);
    *p++ = ':';
    unsigned minutes = static_cast<unsigned>(secs / 60 % 60);
    *p++ = static_cast<uint8_t>('0' + minutes / 10);
    *p++ = static_cast<uint8_t>('0' + minutes % 10);
    unsigned s = static_cast<unsigned>(secs % 60);
    if (s == 0 && frac == 0) return p;
    *p++ = ':';
    *p++ = static_cast<uint8_t>('0' + s / 10);
    *p++ = static_cast<uint8_t>('0' + s % 10);
    if (frac) {
        *p++ = '.';
        char digits[10];
        for (int i = 8; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        int last = 8;
        while (digits[last] == '0') --last;
        for (int i = 0; i <= last; ++i) *p++ = static_cast<uint8_t>(digits[i]);
    }
    return p;
}

// Hex digits of [count] bytes from [src] with a line break after every
// [period]-th one; returns the end and whether a break was the last thing
// written.
uint8_t* put_hex_run(uint8_t* p, const uint8_t* src, size_t count, size_t stride, size_t take, size_t period,
                     bool& ended_with_break) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* unit = src + i * stride;
        for (size_t k = 0; k < take; ++k) p = put_hex_byte(p, unit[k]);
        ended_with_break = false;
        if ((i + 1) % period == 0) {
            p = put_line_break(p);
            ended_with_break = true;
        }
    }
    return p;
}

void write_base16(Series* out, Series* s, uint64_t start, uint64_t n) {
    const size_t lb = line_break_size();
    uint8_t* p = out_reserve(out, 3 + 2 * n + (2 + n / 32) * lb);
    const uint8_t* src = s->data + start;
    *p++ = '#';
    *p++ = '{';
    bool ended = false;
    if (n >= 32) {
        p = put_line_break(p);
        ended = true;
    }
    p = put_hex_run(p, src, n, 1, 1, 32, ended);
    if (n > 32 && !ended) p = put_line_break(p);
    *p++ = '}';
    out_commit(out, p);
}

void write_base2(Series* out, Series* s, uint64_t start, uint64_t n) {
    const size_t lb = line_break_size();
    uint8_t* p = out_reserve(out, 4 + 8 * n + (2 + n / 8) * lb);
    const uint8_t* src = s->data + start;
    *p++ = '2';
    *p++ = '#';
    *p++ = '{';
    bool ended = false;
    if (n >= 9) {
        p = put_line_break(p);
        ended = true;
    }
    for (uint64_t i = 0; i < n; ++i) {
        for (int bit = 7; bit >= 0; --bit) *p++ = static_cast<uint8_t>('0' + ((src[i] >> bit) & 1));
        ended = false;
        if ((i + 1) % 8 == 0) {
            p = put_line_break(p);
            ended = true;
        }
    }
    if (n > 9 && !ended) p = put_line_break(p);
    *p++ = '}';
    out_commit(out, p);
}

void write_base64(Series* out, Series* s, uint64_t start, uint64_t n) {
    const size_t lb = line_break_size();
    uint8_t* p = out_reserve(out, 5 + 4 * (n / 3 + 1) + (2 + n / 48) * lb);
    const uint8_t* src = s->data + start;
    std::memcpy(p, "64#{", 4);
    p += 4;
    bool ended = false;
    if (n >= 54) {
        p = put_line_break(p);
        ended = true;
    }
    const uint64_t full = n / 3 * 3;
    for (uint64_t i = 0; i < full; i += 3) {
        uint32_t v = (static_cast<uint32_t>(src[i]) << 16) | (static_cast<uint32_t>(src[i + 1]) << 8) | src[i + 2];
        *p++ = static_cast<uint8_t>(k_base64_digits[(v >> 18) & 63]);
        *p++ = static_cast<uint8_t>(k_base64_digits[(v >> 12) & 63]);
        *p++ = static_cast<uint8_t>(k_base64_digits[(v >> 6) & 63]);
        *p++ = static_cast<uint8_t>(k_base64_digits[v & 63]);
        ended = false;
        if ((i + 3) % 48 == 0) {
            p = put_line_break(p);
            ended = true;
        }
    }
    const uint64_t rest = n - full;
    if (rest) {
        uint32_t v = static_cast<uint32_t>(src[full]) << 16;
        if (rest == 2) v |= static_cast<uint32_t>(src[full + 1]) << 8;
        *p++ = static_cast<uint8_t>(k_base64_digits[(v >> 18) & 63]);
        *p++ = static_cast<uint8_t>(k_base64_digits[(v >> 12) & 63]);
        *p++ = rest == 2 ? static_cast<uint8_t>(k_base64_digits[(v >> 6) & 63]) : '=';
        *p++ = '=';
        ended = false;
    }
    if (full >= 51 && !ended) p = put_line_break(p);
    *p++ = '}';
    out_commit(out, p);
}

}  // namespace

// --- shared output helpers ---------------------------------------------------

uint8_t* put_unsigned(uint8_t* p, uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *p++ = static_cast<uint8_t>(digits[--n]);
    return p;
}

uint8_t* put_signed(uint8_t* p, int64_t value) {
    if (value < 0) {
        *p++ = '-';
        return put_unsigned(p, static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
    }
    return put_unsigned(p, static_cast<uint64_t>(value));
}

uint8_t* put_hex_byte(uint8_t* p, uint8_t b) {
    *p++ = static_cast<uint8_t>(k_hex_digits[b >> 4]);
    *p++ = static_cast<uint8_t>(k_hex_digits[b & 15]);
    return p;
}

void write_binary_of(Series* out, Series* s, uint32_t index) {
    // Byte offsets, so a series of wider units is still read within its tail.
    const uint64_t bytes = static_cast<uint64_t>(s->tail) * s->width;
    const uint64_t start = static_cast<uint64_t>(index) * s->width;
    const uint64_t n = start < bytes ? bytes - start : 0;
    switch (mold_binary_base()) {
    case 2: write_base2(out, s, start, n); break;
    case 64: write_base64(out, s, start, n); break;
    default: write_base16(out, s, start, n); break;
    }
}

// --- handlers ------------------------------------------------------------------

void mold_integer(const ValueCell* value, Series* out, const MoldOptions*) {
    uint8_t* p = out_reserve(out, 12);
    out_commit(out, put_signed(p, cell_int(value)));
}

void mold_decimal(const ValueCell* value, Series* out, const MoldOptions* options) {
    const double d = cell_decimal(value);
    if (std::isinf(d)) raise(ErrorCode::Overflow);
    // Serialized text must read back as a decimal!, so an integral value
    // keeps a ".0" there (plain mold writes 100.0 as 100).
    const bool keep_type = mold_serialized(options);
    // Zero of either sign and not-a-number both read back as 0.
    if (d == 0.0 || std::isnan(d)) {
        out_bytes(out, "0.0", keep_type ? 3 : 1);
        return;
    }
    char buf[ScalarTextMax + 2];
    size_t n = general_text(d, buf);
    if (keep_type && !std::memchr(buf, '.', n) && !std::memchr(buf, 'E', n)) {
        buf[n++] = '.';
        buf[n++] = '0';
    }
    out_bytes(out, buf, n);
}

void mold_money(const ValueCell* value, Series* out, const MoldOptions*) {
    double amount = cell_decimal(value);
    if (std::isinf(amount)) raise(ErrorCode::Overflow);
    if (std::isnan(amount)) amount = 0.0;
    const double magnitude = std::fabs(amount);
    char text[ScalarTextMax];
    size_t n = magnitude == 0.0 ? 0 : general_text(magnitude, text);
    const char* e = n ? std::strchr(text, 'E') : nullptr;
    if (e && e[1] == '+') raise(ErrorCode::Overflow);
    if (e) {
        // Too small for fixed notation: no cents survive.
        std::memcpy(text, "0.00", 5);
        n = 4;
    } else {
        // Rounded to whole cents; below 1E15 a double still holds them.
        int k = std::snprintf(text, sizeof text, "%.2f", magnitude);
        n = k > 0 ? static_cast<size_t>(k) : 0;
        for (size_t i = 0; i < n; ++i)
            if (text[i] == ',') text[i] = '.';
    }
    // An amount that rounds to no cents has no sign: -$0.00 would load as
    // $0.00 and mold differently the second time.
    const bool negative = amount < 0 && std::strpbrk(text, "123456789");
    char currency[4];
    money_currency(value, currency);
    const size_t clen = std::strlen(currency);
    uint8_t* p = out_reserve(out, 2 + clen + n);
    if (negative) *p++ = '-';
    std::memcpy(p, currency, clen);
    p += clen;
    *p++ = '$';
    std::memcpy(p, text, n);
    out_commit(out, p + n);
}

void mold_time(const ValueCell* value, Series* out, const MoldOptions*) {
    uint8_t* p = out_reserve(out, ScalarTextMax);
    out_commit(out, put_time(p, static_cast<int32_t>(value->d1), static_cast<int32_t>(value->d2)));
}

void mold_date(const ValueCell* value, Series* out, const MoldOptions*) {
    uint8_t* p = out_reserve(out, 2 * ScalarTextMax);
    p = put_unsigned(p, date_day(value));
    *p++ = '-';
    const unsigned month = date_month(value);
    if (month >= 1 && month <= 12) {
        std::memcpy(p, k_month_names[month - 1], 3);
        p += 3;
    } else {
        p = put_unsigned(p, month);  // a corrupt month still prints safely
    }
    *p++ = '-';
    const unsigned year = date_year(value);
    if (year < 1000) *p++ = '0';
    if (year < 100) *p++ = '0';
    if (year < 10) *p++ = '0';
    p = put_unsigned(p, year);
    if (value->d1 != DateNoTime) {
        *p++ = '/';
        p = put_time(p, static_cast<int32_t>(value->d1), static_cast<int32_t>(value->d2));
    }
    const int zone = date_zone(value);
    if (zone != 0) {
        const int halves = zone < 0 ? -zone : zone;
        *p++ = zone < 0 ? '-' : '+';
        p = put_unsigned(p, static_cast<unsigned>(halves / 2));
        *p++ = ':';
        *p++ = halves % 2 ? '3' : '0';
        *p++ = '0';
    }
    out_commit(out, p);
}

void mold_pair(const ValueCell* value, Series* out, const MoldOptions*) {
    uint8_t* p = out_reserve(out, 24);
    p = put_signed(p, static_cast<int32_t>(value->d1));
    *p++ = 'x';
    out_commit(out, put_signed(p, static_cast<int32_t>(value->d2)));
}

void mold_tuple(const ValueCell* value, Series* out, const MoldOptions*) {
    unsigned length = tuple_length(value);
    if (length > TupleMax) length = TupleMax;
    // The scanner only reads tuples of three parts or more.
    const unsigned shown = length < 3 ? 3 : length;
    uint8_t* p = out_reserve(out, 4 * TupleMax);
    const uint8_t* parts = tuple_bytes(value);
    for (unsigned i = 0; i < shown; ++i) {
        if (i) *p++ = '.';
        p = put_unsigned(p, i < length ? parts[i] : 0);
    }
    out_commit(out, p);
}

void mold_bitset(const ValueCell* value, Series* out, const MoldOptions* options) {
    const bool serialized = mold_serialized(options);
    out_text(out, serialized ? "#[bitset! " : "make bitset! ");
    Series* bits = cell_series(value);
    if (bits) write_binary_of(out, bits, cell_index(value));
    else out_text(out, "#{}");
    if (serialized) out_byte(out, ']');
}

void mold_image(const ValueCell* value, Series* out, const MoldOptions* options) {
    // Width and height come from the size series; the pixel count written is
    // the smaller of width x height and what the pixel buffer really holds.
    uint32_t width = 0;
    uint32_t height = 0;
    if (Series* size = cell_extra(value)) {
        if (static_cast<uint64_t>(size->tail) * size->width >= 2 * sizeof(uint32_t)) {
            std::memcpy(&width, size->data, sizeof width);
            std::memcpy(&height, size->data + sizeof width, sizeof height);
        }
    }
    Series* pixels = cell_series(value);
    const uint64_t held = pixels ? static_cast<uint64_t>(pixels->tail) * pixels->width / 4 : 0;
    const uint64_t wanted = static_cast<uint64_t>(width) * height;
    const uint64_t count = wanted < held ? wanted : held;

    bool any_alpha = false;
    for (uint64_t i = 0; i < count && !any_alpha; ++i) any_alpha = pixels->data[i * 4 + 3] != 0;

    const bool serialized = mold_serialized(options);
    const size_t lb = line_break_size();
    const uint64_t bytes = 40 + 6 * count + (2 + count / 10) * lb + (any_alpha ? 8 + 2 * count + (2 + count / 8) * lb : 0);
    uint8_t* p = out_reserve(out, bytes);
    const char* opening = serialized ? "#[image! " : "make image! [";
    const size_t olen = std::strlen(opening);
    std::memcpy(p, opening, olen);
    p += olen;
    p = put_unsigned(p, width);
    *p++ = 'x';
    p = put_unsigned(p, height);
    std::memcpy(p, " #{", 3);
    p += 3;
    const uint8_t* src = pixels ? pixels->data : nullptr;
    bool ended = false;
    if (count >= 8) {
        p = put_line_break(p);
        ended = true;
    }
    p = put_hex_run(p, src, count, 4, 3, 10, ended);
    if (count >= 10 && !ended) p = put_line_break(p);
    if (any_alpha) {
        std::memcpy(p, "} #{", 4);
        p += 4;
        ended = false;
        if (count >= 8) {
            p = put_line_break(p);
            ended = true;
        }
        p = put_hex_run(p, src ? src + 3 : nullptr, count, 4, 1, 8, ended);
        if (count > 8 && !ended) p = put_line_break(p);
    }
    *p++ = '}';
    *p++ = ']';
    out_commit(out, p);
}

// Value builders: one per lexical form. Each reads only the token it is
// given (never past text + length) and either fills the cell or leaves it
// with type 0.

#include <charconv>
#include <cstring>
#include <ctime>

#include "base/chars.h"
#include "base/raise.h"
#include "text/scan_internal.h"
#include "text/scanner.h"
#include "values/series.h"

namespace {

// Turns the bytes of one token into a typed cell. The scan functions mark the cell ended first,
// then parse through a Reader that the helpers advance in place, and set the value only after
// their checks pass. They return the position after the last byte used, or null on a refusal; a
// number beyond the double range raises instead. Time and date may stop before the token's end, so
// a caller must compare the returned position with it. Text forms decode into a fresh series,
// which is freed on failure and otherwise handed to the cell.
constexpr size_t NumberTextMax = 64;
// Digit runs are accumulated up to this cap, far above every limit checked,
// so an absurdly long run can neither wrap nor pass a range check.
constexpr int64_t AccumulateCap = int64_t{1} << 40;

// Zero means the system clock supplies the year that two-digit years are resolved against.
int g_year_override = 0;

// A bounded reader over [p, end): bytes past the end read as NUL.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    // Compares [ahead] with the bytes left instead of forming p + ahead, so no pointer past the
    // end is made. A NUL inside the token also reads as 0, so only done() tells whether the end
    // was reached.
    uint8_t peek(size_t ahead = 0) const { return p < end && ahead < static_cast<size_t>(end - p) ? p[ahead] : 0; }
    bool done() const { return p >= end; }
    // Moves on only when the byte matches. [b] must not be 0: at the end peek() gives 0, which
    // would match and push p past the end.
    bool take(uint8_t b) {
        if (peek() != b) return false;
        ++p;
        return true;
    }
};

inline bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
inline bool is_letter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Reads decimal digits; returns how many. [value] saturates at the cap.
size_t read_digits(Reader& r, int64_t& value) {
    value = 0;
    size_t n = 0;
    while (is_digit(r.peek())) {
        // Past the cap the value stops growing but the digits are still consumed and counted. The
        // last step starts below 2^40, so the result stays near 10^13 at most, well inside 64
        // bits.
        if (value < AccumulateCap) value = value * 10 + (r.peek() - '0');
        ++r.p;
        ++n;
    }
    return n;
}

// A signed 32-bit integer of digits and ' separators; false when out of
// range or when no digit is found. Stops at the first other byte.
bool read_int32(Reader& r, int32_t& result) {
    bool negative = false;
    // The comma makes both steps depend on the if: the sign is noted, then stepped over.
    if (r.peek() == '+' || r.peek() == '-') negative = r.peek() == '-', ++r.p;
    int64_t value = 0;
    size_t digits = 0;
    for (;; ++r.p) {
        const uint8_t b = r.peek();
        if (b == '\'') continue;
        if (!is_digit(b)) break;
        if (value < AccumulateCap) value = value * 10 + (b - '0');
        ++digits;
    }
    if (digits == 0) return false;
    // The sign is applied before the range check, so -2147483648 is accepted while 2147483648 is
    // refused.
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return false;
    result = static_cast<int32_t>(value);
    return true;
}

// Parses [sign][digits]['.'|','][digits][e[sign]digits] (with ' ignored in the
// mantissa) from [r] into a normalised text for from_chars. Returns false
// when no digit is found or an exponent has no digits.
struct NumberText {
    // Both callers limit the number to NumberTextMax bytes and at most one char is put per source
    // byte, so the length test in put() drops nothing for them.
    char text[NumberTextMax + 8];
    size_t length = 0;
    int leading_int_digits = 0;  // integer digits after leading zeros
    int zeros_after_point = 0;   // zeros before the first significant fraction digit
    bool any_significant = false;
    int64_t exponent = 0;
    void put(char c) {
        if (length < sizeof text - 1) text[length++] = c;
    }
};

bool read_number_text(Reader& r, NumberText& n, bool allow_exponent) {
    int digits = 0;
    for (;; ++r.p) {
        const uint8_t b = r.peek();
        if (b == '\'') continue;
        if (!is_digit(b)) break;
        n.put(static_cast<char>(b));
        ++digits;
        // Leading zeros are not counted, but a zero after a significant digit is: 0012 gives 2 and
        // 100 gives 3.
        if (b != '0' || n.leading_int_digits) ++n.leading_int_digits, n.any_significant = true;
    }
    if (r.peek() == '.' || r.peek() == ',') {
        ++r.p;
        // A comma is stored as a point too, the only decimal mark from_chars reads.
        n.put('.');
        for (;; ++r.p) {
            const uint8_t b = r.peek();
            if (b == '\'') continue;
            if (!is_digit(b)) break;
            n.put(static_cast<char>(b));
            ++digits;
            if (!n.any_significant) {
                if (b == '0') ++n.zeros_after_point;
                else n.any_significant = true;
            }
        }
    }
    // One digit on either side of the point is enough, so 5. and .5 pass while a lone point does
    // not.
    if (digits == 0) return false;
    // When exponents are not allowed the 'e' stays unread, and the caller's done() test then
    // refuses the token.
    if (allow_exponent && (r.peek() == 'E' || r.peek() == 'e')) {
        ++r.p;
        n.put('e');
        bool negative = false;
        if (r.peek() == '+' || r.peek() == '-') {
            negative = r.peek() == '-';
            n.put(static_cast<char>(r.peek()));
            ++r.p;
        }
        int exp_digits = 0;
        int64_t e = 0;
        while (is_digit(r.peek())) {
            n.put(static_cast<char>(r.peek()));
            if (e < AccumulateCap) e = e * 10 + (r.peek() - '0');
            ++r.p;
            ++exp_digits;
        }
        if (exp_digits == 0) return false;
        n.exponent = negative ? -e : e;
    }
    return true;
}

// The nearest double; raises 401 when the magnitude is beyond the largest
// finite double. An underflow gives zero.
double number_value(const NumberText& n, bool negative) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(n.text, n.text + n.length, value, std::chars_format::general);
    (void)ptr;
    // from_chars reports too large and too small with the same code and leaves the value unset, so
    // the counters decide. 1e400 has magnitude 0 + 400 and raises; 0.001e-400 has -400 - 2 - 1 =
    // -403 and becomes zero.
    if (ec == std::errc::result_out_of_range) {
        // Decimal magnitude of the first significant digit decides which way it went.
        const int64_t magnitude =
            n.leading_int_digits > 0 ? n.leading_int_digits - 1 + n.exponent : n.exponent - n.zeros_after_point - 1;
        if (n.any_significant && magnitude > 0) raise(ErrorCode::Overflow);
        value = 0;
    } else if (ec != std::errc()) {
        value = 0;
    }
    // Only infinity compares above the largest finite double.
    if (value > 1.7976931348623157e308) raise(ErrorCode::Overflow);
    // The sign goes on last, so the overflow tests above need to look at one direction only.
    return negative ? -value : value;
}

// Appends one source byte of a file, email or url, decoding %xx. Returns false
// for %00 or a bad escape.
bool copy_escaped(Reader& r, uint8_t*& o) {
    if (r.peek() != '%') {
        *o++ = r.peek();
        ++r.p;
        return true;
    }
    // %41 gives 4 * 16 + 1 = 65, the letter A. An escape cut short by the end, such as %4, reads
    // NUL as its missing digit and is refused.
    const int hi = hex_digit_value(r.peek(1));
    const int lo = hi < 0 ? -1 : hex_digit_value(r.peek(2));
    if (lo < 0) return false;
    const uint8_t b = static_cast<uint8_t>(hi * 16 + lo);
    if (b == 0) return false;
    *o++ = b;
    r.p += 3;
    return true;
}

// A byte series with room for [length] bytes; the caller fills it and calls
// finish_text.
Series* text_buffer(size_t length) { return make_series(static_cast<uint64_t>(length) + 1, 1); }

void finish_text(Series* s, const uint8_t* o) {
    // [o] must point into this series' own data, one past the last byte written: the distance
    // becomes the length.
    s->tail = static_cast<uint32_t>(o - s->data);
    terminate_series(s);
}

// --- time ---------------------------------------------------------------------

constexpr int64_t HourLimit = 596523;  // hours * 3600 must stay within 32 bits
constexpr int NanoDigits = 9;

// A time at [r]; stops after the last byte that belongs to it.
bool read_time(Reader& r, int32_t& seconds, int32_t& nanos) {
    bool negative = false;
    if (r.peek() == '+' || r.peek() == '-') negative = r.peek() == '-', ++r.p;
    int64_t first = 0, second = 0, third = 0;
    read_digits(r, first);
    if (first >= HourLimit) return false;
    if (!r.take(':')) return false;
    if (read_digits(r, second) == 0) return false;
    bool has_third = false;
    if (r.peek() == ':') {
        ++r.p;
        if (read_digits(r, third) == 0) return false;
        has_third = true;
    }
    bool has_fraction = false;
    int64_t fraction = 0;
    // A point with no digit after it is left unread, so the caller sees that the time ended before
    // it.
    if ((r.peek() == '.' || r.peek() == ',') && is_digit(r.peek(1))) {
        ++r.p;
        has_fraction = true;
        int n = 0;
        while (is_digit(r.peek())) {
            // Digits after the ninth are consumed but dropped, not rounded.
            if (n < NanoDigits) fraction = fraction * 10 + (r.peek() - '0'), ++n;
            ++r.p;
        }
        // Scales a short fraction up to nanoseconds: .5 is read as 5 and becomes 500000000.
        for (; n < NanoDigits; ++n) fraction *= 10;
    }
    int64_t hours, minutes, secs;
    // Two numbers with a fraction are minutes and seconds: 1:30.5 is 90 seconds and 500000000
    // nanoseconds, while 1:30 is 5400 seconds.
    const bool minute_form = has_fraction && !has_third;
    if (minute_form) {
        hours = 0;
        minutes = first;
        secs = second;
    } else {
        hours = first;
        minutes = second;
        secs = third;
    }
    const uint8_t m = upper_case_table[r.peek()];
    if ((m == 'A' || m == 'P') && upper_case_table[r.peek(1)] == 'M') {
        if (minute_form || hours > 12) return false;
        // Twelve is zeroed before PM adds its 12 hours, so 12:30AM gives hour 0 and 12:30PM gives
        // hour 12.
        if (hours == 12) hours = 0;
        if (m == 'P') hours += 12;
        r.p += 2;
    }
    const int64_t total = hours * 3600 + minutes * 60 + secs;
    // The accumulate cap keeps this sum inside 64 bits, so testing it after the additions is
    // enough. It is never negative here, as the sign comes afterwards.
    if (total > INT32_MAX) return false;
    seconds = static_cast<int32_t>(negative ? -total : total);
    // Seconds and nanoseconds carry the same sign, so -0:00:00.5 is 0 seconds and -500000000
    // nanoseconds.
    nanos = static_cast<int32_t>(negative ? -fraction : fraction);
    return true;
}

// --- date ---------------------------------------------------------------------

constexpr const char* k_month_names[12] = {"january", "february", "march",     "april",   "may",      "june",
                                           "july",    "august",   "september", "october", "november", "december"};
// February has its leap-year length here; scan_date refuses the 29th in other years separately.
constexpr int k_month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t YearLimit = 16384;
constexpr int32_t DaySeconds = 86399;
constexpr int64_t ZoneHourLimit = 31;   // the zone field holds -64 .. 63 half hours
constexpr int64_t ZoneNumberLimit = 1200;

int current_year() {
    if (g_year_override) return g_year_override;
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month number or a name of three or more letters that starts a month's name.
bool read_month(Reader& r, int64_t& month) {
    if (is_digit(r.peek())) {
        read_digits(r, month);
        return month >= 1 && month <= 12;
    }
    const uint8_t* start = r.p;
    while (is_letter(r.peek())) ++r.p;
    const size_t n = static_cast<size_t>(r.p - start);
    if (n < 3) return false;
    for (int i = 0; i < 12; ++i) {
        const char* name = k_month_names[i];
        // Skipping names shorter than the input also keeps name[k] within the name in the
        // comparison below.
        if (n > std::strlen(name)) continue;
        size_t k = 0;
        while (k < n && lower_case_table[start[k]] == static_cast<uint8_t>(name[k])) ++k;
        // Three letters already tell all twelve names apart, so the first match is the only one:
        // mar gives 3, and sept gives 9.
        if (k == n) {
            month = i + 1;
            return true;
        }
    }
    return false;
}

// The caller must have seen '+' or '-' at the reader, because that byte is skipped without a test.
// The result is in half hours: +5:30 and +530 both give 11, and -5:30 gives -11.
bool read_zone(Reader& r, int& zone) {
    const bool negative = r.peek() == '-';
    ++r.p;
    int64_t hours = 0;
    if (read_digits(r, hours) == 0) return false;
    int64_t halves;
    if (r.take(':')) {
        int64_t minutes = 0;
        if (read_digits(r, minutes) == 0 || (minutes != 0 && minutes != 30)) return false;
        if (hours > ZoneHourLimit) return false;
        halves = hours * 2 + (minutes == 30 ? 1 : 0);
    } else {
        // HHMM. The zone is kept in half hours, so minutes other than 00 and
        // 30 cannot be kept: refused, as in the h:mm form, rather than dropped.
        const int64_t minutes = hours % 100;
        // Without a colon the last two digits are minutes, so +5 means five minutes and is
        // refused, while +500 means five hours.
        if (hours > ZoneNumberLimit || (minutes != 0 && minutes != 30)) return false;
        halves = (hours / 100) * 2 + (minutes == 30 ? 1 : 0);
    }
    zone = static_cast<int>(negative ? -halves : halves);
    return true;
}

// --- base text ------------------------------------------------------------------

inline bool base_skips(uint8_t b) { return lex_class_table[b] == 0 || b == '\n' || b == '\r'; }

int base64_value(uint8_t b) {
    if (b >= 'A' && b <= 'Z') return b - 'A';
    if (b >= 'a' && b <= 'z') return b - 'a' + 26;
    if (b >= '0' && b <= '9') return b - '0' + 52;
    if (b == '+') return 62;
    if (b == '/') return 63;
    return -1;
}

inline bool base64_skips(uint8_t b) {
    return b == 8 || b == '\t' || b == '\n' || b == 12 || b == '\r' || b == ' ' || b == '\'' || b == 0xA0;
}

bool decode_base16(const uint8_t* p, const uint8_t* end, uint8_t*& o) {
    // Holds the high digit until its partner arrives, or -1 when none waits. Skipped bytes do not
    // reset it, so a pair may be split by space.
    int pending = -1;
    for (; p < end; ++p) {
        if (base_skips(*p)) continue;
        const int v = hex_digit_value(*p);
        if (v < 0) return false;
        if (pending < 0) {
            pending = v;
        } else {
            *o++ = static_cast<uint8_t>(pending * 16 + v);
            pending = -1;
        }
    }
    // A digit left without a partner makes the text invalid.
    return pending < 0;
}

bool decode_base2(const uint8_t* p, const uint8_t* end, uint8_t*& o) {
    unsigned bits = 0, count = 0;
    for (; p < end; ++p) {
        if (base_skips(*p)) continue;
        if (*p != '0' && *p != '1') return false;
        // The first digit is the highest bit: 01000001 gives 65.
        bits = (bits << 1) | static_cast<unsigned>(*p - '0');
        if (++count == 8) {
            *o++ = static_cast<uint8_t>(bits);
            bits = count = 0;
        }
    }
    // Digits must come in whole groups of eight; a partial byte is refused, not padded.
    return count == 0;
}

bool decode_base64(const uint8_t* p, const uint8_t* end, uint8_t*& o) {
    uint32_t bits = 0;
    unsigned count = 0;
    for (; p < end; ++p) {
        if (base64_skips(*p)) continue;
        if (*p == '=') {
            // Three digits hold 18 bits: two bytes and two spare bits that are dropped. TWE= gives
            // 79236, so the shifts by 10 and 2 yield 77 and 97, the letters Ma.
            if (count == 3) {
                *o++ = static_cast<uint8_t>(bits >> 10);
                *o++ = static_cast<uint8_t>(bits >> 2);
            } else if (count == 2) {
                *o++ = static_cast<uint8_t>(bits >> 4);
                // Two digits make one byte and need a second '='; skipped bytes may stand between
                // the two signs.
                ++p;
                while (p < end && base64_skips(*p)) ++p;
                if (p >= end || *p != '=') return false;
            } else {
                return false;
            }
            // Only padding space may follow: text after it would be lost.
            for (++p; p < end; ++p)
                if (!base64_skips(*p)) return false;
            return true;
        }
        const int v = base64_value(*p);
        if (v < 0) return false;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            *o++ = static_cast<uint8_t>(bits >> 16);
            *o++ = static_cast<uint8_t>(bits >> 8);
            *o++ = static_cast<uint8_t>(bits);
            // Each group starts from zero bits, which the shifts for a padded last group rely on.
            bits = count = 0;
        }
    }
    // Text without padding must end on a complete group of four digits.
    return count == 0;
}

}  // namespace

// Passing 0 goes back to the system clock.
void set_scan_current_year(int year) { g_year_override = year; }

const uint8_t* scan_integer(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    if (length == 0 || length > NumberTextMax) return nullptr;
    Reader r{text, text + length};
    if (r.peek() == '+' || r.peek() == '-') ++r.p;
    const bool negative = *text == '-';
    uint64_t value = 0;
    int significant = 0, digits = 0;
    for (; !r.done(); ++r.p) {
        const uint8_t b = *r.p;
        if (b == '\'') continue;
        if (!is_digit(b)) return nullptr;
        ++digits;
        // Leading zeros count as digits, so 0 is valid, but not toward the ten significant ones,
        // so any number of them leaves the value alone.
        if (significant == 0 && b == '0') continue;
        // Only ten significant digits are added, at most 9999999999, so the sum cannot wrap. The
        // count still rises and sends longer numbers to the decimal path.
        if (++significant <= 10) value = value * 10 + (b - '0');
    }
    if (digits == 0) return nullptr;
    // The most negative integer has no positive twin, so its magnitude is
    // allowed one beyond INT32_MAX; anything else out of range is a decimal.
    const uint64_t limit = static_cast<uint64_t>(INT32_MAX) + (negative ? 1 : 0);
    // Starts again from the whole token, sign included: 2147483648 becomes a decimal, while
    // -2147483648 stays an integer.
    if (significant > 10 || value > limit) return scan_decimal(text, length, out);
    const int64_t v = static_cast<int64_t>(value);
    set_integer(out, static_cast<int32_t>(negative ? -v : v));
    return text + length;
}

const uint8_t* scan_decimal(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    if (length == 0 || length > NumberTextMax) return nullptr;
    Reader r{text, text + length};
    bool negative = false;
    if (r.peek() == '+' || r.peek() == '-') negative = r.peek() == '-', ++r.p;
    NumberText n;
    // A readable number followed by other bytes is refused, not cut short.
    if (!read_number_text(r, n, true) || !r.done()) return nullptr;
    set_decimal(out, number_value(n, negative));
    return r.p;
}

const uint8_t* scan_money(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    Reader r{text, text + length};
    bool negative = false;
    if (r.peek() == '+' || r.peek() == '-') negative = r.peek() == '-', ++r.p;
    char currency[4] = {0, 0, 0, 0};
    int letters = 0;
    while (is_letter(r.peek())) {
        // A fourth letter is refused; this also keeps currency[3] as the closing NUL.
        if (letters == 3) return nullptr;
        currency[letters++] = static_cast<char>(upper_case_table[r.peek()]);
        ++r.p;
    }
    if (!r.take('$')) return nullptr;
    // The length is tested here, not at the start, because only the part after '$' goes into the
    // number buffer.
    if (static_cast<size_t>(r.end - r.p) > NumberTextMax) return nullptr;
    NumberText n;
    if (!read_number_text(r, n, false) || !r.done()) return nullptr;
    set_money(out, number_value(n, negative), currency);
    return r.p;
}

// Does not ask for the reader to be done: bytes after the time show up only in the returned
// position.
const uint8_t* scan_time(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    Reader r{text, text + length};
    int32_t seconds, nanos;
    if (!read_time(r, seconds, nanos)) return nullptr;
    set_time(out, seconds, nanos);
    return r.p;
}

const uint8_t* scan_date(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    Reader r{text, text + length};
    int64_t first = 0, month = 0, third = 0;
    const size_t first_digits = read_digits(r, first);
    if (first_digits == 0) return nullptr;
    const uint8_t sep = r.peek();
    if (sep != '/' && sep != '-' && sep != '.' && sep != ' ') return nullptr;
    ++r.p;
    if (!read_month(r, month)) return nullptr;
    // Both separators must be the same byte, so 1-Jan/2024 is refused.
    if (!r.take(sep)) return nullptr;
    const size_t third_digits = read_digits(r, third);
    if (third_digits == 0) return nullptr;
    int64_t year, day;
    // The digit count, not the value, decides the order: four or more digits first means
    // year-month-day, otherwise day-month-year.
    if (first_digits >= 4) {
        year = first;
        day = third;
    } else {
        day = first;
        year = third;
        if (third_digits <= 2) {
            const int64_t now = current_year();
            // Picks the year from 50 back to 49 ahead that ends in these digits. With 2024 as the
            // current year, 99 gives -1774 % 100 = -74, and -74 + 2024 + 49 = 1999; 24 gives -49
            // and 2024. It relies on the remainder of a negative number being negative.
            year = (third - now + 151) % 100 + now + 49;
        }
    }
    // The month is already known to be 1 to 12, so the table index is in range.
    if (year >= YearLimit || day < 1 || day > k_month_days[month - 1]) return nullptr;
    if (month == 2 && day == 29 && !is_leap(year)) return nullptr;

    uint8_t last_sep = sep;
    uint32_t seconds = DateNoTime;
    int32_t nanos = 0;
    if (r.peek() == '/' || r.peek() == ' ') {
        last_sep = r.peek();
        ++r.p;
        // A separator with nothing after it is accepted and leaves the date without a time.
        if (!r.done()) {
            int32_t t, n;
            // Nanoseconds are tested too because a time just below zero, such as -0:00:00.5, has 0
            // seconds.
            if (!read_time(r, t, n) || t < 0 || n < 0 || t > DaySeconds) return nullptr;
            seconds = static_cast<uint32_t>(t);
            nanos = n;
        }
    }
    int zone = 0;
    // One more of the latest separator may stand before the zone. In 1-1-2024/10:00-5:00 there is
    // none, and the zone is read directly as -10 half hours.
    if (r.peek() == last_sep && !r.done()) ++r.p;
    if (r.peek() == '+' || r.peek() == '-') {
        if (!read_zone(r, zone)) return nullptr;
    }
    set_date(out, pack_date(static_cast<unsigned>(year), static_cast<unsigned>(month), static_cast<unsigned>(day), zone),
             seconds, nanos);
    return r.p;
}

const uint8_t* scan_char(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    constexpr size_t CharTokenMax = 10;
    if (length < 3 || length > CharTokenMax || text[0] != '#' || text[1] != '"') return nullptr;
    // Decoding gives at most one byte per source byte, and the extra place takes the NUL the
    // decoder writes at the end.
    uint8_t decoded[CharTokenMax + 1];
    size_t n = 0;
    const uint8_t* after = decode_string_literal(text + 1, text + length, decoded, &n, nullptr);
    // A null from a failed decode differs from the token's end as well, so this one test covers
    // bad, short and overlong literals.
    if (after != text + length || n > 1) return nullptr;
    // An empty literal, #"", stands for character 0.
    set_char(out, n ? decoded[0] : 0);
    return after;
}

const uint8_t* scan_string(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    if (length < 2) return nullptr;
    Series* s = text_buffer(length);
    size_t n = 0;
    const uint8_t* after = decode_string_literal(text, text + length, s->data, &n, nullptr);
    // Also catches a literal that closes early, leaving bytes of the token after it.
    if (after != text + length) {
        free_series(s);
        return nullptr;
    }
    s->tail = static_cast<uint32_t>(n);
    terminate_series(s);
    set_series(out, TypeString, s, 0);
    return after;
}

const uint8_t* scan_binary(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    Reader r{text, text + length};
    int64_t base = 16;
    // Without a number in front of '#' the base stays 16.
    if (is_digit(r.peek())) read_digits(r, base);
    if (!r.take('#') || !r.take('{')) return nullptr;
    // Makes sure a closing brace lies at or after the reader, so the length passed on below cannot
    // wrap below zero.
    if (length < 1 || text[length - 1] != '}' || r.p > r.end - 1) return nullptr;
    if (base != 2 && base != 16 && base != 64) return nullptr;
    Series* s = decode_base_text(r.p, static_cast<size_t>(r.end - 1 - r.p), static_cast<unsigned>(base));
    if (!s) return nullptr;
    set_series(out, TypeBinary, s, 0);
    return text + length;
}

Series* decode_base_text(const uint8_t* text, size_t length, unsigned base) {
    // Repeated here because this function can be called directly, not only through scan_binary.
    if (base != 2 && base != 16 && base != 64) return nullptr;
    // Base 64 gives the most bytes per digit: 3 per 4.
    Series* s = text_buffer(length);
    uint8_t* o = s->data;
    const uint8_t* end = text + length;
    const bool ok = base == 16 ? decode_base16(text, end, o) : base == 2 ? decode_base2(text, end, o)
                                                                          : decode_base64(text, end, o);
    if (!ok) {
        free_series(s);
        return nullptr;
    }
    // Empty text passes every decoder and gives an empty series, not null.
    finish_text(s, o);
    return s;
}

const uint8_t* scan_pair(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    Reader r{text, text + length};
    int32_t x, y;
    if (!read_int32(r, x)) return nullptr;
    if (!r.take('x') && !r.take('X')) return nullptr;
    // An out-of-range half refuses the whole pair; unlike scan_integer, there is no fallback to a
    // decimal.
    if (!read_int32(r, y) || !r.done()) return nullptr;
    set_pair(out, x, y);
    return r.p;
}

const uint8_t* scan_tuple(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    uint8_t parts[TupleMax];
    unsigned count = 0;
    Reader r{text, text + length};
    for (;;) {
        int64_t value = 0;
        read_digits(r, value);
        // The count is tested before the store, so a component beyond TupleMax is refused, not
        // written past the array.
        if (value > 255 || count == TupleMax) return nullptr;
        parts[count++] = static_cast<uint8_t>(value);
        if (r.done()) break;
        if (!r.take('.')) return nullptr;
    }
    set_tuple(out, parts, count);
    return r.p;
}

const uint8_t* scan_file(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    Reader r{text, text + length};
    // The result is ignored because the '%' is optional; a token with nothing after it is refused
    // next.
    r.take('%');
    if (r.done()) return nullptr;
    const size_t room = static_cast<size_t>(r.end - r.p);
    Series* s = text_buffer(room);
    if (r.peek() == '"') {
        size_t n = 0;
        const uint8_t* after = decode_string_literal(r.p, r.end, s->data, &n, nullptr);
        // The quoted form goes through the string decoder, so its escapes are the '^' ones and %xx
        // stays as written. An empty name is refused.
        if (after != r.end || n == 0) {
            free_series(s);
            return nullptr;
        }
        finish_text(s, s->data + n);
    } else {
        uint8_t* o = s->data;
        while (!r.done()) {
            const uint8_t b = r.peek();
            // Tests the source byte before decoding, so a name can still hold these characters as
            // escapes: %3A gives a colon.
            if (b == ':' || b == ';' || b == '(' || b == ')' || b == '[' || b == ']' || b == '"') {
                free_series(s);
                return nullptr;
            }
            if (b == '\\') {
                *o++ = '/';
                ++r.p;
            } else if (!copy_escaped(r, o)) {
                free_series(s);
                return nullptr;
            }
        }
        finish_text(s, o);
    }
    set_series(out, TypeFile, s, 0);
    return r.end;
}

namespace {

// Builds both emails and urls, which differ only in the type given and in the test scan_email
// makes first.
const uint8_t* escaped_text(const uint8_t* text, size_t length, ValueCell* out, uint8_t type) {
    set_end(out);
    if (length == 0) return nullptr;
    Reader r{text, text + length};
    Series* s = text_buffer(length);
    uint8_t* o = s->data;
    while (!r.done()) {
        if (!copy_escaped(r, o)) {
            free_series(s);
            return nullptr;
        }
    }
    finish_text(s, o);
    set_series(out, type, s, 0);
    return r.end;
}

}  // namespace

const uint8_t* scan_email(const uint8_t* text, size_t length, ValueCell* out) {
    set_end(out);
    size_t ats = 0;
    // Counts before decoding, so an '@' written as %40 does not count as the separator.
    for (size_t i = 0; i < length; ++i) ats += text[i] == '@';
    if (ats != 1) return nullptr;
    return escaped_text(text, length, out, TypeEmail);
}

const uint8_t* scan_url(const uint8_t* text, size_t length, ValueCell* out) {
    return escaped_text(text, length, out, TypeUrl);
}

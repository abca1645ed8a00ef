/*
 * Orders two values by their datatypes first and then by contents, giving a negative, zero or
 * positive result. compare_values picks the rule for each datatype and hands series bytes, words,
 * blocks and lists to the helpers above it. Blocks and lists call back into compare_values for
 * each pair of elements, so nesting is followed by recursion, with a stack check at each level.
 * Doubles go through almost_equal, which makes close values equal instead of merely adjacent. No
 * state is kept between calls.
 */
#include "types/compare.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/chars.h"
#include "eval/eval.h"
#include "types/calendar.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// Callers widen to 64 bits before subtracting, so the difference of two 32-bit values cannot
// overflow on its way here.
int sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Closeness is tested before order, so equality is not transitive: a may equal b and b equal c
// while a is still less than c.
int compare_doubles(double a, double b) {
    if (almost_equal(a, b)) return 0;
    return a < b ? -1 : 1;
}

// Anything but an integer is read as a decimal, so check both sides with is_number first.
double number_of(const ValueCell* v) { return v->type == TypeInteger ? cell_int(v) : cell_decimal(v); }

bool is_number(uint8_t t) { return t == TypeInteger || t == TypeDecimal; }

// Bytes compare unsigned, and when one run is a prefix of the other the shorter comes first. With
// a length of 0 the pointer is never read, so the null that series_span gives for an empty span is
// fine.
int compare_bytes(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb, bool fold) {
    const uint32_t n = na < nb ? na : nb;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t x = fold ? upper_case_table[a[i]] : a[i];
        const uint8_t y = fold ? upper_case_table[b[i]] : b[i];
        if (x != y) return x < y ? -1 : 1;
    }
    return sign(static_cast<int64_t>(na) - nb);
}

// A series value's bytes from its index (nothing when the index is past the tail).
void series_span(const ValueCell* v, const uint8_t*& data, uint32_t& length) {
    Series* s = cell_series(v);
    // An image's position counts pixels of four bytes.
    const uint64_t i64 = v->type == TypeImage ? static_cast<uint64_t>(cell_index(v)) * 4 : cell_index(v);
    // Clamping stops a large pixel index from wrapping to a valid offset: pixel 0x40000000 is byte
    // 2^32, which would truncate to 0 and read from the start.
    const uint32_t i = i64 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(i64);
    if (!s || i >= s->tail) {
        data = nullptr;
        length = 0;
        return;
    }
    data = series_unit(s, i);
    length = s->tail - i;
}

// A date as (UTC day, UTC seconds of day or -1 without a time).
void utc_date(const ValueCell* v, int64_t& day, int64_t& seconds) {
    day = day_number(date_year(v), date_month(v), date_day(v));
    if (v->d1 == DateNoTime) {
        seconds = -1;
        return;
    }
    // Zones count half hours, hence 1800 seconds each. With zone 2 and local time 0:30, 1800 -
    // 3600 gives -1800, which the loop below turns into 84600 on the previous day.
    int64_t t = static_cast<int32_t>(v->d1) - static_cast<int64_t>(date_zone(v)) * 1800;
    while (t < 0) {
        t += 86400;
        day -= 1;
    }
    while (t >= 86400) {
        t -= 86400;
        day += 1;
    }
    seconds = t;
}

// Words with one canonical symbol are equal at once when case is ignored. The rest compare by
// spelling, the shorter first when it is a prefix. Folding goes to lower case here but to upper
// case for strings, so an underscore sorts before letters in words and after them in strings.
int compare_words(const ValueCell* a, const ValueCell* b, bool case_sensitive) {
    if (!case_sensitive && canonical(a->d1) == canonical(b->d1)) return 0;
    const char* x = symbol_name(a->d1);
    const char* y = symbol_name(b->d1);
    const uint32_t nx = symbol_length(a->d1), ny = symbol_length(b->d1);
    const uint32_t n = nx < ny ? nx : ny;
    for (uint32_t i = 0; i < n; ++i) {
        int c1, c2;
        if (case_sensitive) {
            // Signed bytes put codes 128-255 before ASCII in the case-sensitive order.
            c1 = static_cast<signed char>(x[i]);
            c2 = static_cast<signed char>(y[i]);
        } else {
            c1 = lower_case_table[static_cast<uint8_t>(x[i])];
            c2 = lower_case_table[static_cast<uint8_t>(y[i])];
        }
        if (c1 != c2) return c1 < c2 ? -1 : 1;
    }
    return sign(static_cast<int64_t>(nx) - ny);
}

int compare_blocks(const ValueCell* a, const ValueCell* b, bool case_sensitive) {
    // The same series at the same position needs no walk. This also ends the comparison of a
    // self-holding block with itself before any recursion.
    if (a->d1 == b->d1 && a->d2 == b->d2) return 0;
    check_stack();  // a block that holds itself must not overflow the host stack
    Series* sa = cell_series(a);
    Series* sb = cell_series(b);
    uint32_t i = cell_index(a), j = cell_index(b);
    for (;; ++i, ++j) {
        const bool end_a = i >= sa->tail, end_b = j >= sb->tail;
        // The block that ends first is the lesser; an index already past the tail counts as an
        // empty block.
        if (end_a || end_b) return end_a == end_b ? 0 : (end_a ? -1 : 1);
        const ValueCell* x = block_at(sa, i);
        const ValueCell* y = block_at(sb, j);
        // Mixed integers and decimals go on to compare by value, so [1] and [1.0] are equal.
        if (x->type != y->type && !(is_number(x->type) && is_number(y->type))) return x->type - y->type;
        const int c = compare_values(x, y, case_sensitive);
        if (c) return c;
    }
}

// Lists walk their nodes: link entry 0 is {first, last}, node k's links
// are entry k and its value is cell k - 2.
int compare_lists(const ValueCell* a, const ValueCell* b, bool case_sensitive) {
    if (a->d1 == b->d1 && a->d2 == b->d2) return 0;
    check_stack();
    Series* va = cell_series(a);
    Series* vb = cell_series(b);
    Series* la = cell_extra(a);
    Series* lb = cell_extra(b);
    auto next = [](Series* links, uint32_t n) {
        uint32_t out;
        // The following node is the first 32-bit half of the 8-byte link entry.
        std::memcpy(&out, links->data + static_cast<size_t>(n) * 8, sizeof out);
        return out;
    };
    uint32_t i = cell_index(a), j = cell_index(b);
    // Bounded by the link counts, so a damaged chain cannot loop.
    for (uint64_t steps = static_cast<uint64_t>(la->tail) + lb->tail + 1; steps--;) {
        // Node numbers below 2 or past the links hold no value, so they mark the end of the list.
        // Values sit two cells lower than their node number, hence i - 2 below.
        const bool end_a = i < 2 || i >= la->tail, end_b = j < 2 || j >= lb->tail;
        if (end_a || end_b) return end_a == end_b ? 0 : (end_a ? -1 : 1);
        const ValueCell* x = block_at(va, i - 2);
        const ValueCell* y = block_at(vb, j - 2);
        if (x->type != y->type && !(is_number(x->type) && is_number(y->type))) return x->type - y->type;
        const int c = compare_values(x, y, case_sensitive);
        if (c) return c;
        i = next(la, i);
        j = next(lb, j);
    }
    // Reached only when the step bound runs out, with every pair compared so far equal.
    return 0;
}

}  // namespace

bool almost_equal(double a, double b) {
    const double epsilon = std::ldexp(1.0, -51);
    // The absolute test covers values near zero and close pairs on either side of a power of two,
    // such as 1 and 1 - 2^-53, whose exponents differ.
    if (std::fabs(a - b) < epsilon) return true;
    int ea, eb;
    const double ma = std::frexp(a, &ea);
    const double mb = std::frexp(b, &eb);
    if (ea != eb) return false;
    // Mantissas of normal doubles lie in 0.5 to 1 in steps of 2^-53, so this limit of 2^-50 lets
    // two values with the same exponent differ by up to eight steps, whatever their size.
    return std::fabs(ma - mb) <= 2 * epsilon;
}

int compare_values(const ValueCell* a, const ValueCell* b, bool case_sensitive) {
    if (a->type != b->type) {
        if (is_number(a->type) && is_number(b->type)) return compare_doubles(number_of(a), number_of(b));
        return a->type - b->type;
    }
    switch (a->type) {
    case TypeNone:
        return 0;
    case TypeLogic:
        // Any nonzero d1 counts as true, and false sorts before true.
        return sign(static_cast<int64_t>(a->d1 != 0) - (b->d1 != 0));
    case TypeChar:
        if (case_sensitive) return sign(static_cast<int64_t>(a->d1) - b->d1);
        return sign(static_cast<int64_t>(upper_case_table[a->d1 & 0xFF]) - upper_case_table[b->d1 & 0xFF]);
    case TypeInteger:
        return sign(static_cast<int64_t>(cell_int(a)) - cell_int(b));
    case TypeDecimal:
    case TypeMoney:
        return compare_doubles(cell_decimal(a), cell_decimal(b));
    case TypeTime: {
        // Both fields are signed, so negative times sort below positive ones; d2 matters only when
        // d1 is equal.
        const int c = sign(static_cast<int64_t>(static_cast<int32_t>(a->d1)) - static_cast<int32_t>(b->d1));
        return c ? c : sign(static_cast<int64_t>(static_cast<int32_t>(a->d2)) - static_cast<int32_t>(b->d2));
    }
    case TypeDate: {
        int64_t da, sa, db, sb;
        utc_date(a, da, sa);
        utc_date(b, db, sb);
        // Days are compared in UTC, so the same moment written in two zones is equal. A date
        // without a time keeps its written day, with no zone shift.
        if (da != db) return sign(da - db);
        if (sa < 0 || sb < 0) return 0;  // a date without a time equals any time that day
        if (sa != sb) return sign(sa - sb);
        return sign(static_cast<int64_t>(static_cast<int32_t>(a->d2)) - static_cast<int32_t>(b->d2));
    }
    // d2 ranks first and d1 only breaks a tie.
    case TypePair: {
        const int c = sign(static_cast<int64_t>(static_cast<int32_t>(a->d2)) - static_cast<int32_t>(b->d2));
        return c ? c : sign(static_cast<int64_t>(static_cast<int32_t>(a->d1)) - static_cast<int32_t>(b->d1));
    }
    case TypeEvent:
        if (a->d1 != b->d1) return a->d1 < b->d1 ? -1 : 1;
        if (a->d2 != b->d2) return a->d2 < b->d2 ? -1 : 1;
        if (a->d3 != b->d3) return a->d3 < b->d3 ? -1 : 1;
        return 0;
    case TypeTuple: {
        // The shorter tuple is read as if padded with zeros, so 1.2.3 equals 1.2.3.0.
        const unsigned n = tuple_length(a) > tuple_length(b) ? tuple_length(a) : tuple_length(b);
        for (unsigned i = 0; i < n; ++i) {
            const unsigned x = i < tuple_length(a) ? tuple_bytes(a)[i] : 0;
            const unsigned y = i < tuple_length(b) ? tuple_bytes(b)[i] : 0;
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    }
    case TypeBitset: {
        Series* x = cell_series(a);
        Series* y = cell_series(b);
        return compare_bytes(x->data, x->tail, y->data, y->tail, false);
    }
    case TypeString:
    case TypeIssue:
    case TypeFile:
    case TypeEmail:
    case TypeUrl:
    case TypeTag:
    case TypeBinary:
    case TypeImage: {
        const uint8_t *x, *y;
        uint32_t nx, ny;
        series_span(a, x, nx);
        series_span(b, y, ny);
        // Binary and image bytes are data, not text, so case never folds for them.
        const bool fold = !case_sensitive && a->type != TypeBinary && a->type != TypeImage;
        return compare_bytes(x, nx, y, ny, fold);
    }
    case TypeBlock:
    case TypeParen:
    case TypePath:
    case TypeSetPath:
    case TypeLitPath:
    case TypeHash:
        return compare_blocks(a, b, case_sensitive);
    case TypeList:
        return compare_lists(a, b, case_sensitive);
    case TypeWord:
    case TypeSetWord:
    case TypeGetWord:
    case TypeLitWord:
    case TypeRefinement:
        return compare_words(a, b, case_sensitive);
    case TypeDatatype:
        return sign(static_cast<int64_t>(a->d1) - b->d1);
    // Identity, not contents: two objects with equal fields but different d1 are unequal.
    case TypeObject:
    case TypePort:
        return sign(static_cast<int64_t>(a->d1) - b->d1);
    case TypeNative:
    case TypeAction:
    case TypeOp:
    case TypeFunction:
    case TypeRoutine:
        if (a->d1 != b->d1) return a->d1 < b->d1 ? -1 : 1;
        return sign(static_cast<int64_t>(a->d3) - b->d3);
    // Two values of any datatype not listed above compare as equal.
    default:
        return 0;
    }
}

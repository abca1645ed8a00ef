// The scalar datatypes through source text: arithmetic, comparison,
// accessors, random and make/to.

#include <gtest/gtest.h>

#include <string>

#include "../support/leak_roots.h"
#include "test_eval.h"
#include "values/collector.h"

namespace {

// One row pairs source text for eval_text with the exact text it must return. A failure is
// expected as text too, "error" and its number, so a row checks a refused operation in the same
// way as a result.
struct Case {
    const char* source;
    const char* expected;
};

// N is deduced from the array, so a table needs no row count. Rows run in order against one
// lasting set of words: a word assigned in one row is still there in the next. Moving or deleting
// a row that assigns can therefore break the rows under it. EXPECT_EQ lets the remaining rows run
// after a mismatch and prints the source of the failing one.
template <size_t N>
void run_table(const Case (&cases)[N]) {
    for (const Case& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
}

// The third row assigns min, and the later rows that name it depend on that. Integers hold 32 bits
// and overflow raises 401 instead of wrapping: 65536 * 65536 is 2^32 and fails, while -65536 *
// 32768 is exactly -2^31 and fits. Division gives an integer if it comes out even (6 / 3) and a
// decimal if not (7 / 2). The remainder takes the sign of the left operand, so -7 // 2 is -1 and 7
// // -2 is 1.
const Case k_integers_arithmetic_and_overflow[] = {
    {"1 + 2", "3"},
    {"2147483647 + 1", "error 401"},
    {"min: -2147483647 - 1 min - 1", "error 401"},  // -2147483648 scans as a decimal
    {"min + min", "error 401"},
    {"65536 * 65536", "error 401"},
    {"-65536 * 32768", "-2147483648"},
    {"7 / 2", "3.5"},
    {"6 / 3", "2"},
    {"1 / 0", "error 400"},
    {"min / -1", "error 401"},
    {"7 // -2", "1"},
    {"-7 // 2", "-1"},
    {"min // -1", "0"},
    {"5 // 0", "error 400"},
    {"1 + 1.5", "2.5"},
    {"decimal? 1 + 1.0", "true"},
    {"3 - 0.5", "2.5"},
    {"1 + #\"a\"", "98"},
    {"negate min", "error 401"},  // no positive counterpart
    {"absolute min", "error 401"},
    {"absolute -5", "5"},
    {"complement 0", "-1"},
    {"12 and 10", "8"},
    {"12 or 3", "15"},
    {"12 xor 10", "6"},
    {"minimum 3 2.5", "2.5"},
    {"maximum 3 2.5", "3"},
    {"odd? 3", "true"},
    {"even? -4", "true"},
    {"negative? min", "true"},
    {"integer? -2147483648", "true"},  // the most negative integer scans as one
    {"integer? -2147483649", "false"},
    {"positive? 0", "false"},
    {"zero? 0", "true"},
    {"1 + 1-Jan-2000", "2-Jan-2000"},
    {"subtract 1 1:00", "error 304"},
    {"1 and 1.5", "error 304"},
    {"make 1 1:00", "3600"},
};

TEST(Integers, ArithmeticAndOverflow) { run_table(k_integers_arithmetic_and_overflow); }

// Power gives a decimal even for two integers. Bit and parity operations drop the fraction first:
// 2.7 becomes 2, whose complement is -3. Equality allows for rounding. Doubles just above 4.0 are
// 2^-50 apart, so 4.0 + 1E-15 lands one step away and still counts as equal, while 4.0 + 1E-14
// lands eleven steps away and does not. A decimal combined with money gives money.
const Case k_integers_power_and_decimals[] = {
    {"0 ** 0", "0"},  // integral decimals mold without a point
    {"2 ** 0.5", "1.4142135623731"},
    {"decimal? 2 ** 10", "true"},
    {"-8 ** 0.5", "error 402"},
    {"-2 ** -1", "-0.5"},
    {"-2 ** -2", "error 402"},
    {"1.5 + 1.5", "3"},
    {"1E308 * 10", "error 401"},
    {"1.0 / 0", "error 400"},
    {"5.5 // 2", "1.5"},
    {"-5.5 // 2", "-1.5"},
    {"1.5 // 0.0", "error 400"},
    {"complement 2.7", "-3"},
    {"odd? 3.7", "true"},
    {"zero? 0.0", "true"},
    {"negate 1.5", "-1.5"},
    {"0.1 + 0.2 = 0.3", "true"},
    {"1E300 = (1E300 * (1 + 1E-15))", "true"},
    {"1.0 = 1.0000001", "false"},
    // Near the tolerance: tiny values compare absolutely, others by mantissa.
    {"1E-20 = 2E-20", "true"},
    {"-1E-20 < 1E-20", "false"},
    {"4.0 < (4.0 + 1E-15)", "false"},
    {"4.0 = (4.0 + 1E-14)", "false"},
    {"1E300 <> (1E300 * (1 + 1E-14))", "true"},
    {"1.5 + $1", "$2.50"},
    {"2.5 - $1", "$1.50"},
    {"1.5 and 1", "error 312"},
    {"1.5 + 1x1", "error 312"},
};

TEST(Integers, PowerAndDecimals) { run_table(k_integers_power_and_decimals); }

// Loose equality converts between integer and decimal, strict equality does not, so 1 = 1.0 holds
// and 1 == 1.0 fails. Between an integer and a string, equality quietly answers false, but
// ordering raises 304 because there is no order to report. Money is not equal to a plain number of
// the same amount. Between integer and char the operand order matters for strict equality, which
// is why both directions have a row.
const Case k_comparison_across_numbers_and_types[] = {
    {"1 = 1.0", "true"},
    {"1 == 1.0", "false"},
    {"1.0 == 1", "false"},
    {"strict-not-equal? 1 2", "true"},
    {"strict-not-equal? 1 1", "false"},
    {"1 < 1.5", "true"},
    {"2147483647 > -1", "true"},
    {"1 < \"a\"", "error 304"},
    {"1 = \"a\"", "false"},
    {"1 <> \"a\"", "true"},
    {"65 = #\"A\"", "true"},
    {"65 == #\"A\"", "false"},
    {"#\"A\" == 65", "true"},
    {"#\"a\" = #\"A\"", "false"},
    {"#\"a\" < #\"b\"", "true"},
    {"true = true", "true"},
    {"true = none", "false"},
    {"true < false", "error 312"},
    {"none = none", "true"},
    {"none <> 1", "true"},
    {"$1 = 1", "false"},
    {"1 = $1", "false"},
    {"1.5 = $1.5", "false"},
    {"1.5 < \"a\"", "error 304"},
};

TEST(Comparison, AcrossNumbersAndTypes) { run_table(k_comparison_across_numbers_and_types); }

// The bitwise operations accept none as false but refuse an integer with 304, whereas arithmetic
// on a logic value is refused with 312. In conversion, zero of either number type and none become
// false, and 2 becomes true.
const Case k_logic_actions[] = {
    {"true and false", "false"},
    {"true or none", "true"},
    {"true xor true", "false"},
    {"complement true", "false"},
    {"true and 1", "error 304"},
    {"true + true", "error 312"},
    {"make logic! 0", "false"},
    {"make logic! 0.0", "false"},
    {"make logic! none", "false"},
    {"make logic! \"\"", "true"},
    {"to logic! 2", "true"},
    {"make none! 5", "none"},
    {"none + 1", "error 312"},
};

TEST(Logic, Actions) { run_table(k_logic_actions); }

// A left operand without a denomination accepts one on the right and keeps its own form, so $1 +
// USD$1 is $2.00. The reverse order raises 319, as do two different denominations. Money divided
// by money is a plain decimal: $10 / $4 is 2.5. A denomination longer than three letters is
// refused with 305. The rows with m build on each other: m/1 sets GBP, and the next row changes
// the amount and still expects GBP. In a block the sign covers both parts, so [-1 50] is -1.50.
const Case k_money_arithmetic_and_denominations[] = {
    {"$1.50 + $2", "$3.50"},
    {"USD$1 + EUR$1", "error 319"},
    {"$1 + USD$1", "$2.00"},
    {"USD$1 + $1", "error 319"},
    {"USD$1 = EUR$1", "error 319"},
    {"usd$1 + USD$2", "USD$3.00"},
    {"$10 / $4", "2.5"},
    {"$1 * $2", "error 304"},
    {"$10 * 3", "$30.00"},
    {"3 * $10", "$30.00"},
    {"1 + USD$2", "USD$3.00"},
    {"5 - USD$2", "USD$3.00"},
    {"$10 / 4", "$2.50"},
    {"$10 // $3", "$1.00"},
    {"$1 / 0", "error 400"},
    {"$1 + 1x1", "error 304"},
    {"$1 < $2", "true"},
    {"$1 = $1.00", "true"},
    {"maximum $1 $2", "$2.00"},
    {"negate EUR$1", "-EUR$1.00"},
    {"zero? $0", "true"},
    {"first EUR$1.5", "\"EUR\""},
    {"first $1", "\"\""},
    {"second EUR$1.5", "1.5"},
    {"pick EUR$1.5 3", "none"},
    {"m: $1 m/1: \"GBP\" m", "GBP$1.00"},
    {"m/2: 7 m", "GBP$7.00"},
    {"m/1: \"POUND\"", "error 305"},
    {"poke m 3 1", "error 314"},
    {"m/x", "error 311"},
    {"to money! 2", "$2.00"},
    {"to money! \"USD$1.25\"", "USD$1.25"},
    {"to money! \"1.25\"", "$1.25"},
    {"to money! [USD 1 50]", "USD$1.50"},
    {"to money! [-1 50]", "-$1.50"},
    {"to money! [LONG 1]", "error 305"},
    {"to money! #\"a\"", "error 305"},
};

TEST(Money, ArithmeticAndDenominations) { run_table(k_money_arithmetic_and_denominations); }

// Character arithmetic wraps within one byte: "a" - "b" is 97 - 98 = -1, which shows as 255, and
// FF + 1 becomes 0. Char minus char yields an integer, while char plus or minus a number yields a
// char, with the fraction of the number dropped (1.7 counts as 1). Conversion does not wrap: 256
// and -1 raise 401.
const Case k_chars_actions[] = {
    {"#\"a\" + 1", "#\"b\""},
    {"#\"b\" - #\"a\"", "1"},
    {"#\"a\" - #\"b\"", "255"},
    {"#\"a\" - 1", "#\"`\""},
    {"#\"^(FF)\" + 1", "#\"^@\""},
    {"#\"a\" / 0", "error 400"},
    {"#\"a\" + 1.7", "#\"b\""},
    {"#\"a\" + 1:00", "error 304"},
    {"#\"a\" = \"a\"", "false"},
    {"to integer! complement #\"^@\"", "255"},
    {"negative? #\"a\"", "false"},
    {"positive? #\"^@\"", "true"},
    {"random #\"^@\"", "#\"^@\""},
    {"to char! 65", "#\"A\""},
    {"to char! 256", "error 401"},
    {"to char! -1", "error 401"},
    {"to char! \"ab\"", "error 305"},
    {"to char! \"a\"", "#\"a\""},
    {"to char! 66.9", "#\"B\""},
};

TEST(Chars, Actions) { run_table(k_chars_actions); }

// Operations work on x and y separately, and a single number applies to both. 10x20 // 3x7 is 10
// // 3 = 1 and 20 // 7 = 6, and minimum 10x1 1x10 picks 1 from each side. One zero divisor is
// enough to fail the whole pair, as 0x1 shows. The rows with p form a chain: it starts as 3x4,
// becomes 7x4, then 7x2 since 2.9 is cut to 2, and the later pick expects the changed 7. Reading
// past the second part gives none, writing there raises 314.
const Case k_pairs_arithmetic_and_access[] = {
    {"10x20 + 1", "11x21"},
    {"1 + 10x20", "11x21"},
    {"10x20 * 1.5", "15x30"},
    {"10x20 / 4.0", "2x5"},
    {"10x20 / 0x1", "error 400"},
    {"10x20 / 0", "error 400"},
    {"10x20 // 3x7", "1x6"},
    {"10x20 > 1x1", "error 304"},
    {"10x20 = 10x20", "true"},
    {"10x20 = 10", "false"},
    {"10x20 + 1:00", "error 304"},
    {"minimum 10x1 1x10", "1x1"},
    {"maximum 10x1 1x10", "10x10"},
    {"positive? 0x0", "true"},
    {"negative? -1x0", "false"},
    {"odd? 3x5", "true"},
    {"2147483647x0 + 1x0", "error 401"},
    {"negate 1x-2", "-1x2"},
    {"p: 3x4 p/x", "3"},
    {"p/y", "4"},
    {"p/2", "4"},
    {"first p", "3"},
    {"p/x: 7 p", "7x4"},
    {"p/y: 2.9 p", "7x2"},
    {"p/z", "error 311"},
    {"p/x: \"a\"", "error 305"},
    {"pick p 3", "none"},
    {"poke p 3 1", "error 314"},
    {"pick p true", "7"},
    {"to pair! [3]", "3x0"},
    {"to pair! [3 4]", "3x4"},
    {"to pair! 5", "5x5"},
    {"to pair! none", "0x0"},
    {"to pair! \"3x4\"", "3x4"},
    {"to pair! \"abc\"", "none"},
    {"to pair! [1 2 3]", "error 305"},
};

TEST(Pairs, ArithmeticAndAccess) { run_table(k_pairs_arithmetic_and_access); }

const Case k_tuples_clamping_and_access[] = {
    {"1.2.3 + 1.1.1.1", "2.3.4.1"},
    {"200.200.200 + 100", "255.255.255"},
    {"1.2.3 + 300", "255.255.255"},
    {"1.2.3 - 5", "0.0.0"},
    {"10.20.30 * 1.5", "15.30.45"},
    {"10.20.30 / 0", "error 400"},
    {"10.20.30 and 6", "2.4.6"},
    {"1.2.3 = 1.2.3.0", "true"},
    {"1.2.3 < 1.2.4", "true"},
    {"1.2.3 < 1", "error 305"},
    {"1.2.3 + 1:00", "error 305"},
    {"1.2.3 = \"a\"", "false"},
    {"1.2.3 ** 2", "error 312"},
    {"complement 0.255.1", "255.0.254"},
    {"length? 1.2.3.4", "4"},
    {"t: 1.2.3 t/2", "2"},
    {"t/2: 300 t", "1.255.3"},
    {"t/4", "none"},
    {"t/4: 1", "error 314"},
    {"t/1: 1.5", "error 305"},
    {"fourth t", "error 314"},
    {"last t", "3"},
    {"zero? 0.0.0", "true"},
    {"to tuple! [1 2 259]", "1.2.3"},
    {"to tuple! [1 2 3 4 5 6 7 8 9 10 11]", "error 314"},
    {"to tuple! [1 a]", "error 305"},
    {"to tuple! \"1.2.3\"", "1.2.3"},
    {"to tuple! \"abc\"", "error 305"},
    {"to tuple! #{010203}", "1.2.3"},
};

TEST(Tuples, ClampingAndAccess) { run_table(k_tuples_clamping_and_access); }

// A plain number counts as seconds, so 1:00 + 30 is 1:00:30, yet 1:00 = 60 is false. Time divided
// by time is a number, and the remainder is a time: 60 minutes over 25 leaves 0:10. Whole seconds
// must fit 32 bits: 2147483000 + 3600 passes 2147483647 and raises 401. The parts of a negative
// time carry its sign, so -1:30 has hour -1 and minute -30. The rows with t depend on the ones
// above them.
const Case k_times_arithmetic_and_access[] = {
    {"1:00 / 0:20", "3"},
    {"1:00 // 0:25", "0:10"},
    {"1:30 / 2", "0:45"},
    {"1:00 + 30", "1:00:30"},
    {"1:00 + 0.5", "1:00:00.5"},
    {"1:00 - 2:00", "-1:00"},
    {"1:00 * 2", "2:00"},
    {"2 * 1:00", "2:00"},
    {"1:00 * 1:00", "error 312"},
    {"1:00 / 0", "error 400"},
    {"1:00 / 0:00", "error 400"},
    {"(to time! 2147483000) * 2", "error 401"},
    {"(to time! 2147483000) + 1:00", "error 401"},
    {"0:00:01 / 0.0000000001", "error 401"},
    {"1:00 < 1:00:01", "true"},
    {"1:00 = 60", "false"},
    {"1:00 < 60", "error 304"},
    {"negate 1:30", "-1:30"},
    {"negative? -0:00:00.5", "true"},
    {"odd? 0:00:01", "true"},
    {"odd? 0:00:01.5", "false"},
    {"pick 1:30:45.5 3", "45.5"},
    {"t: -1:30 t/hour", "-1"},
    {"t/minute", "-30"},
    {"t: 1:30:45 t/hour: 2 t", "2:30:45"},
    {"t/second: 1.25 t", "2:30:01.25"},
    {"t/minute: \"a\"", "error 305"},
    {"fourth 1:00", "error 315"},
    {"pick 1:00 4", "none"},
    {"poke 1:00 4 1", "error 314"},
    {"t/day", "error 311"},
    {"random 0:00", "error 312"},
    {"to time! 90", "0:01:30"},
    {"to time! 1.5", "0:00:01.5"},
    {"to time! [1 2 3]", "1:02:03"},
    {"to time! [1 2 3.5]", "1:02:03.5"},
    {"to time! \"1:30\"", "1:30"},
    {"to time! \"junk\"", "none"},
    {"to time! none", "0:00"},
    {"to time! [1 2 3 4]", "error 305"},
};

TEST(Times, ArithmeticAndAccess) { run_table(k_times_arithmetic_and_access); }

// Comparison brings both sides to the same zone: 10:00+2:00 equals 8:00. The rows with d are one
// long chain. From 2-Mar-2004, day 40 of March carries to 9-Apr, month 14 carries to February
// 2005, and time 25:00 moves to 1:00 the next day. Setting the zone leaves the clock reading
// alone, and setting the date drops the zone. Years run from 0 to 16383, and arithmetic past
// either end raises 401. Zones go in half hours, so -5:10 is refused.
const Case k_dates_arithmetic_and_zones[] = {
    {"31-Dec-1999/23:00 + 2:00", "1-Jan-2000/1:00"},
    {"1-Mar-2000 - 1", "29-Feb-2000"},
    {"1-Mar-1900 - 1", "28-Feb-1900"},
    {"31-Jan-2000 + 1", "1-Feb-2000"},
    {"1-Jan-2000 - 31-Dec-1999", "1"},
    {"1-Jan-2001 - 1-Jan-2000", "366"},
    {"1-Jan-2000/10:00+2:00 = 1-Jan-2000/8:00", "true"},
    {"1-Jan-2000/1:00+2:00 < 31-Dec-1999/23:30", "true"},
    {"1-Jan-2000 = 1-Jan-2000/12:00", "true"},
    {"1-Jan-2000 < 2-Jan-2000", "true"},
    {"1-Jan-2000 = 1", "false"},
    {"1-Jan-2000 < 1", "error 304"},
    {"1:00 + 1-Jan-2000/1:00", "1-Jan-2000/2:00"},
    {"1-Jan-2000 + 1:00", "error 312"},
    {"1-Jan-2000 * 2", "error 312"},
    {"(to date! [31 12 65535]) + 1", "error 305"},
    // The last year the scanner reads back is the last a date reaches.
    {"31-Dec-16383 + 1", "error 401"},
    {"31-Dec-16383/23:00 + 2:00", "error 401"},
    {"31-Dec-16383 - 1", "30-Dec-16383"},
    {"to date! [1 1 16384]", "error 305"},
    {"1-Jan-0000 - 1", "error 401"},
    {"d: 1-Jan-2000 d/weekday", "6"},
    {"d/julian", "1"},
            {"d: 31-Dec-2000 d/julian", "366"},
    {"d: 2-Mar-2004/10:30+1:00 d/year", "2004"},
    {"d/month", "3"},
    {"d/day", "2"},
    {"d/time", "10:30"},
    {"d/zone", "1:00"},
    {"d/date", "2-Mar-2004"},
    {"fifth d", "1:00"},
    {"pick d 6", "none"},
    {"d/day: 40 d", "9-Apr-2004/10:30+1:00"},
    {"d/month: 14 d", "9-Feb-2005/10:30+1:00"},
    {"d/time: 25:00 d", "10-Feb-2005/1:00+1:00"},
    {"d/zone: -5:00 d", "10-Feb-2005/1:00-5:00"},
    {"d/date: 1-Jan-1999 d", "1-Jan-1999/1:00"},
    {"d/year: \"x\"", "error 305"},
    {"d/nothing", "error 311"},
    {"poke d 9 1", "error 314"},
    {"d/weekday: 1", "error 311"},
    {"odd? 1-Jan-2000", "true"},
    {"to date! [2000 1 2]", "2-Jan-2000"},
    {"to date! [2 1 2000]", "2-Jan-2000"},
    {"to date! [1 1 2000 10:00 -5:00]", "1-Jan-2000/10:00-5:00"},
    {"to date! [1 1 2000 10:00 -5:10]", "error 305"},
    {"to date! [1 1 2000 10:00 -5:00 1]", "error 305"},
    {"to date! [1 a 2000]", "error 305"},
    {"to date! [32 1 2000]", "1-Feb-2000"},
    {"to date! \"1-Jan-2000\"", "1-Jan-2000"},
    {"to date! \"nonsense\"", "error 305"},
    {"random 1-Jan-0000", "error 312"},
};

TEST(Dates, ArithmeticAndZones) { run_table(k_dates_arithmetic_and_zones); }

TEST(Random, SequencesFromASeed) {
    // state = state * 1103515245 + 12345, twice per number; the upper
    // halves of the two states make the 32-bit result.
    uint32_t state = 1;
    // The state is captured by reference, so each call continues where the last one stopped.
    // Unsigned 32-bit multiplication wraps, and that wrap is part of the generator: a wider type
    // would give other numbers.
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        const uint32_t s1 = state;
        state = state * 1103515245u + 12345u;
        return (s1 & 0xFFFF0000u) | (state >> 16);
    };
    // Declarators in one declaration are evaluated from left to right, so r1 is the first number
    // after seeding, r2 the second and r3 the third.
    const uint32_t r1 = next(), r2 = next(), r3 = next();
    const std::string expected = "[" + std::to_string(r1 % 10 + 1) + " " + std::to_string(-static_cast<int64_t>(r2 % 7) - 1) +
                                 " " + std::to_string(r3 % 1000000 + 1) + ".0]";
    // Seed 1 matches the starting state above. The next three lines use up one number each, in the
    // order r1, r2, r3, so a call to random added between them would shift the rest.
    EXPECT_EQ(eval_text("random/seed 1"), "unset");
    EXPECT_EQ(eval_text("random 10"), std::to_string(r1 % 10 + 1));
    // A negative limit mirrors the range: r2 % 7 is 0..6, which gives -1..-7. The cast to a signed
    // 64-bit type comes before the minus because negating the unsigned remainder would wrap.
    EXPECT_EQ(eval_text("random -7"), std::to_string(-static_cast<int64_t>(r2 % 7) - 1));
    // The decimal limit uses the same remainder as an integer would. The result is a decimal, but
    // whole decimals print without a point, so the integer text matches.
    EXPECT_EQ(eval_text("random 1000000.0"), std::to_string(r3 % 1000000 + 1));
    EXPECT_EQ(eval_text("random/seed 1 a: random 1000 random/seed 1 b: random 1000 a = b"), "true");
    // A limit of zero has no range to draw from and comes back as it is, and so does 0.5 in the
    // next line, which has no whole part.
    EXPECT_EQ(eval_text("random 0"), "0");
    EXPECT_EQ(eval_text("random 0.5"), "0.5");
    // Tuple parts are drawn from 0 up to one less than the limit, unlike integers, which start at
    // 1. A limit of 1 must therefore give 0, and limits 2 and 3 give at most 1 and 2. The last of
    // these checks reads the r assigned in the line before it.
    EXPECT_EQ(eval_text("r: random 1.2.3 r/1 = 0"), "true");
    EXPECT_EQ(eval_text("r: random 1.2.3 r/2 <= 1"), "true");
    EXPECT_EQ(eval_text("r/3 <= 2"), "true");
    // The second seeding wins: after false the sequence starts again at r1, just as after seed 1,
    // whatever true had set.
    EXPECT_EQ(eval_text("random/seed true random/seed false random 10"), std::to_string(r1 % 10 + 1));
    // The secure variant has no sequence to predict, so just the range 1..5 is checked.
    EXPECT_EQ(eval_text("r: random/secure 5 (r >= 1) and (r <= 5)"), "true");
    // The magnitude 2147483648 does not fit a signed 32-bit integer, so a plain negation of the
    // limit would overflow. The sign of the result shows that this case is handled.
    EXPECT_EQ(eval_text("r: random -2147483648 r < 0"), "true");
    // This limit is far above the 32-bit range, and the result must still come out positive.
    EXPECT_EQ(eval_text("r: random 1E20 r > 0"), "true");
    // The next line reads the d assigned here, so the two must stay together and in this order.
    EXPECT_EQ(eval_text("d: random 31-Dec-2000/12:00 d/year <= 2000"), "true");
    EXPECT_EQ(eval_text("(d/time > 0:00) and (d/time <= 12:00)"), "true");
    EXPECT_EQ(eval_text("t: random 0:00:10 (t >= 0:00:01) and (t <= 0:00:10)"), "true");
    // Each part of a pair follows the sign of its own limit: x lies in 1..3 and y in -3..-1.
    EXPECT_EQ(eval_text("p: random 3x-3 (p/x >= 1) and (p/y <= -1)"), "true");
}

// Issues are read as hexadecimal into 32 bits, so #FFFFFFFF is -1, and binaries are read high byte
// first: 01 02 is 1 * 256 + 2 = 258. A block of two numbers is a mantissa and a power of ten: [15
// -1] is 15 * 0.1 = 1.5. Exponent 400 overflows with 401, but a zero mantissa stays 0 under a huge
// exponent, and a huge negative exponent gives 0 without an error. Fractions are cut toward zero,
// so -1.9 becomes -1.
const Case k_make_to_conversion_rows[] = {
    {"make integer! \"12\"", "12"},
    {"to integer! \"12\"", "12"},
    {"make 0 \"12\"", "12"},
    {"to integer! 1E10", "error 401"},
    {"to integer! -1E10", "error 401"},
    {"to integer! -1.9", "-1"},
    {"to integer! \"1.5\"", "1"},
    {"to integer! \"abc\"", "error 305"},
    {"to integer! #FFFFFFFF", "-1"},
    {"to integer! #FF", "255"},
    {"to integer! #FG", "error 305"},
    {"to integer! #{0102}", "258"},
    {"to integer! 1:30", "5400"},
    {"to integer! true", "1"},
    {"to integer! #\"A\"", "65"},
    {"to integer! [1]", "error 305"},
    {"to decimal! 3", "3"},
    {"to decimal! \"2.5\"", "2.5"},
    {"to decimal! 0:00:01.5", "1.5"},
    {"to decimal! [15 -1]", "1.5"},
    {"to decimal! [1 2]", "100"},
    {"to decimal! [1 400]", "error 401"},
    {"to decimal! [0 100000000]", "0"},
    {"to decimal! [1 -100000000]", "0"},
    {"to decimal! $1", "error 305"},
    {"make number! 1", "error 312"},
    {"make datatype! 1", "error 312"},
    {"make any-type! 1", "error 312"},
    {"to word! \"abc\"", "abc"},
    {"to set-word! 'abc", "abc:"},
    {"to word! \"\"", "error 315"},
    {"to word! 1", "error 304"},
    {"to refinement! \"only\"", "/only"},
    {"make error! \"oops\"", "error 800"},
};

TEST(MakeTo, ConversionRows) { run_table(k_make_to_conversion_rows); }

// Words compare without regard to case, even strictly. Strict equality adds the kind of word, so
// 'a and a: are equal loosely and differ strictly. Ordering goes by spelling, and against an
// integer it answers false, where an integer on the left of a string raises 304.
const Case k_word_values_comparisons[] = {
    {"'a = 'A", "true"},
    {"'a == 'A", "true"},
    {"'a = to set-word! 'a", "true"},
    {"'a == to set-word! 'a", "false"},
    {"'a = \"a\"", "false"},
    {"'a <> \"a\"", "true"},
    {"'a < 'B", "true"},
    {"'b > 'A", "true"},
    {"'a < 1", "false"},
    {"'a + 1", "error 312"},
};

TEST(WordValues, Comparisons) { run_table(k_word_values_comparisons); }

// The row that makes f must come before the three that take its parts: first gives the arguments,
// second the body and third the specification. There is no fourth part, and asking for it raises
// 315. Functions can be tested for equality but have no order, hence 312.
const Case k_function_values_parts[] = {
    {"second :add", "1"},
    {"second :+", "1"},
    {"first :add", "[value1 value2]"},
    {"f: make function! [a /b c] [a] first :f", "[a /b c]"},
    {"second :f", "[a]"},
    {"third :f", "[a /b c]"},
    {"pick :f 4", "error 315"},
    {"second :print", "none"},
    {":add = :add", "true"},
    {":add = :subtract", "false"},
    {":add < :add", "error 312"},
};

TEST(FunctionValues, Parts) { run_table(k_function_values_parts); }

TEST(Objects, MakeFromObjectStoresLiterally) {
    // A field holding a function is copied, not called.
    EXPECT_EQ(eval_text("o1: make object! [a: 1] o2: make object! [b: make function! [] [99] c: 'w]"
                        " o3: make o1 o2 third o3"),
              "[a: 1 b: func [][99] c: w]");
    // The words o1 and o4 stay defined for the checks below. A block given to make adds to or
    // overrides the fields of o1 in a new object, so o4/a is 2.
    EXPECT_EQ(eval_text("o4: make o1 [a: 2] o4/a"), "2");
    EXPECT_EQ(eval_text("o1 = o1"), "true");
    EXPECT_EQ(eval_text("o1 = o4"), "false");
    EXPECT_EQ(eval_text("o1 < o4"), "error 312");
    EXPECT_EQ(eval_text("pick o1 3"), "error 315");
    // An existing object as the prototype accepts a block or another object, but not an integer.
    // The datatype form in the next line refuses an object that the prototype form accepts.
    EXPECT_EQ(eval_text("make o1 1"), "error 305");
    EXPECT_EQ(eval_text("make object! o1"), "error 305");
}

// Every table again, collecting before each allocation: a value left
// unguarded across an allocation shows up as a wrong result or a crash.
void run_all_tables() {
    // A new table has to be added here by hand, or it will not be run under torture mode. The
    // tables reuse short words such as t, p and d; this works, also on a second pass, because each
    // table assigns a word before the first row that reads it.
    run_table(k_integers_arithmetic_and_overflow);
    run_table(k_integers_power_and_decimals);
    run_table(k_comparison_across_numbers_and_types);
    run_table(k_logic_actions);
    run_table(k_money_arithmetic_and_denominations);
    run_table(k_chars_actions);
    run_table(k_pairs_arithmetic_and_access);
    run_table(k_tuples_clamping_and_access);
    run_table(k_times_arithmetic_and_access);
    run_table(k_dates_arithmetic_and_zones);
    run_table(k_make_to_conversion_rows);
    run_table(k_word_values_comparisons);
    run_table(k_function_values_parts);
}

TEST(ScalarTables, UnderTortureMode) {
    // A first normal run grows the symbol table and the stacks, so that
    // nothing made before the leak checker is quieted gets replaced below.
    run_all_tables();
    collect();  // garbage made so far is freed for real, not kept poisoned
#ifdef KESTO_LEAK_ROOTS
    // Torture mode keeps freed buffers poisoned and never returns them.
    __lsan::ScopedDisabler keep_torture_buffers_quiet;
#endif
    // The copy is taken before the limits change. At the end just the two ballast fields are
    // written back from it, not the whole structure, so other counters keep what the second run
    // did to them.
    const MemoryCounters saved = g_memory;
    g_memory.ballast_limit = 0;
    g_memory.ballast = 0;
    // A failing row does not leave the function, since run_table uses EXPECT_EQ, so the two
    // restoring lines below are still reached and later tests run with the normal limit.
    run_all_tables();
    g_memory.ballast_limit = saved.ballast_limit;
    g_memory.ballast = saved.ballast;
}

}  // namespace

namespace {

// The pool counters and the ballast: both move on any allocation.
struct AllocationSnapshot {
    // These fields are compared for exact equality, so a snapshot is useful for proving that
    // nothing at all was allocated, not for measuring how much.
    int32_t ballast;
    uint32_t free_units[PoolCount];
    uint64_t total_units[PoolCount];

    static AllocationSnapshot take() {
        AllocationSnapshot s{};
        s.ballast = g_memory.ballast;
        // The pool index here is the index into both arrays, so two snapshots can be compared pool
        // by pool.
        for (unsigned p = 0; p < PoolCount; ++p) {
            const PoolStats st = pool_stats(p);
            s.free_units[p] = st.free_count;
            s.total_units[p] = st.total_units;
        }
        return s;
    }
    bool operator==(const AllocationSnapshot& o) const {
        if (ballast != o.ballast) return false;
        for (unsigned p = 0; p < PoolCount; ++p)
            if (free_units[p] != o.free_units[p] || total_units[p] != o.total_units[p]) return false;
        return true;
    }
};

TEST(Arithmetic, IntegerAndDecimalFastPathsDoNotAllocate) {
    // The values are chosen so that x is an integer and y a decimal. The expressions below then
    // cover integer with integer, decimal with decimal, and both mixed orders.
    eval_text("x: 1 y: 2.5");
    const std::string source = "x + 2 x - 2 x < 2 x = 2 y + 1.5 y - 1.5 y < 1.0 y = 2.5 x + y y - x x < y y = x";
    // The result cell is copied first because later calls may reuse the place scan_text returned.
    // The copy is then guarded by ValueSave, which keeps the block alive through collections.
    ValueCell block = *scan_text(source.data(), source.size());
    ValueSave keep(&block);
    Series* b = cell_series(&block);
    // Scanned words start out unbound. They must be bound to the global context, where the line
    // above set x and y, before the block can be run.
    bind_block(global_context(), block_at(b, 0), true);
    do_block(b, 0);  // the first run may grow the evaluator's stacks
    const AllocationSnapshot before = AllocationSnapshot::take();
    // A thousand passes make even a rare allocation show up. The snapshot before the loop has to
    // follow the warm-up run, or the growth of the stacks would count as a difference.
    for (int i = 0; i < 1000; ++i) do_block(b, 0);
    EXPECT_TRUE(AllocationSnapshot::take() == before);
}

}  // namespace

#include <algorithm>
#include <vector>

#include "types/compare.h"
#include "types/dispatch.h"

namespace {

// Sorts the values of [source] with compare_values and molds them back.
std::string sorted(const std::string& source, bool case_sensitive) {
    // This helper calls the scanner directly instead of going through eval_text, so it starts the
    // interpreter itself.
    boot_interpreter();
    ValueCell block = *scan_text(source.data(), source.size());
    ValueSave keep(&block);
    Series* b = cell_series(&block);
    // The range stops at the tail, so the end marker is not sorted. The block keeps the original
    // cells during the sort, and through the guarded block the strings and inner blocks they refer
    // to stay reachable.
    std::vector<ValueCell> cells(block_at(b, 0), block_at(b, 0) + b->tail);
    // A stable sort makes ties visible: values that compare equal keep their source order, and the
    // expected texts rely on that.
    std::stable_sort(cells.begin(), cells.end(), [case_sensitive](const ValueCell& x, const ValueCell& y) {
        return compare_values(&x, &y, case_sensitive) < 0;
    });
    // The sorted cells overwrite the same number of slots, so tail and end marker stay valid.
    std::copy(cells.begin(), cells.end(), block_at(b, 0));
    Series* text = mold_limited(&block, 0, true);
    return std::string(reinterpret_cast<char*>(text->data), text->tail);
}

TEST(Ordering, ByTypeCodeThenValue) {
    // Integers and decimals interleave by value; then money, then strings.
    EXPECT_EQ(sorted("\"b\" $2 2.5 1 \"A\" $1 3 -1.5 none #\"a\" 1-Jan-2000", false),
              "[none -1.5 1 2.5 3 $1.00 $2.00 1-Jan-2000 #\"a\" \"A\" \"b\"]");
    // Without case, "a" equals "A", so the pairs keep their source order, lower case first. With
    // case, in the next line, the capitals come first, as their byte values are smaller.
    EXPECT_EQ(sorted("\"b\" \"a\" \"B\" \"A\"", false), "[\"a\" \"A\" \"b\" \"B\"]");
    EXPECT_EQ(sorted("\"b\" \"a\" \"B\" \"A\"", true), "[\"A\" \"B\" \"a\" \"b\"]");
    // Comparing by subtraction would overflow here, since 2147483647 - (-1) does not fit 32 bits.
    EXPECT_EQ(sorted("2147483647 -1 0", false), "[-1 0 2147483647]");
    EXPECT_EQ(sorted("1:00 0:30 -0:10", false), "[-0:10 0:30 1:00]");
    // Pairs are ordered by y before x: the y values 1, 2 and 5 decide, although the x values run
    // 2, 1, 0.
    EXPECT_EQ(sorted("1x2 2x1 0x5", false), "[2x1 1x2 0x5]");
    EXPECT_EQ(sorted("1.2.3.1 1.2.3 1.1.9", false), "[1.1.9 1.2.3 1.2.3.1]");
    // Blocks stop at the first pair of elements of different types.
    EXPECT_EQ(sorted("[1 b] [1 a] [1] [1 2]", false), "[[1] [1 a] [1 b] [1 2]]");
    EXPECT_EQ(sorted("true false", false), "[false true]");
    // Words ignore case as well, so A and a tie and stay in source order.
    EXPECT_EQ(sorted("b A a", false), "[A a b]");
    // Zones count: 1:00+2:00 is 23:00 UTC the day before.
    EXPECT_EQ(sorted("1-Jan-2000/1:00+2:00 31-Dec-1999/23:30", false), "[1-Jan-2000/1:00+2:00 31-Dec-1999/23:30]");
}

TEST(Ordering, NearEquality) {
    // In doubles, 0.1 + 0.2 is one step above 0.3. The third check below is thousands of steps
    // apart at 1.0, where a step is about 2.2E-16.
    EXPECT_TRUE(almost_equal(0.1 + 0.2, 0.3));
    EXPECT_TRUE(almost_equal(1e300, 1e300 * (1 + 1e-15)));
    EXPECT_FALSE(almost_equal(1.0, 1.0 + 1e-12));
    // Either side of a power of two: unequal unless within 2^-51.
    EXPECT_FALSE(almost_equal(1024.0, 1024.0 - 1e-12));
    // 1.0 - 1e-17 rounds back to exactly 1.0, so this checks identical values. The next line
    // compares two zeros whose sign bits differ.
    EXPECT_TRUE(almost_equal(1.0, 1.0 - 1e-17));
    EXPECT_TRUE(almost_equal(0.0, -0.0));
    ValueCell a, b;
    set_integer(&a, 3);
    // This is the next double after 3.0, so the check shows that the tolerance also applies
    // between an integer and a decimal.
    set_decimal(&b, 3.0000000000000004);
    EXPECT_EQ(compare_values(&a, &b, false), 0);
}

TEST(Objects, QueryListsAssignedWords) {
    // The trailing 0 makes the evaluation end in a plain number, so the object itself need not be
    // molded.
    EXPECT_EQ(eval_text("qo: make object! [a: 1 b: 2 c: 3] 0"), "0");
    // The native side needs a word to look up the object. Scanning "qo" gives a block with that
    // one word, which is copied, bound to the global context and then used to fetch the value.
    ValueCell name = *block_at(cell_series(scan_text("qo", 2)), 0);
    bind_word(global_context(), &name, false);
    ValueCell o = *get_var(&name);
    ValueSave keep_object(&o);
    // The result is copied and guarded before molding, because molding allocates text.
    const auto query = [&o](bool clear) {
        ValueCell r = *query_object(&o, clear);
        ValueSave keep(&r);
        Series* text = mold_limited(&r, 0, true);
        return std::string(reinterpret_cast<char*>(text->data), text->tail);
    };
    EXPECT_EQ(query(false), "none");
    // The fields are assigned in the order c, a, but the list below comes out in field order, [a
    // c], without the untouched b. Fields filled while the object was made do not count, which is
    // why the first query gives none.
    EXPECT_EQ(eval_text("qo/c: 30 qo/a: 10"), "10");
    // Passing true clears the marks after they are listed, so the same query right after finds
    // nothing.
    EXPECT_EQ(query(true), "[a c]");
    EXPECT_EQ(query(false), "none");
}

TEST(MathNatives, Results) {
    // Angles are in degrees unless /radians is given. Results must be exact where the mathematics
    // is: a raw cosine of 90 degrees in doubles is about 6E-17, not 0. For the same reason tangent
    // 90 must be recognised and raise 401 instead of returning a huge number. Logarithms of zero
    // or below and roots of negative numbers raise 402, while results too large to hold, such as
    // exp 1000, raise 401.
    const Case cases[] = {
        {"sine 30", "0.5"},
        {"sine -30", "-0.5"},
        {"cosine 90", "0"},
        {"cosine -60", "0.5"},
        {"sine 180", "0"},
        {"tangent 45", "1"},
        {"tangent -45", "-1"},
        {"tangent 90", "error 401"},
        {"tangent 270", "error 401"},
        {"sine/radians 0", "0"},
        {"arcsine 2", "error 401"},
        {"arcsine 1", "90"},
        {"arccosine/radians -1", "3.14159265358979"},
        {"arctangent 1", "45"},
        {"log-10 0", "error 402"},
        {"log-10 1000", "3"},
        {"log-2 8", "3"},
        {"log-e -1", "error 402"},
        {"square-root 16", "4"},
        {"square-root -1", "error 402"},
        {"exp 0", "1"},
        {"exp 1000", "error 401"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
}

TEST(Now, PartsAndRefinements) {
    // Each refinement selects one part of the moment, so two together contradict each other and
    // raise 326.
    EXPECT_EQ(eval_text("now/year/month"), "error 326");
    EXPECT_EQ(eval_text("date? now"), "true");
    EXPECT_EQ(eval_text("d: now d/year = now/year"), "true");
    EXPECT_EQ(eval_text("(now/weekday >= 1) and (now/weekday <= 7)"), "true");
    EXPECT_EQ(eval_text("d: now d/time/second = to integer! d/time/second"), "true");  // no fraction without /precise
    EXPECT_EQ(eval_text("time? now/time"), "true");
    EXPECT_EQ(eval_text("(now/zone) = (now/zone)"), "true");
    // With /date the value has no time at all, which reads as none and not as 0:00.
    EXPECT_EQ(eval_text("d: now/date d/time"), "none");
}

}  // namespace

#include <cstdlib>
#include <ctime>

#include "types/calendar.h"

namespace {

std::string molded(const ValueCell* v) {
    // The string is built from data and tail, so its length does not depend on a closing NUL.
    Series* text = mold_limited(v, 0, true);
    return std::string(reinterpret_cast<char*>(text->data), text->tail);
}

// Each instant gets the zone in force then, not the one in force now.
TEST(Calendar, LocalTimeUsesTheZoneOfTheInstant) {
    boot_interpreter();
    const char* old = std::getenv("TZ");
    // The text is copied because setenv may invalidate what getenv returned. After that, old
    // serves just to tell whether TZ was set, since unset and empty are different states to
    // restore.
    const std::string saved = old ? old : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // a POSIX rule: no zone files needed
    // The C library takes up a changed TZ when tzset is called, so it is needed both here and
    // after the old value is put back. In a POSIX rule the sign is reversed: CET-1 lies one hour
    // east of UTC.
    tzset();
    ValueCell d;
    // Noon UTC in July falls in summer time, so the clock shows 14:00+2:00. The January instant
    // below shows 13:00+1:00 under the same rule, and both must convert back to the same number of
    // seconds.
    date_from_calendar(&d, 1593604800, 0);  // 1-Jul-2020 12:00 UTC
    EXPECT_EQ(molded(&d), "1-Jul-2020/14:00+2:00");
    EXPECT_EQ(date_to_calendar(&d), 1593604800);
    date_from_calendar(&d, 1577880000, 0);  // 1-Jan-2020 12:00 UTC
    EXPECT_EQ(molded(&d), "1-Jan-2020/13:00+1:00");
    EXPECT_EQ(date_to_calendar(&d), 1577880000);
    EXPECT_EQ(local_zone_minutes(1593604800), 120);
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(Calendar, DayCountsAndNormalisation) {
    // Day 0 is 1-Jan-0001, a Monday; year 0 is a leap year.
    EXPECT_EQ(day_number(1, 1, 1), 0);
    // Year 0 has 366 days, all of them before day 0.
    EXPECT_EQ(day_number(0, 1, 1), -366);
    // From 28 February to 1 March is two days in 2000 and one in 1900, since a century year is a
    // leap year just when it divides by 400.
    EXPECT_EQ(day_number(2000, 3, 1) - day_number(2000, 2, 28), 2);
    EXPECT_EQ(day_number(1900, 3, 1) - day_number(1900, 2, 28), 1);
    // civil_from_day must be the exact inverse of day_number, also for negative numbers. Day 59 is
    // 1-Mar-0001, just past a short February, and 730119 is 1-Jan-2000.
    for (int64_t n : {-366LL, -1LL, 0LL, 59LL, 730119LL, 23936166LL}) {
        int64_t y;
        unsigned m, day;
        civil_from_day(n, &y, &m, &day);
        EXPECT_EQ(day_number(y, m, day), n) << n;
    }
    ValueCell d;
    // build_date counts day and month from zero and carries values outside their range: day 0 of
    // month 0 is 1 January, so -1 is the day before. Month -13 goes back thirteen months from
    // January 2000 to December 1998.
    set_date(&d, build_date(-1, 0, 2000, 0));  // the day before 1-Jan
    EXPECT_EQ(molded(&d), "31-Dec-1999");
    set_date(&d, build_date(0, -13, 2000, 0));
    EXPECT_EQ(molded(&d), "1-Dec-1998");
    // 59 days after 1 January is 29 February in a leap year, as 31 + 28 = 59. That makes it day 60
    // counted from one, and a Tuesday, with Monday as 1.
    set_date(&d, build_date(59, 0, 2000, 0));
    EXPECT_EQ(molded(&d), "29-Feb-2000");
    EXPECT_EQ(weekday(&d), 2u);
    EXPECT_EQ(julian_day(&d), 60u);
}

}  // namespace

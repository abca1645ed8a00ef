// Word access, type queries, text conversions, set operations, reverse and
// the host natives.

#include <cstdlib>

#include "base/console_sink.h"
#include "native_cases.h"

namespace {

// Rows share the global words, so order matters: c-w is still protected after the row expecting
// error 325, and the next row lifts that before assigning 3. The last c-w row unprotects it again,
// which lets the table run twice in one process. Values go to words by position: [a b z] with [1
// 2] leaves z as none, while a lone 5 reaches b too.
const NativeCase k_words[] = {
    {"set [a b z] [1 2] z", "none"},
    {"set [a b] 5 b", "5"},
    {"set [a b] [7] b", "none"},
    {"set 'x ()", "error 301"},
    {"set/any 'x () value? 'x", "false"},
    {"aa: 7 set [:b] 'aa b", "7"},  // a get-word takes the word's value
    {"set [a 1] 2", "error 305"},
    {"set [p q] 2 error? try [set [p 1] 3] p", "2"},  // a bad element sets nothing
    {"set 'c-w 1 protect 'c-w set 'c-w 2", "error 325"},
    {"unprotect 'c-w c-w: 3", "3"},
    {"protect [c-w 5] c-w: 4", "error 325"},
    {"unprotect [c-w] c-w: 4", "4"},
    {"get 'no-such-word-set", "error 300"},
    {"get/any 'no-such-word-set", "unset"},
    {"get first-ish: 'x", "error 300"},
    {"value? 'undefined-word", "false"},
    {"value? 1", "true"},
    {"value? 'print", "true"},
    {"unset 'p value? 'p", "false"},
    {"q1: q2: 1 unset [q1 9 q2] reduce [value? 'q1 value? 'q2]", "[false false]"},
    {"type? 1", "integer!"},
    {"datatype? type? 1", "true"},
    {"type?/word \"s\"", "string!"},
    {"word? type?/word 1", "true"},
    {"type? ()", "unset!"},
};

// The first row makes o, which the later bind and in rows use. With the global a set to out, the
// result tells which binding ran: bind changes the block it is given, whereas bind/copy leaves b
// giving out and only c gives in-o.
const NativeCase k_contexts[] = {
    {"o: make object! [a: 'in-o] get in o 'a", "in-o"},
    {"in o 'zz", "none"},
    {"a: 'out b: [a] bind b in o 'a do b", "in-o"},
    {"b: [a] c: bind/copy b in o 'a reduce [do b do c]", "[out in-o]"},
    {"w: bind 'a in o 'a get w", "in-o"},
    {"w: bind 'zz in o 'a value? w", "false"},  // not added to the object
    {"x: construct [a: 1 b: none c: d e: on] reduce [x/a x/b x/c x/e]", "[1 none d true]"},
    {"x: construct/with [b: 2] construct [a: 1] reduce [x/a x/b]", "[1 2]"},
    {"x: construct [a: (print 1)] paren? x/a", "true"},  // nothing is evaluated
    {"trace false", "unset"},
    {"trace/function false", "unset"},
    {"trace/net false", "unset"},
};

// Tab stops default to 4 columns, so eight leading spaces become two tabs, and the tab in "a^-b"
// becomes three spaces because a already fills column one. The column restarts after a newline.
// entab leaves spaces after the first visible character alone. dehex keeps a malformed escape, and
// %00, as written.
const NativeCase k_text[] = {
    {"form [a \"b\" [c]]", "\"a b c\""},
    {"mold [a \"b\"]", "{[a \"b\"]}"},
    {"mold/only [a [b]]", "\"a [b]\""},
    {"mold/all true", "\"#[true]\""},
    {"mold/only 'a", "\"a\""},
    {"to-hex 255", "#000000FF"},
    {"to-hex -1", "#FFFFFFFF"},
    {"to-hex 0", "#00000000"},
    {"dehex \"a%20b\"", "\"a b\""},
    {"dehex \"%zz%4\"", "\"%zz%4\""},
    {"dehex \"%00x\"", "\"%00x\""},
    {"dehex \"100%\"", "\"100%\""},
    {"enbase/base \"A\" 16", "\"41\""},
    {"enbase/base \"A\" 2", "\"01000001\""},
    {"enbase/base \"A\" 8", "none"},
    {"enbase \"hello\"", "\"aGVsbG8=\""},
    {"enbase \"hi\"", "\"aGk=\""},
    {"enbase \"\"", "\"\""},
    {"debase \"aGVsbG8=\"", "#{68656C6C6F}"},
    {"debase \"aGVs^/bG8=\"", "#{68656C6C6F}"},
    {"debase/base \"4\" 16", "none"},
    {"debase/base \"4142\" 16", "#{4142}"},
    {"debase/base \"01000001\" 2", "#{41}"},
    {"debase \"@@@@\"", "none"},
    {"lowercase \"AbC\"", "\"abc\""},
    {"uppercase \"abc\"", "\"ABC\""},
    {"uppercase/part \"abcd\" 2", "\"ABcd\""},
    {"uppercase/part \"ab\" 10", "\"AB\""},
    {"uppercase/part \"ab\" -1", "error 314"},
    {"s: \"abcd\" uppercase/part s \"ab\"", "error 305"},
    {"uppercase %a.txt", "%A.TXT"},
    {"entab \"        x\"", "\"^-^-x\""},
    {"entab \"  ^-x\"", "\"^-x\""},
    {"entab \"x       y\"", "\"x       y\""},
    {"entab \"   ^/  y\"", "\"^/  y\""},
    {"entab/size \"  x\" 2", "\"^-x\""},
    {"detab \"a^-b\"", "\"a   b\""},
    {"detab \"^-x^/ab^-c\"", "\"    x^/ab  c\""},
    {"detab/size \"a^-b\" 0", "\"ab\""},
    {"detab/size \"a^-b\" 2", "\"a b\""},
};

// With /skip 2 the first value of each record is the key, so a 3 is dropped because a is already
// present. Date differences allow for zones: 10:00+2:00 is 8:00 in UTC, hence -2:00 against 10:00.
// The century from 1900 to 2000 is 36524 days, or 3155673600 seconds, past a signed 32-bit
// integer. minimum-of and maximum-of return the series from the found item onward, not the item
// alone.
const NativeCase k_sets[] = {
    {"union [a b b] [c a]", "[a b c]"},
    {"intersect \"abc\" \"bcd\"", "\"bc\""},
    {"difference [a b] [b c]", "[a c]"},
    {"exclude [a b c] [b]", "[a c]"},
    {"unique \"aAb\"", "\"ab\""},
    {"unique/case \"aAb\"", "\"aAb\""},
    {"union \"ab\" \"B\"", "\"ab\""},
    {"union/case \"ab\" \"B\"", "\"abB\""},
    {"union %a %b", "\"ab\""},
    {"unique [a A b]", "[a b]"},
    {"unique/case [a A b]", "[a A b]"},
    {"union/skip [a 1 b 2] [a 3 c 4] 2", "[a 1 b 2 c 4]"},
    {"unique/skip [a 1 a 2] 0", "[a 1 2]"},  // a skip below 1 counts as 1
    {"union [a] \"a\"", "error 304"},
    {"union next-less: [a b] [b c]", "[a b c]"},
    {"difference 2-Jan-2000 1-Jan-2000", "24:00"},
    {"difference 1-Jan-2000/6:00 1-Jan-2000/8:30", "-2:30"},
    {"difference 1-Jan-2000/10:00+2:00 1-Jan-2000/10:00", "-2:00"},
    {"difference 1-Jan-2000 1-Jan-1900", "error 401"},
    {"difference 1-Jan-9999 1-Jan-0001", "error 401"},  // would wrap in 32 bits
    {"difference 2-Jan-2000/0:00:00.25 1-Jan-2000/0:00:00.5", "23:59:59.75"},
    {"difference 1-Jan-2000 [a]", "error 305"},
    {"minimum-of [c a b]", "[a b]"},
    {"maximum-of [c a b]", "[c a b]"},
    {"maximum-of []", "none"},
    {"maximum-of \"abZc\"", "\"Zc\""},
    {"maximum-of/case \"abZc\"", "\"c\""},
    {"minimum-of/skip [b 1 a 2] 2", "[a 2]"},
    {"reverse 1x2", "2x1"},
    {"reverse 1.2.3", "3.2.1"},
    {"reverse \"abcd\"", "\"dcba\""},
    {"reverse/part \"abcd\" 2", "\"bacd\""},
    {"reverse [a b c]", "[c b a]"},
    {"reverse []", "[]"},
    {"reverse/part [a b] 0", "error 314"},
    {"reverse/part [a b] [c]", "error 305"},
    {"s: [a b c] reverse/part s at-less: s", "[a b c]"},
};

TEST(DataNatives, Words) { run_cases(k_words, std::size(k_words)); }
TEST(DataNatives, ContextsAndTrace) { run_cases(k_contexts, std::size(k_contexts)); }
TEST(DataNatives, TextConversions) { run_cases(k_text, std::size(k_text)); }
TEST(DataNatives, SetsExtremesReverse) { run_cases(k_sets, std::size(k_sets)); }

// Not in the torture run: an alias can be made only once per process.
TEST(DataNatives, Alias) {
    // Order matters here: the second row expects REDUX to clash with the redux made by the first.
    // The use of redux sits inside a string, so it is scanned only after the alias exists.
    const NativeCase cases[] = {
        {"alias 'reduce \"redux\" do \"redux [1]\"", "[1]"},
        {"do \"alias 'print {REDUX}\"", "error 313"},  // a spelling of another word
        {"alias 'print \"if\"", "error 313"},
        {"alias 'print \"\"", "error 305"},
    };
    run_cases(cases, std::size(cases));
}

TEST(DataNatives, HostNatives) {
    // The final 1 makes setenv replace an inherited value, and the unsetenv keeps the none row
    // independent of the environment the tests start in.
    setenv("KESTO_TEST_VAR", "v a l", 1);
    unsetenv("KESTO_TEST_UNSET");
    // The stats figures change from run to run, so those rows check only the type of the result.
    const NativeCase cases[] = {
        {"getenv \"KESTO_TEST_VAR\"", "\"v a l\""},
        {"getenv \"KESTO_TEST_UNSET\"", "none"},
        {"getenv \"\"", "none"},
        {"to-local-file %/home/me/x.txt", "%/home/me/x.txt"},
        {"to-kesto-file \"/a/b\"", "%/a/b"},
        {"file? to-local-file \"c:x\"", "true"},
        {"integer? stats", "true"},
        {"block? stats/series", "true"},
        {"block? stats/pools", "true"},
        {"block? stats/frames", "true"},
        {"block? stats/recycle", "true"},
        {"recycle", "unset"},
    };
    run_cases(cases, std::size(cases));
}

TEST(DataNatives, WithSeriesActions) {
    if (!series_actions_ready()) GTEST_SKIP() << "needs the series actions";
    // A /part given as a position stops just before it: from "bcd" to next s is one character,
    // giving "Bcd", and from the head to at s 3 is two, giving "bacd".
    const NativeCase cases[] = {
        {"length? stats/types", "108"},
        {"s: next \"abcd\" uppercase/part s next s", "\"Bcd\""},
        {"s: \"abcd\" reverse/part s at s 3 s", "\"bacd\""},
        {"union next [a b] [b c]", "[b c]"},
        {"difference [1 2] [2 3]", "[1 3]"},
        {"union [1 2 2] [3 1]", "[1 2 3]"},
        {"minimum-of [3 1 2]", "[1 2]"},
    };
    run_cases(cases, std::size(cases));
}

// These tables may already have run in this process, so a row added to them has to give the same
// result the second time.
TEST(DataNatives, TablesUnderTortureMode) {
    run_cases_tortured(k_words, std::size(k_words));
    run_cases_tortured(k_contexts, std::size(k_contexts));
    run_cases_tortured(k_text, std::size(k_text));
    run_cases_tortured(k_sets, std::size(k_sets));
}

}  // namespace

namespace {

// The writer callback receives only bytes and a length, so the captured text has to live outside
// the test body.
std::string g_output;
void capture_output(const char* bytes, size_t length) { g_output.append(bytes, length); }

TEST(DataNatives, PrintAndPrin) {
    struct OutputCase {
        const char* source;
        const char* result;
        const char* output;
    };
    // Result and output are checked separately, because a failing print must also write nothing.
    // In the loop row, break/return makes 3 the result of the loop.
    const OutputCase cases[] = {
        {"print [1 'a \"b\"]", "unset", "1 a b\n"},
        {"prin \"x\" prin 'y", "unset", "xy"},
        {"print []", "unset", "\n"},
        {"loop 1 [print [break/return 3]]", "3", ""},  // a signal stops it before any output
        {"print [else]", "error 320", ""},
    };
    // The checks below use EXPECT, which does not leave the function, so a failed row cannot skip
    // the reset that ends the capture.
    set_console_writer(capture_output);
    for (const OutputCase& c : cases) {
        // Clearing before each row keeps the text of earlier rows out of the comparison.
        g_output.clear();
        EXPECT_EQ(eval_text(c.source), c.result) << c.source;
        EXPECT_EQ(g_output, c.output) << c.source;
    }
    set_console_writer(nullptr);
}

}  // namespace

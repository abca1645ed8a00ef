// The parse dialect: character and block input, control words, captures,
// actions, the depth limit and split mode.

#include <string>

#include "native_cases.h"

namespace {

// A row pairs source text with the text its result must print as; parse gives true when the rules
// match and the input is used up. Blanks are passed before a match attempt unless /all is given,
// which decides the rows with a trailing blank. A plain word such as digit is looked up and its
// value used as the rule, whereas a lit-word here is error 305.
const NativeCase k_characters[] = {
    {"parse \"a b c\" [\"a\" \"b\" \"c\"]", "true"},  // blanks skipped
    {"parse/all \"a b c\" [\"a\" \"b\" \"c\"]", "false"},
    {"parse \"a^-b\" [\"a\" \"b\"]", "true"},
    {"parse \"a^/b\" [\"a\" \"b\"]", "false"},  // line breaks are not blanks
    {"parse \"AbC\" [\"abc\"]", "true"},
    {"parse/case \"AbC\" [\"abc\"]", "false"},
    {"parse \"aB\" [#\"A\" #\"b\"]", "true"},
    {"parse/case \"aB\" [#\"A\" #\"b\"]", "false"},
    {"parse \"ab\" [\"a\"]", "false"},  // input remains
    {"parse \"a b \" [some [\"a\" | \"b\"]]", "true"},  // a failed attempt still passes the blanks
    {"parse \"a \" [\"a\"]", "false"},  // no attempt follows the last blank
    {"parse \" a b\" [\"a\" copy x \"b\"] x", "\"b\""},
    {"parse \"\" []", "true"},
    {"parse \"x\" []", "false"},
    {"parse \"#x\" [#x]", "false"},  // an issue matches its formed text
    {"parse \"x\" [#x]", "true"},
    {"parse \"<b>\" [<b>]", "true"},
    {"parse \"a.txt\" [%a.txt]", "true"},
    {"parse \"123ab\" [integer! \"ab\"]", "true"},
    {"parse \"ab\" [integer! \"ab\"]", "false"},
    {"parse \"ab\" [string! \"ab\"]", "true"},  // other datatypes match nothing
    {"parse \"ab\" [skip skip end]", "true"},
    {"parse \"a\" [skip skip]", "false"},
    {"parse \"x\" [none \"x\"]", "true"},
    {"parse \"x\" ['x]", "error 305"},
    {"parse \"x\" [http://a]", "error 305"},
    {"parse \"x\" [1.5]", "error 305"},
    {"digit: \"x\" parse \"x\" [digit]", "true"},
    {"parse \"x\" [no-such-rule-word]", "error 300"},
};

// A count stops at its upper limit: 2 "a" on aaa leaves one a behind and gives false. For any [opt
// "x"] "y" on xy, the first pass takes x, the second succeeds without moving and ends the loop,
// and "y" then matches.
const NativeCase k_repetition[] = {
    {"parse \"aaa\" [some \"a\"]", "true"},
    {"parse \"\" [some \"a\"]", "false"},
    {"parse \"aaa\" [any \"a\"]", "true"},
    {"parse \"\" [any \"a\"]", "true"},
    {"parse \"a\" [opt \"a\" opt \"b\"]", "true"},
    {"parse \"aaa\" [3 \"a\"]", "true"},
    {"parse \"aaa\" [2 \"a\"]", "false"},
    {"parse \"aa\" [1 3 \"a\"]", "true"},
    {"parse \"aaaa\" [1 3 \"a\"]", "false"},
    {"parse \"\" [0 \"a\"]", "true"},
    {"parse \"abab\" [some [\"a\" \"b\"]]", "true"},
    {"parse \"aab\" [some \"a\" \"b\"]", "true"},
    // A success that does not advance ends the repetition.
    {"parse \"\" [any [opt \"x\"]]", "true"},
    {"parse \"xy\" [any [opt \"x\"] \"y\"]", "true"},
    {"parse \"ab\" [any none \"ab\"]", "true"},
    {"n: 0 parse \"\" [some (n: 'ran)] n", "ran"},
    {"parse \"\" [3 none]", "true"},
};

// The first alternative that matches settles the block: on abc, "a" matches, "b" is not tried, and
// the input left over gives false.
const NativeCase k_alternatives[] = {
    {"parse \"abc\" [\"a\" | \"b\"]", "false"},
    {"parse \"b\" [\"a\" | \"b\"]", "true"},
    {"parse \"ac\" [\"a\" \"b\" | \"a\" \"c\"]", "true"},  // restarts from the rule block's start
    {"parse \"x\" [\"a\" | \"b\" | \"x\"]", "true"},
    {"parse \"x\" [\"a\" | \"b\"]", "false"},
    {"parse \"ab\" [[\"a\" | \"x\"] \"b\"]", "true"},
    {"parse \"a\" [\"a\" |]", "true"},
};

// to stops in front of its target and thru behind it. Integer targets are positions counted from
// 1: on abc, to 2 leaves bc and thru 2 leaves c, while 100 lands at the tail and 0 or -5 at the
// head.
const NativeCase k_to_thru[] = {
    {"parse \"hello world\" [to \"o\" \"o w\" to end]", "true"},
    {"parse \"hello\" [thru \"ll\" \"o\"]", "true"},
    {"parse \"hello\" [to \"z\"]", "false"},
    {"parse \"aXb\" [thru #\"x\" \"b\"]", "true"},
    {"parse/case \"aXb\" [thru #\"x\" \"b\"]", "false"},
    {"parse \"a<b>c\" [thru <b> \"c\"]", "true"},
    {"parse \"abc\" [to end]", "true"},
    {"parse \"abc\" [thru 2 \"c\"]", "true"},
    {"parse \"abc\" [to 2 \"bc\"]", "true"},
    // Integer positions are kept within the series.
    {"parse \"abc\" [to 100]", "true"},
    {"parse \"abc\" [thru 100]", "true"},
    {"parse \"abc\" [to -5 \"abc\"]", "true"},
    {"parse \"abc\" [to 0 \"abc\"]", "true"},
    {"parse \"abc\" [to [\"b\"]]", "error 305"},
    {"parse [a b c] [to 'c 'c]", "true"},
    {"parse [a 1 b] [thru integer! 'b]", "true"},
    {"parse [a \"B\" c] [thru \"b\" 'c]", "true"},
    {"parse/case [a \"B\" c] [thru \"b\" 'c]", "false"},
};

// copy takes the whole span its rule matched, repetition included, so copy x 2 skip on abc gives
// ab; set takes a single value and needs block input. Both store none when the rule succeeds over
// nothing. p: saves the position and :p returns to it, which requires the same series.
// break/return in an action leaves parse and ends the surrounding loop with 5.
const NativeCase k_captures[] = {
    {"parse \"hello world\" [copy x to \" \" to end] x", "\"hello\""},
    {"parse \"hello\" [copy x \"z\" | copy x to end] x", "\"hello\""},
    {"parse \"abc\" [copy x opt \"z\" to end] x", "none"},  // copy over nothing
    {"parse \"abc\" [copy x 2 skip to end] x", "\"ab\""},
    {"parse [a b 1] [copy x 2 word! integer!] x", "[a b]"},
    {"parse [a b] [set x word! word!] x", "a"},
    {"parse [1 2] [set x opt word! 2 integer!] x", "none"},
    {"parse \"x\" [set x skip]", "error 305"},
    {"parse \"x\" [copy 1 skip]", "error 305"},
    {"parse \"x\" [copy]", "error 305"},
    {"parse \"abc\" [\"a\" p: to end] p", "\"bc\""},
    {"parse %abc [\"a\" p: to end] string? p", "true"},  // character input stores a string!
    {"parse \"abc\" [p: \"ab\" :p \"abc\"]", "true"},
    {"q: \"zz\" parse \"abc\" [:q]", "error 305"},  // another series
    {"parse [a b] [skip p: skip] p", "[b]"},
    {"parse \"abc\" [\"a\" (z: 'seen) to end] z", "seen"},
    {"parse \"abc\" [(w: 'first) \"x\" | (w: 'second) to end] w", "second"},
    {"protect 'locked-cap parse \"a\" [copy locked-cap skip]", "error 325"},
    {"loop 1 [parse \"a\" [(break/return 5)]]", "5"},
    {"parse \"a\" [(else)]", "error 320"},
};

// into separates a mismatch from a bad rule: a value that is no block gives false, but a rule that
// is no block, or character input, is error 305.
const NativeCase k_blocks[] = {
    {"parse [1 \"a\" x] [integer! string! 'x]", "true"},
    {"parse [1 \"a\" x] [integer! string! 'y]", "false"},
    {"parse [[1 2]] [into [some integer!]]", "true"},
    {"parse [[1 a]] [into [some integer!]]", "false"},
    {"parse [[1 2]] [into [integer!]]", "false"},  // must reach the inner tail
    {"parse [x] [into [skip]]", "false"},
    {"parse [[]] [into \"a\"]", "error 305"},
    {"parse \"a\" [into [skip]]", "error 305"},
    {"parse [a/b] [path!]", "true"},
    {"parse [a \"s\"] [any-word! series!]", "true"},
    {"parse [\"A\"] [\"a\"]", "true"},
    {"parse/case [\"A\"] [\"a\"]", "false"},
    {"parse [#\"a\"] [#\"a\"]", "true"},
    {"parse [none] [none]", "false"},  // the word none, not the value
    {"parse [a b] [skip 'b end]", "true"},
    {"parse [] [end]", "true"},
    {"parse [a] [word! word!]", "false"},
    {"parse [a] [\"x\" | word!]", "true"},
};

// With none or a string as the rule, parse returns the pieces instead of true or false. Adjacent
// commas give an empty piece, while blanks around a word do not. Without /all blanks separate too,
// so a b,c split on a comma gives three pieces, and two with /all.
const NativeCase k_split[] = {
    {"parse \"a,b;c\" none", "[\"a\" \"b\" \"c\"]"},
    {"parse \"a,,b\" none", "[\"a\" \"\" \"b\"]"},
    {"parse {\"x y\",z} none", "[\"x y\" \"z\"]"},
    {"parse/all \"a b,c\" \",\"", "[\"a b\" \"c\"]"},
    {"parse \"a b,c\" \",\"", "[\"a\" \"b\" \"c\"]"},
    {"parse \"  a  \" none", "[\"a\"]"},
    {"parse \"\" none", "[]"},
    {"parse \"a|b\" \"|\"", "[\"a\" \"b\"]"},
    {"parse {\"unclosed} none", "[\"unclosed\"]"},
    {"parse [a] none", "error 304"},
};

// std::size takes the row count from the array, so new rows need no change here, and run_cases
// goes on to the next row after a mismatch.
TEST(Parse, CharacterInput) { run_cases(k_characters, std::size(k_characters)); }
TEST(Parse, Repetition) { run_cases(k_repetition, std::size(k_repetition)); }
TEST(Parse, Alternatives) { run_cases(k_alternatives, std::size(k_alternatives)); }
TEST(Parse, ToAndThru) { run_cases(k_to_thru, std::size(k_to_thru)); }
TEST(Parse, CapturesAndActions) { run_cases(k_captures, std::size(k_captures)); }
TEST(Parse, BlockInput) { run_cases(k_blocks, std::size(k_blocks)); }
TEST(Parse, SplitMode) { run_cases(k_split, std::size(k_split)); }

// Deep nesting matches as shallow nesting does; only running out of stack
// stops it, with an error (902), never a silent false.
TEST(Parse, DeepNestingMatchesOrOverflows) {
    const std::string open(250, '[');
    const std::string close(250, ']');
    EXPECT_EQ(eval_text("parse \"a\" " + open + "\"a\"" + close), "true");
    // A matched a enters r again, about 1000 levels deep; at the tail "a" fails, none succeeds and
    // the levels return.
    EXPECT_EQ(eval_text("r: [\"a\" r | none] parse head insert/dup copy \"\" \"a\" 1000 r"), "true");
    // r enters itself without using any input, so the stack is what ends it.
    EXPECT_EQ(eval_text("r: [r] parse \"a\" r"), "error 902");
    EXPECT_EQ(eval_text("r: [\"a\" r | end] parse \"aaaa\" r"), "true");
    // Here the data is nested: into goes down through 250 blocks until the innermost is empty and
    // end matches.
    EXPECT_EQ(eval_text("r2: [into r2 | end] parse [" + open + close + "] r2"), "true");
    // The third into stands in an empty block with no value left to enter, so it fails.
    EXPECT_EQ(eval_text("parse [[[]]] [into [into [into [skip]]]]"), "false");
}

TEST(Parse, WithSeriesActions) {
    if (!series_actions_ready()) GTEST_SKIP() << "needs the series actions";
    // These actions change or move the input during the match, and parse must go on from a valid
    // position: after clear s the match counts as being at the tail.
    const NativeCase cases[] = {
        {"s: \"abc\" parse s [\"a\" (clear s)]", "true"},  // an action that empties the input
        {"s: [a b c] parse s [skip (remove s) to end]", "true"},
        {"parse \"abc\" [p: skip (p: tail p) :p]", "true"},
        {"parse next \"xabc\" [\"abc\"]", "true"},
    };
    run_cases(cases, std::size(cases));
}

// The expected texts are those of the plain runs, so a row that fails only here points to a value
// collected while still in use.
TEST(Parse, TablesUnderTortureMode) {
    run_cases_tortured(k_characters, std::size(k_characters));
    run_cases_tortured(k_repetition, std::size(k_repetition));
    run_cases_tortured(k_alternatives, std::size(k_alternatives));
    run_cases_tortured(k_to_thru, std::size(k_to_thru));
    run_cases_tortured(k_captures, std::size(k_captures));
    run_cases_tortured(k_blocks, std::size(k_blocks));
    run_cases_tortured(k_split, std::size(k_split));
}

}  // namespace

// Conditionals, loops, signals, catch and try, do, reduce, compose, use.

#include "native_cases.h"

namespace {

// Each row pairs a script with the text of its result, where an error is given by its number. Only
// none and false count as false, so 0, an empty string and an empty block take the true branch.
// When all or any fails the result is none, even if the last value was false. In the break/return
// row the loop ends with 4 and the 5 is not reached.
const NativeCase k_conditionals[] = {
    {"if none [1]", "none"},
    {"if 0 [1]", "1"},
    {"if false [1]", "none"},
    {"if/else false [1] [2]", "2"},
    {"either \"\" [1] [2]", "1"},
    {"either none [1] [2]", "2"},
    {"else", "error 320"},
    {"not none", "true"},
    {"not false", "true"},
    {"not 0", "false"},
    {"not []", "false"},
    {"all []", "true"},
    {"all [1 2]", "2"},
    {"all [1 none 2]", "none"},
    {"all [false]", "none"},
    {"any []", "none"},
    {"any [none false]", "none"},
    {"any [none 3]", "3"},
    {"any [false 'a 'b]", "a"},
    {"x: 0 all [none x: 1] x", "0"},  // stops at the first false value
    {"loop 1 [all [break/return 4 5]]", "4"},
    {"comment [a b c]", "unset"},
};

// A loop whose body never runs gives unset, and so does a plain break. A condition block that
// yields no value is error 308. The row with 2147483647 starts repeat at the largest 32-bit signed
// count and leaves on the first pass.
const NativeCase k_loops[] = {
    {"loop 0 [1]", "unset"},
    {"loop -1 [1]", "unset"},
    {"loop 3 [break/return 7]", "7"},
    {"loop 3 [break]", "unset"},
    {"loop 2 ['a]", "a"},
    {"repeat i 3 [i]", "3"},
    {"repeat i 0 [i]", "unset"},
    {"repeat i [a b c] [i]", "c"},
    {"repeat c \"xy\" [c]", "#\"y\""},
    {"repeat b #{0A0B} [b]", "11"},
    {"repeat i 3 [i: \"x\"]", "error 303"},  // the body broke the counter
    {"repeat i 2147483647 [break/return i]", "1"},
    {"while [true] [break]", "unset"},
    {"while [none] [1]", "none"},
    {"while [] [1]", "error 308"},
    {"x: true while [x] [x: false 'done]", "done"},
    {"until [5]", "5"},
    {"until []", "error 308"},
    {"x: none until [either x [x] [x: 'go false]]", "go"},
    {"until [break/return 'out]", "out"},
    {"f: make function! [] [loop 2 [return 'r] 'no] f", "r"},  // loops pass return on
    {"catch [loop 2 [throw 't] 'no]", "t"},
};

// Missing values are filled with none: [a b] over [1 2 3] ends with a at 3 and b at none. A
// set-word in the word list takes the series at the current position and uses up no value, so [p:
// x] over [a b] ends with p at [b]. In remove-each, break keeps the items not yet visited, and the
// row with return expects the unchanged series, not 1.
const NativeCase k_foreach[] = {
    {"foreach x [] [x]", "none"},
    {"foreach x [a b] [x]", "b"},
    {"foreach [a b] [1 2 3] [b]", "none"},
    {"foreach [a b] [1 2 3 4] [reduce [a b]]", "[3 4]"},
    {"foreach ch \"ab\" [ch]", "#\"b\""},
    {"foreach x #{0102} [x]", "2"},
    {"foreach [p: x] [a b] [p]", "[b]"},
    {"foreach [a 1] [1] [a]", "error 305"},
    {"foreach [] [1] [1]", "error 305"},
    {"x: 'outer foreach x [a] [x] x", "outer"},  // the loop word is local
    {"body: [y] foreach y [1] body body", "[y]"},
    {"y: 'global body: [y] foreach y [1] body do body", "global"},  // the body was copied
    {"remove-each x [#[true] #[false] #[none] 5] [x]", "[false none]"},
    {"s: [a #[true] b #[false]] remove-each [k v] s [v] s", "[b false]"},
    {"remove-each x [#[true] b #[true]] [either word? x [break] [x]]", "[b true]"},
    {"f: make function! [] [remove-each x [#[true] b] [return 1]] f", "[true b]"},
};

// A plain catch also takes named throws, but catch/name does not take an unnamed one. Names match
// whatever their case. A throw that nobody takes appears as signal 2. In the nested row the inner
// catch waits for 'in, so 'out travels on to the outer one. try stops errors only and lets throws
// through.
const NativeCase k_catch_try[] = {
    {"catch [throw 1]", "1"},
    {"catch [1]", "1"},
    {"catch/name [throw/name 1 'a] 'b", "signal 2"},
    {"catch/name [throw/name 1 'a] 'A", "1"},
    {"catch [throw/name 1 'a]", "1"},
    {"catch/name [throw/name 1 'a] [b a]", "1"},
    {"catch/name [throw 1] 'a", "signal 2"},
    {"catch/name [catch/name [throw/name 2 'out] 'in] 'out", "2"},
    {"loop 1 [catch [break/return 3]]", "3"},
    {"error? try [else]", "true"},
    {"try [1]", "1"},
    {"catch [try [throw 4]]", "4"},
    {"get in disarm try [else] 'code", "320"},
    {"object? disarm try [else]", "true"},
};

// do/next returns a pair of the first result and the rest, so [1 2 3] gives 1 and [2 3]; for text
// the rest comes back as a block. The row expecting error 300 holds only as long as no script sets
// that word.
const NativeCase k_do[] = {
    {"do [1 2]", "2"},
    {"do []", "unset"},
    {"do {x: 'ok x}", "ok"},
    {"do \"\"", "unset"},
    {"do/next [1 2 3]", "[1 [2 3]]"},
    {"do/next {1 'b}", "[1 ['b]]"},
    {"foo: ['seven] do 'foo", "seven"},
    {"do 'undefined-word-here", "error 300"},
    {"do :either true [1] [2]", "1"},
    {"do 5", "5"},
    {"do make error! \"bad\"", "error 800"},
    {"do/next [else]", "error 320"},
    {"loop 1 [do/next [break/return 6 7]]", "6"},
    {"do %no-such-script-here.k", "error 500"},  // cannot open it
};

// compose evaluates parens at the top level only, unless /deep is given. A block result is spliced
// in, so ([a b]) adds two values and ([]) adds none, while /only keeps the block whole. An unset
// result is dropped.
const NativeCase k_reduce_compose_use[] = {
    {"reduce [1 (2) 'a]", "[1 2 a]"},
    {"reduce []", "[]"},
    {"reduce 5", "5"},
    {"reduce (1)", "1"},
    {"loop 1 [reduce [1 break/return 2]]", "2"},
    {"compose [(1) ([a b]) x]", "[1 a b x]"},
    {"compose/only [([a b])]", "[[a b]]"},
    {"compose [([])]", "[]"},
    {"compose [(comment 1) a]", "[a]"},
    {"compose [a [(1)]]", "[a [(1)]]"},
    {"compose/deep [a [(1) [(2)]]]", "[a [1 [2]]]"},
    {"compose/deep/only [[([b])]]", "[[[b]]]"},
    {"compose 5", "5"},
    {"compose [x/y ('z)]", "[x/y z]"},
    {"loop 1 [compose [(break/return 9)]]", "9"},
    {"compose [(else)]", "error 320"},
    {"x: 1 use [x] [x: 2] x", "1"},
    {"use [a b] [a: 'p b: 'q reduce [a b]]", "[p q]"},
    {"use 'a [a: 3 a]", "3"},
};

TEST(ControlNatives, Conditionals) { run_cases(k_conditionals, std::size(k_conditionals)); }
TEST(ControlNatives, Loops) { run_cases(k_loops, std::size(k_loops)); }
TEST(ControlNatives, ForeachAndRemoveEach) { run_cases(k_foreach, std::size(k_foreach)); }
TEST(ControlNatives, CatchThrowTry) { run_cases(k_catch_try, std::size(k_catch_try)); }
TEST(ControlNatives, Do) { run_cases(k_do, std::size(k_do)); }
TEST(ControlNatives, ReduceComposeUse) { run_cases(k_reduce_compose_use, std::size(k_reduce_compose_use)); }

// Kept apart from the tables above, which use no operators, so that those can still run where
// arithmetic is not available.
TEST(ControlNatives, WithArithmetic) {
    if (!arithmetic_ready()) GTEST_SKIP() << "needs integer arithmetic";
    // In the first row the counter is 1, the body makes it 2 and the loop steps it to 3; the body
    // then makes it 4, which ends the loop after two passes.
    const NativeCase cases[] = {
        {"n: 0 repeat i 3 [n: n + 1 i: i + 1] n", "2"},  // the body's change of the counter counts
        {"do \"1 + 2\"", "3"},
        {"do/next [1 + 2 3]", "[3 [3]]"},
        {"compose [(1 + 1) ([a b]) x]", "[2 a b x]"},
        {"n: 0 loop 5 [n: n + 1] n", "5"},
        {"n: 0 while [n < 3] [n: n + 1]", "3"},
        {"remove-each x [1 2 3 4] [even? x]", "[1 3]"},
        {"n: 0 until [n: n + 1 n = 4]", "true"},
        {"foreach x [a b c] [if x = 'b [break/return x]]", "b"},
        {"remove-each c \"abc\" [c = #\"b\"]", "\"ac\""},
    };
    run_cases(cases, std::size(cases));
}

// Runs the same six tables a second time, so a row has to give the same result when repeated.
TEST(ControlNatives, TablesUnderTortureMode) {
    run_cases_tortured(k_conditionals, std::size(k_conditionals));
    run_cases_tortured(k_loops, std::size(k_loops));
    run_cases_tortured(k_foreach, std::size(k_foreach));
    run_cases_tortured(k_catch_try, std::size(k_catch_try));
    run_cases_tortured(k_do, std::size(k_do));
    run_cases_tortured(k_reduce_compose_use, std::size(k_reduce_compose_use));
}

}  // namespace

// Series actions on the string kinds and the block kinds, through source text.

#include <gtest/gtest.h>

#include <string>

#include "test_eval.h"

namespace {

struct Case {
    const char* source;
    const char* expected;
};

void run_table(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(eval_text(cases[i].source), cases[i].expected) << cases[i].source;
}

const Case navigation[] = {
    {"next tail \"abc\"", "\"\""},
    {"index? next tail \"abc\"", "4"},
    {"index? back \"abc\"", "1"},
    {"skip \"abc\" -100", "\"abc\""},
    {"index? skip tail [a b] -1", "2"},
    {"at \"abc\" 100", "\"\""},
    {"at next \"abc\" 0", "\"bc\""},
    {"at next \"abc\" -1", "\"abc\""},
    {"skip \"abcd\" 2.7", "\"cd\""},
    {"index? tail \"abc\"", "4"},
    {"length? tail \"abc\"", "0"},
    {"length? next [a b c]", "2"},
    {"head? \"abc\"", "true"},
    {"tail? tail [1]", "true"},
    {"head next next [a b c]", "[a b c]"},
    // A position left beyond the tail by another value's change.
    {"s: \"abcdef\" t: skip s 4 clear s next t", "error 315"},
    {"s: \"abcdef\" t: skip s 4 clear s head t", "\"\""},
    {"s: [a b c] t: tail s clear s index? tail t", "1"},
};

TEST(SeriesActions, Navigation) { run_table(navigation, std::size(navigation)); }

const Case elements[] = {
    {"pick \"abc\" 0", "none"},
    {"pick \"abc\" true", "#\"a\""},
    {"pick \"abc\" false", "#\"b\""},
    {"pick next next \"abc\" -1", "#\"b\""},
    {"pick [a b c] 3", "c"},
    {"pick [a b c] 4", "none"},
    {"pick #{0102FF} 3", "255"},
    {"poke \"abc\" 0 #\"x\"", "error 314"},
    {"poke \"abc\" 4 #\"x\"", "error 314"},
    {"s: \"abc\" poke s 2 #\"X\" s", "\"aXc\""},
    {"poke \"abc\" 1 'x", "error 305"},
    {"b: [1 2 3] poke b 3 [x] b", "[1 2 [x]]"},
    {"b: #{0000} poke b 2 255 b", "#{00FF}"},
    {"first \"\"", "error 315"},
    {"last \"\"", "error 315"},
    {"last \"abc\"", "#\"c\""},
    {"fifth [1 2 3 4 5]", "5"},
    {"fourth [1 2 3]", "error 315"},
    {"second next \"abc\"", "#\"c\""},
    {"b: [a 1 b 2] b/b", "2"},
    {"b: [a 1 b 2] b/2", "1"},
    {"b: [a 1 b] b/b", "error 311"},
    {"b: [a 1 b 2] b/c", "error 311"},
    {"b: [a 1 b 2] b/a: 10 b", "[a 10 b 2]"},
    {"b: [x y z] b/2: 'q b", "[x q z]"},
    {"e: copy u@h.com e/user", "u"},
    {"e: copy u@h.com e/host", "h.com"},
    {"e: copy u@h.com e/host: \"other.org\" e", "u@other.org"},
    {"f: %dir f/file.txt", "%dir/file.txt"},
    {"f: %dir/ f/file.txt", "%dir/file.txt"},
    {"s: \"abc\" s/x", "error 311"},
};

TEST(SeriesActions, Elements) { run_table(elements, std::size(elements)); }

const Case comparison[] = {
    {"equal? \"abc\" \"ABC\"", "true"},
    {"strict-equal? \"abc\" \"ABC\"", "false"},
    {"equal? \"abc\" <abc>", "false"},
    {"not-equal? \"abc\" <abc>", "true"},
    {"lesser? \"abc\" <abc>", "error 304"},
    {"lesser? \"abc\" \"abd\"", "true"},
    {"lesser? \"ab\" \"abc\"", "true"},
    {"greater? [1 3] [1 2 5]", "true"},
    {"equal? [a \"B\"] [A \"b\"]", "true"},
    {"strict-equal? [a \"B\"] [a \"b\"]", "false"},
    {"lesser? [1] [1 2]", "true"},
    {"equal? #{01} #{01}", "true"},
    {"s: \"ab\" same? s s", "true"},
    {"same? \"ab\" \"ab\"", "false"},
    {"minimum \"b\" \"a\"", "\"a\""},
    {"maximum [1] [2]", "[2]"},
    {"equal? next \"xab\" \"ab\"", "true"},
};

TEST(SeriesActions, Comparison) { run_table(comparison, std::size(comparison)); }

}  // namespace

// Series actions on the string kinds and the block kinds, through source text.

#include <gtest/gtest.h>

#include <string>

#include "test_eval.h"
#include "torture_scope.h"

namespace {

// Feeds short scripts to eval_text and compares the text that comes back with the text expected,
// covering series actions on strings, binaries, blocks and images. The scripts sit in one table
// per group of actions, and run_table walks a table row by row. A table is run by its own test and
// again by the torture test at the end, so a new table has to be added in both places.
struct Case {
    // One whole script, which may hold several expressions; only the last value is compared, so
    // rows that check a side effect end by naming the changed series, as in s: "abc" poke s 2 #"X"
    // s.
    const char* source;
    // The result in source form, so the datatype shows: "abc" with its quotes is a string, abc a
    // word. A raised error is written as "error" and its number.
    const char* expected;
};

void run_table(const Case* cases, size_t n) {
    // The source is printed on failure because the expected text alone cannot identify a row:
    // "error 305" stands in many of them. EXPECT keeps going, so one bad row does not hide the
    // rest.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(eval_text(cases[i].source), cases[i].expected) << cases[i].source;
}

// Moves stop at the ends: skip by -100 stays at the head, at 100 lands on the tail. For at, 0
// means stay and -1 one step back, so from next "abc" they give "bc" and "abc". A fraction is cut
// off: 2.7 skips two. After clear, a position can lie past the tail; next on it raises 315, while
// head and tail still bring it back into range.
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

// std::size takes the count from the array itself, so a row added to the table is run without
// further change.
TEST(SeriesActions, Navigation) { run_table(navigation, std::size(navigation)); }

// Out of range means three things here: pick gives none, poke raises 314, and first to fifth raise
// 315. Positions count from the current one, there is no element 0, and -1 is the element just
// before: from "c" in "abc" it picks "b". With a logic value, true picks the first element and
// false the second.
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

// In the path rows a word searches the block and yields the value after it, while a number
// indexes: in [a 1 b 2], b/b is 2 but b/2 is 1. A word that is absent, or has nothing after it,
// raises 311. On a file, the path adds a slash only if there is none yet.
TEST(SeriesActions, Elements) { run_table(elements, std::size(elements)); }

// equal? ignores case but not the string datatype, so "abc" and <abc> are unequal, and asking for
// their order raises 304. Blocks are ordered by the first values that differ: [1 3] is greater
// than [1 2 5] because 3 beats 2, whatever the lengths. If one runs out first, the shorter is the
// lesser. same? asks for the same series, not the same content.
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

namespace {

// find returns the series at the match, or none, and an empty string is not found. /match tests
// only the current position and returns what follows the match. /part needs the whole match inside
// the range: "de" in "abcdef" ends at the fifth character, so 4 fails and 5 succeeds. /skip looks
// only at record starts: in "abcbbc" by 3 these are "a" and the second "b", hence "bbc".
const Case searching[] = {
    {"find \"abc\" \"\"", "none"},
    {"find/match \"abcd\" \"ab\"", "\"cd\""},
    {"find/match \"abcd\" \"bc\"", "none"},
    {"find/tail \"xabc\" \"ab\"", "\"c\""},
    {"find \"xAbc\" \"ab\"", "\"Abc\""},
    {"find/case \"xAbc ab\" \"ab\"", "\"ab\""},
    {"find/any \"abcabc\" \"a*c\"", "\"abcabc\""},
    {"find/any/tail \"abcabc\" \"a*c\"", "\"\""},
    {"find/any \"xaXbc\" \"a?b\"", "\"aXbc\""},
    {"find/any \"abc\" \"a*d\"", "none"},
    {"find/any/last \"abcabc\" \"b?\"", "\"bc\""},
    {"find/any/reverse tail \"abxab\" \"a*b\"", "\"ab\""},
    // The tail matcher fails at the later candidate; the earlier one matches.
    {"find/any/last \"axbya\" \"a*b\"", "\"axbya\""},
    {"find/with \"abcabc\" \"b+\" \"-+\"", "\"bcabc\""},
    {"find/last \"abcabc\" \"b\"", "\"bc\""},
    {"find/reverse skip \"abcabc\" 4 \"b\"", "\"bcabc\""},
    {"find/reverse \"abc\" \"a\"", "none"},
    {"find/part \"abcdef\" \"de\" 4", "none"},
    {"find/part \"abcdef\" \"de\" 5", "\"def\""},
    {"s: \"abcdef\" find/part s \"c\" at s 3", "none"},
    {"s: \"abcdef\" find/part s \"b\" at s 3", "\"bcdef\""},
    {"find/skip \"abcabc\" \"c\" 3", "none"},
    {"find/skip \"abcabc\" \"b\" 3", "none"},
    {"find/skip \"abcbbc\" \"b\" 3", "\"bbc\""},
    {"find/match/tail \"abcd\" \"cd\"", "\"cd\""},
    {"find/match/tail \"abcd\" \"bc\"", "none"},
    {"find \"a1b\" 1", "\"1b\""},
    {"find \"a<b>c\" <b>", "\"<b>c\""},
    {"find \"abc\" #\"B\"", "\"bc\""},
    {"find \"abcd\" [#\"b\" \"c\"]", "\"bcd\""},
    {"find \"abcd\" make bitset! \"dc\"", "\"cd\""},
    {"find/reverse tail \"abcd\" make bitset! \"ab\"", "\"bcd\""},
    {"find #{0102030405} #{0304}", "#{030405}"},
    {"s: \"abcabc\" find next s s", "none"},
    {"s: \"abab\" find next s next next s", "\"ab\""},
    {"find [1 \"a\" 2.5] string!", "[\"a\" 2.5]"},
    {"find [1.0 2] 1", "none"},
    {"find [1 2.0 3] [2 3]", "none"},
    {"index? find [1 2 3.0] [2 3]", "2"},
    {"find [a b c d] [c d]", "[c d]"},
    {"find [a [c d] c d] [c d]", "[c d]"},
    {"find/only [a [c d] c d] [c d]", "[[c d] c d]"},
    {"find [a b A] 'a", "[a b A]"},
    {"find/last [a b A c] 'a", "[A c]"},
    {"find [\"a\" \"A\"] \"A\"", "[\"a\" \"A\"]"},
    {"find/case [\"a\" \"A\"] \"A\"", "[\"A\"]"},
    {"find [1 integer! 2] integer!", "[1 integer! 2]"},
    {"find [1 integer! 2] number!", "[1 integer! 2]"},
    {"find/skip [a 1 b 2] 'b 2", "[b 2]"},
    {"find/skip [a b b 2] 'b 2", "[b 2]"},
    {"find/skip [1 a 2 b] 'a 2", "none"},
    {"find/tail [a b c] 'b", "[c]"},
    {"find/match [a b c] [a b]", "[c]"},
    {"find/match [a b c] 'b", "none"},
    {"find/reverse tail [a b a] 'a", "[a]"},
    {"find [] 'a", "none"},
    {"find [a b] []", "none"},
    {"select [a 1 b 2] 'b", "2"},
    {"select [a 1 b] 'b", "none"},
    {"select/skip [a 1 2 b 3 4] 'b 3", "[3 4]"},
    {"select/skip [a 1 2 b 3] 'b 3", "none"},
    {"select \"abc\" \"b\"", "#\"c\""},
    {"select \"abc\" \"c\"", "none"},
    {"select/skip \"abcdef\" \"d\" 3", "\"ef\""},
};

// In a block, a sought sequence compares its first value by datatype too, but later ones only by
// number: [2 3] is found in [1 2 3.0], not in [1 2.0 3]. /only seeks the block as a single value.
// select/skip returns the rest of the record, and none when the last record is cut short.
TEST(SeriesActions, FindAndSelect) { run_table(searching, std::size(searching)); }

// insert and change return the position after what they wrote, so rows that check the whole result
// go through head. With insert, /part limits the source; with change and a number, it sets how
// much of the target gives way: "abcde" with "X" and 3 becomes "Xde". A negative count reaches
// backwards and stops at the head. When source and target are one series, the source must be read
// as it stood before the change.
const Case modifying[] = {
    {"head insert \"abc\" [1 2]", "\"12abc\""},
    {"insert \"abc\" [1 2]", "\"abc\""},
    {"head insert/dup \"\" \"ab\" 3", "\"ababab\""},
    {"head insert/dup \"x\" \"ab\" -1", "\"x\""},
    {"head insert/dup \"x\" \"ab\" 2.9", "\"ababx\""},
    {"head insert/part \"x\" \"abcd\" 2", "\"abx\""},
    {"s: \"abcd\" head insert/part \"x\" at s 3 -2", "\"abx\""},
    {"head insert tail \"ab\" #\"c\"", "\"abc\""},
    {"head insert \"ab\" <t>", "\"<t>ab\""},
    {"head insert #{01} \"AB\"", "#{414201}"},
    {"s: \"ab\" head insert s s", "\"abab\""},
    {"s: \"abcd\" head insert next s next next s", "\"acdbcd\""},
    // Sources read where they lie: cut by /part, moved back, in the target itself.
    {"s: \"abcdef\" insert/part s at s 3 2 s", "\"cdabcdef\""},
    {"s: \"abcdef\" insert/part at s 5 s 2 s", "\"abcdabef\""},
    {"head insert/part \"x\" at \"abcdef\" 2 -5", "\"ax\""},
    {"s: \"ab\" head insert tail s next s", "\"abb\""},
    {"s: \"abcdef\" head change/part at s 3 s at s 5", "\"ababcd\""},
    {"s: \"abcdef\" change/part at s 2 at s 4 2 s", "\"adefdef\""},
    {"head change/part at \"abcdef\" 4 \"X\" -2", "\"aXdef\""},
    {"head insert/part \"x\" 12345 2", "\"12x\""},
    {"head insert/part \"x\" <abcd> 2", "\"<ax\""},
    {"head insert/dup \"x\" #\"a\" 3", "\"aaax\""},
    {"head insert/dup \"x\" #\"a\" 0", "\"x\""},
    {"head insert [a] [b c]", "[b c a]"},
    {"head insert/only [a] [b c]", "[[b c] a]"},
    {"head insert/dup [a] [b c] 2", "[b c b c a]"},
    {"head insert/part [a] [b c d] 2", "[b c a]"},
    {"b: [x y] head insert b b", "[x y x y]"},
    {"b: [x y] head insert tail b b", "[x y x y]"},
    {"insert [a] [b c]", "[a]"},
    {"head insert/dup \"\" \"ab\" 2000000000", "error 316"},
    {"head insert/dup [] [a b c] 2000000000", "error 316"},
    {"change \"abcde\" \"X\"", "\"bcde\""},
    {"head change \"abcde\" \"X\"", "\"Xbcde\""},
    {"head change/part \"abcde\" \"X\" 3", "\"Xde\""},
    {"head change/part \"ab\" \"XYZ\" 1", "\"XYZb\""},
    {"head change \"ab\" \"XYZ\"", "\"XYZ\""},
    {"head change next \"abc\" #\"Q\"", "\"aQc\""},
    {"head change/dup \"abcdef\" \"-\" 3", "\"---def\""},
    {"s: \"xyz\" head change/part \"abcde\" s next s", "\"xbcde\""},
    {"head change [a b c] [x y]", "[x y c]"},
    {"head change/only [a b c] [x y]", "[[x y] b c]"},
    {"head change/part [a b c] 'x 2", "[x c]"},
    {"head change/part [a b c] [x y z w] 1", "[x y z w b c]"},
    {"head change tail [a] 'x", "[a x]"},
    {"remove \"abc\"", "\"bc\""},
    {"remove tail \"abc\"", "\"\""},
    {"head remove/part \"abcde\" 2", "\"cde\""},
    {"s: \"abcde\" head remove/part next s skip s 3", "\"ade\""},
    {"s: skip \"abcde\" 3 head remove/part s -2", "\"ade\""},
    {"remove/part \"abc\" 0", "\"abc\""},
    {"head remove/part [a b c] 10", "[]"},
    {"remove/part \"abc\" \"ab\"", "error 318"},
    {"s: \"abc\" clear next s s", "\"a\""},
    {"b: [a b c] clear b b", "[]"},
    {"clear tail \"abc\"", "\"\""},
    {"copy/part at \"abcde\" 4 -2", "\"bc\""},
    {"copy/part \"abcde\" 2", "\"ab\""},
    {"copy next [a b c]", "[b c]"},
    {"s: \"abcde\" copy/part next s skip s 3", "\"bc\""},
    {"b: [[1] \"s\"] c: copy/deep b insert first c 0 b", "[[1] \"s\"]"},
    {"b: [[1] \"s\"] c: copy b insert first c 0 b", "[[0 1] \"s\"]"},
    {"b: [(1)] c: copy/deep b insert first c 0 b", "[(1)]"},
    {"p: first [(a [1])] c: copy/deep p insert second c 0 p", "(a [0 1])"},
    // Blocks that hold themselves.
    {"b: [1] insert/only tail b b c: copy/deep b same? c second c", "true"},
    {"b: [1] insert/only tail b b c: [1] insert/only tail c c equal? b c", "error 902"},
};

// A /part position that lies in the source of a change cuts the source: with s "abcdef", changing
// at 3 from s up to at s 5 writes "abcd" over "cdef" and gives "ababcd". A deep copy of a block
// that holds itself holds the copy, and comparing two such blocks ends in error 902 instead of
// recursing without end.
TEST(SeriesActions, InsertChangeRemoveCopy) { run_table(modifying, std::size(modifying)); }

// Plain trim strips both ends of each line, drops empty lines at the start and leaves one newline
// at the end if there was one; /head and /tail leave inner lines alone. /with takes a set of
// characters, not a substring. /auto removes the first line's indent from the later lines: 4 from
// 6 leaves 2. A tab counts as four columns there, so 2 from a tab leaves 2.
const Case trimming[] = {
    {"trim \"  a  ^/  b  ^/^/\"", "\"a^/b^/\""},
    {"trim \"  a  b  \"", "\"a  b\""},
    {"trim \"^/^/ a ^/^/ b\"", "\"a^/^/b\""},
    {"trim/head \"  a  \"", "\"a  \""},
    {"trim/tail \"a ^/\"", "\"a\""},
    {"trim/head/tail \"  a ^/ b  \"", "\"a ^/ b\""},
    {"trim/lines \"  a ^/ b  \"", "\"a b\""},
    {"trim/lines/head \" a  b \"", "\"a b\""},
    {"trim/all \" a b \"", "\"ab\""},
    {"trim/all \"^-a^/b^M\"", "\"ab\""},
    {"trim/with \"a-b-c\" \"-\"", "\"abc\""},
    {"trim/with \"a-b_c\" \"_-\"", "\"abc\""},
    {"trim/with \"a-b-c\" #\"-\"", "\"abc\""},
    {"trim/auto \"^/    a^/      b^/    c\"", "\"a^/  b^/c\""},
    {"trim/auto \"  a^/^-b\"", "\"a^/  b\""},
    {"trim/auto/head \"x\"", "error 311"},
    {"trim/all/lines \"x\"", "error 311"},
    {"trim/with/tail \"x\" \"x\"", "error 311"},
    {"s: \"ab  \" trim next s s", "\"ab\""},
    {"trim [a]", "error 312"},
};

TEST(SeriesActions, Trim) { run_table(trimming, std::size(trimming)); }

}  // namespace

namespace {

// Records that compare equal keep their old order: by 2, [b 1 a 2 b 0] sorts to a 2, b 1, b 0, and
// only /all looks past the first value to put b 0 before b 1. The record size must divide the
// length. Integers and decimals sort together by value; other datatypes are kept apart.
const Case sorting[] = {
    {"sort [3 1 2]", "[1 2 3]"},
    {"sort/reverse [1 3 2]", "[3 2 1]"},
    {"sort \"cBa\"", "\"aBc\""},
    {"sort/case \"cBa\"", "\"Bac\""},
    {"sort [\"b\" \"A\" \"a\" \"B\"]", "[\"A\" \"a\" \"b\" \"B\"]"},
    {"sort/skip [b 1 a 2 b 0] 2", "[a 2 b 1 b 0]"},
    {"sort/skip/all [b 1 a 2 b 0] 2", "[a 2 b 0 b 1]"},
    {"sort/skip [1 2 3] 2", "error 305"},
    {"sort/skip [1 2] 0", "error 305"},
    {"sort/part [3 2 1] 2", "[2 3 1]"},
    {"sort/part [3 2 1] -1", "error 305"},
    {"sort/part [3 2 1] 4", "error 315"},
    {"b: [4 3 2 1] sort/part next b skip b 3 b", "[4 2 3 1]"},
    {"head sort next [9 3 1 2]", "[9 1 2 3]"},
    {"sort [c 2 \"a\" 1.5 b]", "[b c 1.5 2 \"a\"]"},  // by datatype code first
    {"sort/compare [[2 a] [1 b] [3 c]] 1", "[[1 b] [2 a] [3 c]]"},
    {"sort/compare [[2 a] [1 b] [3 c]] 2", "[[2 a] [1 b] [3 c]]"},
    {"sort/compare [[2 a] [1]] 2", "error 315"},
    {"sort/compare [[2 a] x] 1", "error 305"},
    {"sort/compare \"ab\" 1", "error 305"},
    {"sort/compare [1 2] 0", "error 305"},
    {"sort/skip/compare [b 1 a 2 c 0] 2 2", "[c 0 b 1 a 2]"},
    {"sort/skip/compare [b 1 a 2] 2 3", "error 305"},
    {"sort/compare [[1 b] [1 a] [0 c]] [1 2]", "[[0 c] [1 a] [1 b]]"},
    {"sort/compare [[1 b] [1 a] [0 c]] [reverse 1 forward 2]", "[[1 a] [1 b] [0 c]]"},
    {"sort/compare [[1 b 2] [1 b 1]] [1 to 3]", "[[1 b 1] [1 b 2]]"},
    {"sort/compare [[1 b 2] [1 b 1]] [all]", "[[1 b 1] [1 b 2]]"},
    {"sort/compare [[1 \"B\"] [1 \"a\"]] [case 2]", "[[1 \"B\"] [1 \"a\"]]"},
    {"sort/skip/compare [x 2 y 1] 2 [2]", "[y 1 x 2]"},
    {"sort/skip/compare [x 2 y 1] 2 [3]", "error 315"},
    {"sort/compare [[1] [2]] [bogus]", "error 305"},
    {"sort/compare [1 2 3] make function! [a] [true]", "error 305"},
    {"length? sort/compare [b a c d e] make function! [a b] [false]", "5"},  // inconsistent
    {"sort/compare [b a c] make function! [a b] [0]", "[b a c]"},
    {"sort/compare [b a c] make function! [a b] ['x]", "error 305"},
    {"sort/compare \"ba\" make function! [a b] [b]", "error 305"},
    {"sort/skip/all/compare [b 1 a 2] 2 make function! [a b] [first a]", "error 305"},  // whole records
    // A comparator that empties the block being sorted.
    {"blk: [3 1 2] sort/compare blk make function! [a b] [clear blk true]", "error 315"},
    {"s: \"cab\" sort/compare s make function! [a b] [clear s 1]", "error 315"},
    // Direct-key sorts keep the general order: ties in old order, folding, extremes.
    {"sort/reverse [\"b\" \"A\" \"a\" \"B\"]", "[\"b\" \"B\" \"A\" \"a\"]"},
    {"sort/case [\"b\" \"A\" \"a\" \"B\"]", "[\"A\" \"B\" \"a\" \"b\"]"},
    {"sort/reverse \"aBbAc\"", "\"cBbaA\""},
    {"sort/case/reverse \"aBbAc\"", "\"cbaBA\""},
    {"sort [#{02} #{0101} #{} #{01}]", "[#{} #{01} #{0101} #{02}]"},
    {"sort [%b %A %a]", "[%A %a %b]"},
    {"sort [\"b\" %a \"a\"]", "[\"a\" \"b\" %a]"},
    {"sort/reverse [3 -2147483648 2147483647 0 -1]", "[2147483647 3 0 -1 -2147483648]"},
    {"sort [2.5 1e-300 -1.0 0.0 1E-300]", "[-1 1E-300 0 1E-300 2.5]"},  // near equal: no strict order
    {"sort/reverse [2.5 -1.0 0.0 1e10]", "[10000000000 2.5 0 -1]"},
    {"sort [2 1.5 1]", "[1 1.5 2]"},
    // The smallest record last: every other record moves one place.
    {"b: make block! 100000 repeat i 99999 [append b i + 1] append b 1 sort b reduce [b/1 b/2 last b]",
     "[1 2 100000]"},
    {"sort []", "[]"},
    {"sort [1]", "[1]"},
};

// A comparator function must take two arguments and return a logic value or a number, where 0
// means equal and keeps the order. One that contradicts itself must still leave all five values in
// place. It can also change the series being sorted, so the sort has to check the series again
// after a call; the two rows with clear expect 315.
TEST(SeriesActions, Sort) { run_table(sorting, std::size(sorting)); }

// A number given to make is only a size hint, so even -5 yields an empty string. In a block turned
// into a binary, 256 comes out as 00. The bitwise actions stop at the shorter binary and keep the
// rest of the longer one: xor~ of FF and 0F00 gives F0, then 00 unchanged.
const Case conversions[] = {
    {"to file! [a b c]", "%a/b/c"},
    {"to file! [\"a/\" b]", "%a/b"},
    {"to url! [\"s\" \"h\" \"p\"]", "s://h/p"},
    {"to url! [\"s\"]", "error 305"},
    {"to email! [u h c]", "u@h.c"},
    {"to issue! [a b]", "#ab"},
    {"to tag! [a b]", "error 305"},
    {"to file! [a 1]", "error 305"},
    {"to binary! [1 2 256]", "#{010200}"},
    {"to binary! [1 x]", "error 305"},
    {"to block! \"1 two\"", "[1 two]"},
    {"to paren! \"a\"", "(a)"},
    {"to string! [a \"b\" 1]", "\"ab1\""},
    {"to string! 'abc", "\"abc\""},
    {"to string! #\"x\"", "\"x\""},
    {"to string! 12", "\"12\""},
    {"to block! 12", "[12]"},
    {"to block! next [a b]", "[b]"},
    {"to path! [a b]", "a/b"},
    {"to path! [1 b]", "error 305"},
    {"to paren! [a b]", "(a b)"},
    {"to binary! \"AB\"", "#{4142}"},
    {"to string! #{4142}", "\"AB\""},
    {"to tag! \"x\"", "<x>"},
    {"to string! <x>", "\"x\""},
    {"make string! -5", "\"\""},
    {"make block! 10", "[]"},
    {"make string! none", "\"\""},
    {"make string! 'x", "\"x\""},
    {"make block! 'x", "error 305"},
    {"make \"\" 10", "\"\""},
    {"make [] \"a b\"", "[a b]"},
    {"to string! tail \"abc\"", "\"\""},
    {"s: \"abc\" t: tail s clear s to string! t", "error 315"},
    {"make image! 2x2", "make image! [2x2 #{000000000000000000000000}]"},
    {"make image! -1x2", "error 305"},
    {"make image! [1x1 #{010203}]", "make image! [1x1 #{010203}]"},
    {"make image! [2x1 #{010203040506} #{0A00}]", "make image! [2x1 #{010203040506} #{0A00}]"},
    {"make image! [x]", "error 305"},
    {"to binary! 1.2.3", "#{010203}"},
    {"to binary! make bitset! #{0F}", "#{0F}"},
    {"and~ #{0F0F} #{FF}", "#{0F0F}"},
    {"or~ #{0101} #{1010}", "#{1111}"},
    {"xor~ #{FF} #{0F00}", "#{F000}"},
    {"and~ \"a\" \"b\"", "error 303"},
};

TEST(SeriesActions, MakeAndTo) { run_table(conversions, std::size(conversions)); }

// Positions count pixels, so a 2x2 image has its tail at 5. A pixel reads as a tuple in reverse
// byte order with alpha last: bytes 01 02 03 give 3.2.1.0. The second binary is shown only once
// some alpha is not zero. Removal must leave whole rows: clearing a 2x3 image from offset 4 leaves
// 2x2, from offset 1 it raises 305.
const Case images[] = {
    {"i: make image! 2x2 length? i", "4"},
    {"i: make image! 2x2 index? tail i", "5"},
    {"i: make image! 2x2 length? next i", "3"},
    {"i: make image! 2x2 i/size", "2x2"},
    {"i: make image! 2x2 i/depth", "error 311"},
    {"i: make image! [2x1 #{010203040506}] first i", "3.2.1.0"},
    {"i: make image! [2x1 #{010203040506}] last i", "6.5.4.0"},
    {"i: make image! [2x1 #{010203040506}] pick i 2", "6.5.4.0"},
    {"i: make image! [2x1 #{010203040506}] pick next i 1", "6.5.4.0"},
    {"i: make image! [2x1 #{010203040506}] first at i 2", "6.5.4.0"},
    {"i: make image! 2x1 poke i 2 1.2.3.4 i", "make image! [2x1 #{000000030201} #{0004}]"},
    {"i: make image! 2x1 poke i 1 1.2.3 i", "make image! [2x1 #{030201000000}]"},
    {"i: make image! 2x1 poke i 1 #\"a\"", "error 305"},
    {"i: make image! 1x1 third i", "error 315"},
    {"i: make image! 2x2 c: copy next next i c/size", "2x1"},
    {"i: make image! 2x2 c: copy/part next i 2 c/size", "2x1"},
    {"i: make image! 2x2 insert i 1.2.3", "error 312"},
    {"i: make image! 2x3 clear skip i 4 i/size", "2x2"},
    {"i: make image! 2x3 clear skip i 4 length? i", "4"},
    {"i: make image! 2x3 clear next i", "error 305"},
    {"i: make image! 2x3 remove/part skip i 2 2 i/size", "2x2"},
    {"i: make image! 2x3 remove i", "error 305"},
    {"i: make image! 2x3 remove/part tail i -2 i/size", "2x2"},
    {"random/only make image! 1x1", "0.0.0.0"},
    {"i: make image! [2x1 #{010203040506}] equal? next i next copy i", "true"},
    {"i: make image! [2x1 #{010203040506}] j: make image! [2x1 #{070203040506}] equal? next i next j", "true"},
    {"i: make image! [2x1 #{010203040506}] j: make image! [2x1 #{070203040506}] equal? i j", "false"},
    {"find make image! 1x1 0.0.0.0", "error 312"},
    {"i: make image! 3x1 r: random i r/size", "3x1"},
};

TEST(SeriesActions, Images) { run_table(images, std::size(images)); }

// Each row has an answer that does not depend on the shuffle: one element, a length, or a result
// sorted again. The row ending in b b shows that random leaves its argument as it was and shuffles
// a copy.
const Case randomness[] = {
    {"random/only \"\"", "none"},
    {"random/only [a]", "a"},
    {"random/only \"x\"", "#\"x\""},
    {"random tail [a b]", "[]"},
    {"length? random [a b c d]", "4"},
    {"sort random [c a d b]", "[a b c d]"},
    {"sort random \"dcba\"", "\"abcd\""},
    {"b: [a b c] random b b", "[a b c]"},
    {"random next #{0102}", "\"^B\""},  // string kinds shuffle into a string!
};

TEST(SeriesActions, Random) { run_table(randomness, std::size(randomness)); }

}  // namespace

namespace {

// Every table again, collecting before each allocation: a value held only
// in a host variable across an allocation shows up as a crash or a wrong
// result here.
TEST(SeriesActionsTorture, AllTables) {
    // Evaluates once before the torture scope opens, so that anything set up by a first evaluation
    // is already there when collecting starts.
    eval_text("1");
    // Must be a named local: it lasts to the end of the test and so covers the tables below, while
    // an unnamed temporary would be gone before the first one.
    const TortureScope torture;
    run_table(navigation, std::size(navigation));
    run_table(elements, std::size(elements));
    run_table(comparison, std::size(comparison));
    run_table(searching, std::size(searching));
    run_table(modifying, std::size(modifying));
    run_table(trimming, std::size(trimming));
    run_table(sorting, std::size(sorting));
    run_table(conversions, std::size(conversions));
    run_table(images, std::size(images));
    run_table(randomness, std::size(randomness));
}

}  // namespace

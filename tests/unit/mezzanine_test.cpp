// The functions of the boot image written in KESTO, through source text.

#include <gtest/gtest.h>

#include <string>

#include "base/console_sink.h"
#include "native_cases.h"

namespace {

// Checks the library functions written in the language itself by evaluating source text and
// comparing either the value returned or the text printed. Tables pairing a source with its
// expected molded result go through run_cases. Functions that print go through printed, which
// installs capture as the console writer and hands back what gathered in g_printed. That string is
// global because the writer is a plain function with no argument that could carry a buffer. Each
// call of printed empties it first, so a text belongs to one evaluation only. The last test
// repeats five of the tables and some help texts under memory pressure.
std::string g_printed;

// Appends rather than assigns, since one evaluation may write in several pieces, and goes by the
// length given, so a zero byte does not end the text.
void capture(const char* bytes, size_t length) { g_printed.append(bytes, length); }

// What evaluating [source] prints; [result] gets what it returns.
std::string printed(const std::string& source, std::string* result = nullptr) {
    // Evaluated before the buffer is emptied and the writer installed, so anything a first
    // evaluation has to set up stays out of the captured text.
    eval_text("");
    g_printed.clear();
    set_console_writer(capture);
    // A script error comes back as text such as "error 303", so a failing source still reaches the
    // next line, which takes capture off the console again.
    std::string r = eval_text(source);
    set_console_writer(nullptr);
    if (result) *result = r;
    return g_printed;
}

// The rows fix how specs are read: a repeated word gives error 327, a set-word 305 and a spec that
// is no block 303. Arguments are whole expressions, so f 1 2 * 3 adds 1 and 6. The locals block of
// function is added to the spec behind /local, after the refinements, which is why first :g shows
// [/r /local y] and y has no value once g returns. throw-on-error throws the error as a value, so
// the surrounding catch returns it instead of failing.
const NativeCase k_makers[] = {
    {"f: func [a b] [a + b] f 1 2 * 3", "7"},
    {"f: func [\"doc\" [catch] n [integer!]] [n] f 4", "4"},
    {"func [a a] []", "error 327"},
    {"func [x:] []", "error 305"},
    {"func 1 []", "error 303"},
    // [catch]: an error thrown in the body is raised at the call
    {"f: func [[catch]] [throw make error! \"x\"] error? try [f]", "true"},
    {"f: func [[catch]] [throw make error! \"x\"] f", "error 800"},
    {"g: function [x] [y] [y: x * 2 y] g 4", "8"},
    {"g: function [x] [y] [y: x] g 1 value? 'y", "false"},
    {"g: function [/r] [y] [y: 1] first :g", "[/r /local y]"},
    {"d: does [5] d", "5"},
    {"does 1", "error 303"},
    {"h: has [z] [z: 3 z] h", "3"},
    {"c: context [a: 1 b: a + 1] c/b", "2"},
    {"throw-on-error [1 + 1]", "2"},
    {"error? catch [throw-on-error [1 / 0]]", "true"},
};

// The count is taken from the array, so a row added to the table runs without any other change,
// here and in the torture test.
TEST(Mezzanines, FunctionMakers) { run_cases(k_makers, std::size(k_makers)); }

// Positions matter in many rows: offset? is the second index less the first, so from the tail of
// three values back to the start it is 1 - 4 = -3. join and rejoin build on a copy and leave s as
// it was, while append and alter change their series. array/initial gives each slot its own copy
// of a block, so appending y to the first leaves the second as [x]. array reports a bad size with
// error 800, the number make error! with a text also gives. suffix? takes the last dot, and only
// when no slash follows it.
const NativeCase k_series[] = {
    {"s: [1 2 3] offset? s next next s", "2"},
    {"s: [1 2 3] offset? tail s s", "-3"},
    {"reduce [found? none found? false found? 0]", "[false true true]"},
    {"append [1 2] [3 4]", "[1 2 3 4]"},
    {"append/only [1 2] [3 4]", "[1 2 [3 4]]"},
    {"append next [1 2] 3", "[1 2 3]"},
    {"append \"ab\" 1", "\"ab1\""},
    {"x: 2 repend [1] [x x + 1]", "[1 2 3]"},
    {"x: 2 repend/only [1] [x x + 1]", "[1 [2 3]]"},
    {"join \"a\" [1 2]", "\"a12\""},
    {"join 1 2", "\"12\""},
    {"join %a/ %b", "%a/b"},
    {"s: \"a\" join s \"b\" s", "\"a\""},
    {"rejoin []", "[]"},
    {"rejoin [\"a\" 1 + 1]", "\"a2\""},
    {"rejoin [1 2]", "\"12\""},
    {"rejoin [[a] 'b]", "[a b]"},
    {"s: \"x\" rejoin [s \"y\"] s", "\"x\""},
    {"reform [1 + 1 \"x\"]", "\"2 x\""},
    {"remold [1 + 1 \"x\"]", "{[2 \"x\"]}"},
    {"find charset \"abc\" #\"b\"", "true"},
    {"array 2", "[none none]"},
    {"array/initial [2 3] 0", "[[0 0 0] [0 0 0]]"},
    {"a: array/initial 2 [x] append first a 'y a", "[[x y] [x]]"},
    {"array [2 x]", "error 800"},
    {"array [2 1.5]", "error 800"},
    {"build-tag [a href \"x.html\"]", "<a href=\"x.html\">"},
    {"build-tag [img src (join \"a\" \".png\") selected]", "<img src=\"a.png\" selected>"},
    {"build-tag [\"br\"]", "<br>"},
    {"build-tag []", "<>"},
    {"replace/all \"a-b-c\" \"-\" \"+\"", "\"a+b+c\""},
    {"replace \"a-b-c\" \"-\" \"+\"", "\"a+b-c\""},
    {"replace/all \"a--b\" \"--\" \"-\"", "\"a-b\""},
    {"replace/all \"aXa\" \"a\" \"aa\"", "\"aaXaa\""},
    {"replace/all \"aAa\" \"a\" \"b\"", "\"bbb\""},
    {"replace/all/case \"aAa\" \"a\" \"b\"", "\"bAb\""},
    {"replace \"x<b>y\" <b> \"-\"", "\"x-y\""},
    {"replace \"x1y\" 1 \"-\"", "\"x-y\""},
    {"replace/all \"abc\" \"\" \"x\"", "\"abc\""},
    {"replace/all [1 2 3 2] 2 9", "[1 9 3 9]"},
    {"replace/all [1 2 3 1 2] [1 2] [x]", "[x 3 x]"},
    {"replace [a b] 'b [c d]", "[a c d]"},
    {"replace next \"a-b-c\" \"-\" \"+\"", "\"+b-c\""},
    // Every kind of target /all gathers into one change, and the ones it changes in place.
    {"replace/all \"a-b-c-\" \"-\" \"+\"", "\"a+b+c+\""},
    {"replace/all \"aXbXc\" \"x\" \"--\"", "\"a--b--c\""},
    {"replace/all/case \"aXbxc\" \"x\" \"--\"", "\"aXb--c\""},
    {"replace/all \"aaaa\" \"aa\" \"a\"", "\"aa\""},
    {"replace/all \"abab\" \"ab\" \"abab\"", "\"abababab\""},
    {"replace/all next \"-a-b\" \"-\" \"+\"", "\"a+b\""},
    {"s: \"a-b-c\" r: replace/all at s 3 \"-\" \"+\" reduce [r s]", "[\"b+c\" \"a-b+c\"]"},
    {"replace/all \"a1b1\" 1 2", "\"a2b2\""},
    {"replace/all \"a b\" #\" \" \"_\"", "\"a_b\""},
    {"replace/all \"a<b>c<b>\" <b> \"|\"", "\"a|c|\""},
    {"replace/all \"a-b\" \"-\" [1 \"x\" #\"y\"]", "\"a1xyb\""},
    {"replace/all \"a-b-\" \"-\" func [] [1]", "\"a?function?b?function?\""},
    {"replace/all #{00010001} #{01} #{0202}", "#{000202000202}"},
    {"replace #{010203} #{02} #{09}", "#{010903}"},
    {"replace/all #{0102} 1 \"x\"", "#{0102}"},
    {"replace/all #{6162} \"a\" \"zz\"", "#{7A7A62}"},
    {"replace/all %a/b/c \"/\" \"_\"", "%a_b_c"},
    {"replace/all http://x/a/b \"/\" \"+\"", "http:++x+a+b"},
    {"replace/all a@b.c \".\" \"-\"", "a@b-c"},
    {"replace/all <a-b-c> \"-\" \"+\"", "<a+b+c>"},
    {"replace/all [1 2 3 2 2] 2 [x]", "[1 x 3 x x]"},
    {"replace/all [1 2 3 2 2] 2 [x [y]]", "[1 x [y] 3 x [y] x [y]]"},
    {"replace/all [1 2 1 2 1] [1 2] [z]", "[z z 1]"},
    {"replace/all [a b a b] 'a []", "[b b]"},
    {"replace/all [1 \"a\" 2 \"b\"] string! 0", "[1 0 2 0]"},
    {"replace/all [\"A\" \"a\"] \"a\" \"x\"", "[\"x\" \"x\"]"},
    {"replace/all/case [\"A\" \"a\"] \"a\" \"x\"", "[\"A\" \"x\"]"},
    {"replace/all [1 2.0 3] 2 9", "[1 2 3]"},
    {"replace/all to paren! [a b a] 'a 'z", "(z b z)"},
    {"replace/all 'a/b/a 'a 'z", "z/b/z"},
    {"b: [1 2 1] r: replace/all next b 1 0 reduce [r b]", "[[2 0] [1 2 0]]"},
    {"h: make hash! [a 1 b 2 a 3] replace/all h 'a 'z reduce [select h 'z index? find/last h 'z h]", "[1 5 make hash! [z 1 b 2 z 3]]"},
    {"replace/all [a b a] 'a func [] [1]", "[func [][1] b func [][1]]"},
    {"s: \"aXa\" replace/all s \"a\" s", "\"aXaXaXaXa\""},
    {"s: \"ab\" replace/all s s \"x\"", "\"x\""},
    {"b: [1 1] replace/all b 1 b", "[1 1 1 1 1]"},
    {"replace/all [1 2] [] [x]", "[1 2]"},
    {"l: make list! [1 2 1] replace/all l 1 0 l", "make list! [0 2 0]"},
    {"replace/all \"aaa\" #\"a\" #\"b\"", "\"bbb\""},
    {"replace/all [[1] [2] [1]] [[1]] 0", "[0 [2] 0]"},
    {"replace/all [a [1] b] [1] 0", "[a [1] b]"},
    {"extract [1 2 3 4 5 6] 2", "[1 3 5]"},
    {"extract/index [1 2 3 4 5 6] 3 2", "[2 5]"},
    {"extract [1 2 3] 0", "error 305"},
    {"extract [] 2", "[]"},
    {"x: [a b] alter x 'b x", "[a]"},
    {"x: [a] alter x 'c x", "[a c]"},
    {"dirize %a", "%a/"},
    {"dirize %a/", "%a/"},
    {"x: %a/ same? x dirize x", "false"},
    {"dirize \"\"", "\"/\""},
    {"dirize http://h", "http://h/"},
    {"suffix? %a.b/c", "none"},
    {"suffix? %c.txt", "%.txt"},
    {"suffix? %a.b.tar", "%.tar"},
    {"suffix? \"name\"", "none"},
    {"suffix? http://h/x.html", "%.html"},
};

// Text put in by replace/all is not searched again: "abab" with "ab" made "abab" ends at eight
// characters. When the replacement is the target itself, each change reads it as it has become.
// From "aXa" the first change gives "aXaXa", and the second puts those five characters in place of
// the last a, giving "aXaXaXaXa". An empty search changes nothing. Work starts at the given
// position and the result stays there, so values before it are untouched. In a block, 2 does not
// match 2.0, which molds as 2 and so seems to be an integer in the expected text.
TEST(Mezzanines, SeriesFunctions) { run_cases(k_series, std::size(k_series)); }

// The end value of for is inclusive, and a step need not land on it: 1 to 6 by 2 gives 1, 3, 5
// because 7 is past the end. Over a series the tail counts as a position, so going from a to its
// tail visits index 4 of three values. Start and end must share a type (303) and, for series, be
// positions of the same one (305), and a zero step is refused. A loop that never enters its body
// returns none. return inside a body leaves the function that called the loop, not merely the
// loop.
const NativeCase k_control[] = {
    {"s: [1 2 3] n: 0 forall s [n: n + first s] n", "6"},
    {"s: [1 2 3] forall s [] tail? s", "true"},
    {"s: [1 2 3] forall s [if 2 = first s [break/return index? s]]", "2"},
    {"s: [1 2 3 4 5] o: copy [] forskip s 2 [append o first s] o", "[1 3 5]"},
    {"s: [1 2] forskip s 0 []", "error 305"},
    {"o: copy [] for i 1 3 1 [append o i] o", "[1 2 3]"},
    {"o: copy [] for i 3 1 -1 [append o i] o", "[3 2 1]"},
    {"o: copy [] for i 1 6 2 [append o i] o", "[1 3 5]"},
    {"for i 1 3 1 [i * 10]", "30"},
    {"for i 3 1 1 [i]", "none"},
    {"for i 1 3.0 1 []", "error 303"},
    {"for i 1 3 0 []", "error 305"},
    {"o: copy [] for i 0.0 1.0 0.5 [append o i] o", "[0 0.5 1]"},
    {"o: copy [] for c #\"a\" #\"e\" 2 [append o c] o", "[#\"a\" #\"c\" #\"e\"]"},
    {"o: copy [] for t 0:00 0:02 0:01 [append o t] o", "[0:00 0:01 0:02]"},
    {"o: copy [] for d 30-Dec-1999 1-Jan-2000 1 [append o d/day] o", "[30 31 1]"},
    {"o: copy [] for m $1 $2 $1 [append o m] o", "[$1.00 $2.00]"},
    // a step past the largest integer ends the loop instead of overflowing
    {"n: 0 for i 2147483646 2147483647 1 [n: n + 1] n", "2"},
    {"n: 0 for i -2147483647 (-2147483647 - 1) -1 [n: n + 1] n", "2"},
    {"a: [1 2 3 4 5] o: copy [] for p a skip a 4 2 [append o first p] o", "[1 3 5]"},
    {"a: [1 2 3 4 5] o: copy [] for p tail a a -2 [append o index? p] o", "[6 4 2]"},
    {"a: [1 2 3] o: copy [] for p a tail a 1 [append o index? p] o", "[1 2 3 4]"},
    {"a: [1 2 3] o: copy [] for p skip a 2 a -1 [append o index? p] o", "[3 2 1]"},
    {"for p [1 2] [1 2] 1 []", "error 305"},
    {"for i 1 5 1 [if i = 3 [break/return 'out]]", "out"},
    {"for i 1 2 1 [k: i] value? 'i", "false"},
    {"f: func [] [for i 1 5 1 [if i = 2 [return i]] 0] f", "2"},
    {"f: func [] [s: [1 2] forall s [return 'r] 0] f", "r"},
    {"f: func [] [forever [return 'r]] f", "r"},
    {"forever [break/return 7]", "7"},
    {"switch 2 [1 [\"one\"] 2 [\"two\"]]", "\"two\""},
    {"switch 3 [1 [\"one\"] 2 [\"two\"]]", "none"},
    {"switch/default 3 [1 [\"one\"]] [\"other\"]", "\"other\""},
    {"switch \"B\" [\"a\" [1] \"b\" [2]]", "2"},
    {"switch 'y [x y [9]]", "9"},
    {"f: func [] [switch 1 [1 [return 'r]] 0] f", "r"},
    {"attempt [1 / 0]", "none"},
    {"attempt [1 + 1]", "2"},
    {"attempt 1", "error 303"},
};

TEST(Mezzanines, Control) { run_cases(k_control, std::size(k_control)); }

// A tuple part holds at most 255, so cvs-version carries: 2.300 becomes 3.44.0, as 300 is 256 + 44
// and the 256 adds one to the 2. decode-cgi turns "+" into a space but "%2B" into a real plus,
// gives a name without a value an empty string, and skips the empty piece between two ampersands.
// For dump-obj/match a string selects by field name and a datatype by value, where series! stands
// for the whole group of types and so finds the block.
const NativeCase k_information[] = {
    {"reduce [sign? -5 sign? 0 sign? 2.5 sign? -0:01 sign? $2]", "[-1 0 1 -1 1]"},
    {"sign? \"x\"", "error 303"},
    {"cvs-date \"$Date: 2003/05/12 15:13:28 $\"", "12-May-2003/15:13:28"},
    {"cvs-version \"$Revision: 1.23 $\"", "1.23.0"},
    {"cvs-version \"$Revision: 2.300 $\"", "3.44.0"},
    {"cvs-version \"none here\"", "none"},
    {"decode-cgi \"a=1&b=&c=x+y\"", "[a: \"1\" b: \"\" c: \"x y\"]"},
    {"decode-cgi \"n=J%20Doe&flag&&x=%2B1\"", "[n: \"J Doe\" flag: \"\" x: \"+1\"]"},
    {"decode-cgi \"\"", "[]"},
    {"decode-cgi \"=x&a=1\"", "[x: \"\" a: \"1\"]"},
    {"component? 'bogus", "none"},
    {"first component? 'duro", "duro"},
    {"reduce [duro? zivu? zivu-app?]", "[true true none]"},
    {"set-user-name \"Ann\" system/user/name", "\"Ann\""},
    {"set-user-name 1", "error 303"},
    {"dump-obj context [a: 1 b: [x y] c: \"t\"]",
     "[\"  a               integer     1\" \"  b               block       length: 2\" "
     "{  c               string      \"t\"}]"},
    {"dump-obj/match context [aa: 1 ab: \"x\" b: 2] \"a\"",
     "[\"  aa              integer     1\" {  ab              string      \"x\"}]"},
    {"length? dump-obj/match context [aa: 1 ab: \"x\" b: 2] integer!", "2"},
    {"length? dump-obj/match context [aa: 1 ab: [x] b: 2] series!", "1"},
    {"dump-obj context [f: func [\"Doc.\" x] [x] o: context [p: q: 1]]",
     "[\"  f               function    Doc.\" \"  o               object      p q\"]"},
};

TEST(Mezzanines, Information) {
    run_cases(k_information, std::size(k_information));
    // Built here because the long string is made in C++, which a table row of literals cannot
    // hold. The 83 is 2 blanks, 16 columns for the name, 12 for the type, 50 characters of value
    // and 3 dots. The none shows that the newline inside s is not printed as one, which would
    // break the field over two lines.
    EXPECT_EQ(eval_text("o: context [s: {a^/b} l: \"" + std::string(60, 'x') +
                        "\"] d: dump-obj o reduce [length? d/2 find d/1 newline]"),
              "[83 none]");  // one line per field, cut to 50 characters and "..."
}

const NativeCase k_paths[] = {
    {"split-path %/a/b/c.txt", "[%/a/b/ %c.txt]"},
    {"split-path %file", "[%./ %file]"},
    {"split-path %/a/b/", "[%/a/ %b/]"},
    {"split-path %a/b/c/", "[%a/b/ %c/]"},
    {"split-path %/a", "[%/ %a]"},
    {"split-path %/", "[%/ none]"},
    {"split-path %a/..", "[%a/ %../]"},
    {"split-path %a/.", "[%a/ %./]"},
    {"split-path %..", "[%../ none]"},
    {"split-path %.", "[%./ none]"},
    {"split-path to file! \"\"", "[%./ none]"},
    {"split-path http://host/a/b.html", "[http://host/a/ %b.html]"},
    {"split-path http://host/a/", "[http://host/ %a/]"},
    {"split-path http://host/", "[http://host/ none]"},
    {"split-path http://host", "[http://host/ none]"},
    {"x: %/a/b split-path x x", "%/a/b"},
};

TEST(Mezzanines, SplitPath) { run_cases(k_paths, std::size(k_paths)); }

// Every element is a block of name, attributes and content, with none for a missing part, and the
// outermost one is named document. Declarations, comments and the doctype leave no trace, while
// CDATA joins the text around it into one string. In the third row </B> matches no open element
// and is dropped, </b> closes b, and c becomes its sibling inside a. Elements still open at the
// end are closed there, but a tag cut off before its ">" stays as text.
const NativeCase k_xml[] = {
    {"parse-xml \"\"", "[document none none]"},
    {"parse-xml {<?xml version=\"1.0\"?><!-- c --><!DOCTYPE a><a x=\"1\" y='2'>hi<b/>there</a>}",
     "[document none [[\"a\" [\"x\" \"1\" \"y\" \"2\"] [\"hi\" [\"b\" none none] \"there\"]]]]"},
    // end tags match their element case-sensitively and close what is inside it
    {"parse-xml {<a><b>x</B></b><c>}", "[document none [[\"a\" none [[\"b\" none [\"x\"]] [\"c\" none none]]]]]"},
    {"parse-xml {<a><b><c></a>d}", "[document none [[\"a\" none [[\"b\" none [[\"c\" none none]]]]] \"d\"]]"},
    {"parse-xml {<a>1 < 2<![CDATA[<raw>]]></a>}", "[document none [[\"a\" none [\"1 < 2<raw>\"]]]]"},
    {"parse-xml {<a k=v flag>}", "[document none [[\"a\" [\"k\" \"v\" \"flag\" \"\"] none]]]"},
    {"parse-xml {<!-- open}", "[document none none]"},
    {"parse-xml {text <a}", "[document none [\"text <a\"]]"},
};

TEST(Mezzanines, ParseXml) { run_cases(k_xml, std::size(k_xml)); }

// Two rows look past the result of a conversion: third reads the spec of to-decimal, so its doc
// string is part of what is tested, and same? requires q and quit to hold one function, not two
// equal ones. The value? rows check that these words have no value for scripts.
const NativeCase k_conversions[] = {
    {"to-integer \"12\"", "12"},
    {"to-block \"a b\"", "[a b]"},
    {"to-string 12", "\"12\""},
    {"to-word \"abc\"", "abc"},
    {"to-set-word 'a", "a:"},
    {"to-pair [1 2]", "1x2"},
    {"to-list [1]", "make list! [1]"},
    {"to-file \"x\"", "%x"},
    {"to-integer :print", "error 305"},
    {"third :to-decimal", "[\"Converts to decimal value.\" value]"},
    {"value? 'to-symbol", "false"},
    {"reduce [on yes off no zero]", "[true true false false 0]"},
    {"reduce [tab newline newpage slash backslash escape cr]", "[#\"^-\" #\"^/\" #\"^L\" #\"/\" #\"\\\" #\"^[\" #\"^M\"]"},
    {"crlf", "\"^M^/\""},
    {"reduce [empty? [] empty? [1]]", "[true false]"},
    {"reduce [min 1 2 max 1 2 abs -3]", "[1 2 3]"},
    {"same? :q :quit", "true"},
    {"same? KESTO system", "true"},
    {"KESTO [Title: \"x\"] 1", "1"},
    {"value? 'action", "false"},
    {"value? 'infix", "false"},
};

TEST(Mezzanines, ConversionsAndConstants) { run_cases(k_conversions, std::size(k_conversions)); }

TEST(Mezzanines, Output) {
    std::string result;
    EXPECT_EQ(printed("probe [1 + 2]", &result), "[1 + 2]\n");
    EXPECT_EQ(result, "[1 + 2]");
    EXPECT_EQ(printed("x: 10 ?? x", &result), "x: 10\n");
    EXPECT_EQ(result, "x");
    EXPECT_EQ(printed("?? [a b]"), "[a b]\n");
    EXPECT_EQ(printed("source pi"), "pi: 3.14159265358979\n");
    EXPECT_EQ(printed("source no-such-word"), "no-such-word: undefined\n");
    EXPECT_EQ(printed("f: func [x] [x] source f"), "f: func [x][x]\n");
    // Fifteen characters cover "not: native [", the newline and one blank, so the spec that
    // follows can change its wording without failing the test.
    EXPECT_EQ(printed("source not").substr(0, 15), "not: native [\n ");
    EXPECT_EQ(printed("source add").substr(0, 15), "add: native [\n ");
}

TEST(Mezzanines, HelpOnAFunction) {
    const std::string text = printed(
        "f: func [{Adds things.} [catch] a [integer! decimal!] {First.} 'b /twice {Doubles.} n /local z] [] help f");
    // Compared whole, so spacing and blank lines count too. The spec passes through every section:
    // an argument without types reads "any", one without a doc string loses its dashes, n is
    // indented under the refinement it belongs to, and [catch] lands among the attributes. The
    // local z appears nowhere.
    EXPECT_EQ(text,
              "USAGE:\n"
              "    F a 'b /twice\n"
              "\n"
              "DESCRIPTION:\n"
              "     Adds things.\n"
              "     F is a function value.\n"
              "\n"
              "ARGUMENTS:\n"
              "     a -- First. (Type: integer! decimal!)\n"
              "     'b (Type: any)\n"
              "\n"
              "REFINEMENTS:\n"
              "     /twice -- Doubles.\n"
              "         n (Type: any)\n"
              "\n"
              "(SPECIAL ATTRIBUTES)\n"
              "     catch\n");
    std::string result;
    printed("help f", &result);
    EXPECT_EQ(result, "unset");
    // With an empty spec there is no description to show, and the ARGUMENTS heading must go too
    // rather than stand over nothing.
    const std::string bare = printed("g: func [] [] help g");
    EXPECT_NE(bare.find("(undocumented)"), std::string::npos) << bare;
    EXPECT_EQ(bare.find("ARGUMENTS:"), std::string::npos) << bare;
    EXPECT_NE(printed("help append").find("REFINEMENTS:\n     /only -- Appends a block value as a block\n"),
              std::string::npos);
    EXPECT_NE(printed("? insert").find("INSERT is an action value."), std::string::npos);
}

// What help does depends on its argument: a word or path is described by its value, a string
// searches names, and a datatype lists the words holding such values. The article follows the type
// name, hence "an integer" but "a decimal".
TEST(Mezzanines, HelpOnValuesAndSearches) {
    EXPECT_EQ(printed("help pi"), "PI is a decimal of value: 3.14159265358979\n");
    EXPECT_EQ(printed("x: 1 help x"), "X is an integer of value: 1\n");
    EXPECT_EQ(printed("help system/options/quiet"), "SYSTEM/OPTIONS/QUIET is a logic of value: false\n");
    EXPECT_EQ(printed("help no-such-word"), "No information on no-such-word (word has no value)\n");
    EXPECT_EQ(printed("help \"zzqq-nothing\""), "No information on \"zzqq-nothing\"\n");
    // The list is compared in full, so a new global function whose name starts with "to-i" needs a
    // row here.
    const std::string found = printed("help \"to-i\"");
    EXPECT_EQ(found,
              "  to-idate        function    The date as an Internet date text.\n"
              "  to-image        function    Converts to image value.\n"
              "  to-integer      function    Converts to integer value.\n"
              "  to-issue        function    Converts to issue value.\n");
    EXPECT_NE(printed("help logic!").find("  true            logic       true\n"), std::string::npos);
    // The fields come in the same columns dump-obj uses, so a change to that layout shows up here
    // as well as in the information table.
    const std::string object = printed("o: context [a: 1] help o");
    EXPECT_EQ(object, "O is an object of value: \n  a               integer     1\n");
    EXPECT_NE(printed("help").find("HELP"), std::string::npos);
}

TEST(Mezzanines, WhatAndAbout) {
    const std::string list = printed("what");
    // The leading newline ties the match to the start of a line, so a longer name ending in
    // "append" cannot satisfy it. Arguments keep their spec form, as the tick of 'word shows, and
    // refinements follow them.
    EXPECT_NE(list.find("\nappend           series value /only\n"), std::string::npos);
    EXPECT_NE(list.find("\nfor              'word start end bump body\n"), std::string::npos);
    EXPECT_LT(list.find("\nappend "), list.find("\nzivu? "));  // sorted by name
    EXPECT_EQ(list.find("/local"), std::string::npos);
    const std::string about = printed("about");
    EXPECT_EQ(about.substr(0, 6), "KESTO/");
    EXPECT_NE(about.find("1.0.5.3.1"), std::string::npos);
    EXPECT_NE(printed("usage").find("--cgi, -c"), std::string::npos);
}

// The tables built on parse (XML, CGI, CVS texts) are left out until parse
// itself survives collecting before every allocation.
TEST(Mezzanines, TablesUnderTorture) {
    run_cases_tortured(k_makers, std::size(k_makers));
    run_cases_tortured(k_series, std::size(k_series));
    run_cases_tortured(k_control, std::size(k_control));
    run_cases_tortured(k_paths, std::size(k_paths));
    run_cases_tortured(k_conversions, std::size(k_conversions));
    // help walks specs and the global context: the same text either way
    const char* const sources[] = {"help find", "help \"to-\"", "help system"};
    // These need their own loop because help returns unset: its text reaches only the console,
    // which a comparison of results would miss.
    for (const char* source : sources) {
        const std::string calm = printed(source);
        // Both settings are saved and put back before the comparison, so later tests run with
        // ordinary collection whatever its outcome.
        const int32_t limit = g_memory.ballast_limit;
        const int32_t ballast = g_memory.ballast;
        // With limit and ballast both at zero the second run collects as often as it can. A value
        // that help holds without protecting it would then be lost, and the text would differ from
        // the calm one.
        g_memory.ballast_limit = 0;
        g_memory.ballast = 0;
        const std::string tortured = printed(source);
        g_memory.ballast_limit = limit;
        g_memory.ballast = ballast;
        EXPECT_EQ(tortured, calm) << source;
    }
}

}  // namespace

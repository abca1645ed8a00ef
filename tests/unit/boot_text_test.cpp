// The boot image's source text: section 1 defines the actions in action-number
// order, section 2 the natives in the order of the host's native table, and
// section 4 lays out the system object the way host code addresses it by
// position (top-level slots, the error categories and their numbering, the
// script header and port fields). The files are read straight from the
// source tree with a small bracket-aware tokenizer of our own, so these
// checks do not depend on the language's scanner.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the native list: its number, its name in the language, and its C++ function name as
// text.
struct NativeEntry {
    int index;
    const char* word;
    const char* cxx;
};

// The list header is expanded through X, which must be defined before the include. #cxx turns the
// function's identifier into a string, so the natives themselves need not be declared or linked
// here.
constexpr NativeEntry kNativeList[] = {
#define X(index, word, cxx) {index, word, #cxx},
#include "natives/native_list.h"
#undef X
};

// Binary mode hands the bytes to the tokenizer unchanged. An unreadable file fails the running
// test but still returns an empty string, which lexes to no tokens and no error.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(KESTO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << relative;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Just enough lexing for the boot sources: comments, brackets, the two string
// forms with their caret escapes, and everything else as word-like tokens.
struct Token {
    // Open and Close stand for square and round brackets alike; text holds the actual character.
    // Numbers have no kind of their own and arrive as Word.
    enum Kind { Word, SetWord, Open, Close, String } kind;
    std::string text;  // a set-word without its colon; a string decoded
    // Counted from 1; for a string that spans lines, the line it starts on.
    int line;
};

// After an error, tokens holds what was read up to that point.
struct Lexed {
    std::vector<Token> tokens;
    std::string error;  // empty when the text is well formed
};

// Makes one pass and stops at the first error. Each branch must move i forward, or the outer loop
// would never end.
Lexed lex(const std::string& s) {
    Lexed out;
    int line = 1, depth = 0;
    // Keeps only the first message. A line end in a quoted string does not leave the string loop,
    // so a later "unterminated string" may follow from it and must not replace the real cause.
    auto fail = [&](const std::string& why) {
        if (out.error.empty()) out.error = why + " at line " + std::to_string(line);
    };
    auto is_delim = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '[' || c == ']' || c == '(' || c == ')' ||
               c == '"' || c == '{' || c == '}' || c == ';';
    };
    size_t i = 0;
    while (i < s.size() && out.error.empty()) {
        char c = s[i];
        if (c == '\n') {
            // The one place where line ends outside strings are counted; the comment branch stops
            // in front of '\n' so that it is counted here too.
            ++line, ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == ';') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == '[' || c == '(') {
            out.tokens.push_back({Token::Open, std::string(1, c), line});
            ++depth, ++i;
        } else if (c == ']' || c == ')') {
            // Tested while reading, because a text like "][" would come out balanced at the end.
            if (--depth < 0) fail("unmatched closing bracket");
            out.tokens.push_back({Token::Close, std::string(1, c), line});
            ++i;
        } else if (c == '"' || c == '{') {
            const int start_line = line;
            const char close = c == '"' ? '"' : '}';
            // Counts the inner braces still open. For a quoted string it stays 0, so the first
            // unescaped quote ends it.
            int nest = 0;
            std::string text;
            for (++i;; ++i) {
                if (i >= s.size()) {
                    fail("unterminated string");
                    break;
                }
                char d = s[i];
                // A caret takes the next character with it: ^/ gives a line end, ^- a tab, and
                // others stand for themselves. The continue skips the tests below, so an escaped
                // quote or brace neither ends the string nor changes the nesting.
                if (d == '^' && i + 1 < s.size()) {
                    char e = s[++i];
                    text += e == '/' ? '\n' : e == '-' ? '\t' : e;
                    continue;
                }
                if (d == '\n') {
                    if (close == '"') fail("line end inside a quoted string");
                    ++line;
                }
                if (c == '{' && d == '{') ++nest;
                // In {a{b}c} the inner opening brace raises nest to 1, the first closing brace
                // finds 1, lowers it to 0 and is kept as text, and the second finds 0 and ends the
                // string, giving a{b}c.
                if (d == close && nest-- == 0) break;
                text += d;
            }
            // Steps over the closing delimiter. After an unterminated string i is then past the
            // end, which the outer loop's bound allows for.
            ++i;
            out.tokens.push_back({Token::String, text, start_line});
        } else if (c == '}') {
            // Needed for progress as well as for the message: a closing brace is a delimiter, so
            // the word branch would take zero characters and leave i where it was.
            fail("stray closing brace");
        } else {
            // The branches above have dealt with the delimiters, so c belongs to the token and at
            // least one character is consumed.
            size_t j = i;
            while (j < s.size() && !is_delim(s[j])) ++j;
            std::string text = s.substr(i, j - i);
            // Only a trailing colon makes a set-word: "system/schemes:" becomes SetWord
            // "system/schemes", while a lone ":" and a word with a leading or inner colon remain
            // Word.
            if (text.size() > 1 && text.back() == ':')
                out.tokens.push_back({Token::SetWord, text.substr(0, text.size() - 1), line});
            else
                out.tokens.push_back({Token::Word, text, line});
            i = j;
        }
    }
    // The line reported here is that of the end of the text, not of the bracket left open.
    if (out.error.empty() && depth != 0) fail("unclosed bracket");
    return out;
}

// Index just past the block whose opening bracket is at `open`.
size_t skip_block(const std::vector<Token>& t, size_t open) {
    // `open` must be the index of an Open token, so that depth is 1 before the first Close is met.
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i].kind == Token::Open) ++depth;
        // Only a Close lowers depth. For [a [b] c] starting at 0 the depth runs 1, 2, 1, 0, and
        // the last bracket, at index 6, gives 7.
        if (t[i].kind == Token::Close && --depth == 0) return i + 1;
    }
    // An unclosed block reaches to the end, so callers that loop by this index still finish.
    return t.size();
}

// Index just past the value starting at i (a block counts as one value).
size_t skip_value(const std::vector<Token>& t, size_t i) {
    // Reads t[i] unchecked, so i must be below t.size().
    return t[i].kind == Token::Open ? skip_block(t, i) : i + 1;
}

// Index just past the expression starting at i: a value, or `make` with its
// two arguments (the only function call the system object's slots use).
size_t skip_expression(const std::vector<Token>& t, size_t i) {
    // The inner call passes the type or prototype, the outer one the spec. With make at 5, object!
    // at 6 and a block from 7 to 12, the result is 13.
    if (t[i].kind == Token::Word && t[i].text == "make" && i + 2 < t.size()) return skip_value(t, skip_value(t, i + 1));
    return skip_value(t, i);
}

// Definitions `name: <keyword> [spec]` at the top level of a section.
struct Definition {
    std::string name;
    // The tests look for the doc string at spec + 1, the first token inside the block.
    size_t spec;  // index of the spec block's opening bracket
};

// Whatever does not have the expected shape is put into `stray` with its line, so a caller that
// requires an empty list also proves that the section holds nothing else. Pass null to ignore such
// tokens.
std::vector<Definition> definitions(const std::vector<Token>& t, const std::string& keyword,
                                    std::vector<std::string>* stray) {
    std::vector<Definition> defs;
    for (size_t i = 0; i < t.size();) {
        if (t[i].kind == Token::SetWord && i + 2 < t.size() && t[i + 1].kind == Token::Word &&
            t[i + 1].text == keyword && t[i + 2].kind == Token::Open) {
            // Jumping past the whole spec keeps words inside it from being taken for definitions.
            defs.push_back({t[i].text, i + 2});
            i = skip_block(t, i + 2);
        } else if (keyword == "action" && t[i].text == "infix") {
            // An infix entry is three tokens: the word infix, the operator as a string, and the
            // action's name.
            i += 3;  // checked separately
        } else {
            // Only one value is passed at a time, so a definition with another keyword, such as
            // `x: func [a]` among the natives, leaves three entries: x, func and the bracket.
            if (stray) stray->push_back(t[i].text + " (line " + std::to_string(t[i].line) + ")");
            i = skip_value(t, i);
        }
    }
    return defs;
}

// An object body: its set-words in order, each with the index of its value.
struct Slot {
    std::string name;
    // Chained set-words share one index. If nothing follows the last set-word, this is the index
    // of the body's closing bracket.
    size_t value;
};

struct Body {
    std::vector<Slot> slots;
    // Holds the index of each such expression's first token.
    std::vector<size_t> loose;  // values not preceded by a set-word
};

Body object_body(const std::vector<Token>& t, size_t open) {
    Body b;
    // The index of the closing bracket itself, which is not part of the body; this relies on the
    // block being closed.
    const size_t end = skip_block(t, open) - 1;
    for (size_t i = open + 1; i < end;) {
        if (t[i].kind == Token::SetWord) {
            size_t j = i;
            while (j < end && t[j].kind == Token::SetWord) ++j;  // a: b: none
            // For `a: b: none c: 1` after a bracket at 0, a and b both get value 3, and the scan
            // goes on at 4 with c.
            for (size_t k = i; k < j; ++k) b.slots.push_back({t[k].text, j});
            // When the body ends in a set-word, j is already the closing bracket and must not be
            // skipped as if it were a value.
            i = j < end ? skip_expression(t, j) : j;
        } else {
            b.loose.push_back(i);
            i = skip_expression(t, i);
        }
    }
    return b;
}

// Keeps order and repeats, so comparing the result with a list catches moved, missing, added and
// doubled slots alike.
std::vector<std::string> names(const Body& b) {
    std::vector<std::string> n;
    for (const Slot& s : b.slots) n.push_back(s.name);
    return n;
}

// The body block of a slot whose value is `make object! [...]`.
size_t object_of(const std::vector<Token>& t, const Slot& s) {
    const size_t v = s.value;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a mismatch the index is still returned, and the caller carries on with a failure
    // recorded.
    EXPECT_TRUE(v + 2 < t.size() && t[v].text == "make" && t[v + 1].text == "object!" && t[v + 2].kind == Token::Open)
        << s.name << " is not made with make object!";
    return v + 2;
}

// The result refers into `b`, so the Body must outlive it. With repeated names the first slot
// wins.
const Slot& slot(const Body& b, const std::string& name) {
    for (const Slot& s : b.slots)
        if (s.name == name) return s;
    ADD_FAILURE() << "no slot " << name;
    // Static so that the reference stays valid after the return. Its index 0 lets callers go on
    // reading tokens once the failure is recorded.
    static const Slot none{"", 0};
    return none;
}

// A source file with its tokens, read and lexed on construction.
struct Sources {
    std::string text;
    // Must stay declared after text: members are initialised in declaration order, and this one is
    // built from text.
    Lexed lexed;
    explicit Sources(const std::string& path) : text(read_source(path)), lexed(lex(text)) {}
    const std::vector<Token>& t() const { return lexed.tokens; }
};

// The other tests of sections 1 and 2 do not look at the lexer's error, so a bracket or string
// mistake there is reported with its line only by this test.
TEST(BootText, SectionsAreWellFormed) {
    for (const char* path : {"src/scripts/boot/1-actions.k", "src/scripts/boot/2-natives.k",
                             "src/scripts/boot/4-system.k"}) {
        Sources s(path);
        EXPECT_EQ(s.lexed.error, "") << path;
    }
}

TEST(BootText, ActionsInActionNumberOrder) {
    const std::vector<std::string> expected = {
        "add", "subtract", "multiply", "divide", "remainder", "power", "and~", "or~", "xor~", "same?", "equal?",
        "strict-equal?", "not-equal?", "strict-not-equal?", "greater?", "lesser?", "greater-or-equal?",
        "lesser-or-equal?", "minimum", "maximum", "negate", "complement", "absolute", "random", "odd?", "even?",
        "negative?", "positive?", "zero?", "head", "tail", "head?", "tail?", "next", "back", "skip", "at", "index?",
        "length?", "pick", "first", "second", "third", "fourth", "fifth", "last", "path", "find", "select", "make",
        "to", "copy", "insert", "remove", "change", "poke", "clear", "trim", "sort"};
    // Fixes the length of the list above, so an entry dropped from it by mistake is noticed before
    // the source is compared.
    ASSERT_EQ(expected.size(), 59u);
    Sources s("src/scripts/boot/1-actions.k");
    std::vector<std::string> stray;
    std::vector<std::string> got;
    for (const Definition& d : definitions(s.t(), "action", &stray)) {
        got.push_back(d.name);
        EXPECT_EQ(s.t()[d.spec + 1].kind, Token::String) << d.name << " has no doc string";
    }
    EXPECT_EQ(got, expected);
    // Nothing but action definitions and infix entries may stand at the top level.
    EXPECT_EQ(stray, std::vector<std::string>{});
}

TEST(BootText, InfixOperators) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"+", "add"},          {"-", "subtract"}, {"*", "multiply"},      {"/", "divide"},
        {"//", "remainder"},   {"**", "power"},   {"and", "and~"},        {"or", "or~"},
        {"xor", "xor~"},       {"=?", "same?"},   {"=", "equal?"},        {"==", "strict-equal?"},
        {"<>", "not-equal?"},  {">", "greater?"}, {"<", "lesser?"},       {">=", "greater-or-equal?"},
        {"<=", "lesser-or-equal?"}};
    Sources s("src/scripts/boot/1-actions.k");
    const auto& t = s.t();
    std::vector<std::pair<std::string, std::string>> got;
    // The step skips whole blocks, so only top-level infix entries are seen and the word inside a
    // spec is ignored.
    for (size_t i = 0; i < t.size(); i = skip_value(t, i)) {
        if (t[i].kind != Token::Word || t[i].text != "infix") continue;
        // Fatal, since the two tokens after infix are read next.
        ASSERT_LT(i + 2, t.size());
        EXPECT_EQ(t[i + 1].kind, Token::String) << "line " << t[i].line;
        got.emplace_back(t[i + 1].text, t[i + 2].text);
        // Moves to the action's name, which the loop step then passes: with infix at 10, i becomes
        // 12 and then 13.
        i += 2;
    }
    EXPECT_EQ(got, expected);
}

TEST(BootText, NativeListNumbersAndNames) {
    ASSERT_EQ(std::size(kNativeList), 108u);
    for (size_t i = 0; i < std::size(kNativeList); ++i) {
        const NativeEntry& e = kNativeList[i];
        // Each entry's number must equal its place in the list, with no gaps or repeats.
        EXPECT_EQ(e.index, static_cast<int>(i)) << e.word;
        // Rebuilds the function name from the word, so the two columns cannot drift apart: "a-b?"
        // must be paired with native_a_b_q, and "a!" with native_a_x.
        std::string cxx = "native_";
        for (const char* p = e.word; *p; ++p) {
            if (*p == '-') cxx += '_';
            else if (*p == '?') cxx += "_q";
            else if (*p == '!') cxx += "_x";
            else cxx += *p;
        }
        EXPECT_EQ(e.cxx, cxx);
    }
}

TEST(BootText, NativesInNativeTableOrder) {
    Sources s("src/scripts/boot/2-natives.k");
    std::vector<std::string> stray;
    std::vector<std::string> got;
    for (const Definition& d : definitions(s.t(), "native", &stray)) {
        got.push_back(d.name);
        EXPECT_EQ(s.t()[d.spec + 1].kind, Token::String) << d.name << " has no doc string";
    }
    std::vector<std::string> expected;
    // The expected order comes from the host's list itself, so a native added to only one side, or
    // at different places, fails here.
    for (const NativeEntry& e : kNativeList) expected.push_back(e.word);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(stray, std::vector<std::string>{});
}

// The test framework makes a fresh fixture for each test, so section 4 is read and parsed anew
// each time.
struct SystemText : ::testing::Test {
    Sources s{"src/scripts/boot/4-system.k"};
    // Refers into s, which therefore has to be declared first.
    const std::vector<Token>& t = s.t();
    size_t system_open = 0;
    Body top;  // the system object

    // Fatal failures here keep the test body from running, so the tests can rely on a text that
    // lexed without error and starts with the System set-word.
    void SetUp() override {
        ASSERT_EQ(s.lexed.error, "");
        // The shortest possible start is four tokens: System, make, object! and the opening
        // bracket.
        ASSERT_GE(t.size(), 4u);
        ASSERT_EQ(t[0].kind, Token::SetWord);
        ASSERT_EQ(t[0].text, "System");
        // Passes a slot made by hand, because no Body exists yet; its value begins at token 1,
        // right after the set-word.
        system_open = object_of(t, {"System", 1});
        top = object_body(t, system_open);
    }
    // Goes from a slot's name to its parsed body, failing the test when the slot is missing or is
    // not made with make object!.
    Body object(const Body& b, const std::string& name) { return object_body(t, object_of(t, slot(b, name))); }
};

TEST_F(SystemText, TopLevelSlotsInHostOrder) {
    const std::vector<std::string> expected = {"version", "build",   "product", "components", "words",  "license",
                                               "options", "user",    "script",  "console",    "ports",  "network",
                                               "schemes", "error",   "standard", "duro",      "stats",  "locale"};
    EXPECT_EQ(names(top), expected);
    // A value without a name would not show up in the list of names, so it is ruled out
    // separately.
    EXPECT_TRUE(top.loose.empty());
    EXPECT_EQ(t[slot(top, "components").value].kind, Token::Open);

    // After the object: the default scheme entry, then System as the result.
    size_t i = skip_block(t, system_open);
    ASSERT_LT(i, t.size());
    EXPECT_EQ(t[i].kind, Token::SetWord);
    EXPECT_EQ(t[i].text, "system/schemes");
    // From i the tokens are the set-word, make, system/schemes and then the block, hence + 3.
    Body schemes = object_body(t, i + 3);
    EXPECT_EQ(t[i + 1].text + " " + t[i + 2].text, "make system/schemes");
    EXPECT_EQ(names(schemes), std::vector<std::string>{"default"});
    const Slot& def = slot(schemes, "default");
    EXPECT_EQ(t[def.value].text + " " + t[def.value + 1].text, "make system/standard/port");
    // Read by hand because object() accepts only make object!, while this one is made from
    // system/standard/port; its block is again two tokens after make.
    Body defaults = object_body(t, def.value + 2);
    EXPECT_EQ(names(defaults), (std::vector<std::string>{"timeout", "proxy"}));
    EXPECT_EQ(t[slot(defaults, "timeout").value].text, "30");
    EXPECT_EQ(names(object(defaults, "proxy")),
              (std::vector<std::string>{"host", "port-id", "user", "pass", "type", "bypass"}));
    i = skip_block(t, i + 3);
    // Exactly one token may remain, the final System.
    ASSERT_EQ(i + 1, t.size());
    EXPECT_EQ(t[i].text, "System");
}

TEST_F(SystemText, OptionsAndCgiFields) {
    Body options = object(top, "options");
    EXPECT_EQ(names(options),
              (std::vector<std::string>{"home", "script", "path", "boot", "args", "do-arg", "zivu-url", "server",
                                        "quiet", "trace", "help", "install", "boot-flags", "binary-base", "cgi"}));
    // Numbers are compared as text, since the tokenizer does not convert them.
    EXPECT_EQ(t[slot(options, "binary-base").value].text, "16");
    // The host fills the first 17 by position from the CGI variables.
    Body cgi = object(options, "cgi");
    EXPECT_EQ(names(cgi),
              (std::vector<std::string>{"server-software", "server-name", "gateway-interface", "server-protocol",
                                        "server-port", "request-method", "path-info", "path-translated",
                                        "script-name", "query-string", "remote-host", "remote-addr", "auth-type",
                                        "remote-user", "remote-ident", "Content-Type", "content-length",
                                        "other-headers"}));
    // The 18th field, after those filled by position; it must hold a bracketed block.
    EXPECT_EQ(t[slot(cgi, "other-headers").value].kind, Token::Open);
}

TEST_F(SystemText, SmallObjects) {
    EXPECT_EQ(names(object(top, "user")), (std::vector<std::string>{"name", "email", "home", "words"}));
    EXPECT_EQ(names(object(top, "script")),
              (std::vector<std::string>{"title", "header", "parent", "path", "args", "words"}));
    EXPECT_EQ(names(object(top, "ports")),
              (std::vector<std::string>{"input", "output", "echo", "system", "serial", "wait-list"}));
    EXPECT_EQ(names(object(top, "network")), (std::vector<std::string>{"host", "host-address"}));
    // Empty inside the system object, because the default entry is added only by the expression
    // that follows it.
    EXPECT_TRUE(object(top, "schemes").slots.empty());

    Body console = object(top, "console");
    EXPECT_EQ(names(console), (std::vector<std::string>{"history", "keys", "prompt", "result", "escape", "busy",
                                                        "tab-size", "break"}));
    // The kind is checked along with the text, because a decoded string has lost its quotes:
    // tab-size must be the bare 4, not a string holding 4.
    const struct {
        const char* slot;
        Token::Kind kind;
        const char* text;
    } values[] = {{"prompt", Token::String, ">> "}, {"result", Token::String, "== "},
                  {"escape", Token::String, "(escape)"}, {"busy", Token::String, "|/-\\"},
                  {"tab-size", Token::Word, "4"},    {"break", Token::Word, "true"}};
    for (const auto& v : values) {
        const Token& tok = t[slot(console, v.slot).value];
        EXPECT_EQ(tok.kind, v.kind) << v.slot;
        EXPECT_EQ(tok.text, v.text) << v.slot;
    }

    Body locale = object(top, "locale");
    EXPECT_EQ(names(locale), (std::vector<std::string>{"months", "days"}));
    // Collects the strings straight after the opening bracket and stops at the first other token,
    // normally the closing bracket. The slot's value must be a block.
    auto strings_in = [&](const Slot& s) {
        std::vector<std::string> v;
        for (size_t i = s.value + 1; t[i].kind == Token::String; ++i) v.push_back(t[i].text);
        return v;
    };
    std::vector<std::string> months = strings_in(slot(locale, "months"));
    std::vector<std::string> days = strings_in(slot(locale, "days"));
    // Fatal, because the lines below index the last month and the last day directly.
    ASSERT_EQ(months.size(), 12u);
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(months[0] + " " + months[11], "January December");
    EXPECT_EQ(days[0] + " " + days[6], "Monday Sunday");  // now/weekday counts from Monday
}

TEST_F(SystemText, ErrorCategoriesNumberTheirIds) {
    struct Category {
        const char* name;
        const char* title;  // nullptr: the slot is none
        int base;
        // Equals base + number of ids - 1: script has 30 ids, so 300 + 30 - 1 = 329. For the empty
        // resv700 that gives 699.
        int last;  // number of the last id
        std::vector<std::string> ids;
    };
    const Category expected[] = {
        {"throw", "Throw Error", 0, 2, {"no-loop", "no-function", "no-catch"}},
        {"note", "Note", 100, 101, {"no-load", "exited"}},
        {"syntax", "Syntax Error", 200, 202, {"invalid", "missing", "header"}},
        {"script", "Script Error", 300, 329,
         {"no-value", "need-value", "no-arg", "expect-arg", "expect-set", "invalid-arg", "invalid-op", "no-op-arg",
          "no-return", "not-defined", "no-refine", "invalid-path", "cannot-use", "already-used", "out-of-range",
          "past-end", "no-memory", "block-lines", "invalid-part", "wrong-denom", "else-gone", "bad-press",
          "bad-prompt", "bad-port-action", "needs", "locked-word", "too-many-refines", "dup-vars", "feature-na",
          "bad-bad"}},
        {"math", "Math Error", 400, 402, {"zero-divide", "overflow", "positive"}},
        {"access", "Access Error", 500, 519,
         {"cannot-open", "not-open", "already-open", "already-closed", "read-error", "invalid-spec", "socket-open",
          "no-connect", "no-delete", "no-rename", "no-make-dir", "protocol", "timeout", "new-level", "security",
          "invalid-path", "bad-image", "would-block", "serial-timeout", "write-error"}},
        {"command", "Command Error", 600, 612,
         {"fmt-too-short", "fmt-no-struct-size", "fmt-no-struct-align", "fmt-bad-word", "fmt-type-mismatch",
          "fmt-size-mismatch", "dll-arg-count", "empty-command", "db-not-open", "db-too-many", "cant-free",
          "nothing-to-free", "ssl-error"}},
        {"resv700", nullptr, 700, 699, {}},
        {"user", "User Error", 800, 800, {"message"}},
        {"internal", "Internal Error", 900, 903, {"bad-path", "not-here", "stack-overflow", "globals-full"}},
    };
    const size_t error_open = object_of(t, slot(top, "error"));
    Body error = object_body(t, error_open);

    // The note comes first and is not a slot, so throw stays category 0.
    ASSERT_FALSE(error.loose.empty());
    // The loose value must be the very first token of the body, not merely one somewhere among the
    // categories.
    EXPECT_EQ(error.loose.front(), error_open + 1);
    EXPECT_EQ(t[error_open + 1].kind, Token::String);
    EXPECT_EQ(error.loose.size(), 1u);

    ASSERT_EQ(error.slots.size(), std::size(expected));
    // p counts from 1 as the slots do, and a category's base is (p - 1) * 100: throw at 1 gives 0
    // and internal at 10 gives 900. The reserved slot at 8 has to stay, or user and internal would
    // move down by 100.
    for (size_t p = 1; p <= error.slots.size(); ++p) {
        const Category& c = expected[p - 1];
        const Slot& s = error.slots[p - 1];
        ASSERT_EQ(s.name, c.name);
        EXPECT_EQ(c.base, static_cast<int>(p - 1) * 100) << c.name;
        if (!c.title) {
            EXPECT_EQ(t[s.value].text, "none") << c.name;
            // A slot that is none has no body to parse, so its base is checked but its ids are
            // not.
            continue;
        }
        Body cat = object_body(t, object_of(t, s));
        // Fatal, as slots 0 and 1 are read without a further check.
        ASSERT_GE(cat.slots.size(), 2u) << c.name;
        EXPECT_TRUE(cat.loose.empty()) << c.name;
        EXPECT_EQ(cat.slots[0].name, "code");
        EXPECT_EQ(t[cat.slots[0].value].text, std::to_string(c.base)) << c.name;
        EXPECT_EQ(cat.slots[1].name, "type");
        EXPECT_EQ(t[cat.slots[1].value].kind, Token::String);
        EXPECT_EQ(t[cat.slots[1].value].text, c.title);
        // Id slot q (3 for the first) is number base + q - 3.
        std::vector<std::string> ids;
        // In syntax, header is slot 5, so its number is 200 + 5 - 3 = 202. An id inserted in the
        // middle would renumber those after it.
        for (size_t q = 3; q <= cat.slots.size(); ++q) {
            ids.push_back(cat.slots[q - 1].name);
            const Token& msg = t[cat.slots[q - 1].value];
            // A message is either a plain string or a bracketed block.
            EXPECT_TRUE(msg.kind == Token::String || msg.kind == Token::Open) << cat.slots[q - 1].name;
        }
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(c.base + static_cast<int>(ids.size()) - 1, c.last) << c.name;
    }
}

TEST_F(SystemText, StandardObjects) {
    Body standard = object(top, "standard");
    EXPECT_EQ(names(standard), (std::vector<std::string>{"script", "port", "port-flags", "email", "sound"}));

    // The loader reads Needs as the 10th and Content as the 18th field.
    Body script = object(standard, "script");
    EXPECT_EQ(names(script),
              (std::vector<std::string>{"Title", "Date", "Name", "Version", "File", "Home", "Author", "Owner",
                                        "Rights", "Needs", "Tabs", "Usage", "Purpose", "Comment", "History",
                                        "Language", "Type", "Content"}));
    EXPECT_EQ(t[slot(script, "Title").value].text, "Untitled");

    Body port = object(standard, "port");
    EXPECT_EQ(names(port),
              (std::vector<std::string>{
                  "scheme", "host", "port-id", "user", "pass", "target", "path", "proxy", "access", "allow",
                  "buffer-size", "limit", "handler", "status", "size", "date", "url", "sub-port", "locals", "state",
                  "timeout", "local-ip", "local-service", "remote-service", "last-remote-service", "direction", "key",
                  "strength", "algorithm", "block-chaining", "init-vector", "padding", "async-modes", "remote-ip",
                  "local-port", "remote-port", "backlog", "device", "speed", "data-bits", "parity", "stop-bits",
                  "rts-cts", "user-data", "awake"}));
    // rts-cts is the only field that starts as true; the others must be none.
    for (const Slot& f : port.slots) EXPECT_EQ(t[f.value].text, f.name == "rts-cts" ? "true" : "none") << f.name;

    Body flags = object(standard, "port-flags");
    EXPECT_EQ(names(flags), (std::vector<std::string>{"direct", "pass-thru", "open-append", "open-new"}));
    // The four flags are distinct single bits (2 to the power 19, 22, 2 and 3), so they can be
    // combined without overlapping.
    EXPECT_EQ(t[slot(flags, "direct").value].text, "524288");
    EXPECT_EQ(t[slot(flags, "pass-thru").value].text, "4194304");
    EXPECT_EQ(t[slot(flags, "open-append").value].text, "4");
    EXPECT_EQ(t[slot(flags, "open-new").value].text, "8");

    Body email = object(standard, "email");
    // Called only for its side effect: slot() records a failure for a missing name. Order and
    // additional fields are left open here, unlike in the objects above.
    for (const char* field : {"To", "From", "Reply-To", "Date", "Subject", "Content"}) slot(email, field);
}

}  // namespace

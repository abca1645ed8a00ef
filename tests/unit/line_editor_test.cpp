// The line editor: keys as terminals send them, history, completion.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/line_editor.h"

namespace {

struct Typed {
    LineEditor::Status status;
    std::string line;
};

Typed type(const std::string& keys, std::vector<std::string>* history = nullptr,
         LineEditor::Completer completer = nullptr, LineEditor::Continuation continuation = nullptr) {
    LineEditor editor(">> ", history, std::move(completer), std::move(continuation));
    LineEditor::Status status = LineEditor::Status::Continue;
    for (unsigned char c : keys) {
        status = editor.feed(c);
        if (status != LineEditor::Status::Continue) break;
    }
    return {status, editor.line()};
}

TEST(LineEditor, EditingKeys) {
    struct Case {
        const char* keys;
        const char* line;
    };
    const Case cases[] = {
        {"abc\r", "abc"},
        {"abc\x7f\r", "ab"},                 // Backspace as most terminals send it
        {"abc\x08\r", "ab"},                 // and as byte 8
        {"abc\x1b[D\x1b[DX\r", "aXbc"},      // left twice, insert
        {"abc\x1b[H>\r", ">abc"},            // Home
        {"abc\x1b[1~<\x1b[F!\r", "<abc!"},   // Home and End as other terminals send them
        {"abc\x1b[D\x1b[3~\r", "ab"},        // Delete at the cursor
        {"a\x0f\x1d" "b\r", "ab"},           // other control bytes are ignored
        {"x\x1b\x1by\r", "xy"},              // ESC ESC is ignored
        {"\xc3\xa9t\x1b[D\x7f\r", "t"},           // a UTF-8 character erases whole
        {"\xc3\xa9t\x1b[D\x1b[Dx\r", "x\xc3\xa9t"},  // and the cursor steps over it whole
    };
    for (const Case& c : cases) {
        Typed r = type(c.keys);
        EXPECT_EQ(r.status, LineEditor::Status::Done) << c.keys;
        EXPECT_EQ(r.line, c.line) << c.keys;
    }
    EXPECT_EQ(type("\x04").status, LineEditor::Status::EndOfInput);  // Ctrl-D on an empty line
    EXPECT_EQ(type("ab\x03").status, LineEditor::Status::Escape);    // Ctrl-C
}

// The keys of other line editors: Ctrl-A/E, Ctrl-B/F, Ctrl-U/K, Ctrl-W,
// Ctrl-Y, Alt-B/F/D and Alt-Backspace, Ctrl-Left/Right.
TEST(LineEditor, EmacsKeys) {
    struct Case {
        const char* keys;
        const char* line;
    };
    const Case cases[] = {
        {"world\x01hello \r", "hello world"},           // Ctrl-A
        {"ab\x01\x05" "c\r", "abc"},                    // Ctrl-E
        {"ac\x02" "b\x06" "d\r", "abcd"},                // Ctrl-B, Ctrl-F
        {"one two\x1b[D\x1b[D\x1b[D\x15X\r", "Xtwo"},  // Ctrl-U kills to the start
        {"one two\x1b[D\x1b[D\x1b[D\x0b\r", "one "},   // Ctrl-K kills to the end
        {"print a/b\x17\r", "print "},                  // Ctrl-W: back to a blank
        {"a  b  \x17\r", "a  "},                        // over the blanks first
        {"one two\x17\x01\x19 \r", "two one "},         // Ctrl-Y puts back what was killed
        {"to-integer x\x1b" "b\x1b" "bZ\r", "Zto-integer x"},  // Alt-B: a word with a dash is one
        {"a/bc/d\x1b" "bY\r", "a/bc/Yd"},                // a path segment is one
        {"one two\x01\x1b" "fX\r", "oneX two"},         // Alt-F
        {"ab cd\x1b[1;5DX\r", "ab Xcd"},                // Ctrl-Left
        {"ab cd\x01\x1b[1;5CX\r", "abX cd"},            // Ctrl-Right
        {"one two\x01\x1b" "d\r", " two"},               // Alt-D
        {"one two\x1b\x7f\r", "one "},                   // Alt-Backspace
        {"x \xc3\xa9t\x1b" "bY\r", "x Y\xc3\xa9t"},        // a UTF-8 letter is part of a word
        {"ab\x1bqc\r", "abc"},                           // other Alt keys are ignored
    };
    for (const Case& c : cases) {
        Typed r = type(c.keys);
        EXPECT_EQ(r.status, LineEditor::Status::Done) << c.keys;
        EXPECT_EQ(r.line, c.line) << c.keys;
    }
    // Ctrl-L clears the screen and draws the line again at its top.
    LineEditor editor(">> ", nullptr, nullptr);
    for (char c : std::string("ab\x0c")) editor.feed(c);
    EXPECT_NE(editor.take_output().find("\x1b[H\x1b[2J\r>> ab\x1b[K"), std::string::npos);
}

TEST(LineEditor, History) {
    std::vector<std::string> history = {"second", "first"};
    EXPECT_EQ(type("\x1b[A\r", &history).line, "second");
    EXPECT_EQ(history.front(), "second");
    EXPECT_EQ(history.size(), 2u);  // an identical line moves to the front, once
    EXPECT_EQ(type("\x1b[A\x1b[A\x1b[A\r", &history).line, "first");
    EXPECT_EQ(history, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(type("new\x1b[A\x1b[B\r", &history).line, "new");  // back down to what was typed
    EXPECT_EQ(history.front(), "new");
    type("\r", &history);  // empty lines are not stored
    EXPECT_EQ(history.size(), 3u);
}

// Inputs that span lines: while brackets are open Enter starts another
// line of the same input, which is then one history entry.
std::string open_brackets(const std::string& text) {
    int open = 0;
    for (char c : text) open += c == '[' ? 1 : c == ']' ? -1 : 0;
    return open > 0 ? "[" + std::string(static_cast<size_t>(open) * 4, ' ') : std::string();
}

TEST(LineEditor, MultiLineInput) {
    std::vector<std::string> history = {"old"};
    Typed r = type("a: [\r1\r]\r", &history, nullptr, open_brackets);
    EXPECT_EQ(r.status, LineEditor::Status::Done);
    EXPECT_EQ(r.line, "a: [\n1\n]");
    EXPECT_EQ(history, (std::vector<std::string>{"a: [\n1\n]", "old"}));
    // Up recalls the whole block; Enter runs it whole.
    EXPECT_EQ(type("\x1b[A\r", &history, nullptr, open_brackets).line, "a: [\n1\n]");
    // Within a block Up and Down move between its rows (keeping the
    // column); from its first row Up goes on into the history.
    std::vector<std::string> older = {"old"};
    EXPECT_EQ(type("b: [\r12\x1b[A\x01X\x1b[B\x05]\r", &older, nullptr, open_brackets).line, "Xb: [\n12]");
    older = {"old"};
    EXPECT_EQ(type("b: [\r\x1b[A\x1b[A\r", &older, nullptr, open_brackets).line, "old");
    // Ctrl-K at a row's end joins the next row; Ctrl-C drops the block.
    EXPECT_EQ(type("[a\r\x1b[A\x05\x0b]\r", nullptr, nullptr, open_brackets).line, "[a]");
    EXPECT_EQ(type("[a\rb\x03", nullptr, nullptr, open_brackets).status, LineEditor::Status::Escape);

    // Each row is drawn with its prompt; after moving up a row, the
    // terminal's cursor is put back on it.
    LineEditor editor(">> ", nullptr, nullptr, open_brackets);
    for (char c : std::string("x: [\r1")) editor.feed(c);
    EXPECT_NE(editor.take_output().find(">> x: [\x1b[K\r\n[    1\x1b[K"), std::string::npos);
    for (char c : std::string("\x1b[A")) editor.feed(c);
    const std::string up = editor.take_output();
    EXPECT_EQ(up, "\x1b[1A\r>> x: [\x1b[K\r\n[    1\x1b[K\x1b[1A\r>> x");  // the same column, a row up
}

// Ctrl-R searches the history back for entries holding what is typed.
TEST(LineEditor, ReverseSearch) {
    std::vector<std::string> history = {"print 3", "probe 2", "print 1"};
    struct Case {
        const char* keys;
        const char* line;
    };
    const Case cases[] = {
        {"\x12pr\r", "print 3"},           // the newest match
        {"\x12pr\x12\r", "probe 2"},        // Ctrl-R again: the next older one
        {"\x12pr\x12\x12\r", "print 1"},
        {"\x12pri\x12\r", "print 1"},       // matches of the longer text only
        {"\x12print 1\x7f" "3\r", "print 3"},  // Backspace takes back a character
        {"typed\x12zzz\x07\r", "typed"},    // Ctrl-G: back to what was typed
        {"\x12obe\x05!\r", "probe 2!"},     // another key takes the match and acts
        {"\x12obe\x1b[DX\r", "pXrobe 2"},   // the cursor starts at the match
    };
    for (const Case& c : cases) {
        std::vector<std::string> h = history;
        Typed r = type(c.keys, &h);
        EXPECT_EQ(r.status, LineEditor::Status::Done) << c.keys;
        EXPECT_EQ(r.line, c.line) << c.keys;
    }
    LineEditor editor(">> ", &history, nullptr);
    for (char c : std::string("\x12pr")) editor.feed(c);
    EXPECT_NE(editor.take_output().find("(reverse-i-search)`pr': print 3"), std::string::npos);
    for (char c : std::string("zz")) editor.feed(c);
    EXPECT_NE(editor.take_output().find("(failed reverse-i-search)`przz': print 3"), std::string::npos);
    // An ESC alone ends the search with the entry found, not the input.
    LineEditor escaped(">> ", &history, nullptr);
    for (char c : std::string("\x12" "2\x1b")) escaped.feed(c);
    EXPECT_EQ(escaped.escape_alone(), LineEditor::Status::Continue);
    EXPECT_EQ(escaped.line(), "probe 2");
}

// A hidden line shows a "*" for each character and never its text, and is
// kept out of the history.
TEST(LineEditor, HiddenInput) {
    std::vector<std::string> history = {"before"};
    LineEditor editor("Secret: ", &history, nullptr);
    editor.set_hidden(true);
    std::string shown;
    for (char c : std::string("xyz\x7fw\x1b[A\x12\t\x1b[D\x01")) {
        editor.feed(static_cast<unsigned char>(c));
        shown += editor.take_output();
    }
    EXPECT_EQ(editor.line(), "xyw");
    EXPECT_EQ(editor.feed('\r'), LineEditor::Status::Done);
    shown += editor.take_output();
    EXPECT_EQ(shown.find_first_of("xyzw"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Secret: ***"), std::string::npos) << shown;
    EXPECT_EQ(history, std::vector<std::string>{"before"});
}

TEST(LineEditor, Completion) {
    auto words = [](const std::string& w) {
        std::vector<std::string> all = {"print", "prin", "probe", "parse"}, out;
        for (const auto& a : all)
            if (a.compare(0, w.size(), w) == 0) out.push_back(a);
        return out;
    };
    EXPECT_EQ(type("pa\t\r", nullptr, words).line, "parse ");     // one candidate and a space
    EXPECT_EQ(type("[pro\t\r", nullptr, words).line, "[probe ");  // brackets before the word
    EXPECT_EQ(type("pri\t\r", nullptr, words).line, "prin");      // the common continuation
    EXPECT_EQ(type("zz\t\r", nullptr, words).line, "zz");         // nothing to add

    // File names match without regard to case and are written as the
    // directory spells them.
    auto files = [](const std::string&) { return std::vector<std::string>{"Notes.txt"}; };
    EXPECT_EQ(type("read %no\t\r", nullptr, files).line, "read %Notes.txt");
    EXPECT_EQ(type("read %dir/NOTES\t\r", nullptr, files).line, "read %dir/Notes.txt");

    // The tab after the one that completed the common part lists them all.
    LineEditor editor(">> ", nullptr, words);
    for (char c : std::string("pr\t")) editor.feed(c);
    EXPECT_EQ(editor.line(), "pr");  // print, prin, probe: nothing in common beyond "pr"
    EXPECT_EQ(editor.take_output().find("print"), std::string::npos);
    editor.feed('\t');
    EXPECT_NE(editor.take_output().find("\r\nprint  prin  probe  \r\n"), std::string::npos);
    editor.feed('i');
    editor.feed('\t');
    EXPECT_EQ(editor.line(), "prin");
    editor.feed('\t');
    EXPECT_NE(editor.take_output().find("\r\nprint  prin  \r\n"), std::string::npos);
}

TEST(LineEditor, LoneEscape) {
    LineEditor editor(">> ", nullptr, nullptr);
    for (char c : std::string("abc\x1b")) EXPECT_EQ(editor.feed(c), LineEditor::Status::Continue);
    EXPECT_TRUE(editor.escape_pending());
    EXPECT_EQ(editor.escape_alone(), LineEditor::Status::Escape);  // nothing followed it in time
    // An ESC that a sequence follows is no Escape.
    LineEditor moved(">> ", nullptr, nullptr);
    for (char c : std::string("ab\x1b")) moved.feed(c);
    for (char c : std::string("[Dx\r")) moved.feed(c);
    EXPECT_FALSE(moved.escape_pending());
    EXPECT_EQ(moved.escape_alone(), LineEditor::Status::Continue);
    EXPECT_EQ(moved.line(), "axb");
}

}  // namespace

#include <cstdlib>
#include <fstream>

#include "test_eval.h"

namespace {

TEST(ConsoleHistory, KeptBetweenRuns) {
    char dir[] = "/tmp/kesto-history-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_STATE_HOME", dir, 1);
    EXPECT_EQ(console_history_path(), std::string(dir) + "/kesto/history");
    // An input of several lines is one line of the file.
    eval_text("system/console/history: [\"newest\" {a: [^/1]} {back\\slash\\n} \"older\"]");
    save_console_history();
    std::ifstream in(console_history_path());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"newest", "a: [\\n1]", "back\\\\slash\\\\n", "older"}));
    eval_text("system/console/history: copy []");
    load_console_history();
    EXPECT_EQ(eval_text("system/console/history"), "[\"newest\" \"a: [^/1]\" \"back\\slash\\n\" \"older\"]");
    // Lines of a file written before keep their backslashes.
    std::ofstream(console_history_path()) << "print %a\\b\n";
    load_console_history();
    EXPECT_EQ(eval_text("system/console/history"), "[\"print %a\\b\"]");
    unsetenv("XDG_STATE_HOME");
}

}  // namespace

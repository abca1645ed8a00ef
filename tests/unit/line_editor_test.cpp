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
         LineEditor::Completer completer = nullptr) {
    LineEditor editor(">> ", history, std::move(completer));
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
        {"a\x01\x02" "b\r", "ab"},           // other control bytes are ignored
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
    eval_text("system/console/history: [\"newest\" \"older\"]");
    save_console_history();
    std::ifstream in(console_history_path());
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "newest");
    eval_text("system/console/history: copy []");
    load_console_history();
    EXPECT_EQ(eval_text("system/console/history"), "[\"newest\" \"older\"]");
    unsetenv("XDG_STATE_HOME");
}

}  // namespace

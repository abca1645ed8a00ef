#pragma once
// The console's line editor: one input line from terminal keys, with
// cursor movement, history and tab completion.
//
// The editor itself only turns bytes into a line and into the text that
// redraws it, so tests can drive it without a terminal.

#include <functional>
#include <string>
#include <vector>

class LineEditor {
public:
    enum class Status { Continue, Done, Escape, EndOfInput };

    // Candidates for completing [word] (the text typed so far).
    using Completer = std::function<std::vector<std::string>(const std::string& word)>;

    // [history] is newest first; a finished line is put at its front.
    LineEditor(std::string prompt, std::vector<std::string>* history, Completer completer);

    // Feeds one byte as a terminal sends it (escape sequences included).
    Status feed(int byte);
    // True right after a lone ESC byte: the caller waits a short while for
    // the rest of a key's sequence and calls escape_alone() if none comes.
    bool escape_pending() const { return m_escape == "\x1b"; }
    // The Escape key itself (an ESC that nothing followed).
    Status escape_alone();
    const std::string& line() const { return m_line; }
    // The bytes to write to the terminal since the last call.
    std::string take_output();

private:
    void insert(const std::string& text);
    void backspace();
    void delete_forward();
    void left();
    void right();
    void recall(int step);
    void complete();
    void redraw();
    Status finish();
    Status key(int byte);
    Status sequence(const std::string& seq);

    std::string m_prompt;
    std::vector<std::string>* m_history;
    Completer m_completer;
    std::string m_line;
    size_t m_cursor = 0;
    int m_history_index = 0;  // 0 is the line being typed
    std::string m_typed;      // kept while browsing the history
    std::string m_escape;     // an escape sequence being read
    std::string m_output;
    bool m_last_key_tab = false;  // the key before this one was Tab
};

// Reads one line at the terminal with [prompt], using and updating
// `system/console/history`. Returns false at the end of input; sets
// [escaped] when the user pressed Ctrl-C.
bool console_edit_line(const std::string& prompt, std::string& line, bool& escaped);

// The console history kept between interactive runs, in
// $XDG_STATE_HOME/kesto/history (default ~/.local/state/kesto/history), one
// entry a line, newest first, at most 500.
void load_console_history();
void save_console_history();
// The file that holds it ("" when neither XDG_STATE_HOME nor HOME is set).
std::string console_history_path();

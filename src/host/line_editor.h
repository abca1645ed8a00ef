#pragma once
// The console's line editor: one input from terminal keys, with cursor
// movement, the usual editing keys, history, reverse history search and
// tab completion. An input may span several lines: while its brackets are
// open, Enter starts a new line of the same input, and the whole block is
// one history entry.
//
// The editor itself only turns bytes into a text and into the output that
// redraws it, so tests can drive it without a terminal.

#include <functional>
#include <string>
#include <vector>

class LineEditor {
public:
    enum class Status { Continue, Done, Escape, EndOfInput };

    // Candidates for completing [word] (the text typed so far).
    using Completer = std::function<std::vector<std::string>(const std::string& word)>;
    // The prompt for a line that follows [text], or "" when [text] is a
    // complete input (Enter then finishes it). Without one, Enter always
    // finishes.
    using Continuation = std::function<std::string(const std::string& text)>;

    // [history] is newest first; a finished input is put at its front.
    LineEditor(std::string prompt, std::vector<std::string>* history, Completer completer,
               Continuation continuation = nullptr);

    // Shows a "*" for each character instead of the text, and keeps
    // nothing in the history (passwords).
    void set_hidden(bool hidden) { m_hidden = hidden; }

    // Feeds one byte as a terminal sends it (escape sequences included).
    Status feed(int byte);
    // True right after a lone ESC byte: the caller waits a short while for
    // the rest of a key's sequence and calls escape_alone() if none comes.
    bool escape_pending() const { return m_escape == "\x1b"; }
    // The Escape key itself (an ESC that nothing followed).
    Status escape_alone();
    // The text, its lines joined by line feeds.
    const std::string& line() const { return m_line; }
    // The bytes to write to the terminal since the last call.
    std::string take_output();

private:
    // Editing.
    void insert(const std::string& text);
    void backspace();
    void delete_forward();
    void left();
    void right();
    void row_start();
    void row_end();
    void vertical(int step);
    void word_left();
    void word_right();
    void kill(size_t from, size_t to);
    void kill_word_back_blank();
    void recall(int step);
    void complete();
    Status enter();
    Status finish();
    Status escaped();
    Status key(int byte);
    Status meta(int byte);
    Status sequence(const std::string& seq);
    // Reverse history search (Ctrl-R).
    Status search_key(int byte);
    void search_from(size_t first);
    void leave_search(bool keep);
    // Drawing: redraw() marks the text as changed; the output is made when
    // it is taken, or before other output, so a burst of keys draws once.
    void redraw() { m_dirty = true; }
    void emit(const std::string& text);
    void render();
    std::string prompt_of_row(size_t row_start) const;
    std::string shown(size_t from, size_t to) const;

    std::string m_prompt;
    std::vector<std::string>* m_history;
    Completer m_completer;
    Continuation m_continuation;
    bool m_hidden = false;
    std::string m_line;
    size_t m_cursor = 0;
    int m_history_index = 0;  // 0 is the text being typed
    std::string m_typed;      // kept while browsing the history
    std::string m_escape;     // an escape sequence being read
    std::string m_output;
    std::string m_killed;         // the last text Ctrl-U, Ctrl-K or Ctrl-W removed
    bool m_last_key_tab = false;  // the key before this one was Tab
    bool m_dirty = false;
    size_t m_drawn_row = 0;   // the row the terminal's cursor is on, from the first
    size_t m_drawn_rows = 0;  // the rows the last drawing used
    // Searching.
    bool m_searching = false;
    bool m_search_failed = false;
    bool m_escape_ends_search = false;  // the ESC that ended a search is no Escape key
    std::string m_query;
    size_t m_match = 0;  // index into the history of the entry found
    bool m_have_match = false;
    std::string m_saved_line;  // what to go back to when the search is cancelled
    size_t m_saved_cursor = 0;
};

// Reads one input at the terminal with [prompt], using and updating
// `system/console/history`. [continuation] (may be null) lets an input
// span lines. Returns false at the end of input; sets [escaped] when the
// user pressed Ctrl-C or Escape.
bool console_edit_line(const std::string& prompt, std::string& line, bool& escaped,
                       const LineEditor::Continuation& continuation = nullptr);

// One line typed at the terminal for a script (`input`, `ask`); [prompt]
// is the text already on the terminal's line (it is redrawn with the
// line). The line stays out of the history; [hidden] shows a "*" for each
// key instead of the text. Returns false at the end of input; halts the
// evaluation when the user pressed Ctrl-C or Escape.
bool console_script_line(const std::string& prompt, std::string& line, bool hidden);

// The console history kept between interactive runs, in
// $XDG_STATE_HOME/kesto/history (default ~/.local/state/kesto/history), one
// entry a line, newest first, at most 500. An entry of several lines is
// kept on one: its line feeds are written as \n and its backslashes as \\.
void load_console_history();
void save_console_history();
// The file that holds it ("" when neither XDG_STATE_HOME nor HOME is set).
std::string console_history_path();

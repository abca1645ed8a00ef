#include "host/line_editor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "base/chars.h"
#include "base/fatal.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/file.h"
#include "text/scanner.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Characters (not bytes) in [s] from [from] to [to]: a UTF-8 sequence is
// one character on the screen.
size_t columns(const std::string& s, size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; ++i)
        if (!is_continuation(static_cast<unsigned char>(s[i]))) ++n;
    return n;
}

// The position [count] characters after [from], at most [to].
size_t advance_columns(const std::string& s, size_t from, size_t to, size_t count) {
    size_t i = from;
    for (size_t n = 0; i < to && n < count; ++n) {
        ++i;
        while (i < to && is_continuation(static_cast<unsigned char>(s[i]))) ++i;
    }
    return i;
}

bool starts_with_folded(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower_case_table[static_cast<uint8_t>(s[i])] != lower_case_table[static_cast<uint8_t>(prefix[i])]) return false;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Word moves (Alt-B, Alt-F) stop at blanks and at the characters that
// separate values and path segments, so `system/console/history` is three
// words and `to-integer` one.
bool is_word_byte(char c) { return !is_blank(c) && !std::strchr("[](){}\"/;", c); }

std::string csi(size_t n, char final) { return "\x1b[" + std::to_string(n) + final; }

}  // namespace

LineEditor::LineEditor(std::string prompt, std::vector<std::string>* history, Completer completer,
                       Continuation continuation)
    : m_prompt(std::move(prompt)),
      m_history(history),
      m_completer(std::move(completer)),
      m_continuation(std::move(continuation)) {}

std::string LineEditor::take_output() {
    if (m_dirty) render();
    std::string out;
    out.swap(m_output);
    return out;
}

void LineEditor::emit(const std::string& text) {
    if (m_dirty) render();
    m_output += text;
}

std::string LineEditor::prompt_of_row(size_t row_start) const {
    if (row_start == 0) return m_prompt;
    return m_continuation ? m_continuation(m_line.substr(0, row_start - 1)) : std::string();
}

std::string LineEditor::shown(size_t from, size_t to) const {
    if (m_hidden) return std::string(columns(m_line, from, to), '*');
    return m_line.substr(from, to - from);
}

// Draws the whole text from its first row: back up to it, each row with
// its prompt, then the cursor put where it belongs. A row the last drawing
// had and this one has not is cleared.
void LineEditor::render() {
    m_dirty = false;
    std::string out;
    if (m_drawn_row) out += csi(m_drawn_row, 'A');
    out += '\r';
    if (m_searching) {
        out += m_search_failed ? "(failed reverse-i-search)`" : "(reverse-i-search)`";
        out += m_query + "': ";
        std::string found = m_have_match ? (*m_history)[m_match] : std::string();
        std::replace(found.begin(), found.end(), '\n', ' ');
        out += found + "\x1b[K";
        if (m_drawn_rows > 1) out += "\x1b[J";
        m_output += out;
        m_drawn_row = 0;
        m_drawn_rows = 1;
        return;
    }
    size_t rows = 0, cursor_row = 0, cursor_row_start = 0, cursor_row_end = 0;
    for (size_t start = 0;;) {
        size_t end = m_line.find('\n', start);
        if (end == std::string::npos) end = m_line.size();
        out += prompt_of_row(start) + shown(start, end) + "\x1b[K";
        if (m_cursor >= start && m_cursor <= end) {
            cursor_row = rows;
            cursor_row_start = start;
            cursor_row_end = end;
        }
        ++rows;
        if (end == m_line.size()) break;
        out += "\r\n";
        start = end + 1;
    }
    if (m_drawn_rows > rows) out += "\x1b[J";
    if (cursor_row + 1 < rows) {
        // Rewriting the cursor's row up to the cursor leaves the screen as it
        // is and the cursor in its place, whatever the prompt's width.
        out += csi(rows - 1 - cursor_row, 'A') + "\r" + prompt_of_row(cursor_row_start) +
               shown(cursor_row_start, m_cursor);
    } else if (const size_t back = columns(m_line, m_cursor, cursor_row_end)) {
        out += csi(back, 'D');
    }
    m_output += out;
    m_drawn_row = cursor_row;
    m_drawn_rows = rows;
}

void LineEditor::insert(const std::string& text) {
    m_line.insert(m_cursor, text);
    m_cursor += text.size();
    redraw();
}

void LineEditor::backspace() {
    if (m_cursor == 0) return;
    size_t from = m_cursor - 1;
    while (from > 0 && is_continuation(static_cast<unsigned char>(m_line[from]))) --from;
    m_line.erase(from, m_cursor - from);
    m_cursor = from;
    redraw();
}

void LineEditor::delete_forward() {
    if (m_cursor >= m_line.size()) return;
    m_line.erase(m_cursor, advance_columns(m_line, m_cursor, m_line.size(), 1) - m_cursor);
    redraw();
}

void LineEditor::left() {
    if (m_cursor == 0) return;
    --m_cursor;
    while (m_cursor > 0 && is_continuation(static_cast<unsigned char>(m_line[m_cursor]))) --m_cursor;
    redraw();
}

void LineEditor::right() {
    if (m_cursor >= m_line.size()) return;
    m_cursor = advance_columns(m_line, m_cursor, m_line.size(), 1);
    redraw();
}

namespace {
size_t row_begin(const std::string& s, size_t at) {
    const size_t nl = at ? s.rfind('\n', at - 1) : std::string::npos;
    return nl == std::string::npos ? 0 : nl + 1;
}
size_t row_finish(const std::string& s, size_t at) {
    const size_t nl = s.find('\n', at);
    return nl == std::string::npos ? s.size() : nl;
}
size_t word_left_of(const std::string& s, size_t at) {
    while (at > 0 && !is_word_byte(s[at - 1])) --at;
    while (at > 0 && is_word_byte(s[at - 1])) --at;
    return at;
}
size_t word_right_of(const std::string& s, size_t at) {
    while (at < s.size() && !is_word_byte(s[at])) ++at;
    while (at < s.size() && is_word_byte(s[at])) ++at;
    return at;
}
}  // namespace

void LineEditor::row_start() {
    m_cursor = row_begin(m_line, m_cursor);
    redraw();
}

void LineEditor::row_end() {
    m_cursor = row_finish(m_line, m_cursor);
    redraw();
}

// Up and Down move between the rows of an input; past its first or last
// row they go through the history.
void LineEditor::vertical(int step) {
    const size_t start = row_begin(m_line, m_cursor);
    const size_t column = columns(m_line, start, m_cursor);
    if (step < 0) {
        if (start == 0) return recall(1);
        const size_t above = row_begin(m_line, start - 1);
        m_cursor = advance_columns(m_line, above, start - 1, column);
    } else {
        const size_t end = row_finish(m_line, m_cursor);
        if (end == m_line.size()) return recall(-1);
        m_cursor = advance_columns(m_line, end + 1, row_finish(m_line, end + 1), column);
    }
    redraw();
}

void LineEditor::word_left() {
    m_cursor = word_left_of(m_line, m_cursor);
    redraw();
}

void LineEditor::word_right() {
    m_cursor = word_right_of(m_line, m_cursor);
    redraw();
}

void LineEditor::kill(size_t from, size_t to) {
    if (to <= from) return;
    m_killed = m_line.substr(from, to - from);
    m_line.erase(from, to - from);
    m_cursor = from;
    redraw();
}

// Ctrl-W: back over blanks, then over everything up to the previous blank.
void LineEditor::kill_word_back_blank() {
    size_t at = m_cursor;
    while (at > 0 && is_blank(m_line[at - 1])) --at;
    while (at > 0 && !is_blank(m_line[at - 1])) --at;
    kill(at, m_cursor);
}

void LineEditor::recall(int step) {
    if (!m_history || m_hidden) return;
    const int count = static_cast<int>(m_history->size());
    const int next = m_history_index + step;
    if (next < 0 || next > count) return;
    if (m_history_index == 0) m_typed = m_line;
    m_history_index = next;
    m_line = next == 0 ? m_typed : (*m_history)[static_cast<size_t>(next - 1)];
    // Going back, the cursor ends the first row, so Up again goes on back;
    // coming forward it ends the text.
    m_cursor = step > 0 ? row_finish(m_line, 0) : m_line.size();
    redraw();
}

void LineEditor::complete() {
    // The word under the cursor starts after the last blank (and any
    // opening brackets).
    size_t start = m_cursor ? m_line.find_last_of(" \n", m_cursor - 1) : std::string::npos;
    start = start == std::string::npos ? 0 : start + 1;
    while (start < m_cursor && m_line[start] == '[') ++start;
    const std::string word = m_line.substr(start, m_cursor - start);
    if (word.empty() || !m_completer) return;
    std::vector<std::string> candidates = m_completer(word);
    if (candidates.empty()) return;
    const bool file = word[0] == '%';
    // The typed part the candidates stand for: the word, or for a file the
    // last segment of its path.
    const size_t slash = word.rfind('/');
    const size_t typed = file ? word.size() - (slash == std::string::npos ? 1 : slash + 1) : word.size();
    // What all candidates begin with. File names match without regard to
    // case, so the typed segment is replaced by their own spelling: adding
    // only the rest to what was typed would name a file that is not there.
    std::string common = candidates[0];
    for (const std::string& c : candidates) {
        size_t n = 0;
        while (n < common.size() && n < c.size() && common[n] == c[n]) ++n;
        common.resize(n);
    }
    const std::string segment = m_line.substr(m_cursor - typed, typed);
    std::string replacement;
    if (candidates.size() == 1) replacement = candidates[0] + (file ? "" : " ");
    else if (common.size() >= typed && common != segment) replacement = common;
    if (!replacement.empty()) {
        m_line.erase(m_cursor - typed, typed);
        m_cursor -= typed;
        insert(replacement);
        return;
    }
    // A tab right after a tab (the one that completed the common part, or
    // one that found nothing to add) lists the candidates below the input,
    // which is then drawn again under them.
    if (m_last_key_tab) {
        std::string list;
        if (m_drawn_row + 1 < m_drawn_rows) list += csi(m_drawn_rows - 1 - m_drawn_row, 'B');
        list += "\r\n";
        for (const std::string& c : candidates) list += c + "  ";
        list += "\r\n";
        emit(list);
        m_drawn_row = m_drawn_rows = 0;
        redraw();
    }
}

LineEditor::Status LineEditor::finish() {
    // The line end goes after the last row, wherever the cursor was.
    if (m_cursor != m_line.size()) {
        m_cursor = m_line.size();
        redraw();
    }
    emit("\r\n");
    m_drawn_row = m_drawn_rows = 0;
    if (m_history && !m_hidden && !m_line.empty()) {
        m_history->erase(std::remove(m_history->begin(), m_history->end(), m_line), m_history->end());
        m_history->insert(m_history->begin(), m_line);
    }
    return Status::Done;
}

LineEditor::Status LineEditor::enter() {
    if (m_continuation && !m_hidden && !m_continuation(m_line).empty()) {
        insert("\n");  // still open: the input goes on on a new line
        return Status::Continue;
    }
    return finish();
}

LineEditor::Status LineEditor::escaped() {
    if (m_cursor != m_line.size()) {
        m_cursor = m_line.size();
        redraw();
    }
    return Status::Escape;
}

// --- reverse history search -----------------------------------------------------

void LineEditor::search_from(size_t first) {
    for (size_t i = first; i < m_history->size(); ++i) {
        if ((*m_history)[i].find(m_query) != std::string::npos) {
            m_match = i;
            m_have_match = true;
            m_search_failed = false;
            redraw();
            return;
        }
    }
    m_search_failed = true;  // the last entry found stays shown
    redraw();
}

void LineEditor::leave_search(bool keep) {
    m_searching = false;
    if (keep && m_have_match) {
        if (m_history_index == 0) m_typed = m_saved_line;
        m_line = (*m_history)[m_match];
        const size_t at = m_line.find(m_query);
        m_cursor = at == std::string::npos ? m_line.size() : at;
        // Up and Down go on from the entry found.
        m_history_index = static_cast<int>(m_match) + 1;
    } else if (!keep) {
        m_line = m_saved_line;
        m_cursor = m_saved_cursor;
    }
    redraw();
}

LineEditor::Status LineEditor::search_key(int byte) {
    switch (byte) {
    case 18:  // Ctrl-R again: the next older match
        search_from(m_have_match ? m_match + 1 : 0);
        return Status::Continue;
    case 7:  // Ctrl-G: back to what was there before the search
        leave_search(false);
        return Status::Continue;
    case 8:
    case 127:
        if (!m_query.empty()) {
            size_t at = m_query.size() - 1;
            while (at > 0 && is_continuation(static_cast<unsigned char>(m_query[at]))) --at;
            m_query.erase(at);
            m_have_match = false;
            search_from(0);
        }
        return Status::Continue;
    case 3:
        leave_search(false);
        return escaped();
    case 13:
    case 10:
        leave_search(true);
        return enter();
    default:
        if (byte >= 32) {
            m_query += static_cast<char>(byte);
            search_from(m_have_match ? m_match : 0);
            return Status::Continue;
        }
        // Any other key takes the entry found and then does its own work.
        leave_search(true);
        return key(byte);
    }
}

// --- keys -------------------------------------------------------------------------

LineEditor::Status LineEditor::sequence(const std::string& seq) {
    // Terminals differ: Home and End come as ESC [H, ESC OH, ESC [1~ or
    // ESC [7~, and ESC [F, ESC OF, ESC [4~ or ESC [8~; Ctrl or Alt with an
    // arrow as ESC [1;5C or ESC [1;3C.
    if (seq == "[A" || seq == "OA") vertical(-1);
    else if (seq == "[B" || seq == "OB") vertical(1);
    else if (seq == "[C" || seq == "OC") right();
    else if (seq == "[D" || seq == "OD") left();
    else if (seq == "[1;5C" || seq == "[1;3C" || seq == "[5C") word_right();
    else if (seq == "[1;5D" || seq == "[1;3D" || seq == "[5D") word_left();
    else if (seq == "[H" || seq == "OH" || seq == "[1~" || seq == "[7~") row_start();
    else if (seq == "[F" || seq == "OF" || seq == "[4~" || seq == "[8~") row_end();
    else if (seq == "[3~") delete_forward();
    return Status::Continue;
}

// Alt with a key: terminals send ESC and the key.
LineEditor::Status LineEditor::meta(int byte) {
    switch (byte) {
    case 'b':
    case 'B': word_left(); break;
    case 'f':
    case 'F': word_right(); break;
    case 'd':
    case 'D': kill(m_cursor, word_right_of(m_line, m_cursor)); break;
    case 8:
    case 127: kill(word_left_of(m_line, m_cursor), m_cursor); break;
    default: break;  // other Alt keys are ignored
    }
    return Status::Continue;
}

LineEditor::Status LineEditor::key(int byte) {
    if (byte == 9) {
        if (!m_hidden) complete();
        m_last_key_tab = true;
        return Status::Continue;
    }
    m_last_key_tab = false;
    switch (byte) {
    case 13:
    case 10: return enter();
    case 8:
    case 127: backspace(); break;  // the Backspace key sends 127 on most terminals
    case 4:
        if (m_line.empty()) return Status::EndOfInput;
        delete_forward();
        break;
    case 3: return escaped();
    case 1: row_start(); break;  // Ctrl-A
    case 5: row_end(); break;    // Ctrl-E
    case 2: left(); break;       // Ctrl-B
    case 6: right(); break;      // Ctrl-F
    case 16: vertical(-1); break;  // Ctrl-P
    case 14: vertical(1); break;   // Ctrl-N
    case 21: kill(row_begin(m_line, m_cursor), m_cursor); break;  // Ctrl-U
    case 11: {                                                     // Ctrl-K
        size_t end = row_finish(m_line, m_cursor);
        if (end == m_cursor && end < m_line.size()) ++end;  // at a row's end it joins the next
        kill(m_cursor, end);
        break;
    }
    case 23: kill_word_back_blank(); break;  // Ctrl-W
    case 25:                                  // Ctrl-Y
        if (!m_killed.empty()) insert(m_killed);
        break;
    case 12:  // Ctrl-L: clear the screen, the input at the top
        emit("\x1b[H\x1b[2J");
        m_drawn_row = m_drawn_rows = 0;
        redraw();
        break;
    case 18:  // Ctrl-R
        if (!m_history || m_hidden) break;
        m_searching = true;
        m_search_failed = false;
        m_have_match = false;
        m_query.clear();
        m_saved_line = m_line;
        m_saved_cursor = m_cursor;
        redraw();
        break;
    default:
        if (byte >= 32) insert(std::string(1, static_cast<char>(byte)));
        break;  // other control bytes are ignored
    }
    return Status::Continue;
}

LineEditor::Status LineEditor::escape_alone() {
    if (!escape_pending()) return Status::Continue;
    m_escape.clear();
    if (m_escape_ends_search) {
        m_escape_ends_search = false;
        return Status::Continue;
    }
    return escaped();
}

LineEditor::Status LineEditor::feed(int byte) {
    if (byte == -2) {  // Ctrl-C while waiting for a key
        if (m_searching) leave_search(false);
        return escaped();
    }
    if (byte < 0) {
        if (m_searching) leave_search(true);
        return m_line.empty() ? Status::EndOfInput : finish();
    }
    if (m_searching) {
        if (byte != 27) return search_key(byte);
        // ESC ends the search with the entry found; a key's sequence after
        // it still does its work.
        leave_search(true);
        m_escape_ends_search = true;
        m_escape = "\x1b";
        return Status::Continue;
    }
    if (!m_escape.empty()) {
        m_escape += static_cast<char>(byte);
        if (m_escape == "\x1b\x1b") {  // ESC ESC is ignored
            m_escape.clear();
            m_escape_ends_search = false;
            return Status::Continue;
        }
        if (m_escape.size() == 2 && byte != '[' && byte != 'O') {
            m_escape.clear();
            m_escape_ends_search = false;
            return meta(byte);
        }
        const bool complete = m_escape.size() >= 3 && (std::isalpha(static_cast<unsigned char>(byte)) || byte == '~');
        if (complete || m_escape.size() > 8) {
            const std::string seq = m_escape.substr(1);
            m_escape.clear();
            m_escape_ends_search = false;
            return sequence(seq);
        }
        return Status::Continue;
    }
    if (byte == 27) {
        m_last_key_tab = false;
        m_escape = "\x1b";
        return Status::Continue;
    }
    return key(byte);
}

// --- the terminal console -------------------------------------------------

namespace {

std::vector<std::string> history_strings() {
    std::vector<std::string> out;
    const ValueCell* h = system_field(SysConsole, "history");
    if (!h || h->type != TypeBlock) return out;
    Series* b = cell_series(h);
    for (uint32_t i = cell_index(h); i < b->tail; ++i) {
        const ValueCell* v = block_at(b, i);
        if (!is_string_kind(v->type)) continue;
        Series* s = cell_series(v);
        out.emplace_back(reinterpret_cast<const char*>(s->data) + cell_index(v), s->tail - cell_index(v));
    }
    return out;
}

void store_history(const std::vector<std::string>& lines) {
    ValueCell* h = system_field(SysConsole, "history");
    if (!h) return;
    Series* b = make_block(lines.size());
    SeriesGuard guard(b);
    for (const std::string& l : lines) make_string_value(append_value(b), l.data(), l.size());
    h = system_field(SysConsole, "history");
    if (h) set_series(h, TypeBlock, b, 0);
}

std::vector<std::string> complete_word(const std::string& word) {
    std::vector<std::string> out;
    if (word[0] == '%') {
        // The directory typed so far, listed through the language.
        const size_t slash = word.rfind('/');
        const std::string dir = slash == std::string::npos ? "%./" : word.substr(0, slash + 1);
        const std::string part = slash == std::string::npos ? word.substr(1) : word.substr(slash + 1);
        const CatchPoint cp;
        try {
            const std::string code = "read " + dir;
            ValueCell block = *scan_text(code.data(), code.size());
            ValueSave keep(&block);
            bind_block(global_context(), block_at(cell_series(&block), 0), true);
            ValueCell listing = *do_block(cell_series(&block), 0);
            if (listing.type != TypeBlock) return out;
            Series* b = cell_series(&listing);
            for (uint32_t i = 0; i < b->tail; ++i) {
                const ValueCell* v = block_at(b, i);
                if (!is_string_kind(v->type)) continue;
                Series* s = cell_series(v);
                std::string name(reinterpret_cast<const char*>(s->data), s->tail);
                if (starts_with_folded(name, part)) out.push_back(name);
            }
            std::sort(out.begin(), out.end());
        } catch (const RaisedError&) {
            cp.restore();  // read errors give no candidates
        }
        return out;
    }
    Context* g = global_context();
    Series* words = context_words(g);
    Series* values = context_values(g);
    for (uint32_t i = 0; i < words->tail && i < values->tail; ++i) {
        if (block_at(values, i)->type == TypeUnset) continue;
        const uint32_t sym = block_at(words, i)->d1;
        std::string name(symbol_name(sym), symbol_length(sym));
        if (name.compare(0, word.size(), word) == 0) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

namespace {

constexpr int EscapeWaitMs = 50;

// Runs [editor] on the terminal's keys until it is done. Keys that are
// already waiting (a paste, keys typed ahead) are all fed before the
// editor's output is written, so a burst of them draws once.
LineEditor::Status run_editor(LineEditor& editor) {
    // The console keeps the terminal raw over a whole input; when it has
    // not, it is raw for this line only, and cooked again however the line
    // ends (a halt thrown while completing included).
    const bool raw_already = plat_terminal_is_raw();
    if (!plat_terminal_raw()) return LineEditor::Status::EndOfInput;
    struct Restore {
        bool on;
        ~Restore() {
            if (on) plat_terminal_restore();
        }
    } restore{!raw_already};
    auto flush = [&editor] {
        const std::string out = editor.take_output();
        if (!out.empty()) plat_write_stdout(out.data(), out.size());
    };
    flush();
    LineEditor::Status status = LineEditor::Status::Continue;
    while (status == LineEditor::Status::Continue) {
        if (editor.escape_pending()) {
            // A key's sequence arrives at once; an ESC alone is the Escape key.
            const int byte = plat_read_byte_within(EscapeWaitMs);
            status = byte == -3 ? editor.escape_alone() : editor.feed(byte);
            continue;
        }
        int byte = plat_read_byte_within(0);
        if (byte == -3) {
            flush();
            byte = plat_read_byte();
        }
        status = editor.feed(byte);
    }
    flush();
    return status;
}

}  // namespace

bool console_edit_line(const std::string& prompt, std::string& line, bool& escaped,
                       const LineEditor::Continuation& continuation) {
    escaped = false;
    std::vector<std::string> history = history_strings();
    LineEditor editor(prompt, &history, complete_word, continuation);
    const LineEditor::Status status = run_editor(editor);
    if (status == LineEditor::Status::Escape) {
        escaped = true;
        plat_write_stdout("\r\n", 2);
        return true;
    }
    if (status == LineEditor::Status::EndOfInput) return false;
    line = editor.line();
    store_history(history);
    return true;
}

bool console_script_line(const std::string& prompt, std::string& line, bool hidden) {
    // A script's question is no console input: its answers stay out of the
    // history, and a hidden one never reaches the screen.
    LineEditor editor(prompt, nullptr, nullptr);
    editor.set_hidden(hidden);
    const LineEditor::Status status = run_editor(editor);
    if (status == LineEditor::Status::Escape) {
        plat_write_stdout("\r\n", 2);
        halt_program();
    }
    if (status == LineEditor::Status::EndOfInput) return false;
    line = editor.line();
    return true;
}

// --- history between runs ----------------------------------------------------

namespace {

constexpr size_t HistoryKept = 500;

// An input of several lines is one entry, kept on one line of the file.
std::string escape_entry(const std::string& entry) {
    std::string out;
    for (char c : entry) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Other backslashes are kept as they are, so lines of older files load
// unchanged.
std::string unescape_entry(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out += text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string console_history_path() {
    const char* state = plat_getenv("XDG_STATE_HOME");
    if (state && *state) return std::string(state) + "/kesto/history";
    const char* home = plat_getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/state/kesto/history";
    return std::string();
}

void load_console_history() {
    const std::string path = console_history_path();
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < HistoryKept && std::getline(in, line))
        if (!line.empty()) lines.push_back(unescape_entry(line));
    store_history(lines);
}

void save_console_history() {
    const std::string path = console_history_path();
    if (path.empty()) return;
    std::vector<std::string> lines = history_strings();
    if (lines.size() > HistoryKept) lines.resize(HistoryKept);
    // Make the directories, then write a temporary file and rename it, so a
    // failed save never leaves half a history behind.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        plat_make_dir(path.substr(0, at).c_str());
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        for (const std::string& l : lines) out << escape_entry(l) << '\n';
        if (!out.flush()) return;
    }
    plat_rename(temp.c_str(), path.c_str());
}

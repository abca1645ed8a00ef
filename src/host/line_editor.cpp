#include "host/line_editor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "base/chars.h"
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

bool starts_with_folded(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower_case_table[static_cast<uint8_t>(s[i])] != lower_case_table[static_cast<uint8_t>(prefix[i])]) return false;
    return true;
}

}  // namespace

LineEditor::LineEditor(std::string prompt, std::vector<std::string>* history, Completer completer)
    : m_prompt(std::move(prompt)), m_history(history), m_completer(std::move(completer)) {}

std::string LineEditor::take_output() {
    std::string out;
    out.swap(m_output);
    return out;
}

void LineEditor::redraw() {
    m_output += '\r';
    m_output += m_prompt;
    m_output += m_line;
    m_output += "\x1b[K";
    const size_t back = columns(m_line, m_cursor, m_line.size());
    if (back) m_output += "\x1b[" + std::to_string(back) + "D";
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
    size_t to = m_cursor + 1;
    while (to < m_line.size() && is_continuation(static_cast<unsigned char>(m_line[to]))) ++to;
    m_line.erase(m_cursor, to - m_cursor);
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
    ++m_cursor;
    while (m_cursor < m_line.size() && is_continuation(static_cast<unsigned char>(m_line[m_cursor]))) ++m_cursor;
    redraw();
}

void LineEditor::recall(int step) {
    if (!m_history) return;
    const int count = static_cast<int>(m_history->size());
    const int next = m_history_index + step;
    if (next < 0 || next > count) return;
    if (m_history_index == 0) m_typed = m_line;
    m_history_index = next;
    m_line = next == 0 ? m_typed : (*m_history)[static_cast<size_t>(next - 1)];
    m_cursor = m_line.size();
    redraw();
}

void LineEditor::complete() {
    // The word under the cursor starts after the last space (and any
    // opening brackets).
    size_t start = m_line.rfind(' ', m_cursor ? m_cursor - 1 : 0);
    start = start == std::string::npos || start >= m_cursor ? 0 : start + 1;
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
    // one that found nothing to add) lists the candidates.
    if (m_last_key_tab) {
        m_output += "\r\n";
        for (const std::string& c : candidates) m_output += c + "  ";
        m_output += "\r\n";
        redraw();
    }
}

LineEditor::Status LineEditor::finish() {
    m_output += "\r\n";
    if (m_history && !m_line.empty()) {
        m_history->erase(std::remove(m_history->begin(), m_history->end(), m_line), m_history->end());
        m_history->insert(m_history->begin(), m_line);
    }
    return Status::Done;
}

LineEditor::Status LineEditor::sequence(const std::string& seq) {
    // Terminals differ: Home and End come as ESC [H, ESC OH, ESC [1~ or
    // ESC [7~, and ESC [F, ESC OF, ESC [4~ or ESC [8~.
    if (seq == "[A" || seq == "OA") recall(1);
    else if (seq == "[B" || seq == "OB") recall(-1);
    else if (seq == "[C" || seq == "OC") right();
    else if (seq == "[D" || seq == "OD") left();
    else if (seq == "[H" || seq == "OH" || seq == "[1~" || seq == "[7~") {
        m_cursor = 0;
        redraw();
    } else if (seq == "[F" || seq == "OF" || seq == "[4~" || seq == "[8~") {
        m_cursor = m_line.size();
        redraw();
    } else if (seq == "[3~") {
        delete_forward();
    }
    return Status::Continue;
}

LineEditor::Status LineEditor::key(int byte) {
    if (byte == 9) {
        complete();
        m_last_key_tab = true;
        return Status::Continue;
    }
    m_last_key_tab = false;
    switch (byte) {
    case 13:
    case 10: return finish();
    case 8:
    case 127: backspace(); return Status::Continue;  // the Backspace key sends 127 on most terminals
    case 4:
        if (m_line.empty()) return Status::EndOfInput;
        delete_forward();
        return Status::Continue;
    case 3: return Status::Escape;
    default:
        if (byte >= 32) insert(std::string(1, static_cast<char>(byte)));
        return Status::Continue;  // other control bytes are ignored
    }
}

LineEditor::Status LineEditor::escape_alone() {
    if (!escape_pending()) return Status::Continue;
    m_escape.clear();
    return Status::Escape;
}

LineEditor::Status LineEditor::feed(int byte) {
    if (byte == -2) return Status::Escape;  // Ctrl-C while waiting for a key
    if (byte < 0) return m_line.empty() ? Status::EndOfInput : finish();
    if (!m_escape.empty()) {
        m_escape += static_cast<char>(byte);
        if (m_escape == "\x1b\x1b") {  // ESC ESC is ignored
            m_escape.clear();
            return Status::Continue;
        }
        const bool complete = m_escape.size() >= 3 && (std::isalpha(static_cast<unsigned char>(byte)) || byte == '~');
        if (m_escape.size() == 2 && byte != '[' && byte != 'O') {
            m_escape.clear();
            return Status::Continue;
        }
        if (complete || m_escape.size() > 8) {
            const std::string seq = m_escape.substr(1);
            m_escape.clear();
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
}

bool console_edit_line(const std::string& prompt, std::string& line, bool& escaped) {
    escaped = false;
    std::vector<std::string> history = history_strings();
    LineEditor editor(prompt, &history, complete_word);
    // The console keeps the terminal raw over a whole input; when it has
    // not, it is raw for this line only, and cooked again however the line
    // ends (a halt thrown while completing included).
    const bool raw_already = plat_terminal_is_raw();
    if (!plat_terminal_raw()) return false;
    struct Restore {
        bool on;
        ~Restore() {
            if (on) plat_terminal_restore();
        }
    } restore{!raw_already};
    LineEditor::Status status = LineEditor::Status::Continue;
    while (status == LineEditor::Status::Continue) {
        if (editor.escape_pending()) {
            // A key's sequence arrives at once; an ESC alone is the Escape key.
            const int byte = plat_read_byte_within(EscapeWaitMs);
            status = byte == -3 ? editor.escape_alone() : editor.feed(byte);
        } else {
            status = editor.feed(plat_read_byte());
        }
        const std::string out = editor.take_output();
        if (!out.empty()) plat_write_stdout(out.data(), out.size());
    }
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

// --- history between runs ----------------------------------------------------

namespace {
constexpr size_t HistoryKept = 500;
}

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
        if (!line.empty()) lines.push_back(line);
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
        for (const std::string& l : lines)
            if (l.find('\n') == std::string::npos) out << l << '\n';
        if (!out.flush()) return;
    }
    plat_rename(temp.c_str(), path.c_str());
}

// The console loop: prompt, read, scan, evaluate, show the result.

#include "boot/console_loop.h"

#include <cstring>
#include <string>

#include "base/console_sink.h"
#include "base/fatal.h"
#include "eval/error.h"
#include "eval/error_value.h"
#include "eval/eval.h"
#include "host/console_output.h"
#include "host/line_editor.h"
#include "platform/console.h"
#include "text/mold.h"
#include "text/scanner.h"
#include "values/context.h"
#include "values/system.h"

namespace {

constexpr size_t ResultLimit = 128;

// How many brackets, parens and braces the text leaves open, and whether a
// "..." string is still open on its last line; a continuation line is read
// while anything is open.
int open_levels(const std::string& text) {
    int depth = 0;
    bool in_quote = false;
    int braces = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quote) {
            if (c == '^') ++i;
            else if (c == '"') in_quote = false;
            else if (c == '\n') in_quote = false;  // a quote never spans lines
            continue;
        }
        if (braces) {
            if (c == '^') ++i;
            else if (c == '{') ++braces;
            else if (c == '}') --braces;
            continue;
        }
        switch (c) {
        case ';':
            while (i < text.size() && text[i] != '\n') ++i;
            break;
        case '"': in_quote = true; break;
        case '{': braces = 1; break;
        case '[':
        case '(': ++depth; break;
        case ']':
        case ')': --depth; break;
        default: break;
        }
    }
    return (depth > 0 ? depth : 0) + braces;
}

// Prints the prompt and returns its text (the line editor redraws it).
std::string print_prompt() {
    ValueCell* prompt = system_field(SysConsole, "prompt");
    if (!prompt || prompt->type == TypeNone) return std::string();
    ValueCell p = *prompt;
    ValueSave keep(&p);
    if (p.type == TypeBlock) {
        ValueCell r = *try_block(cell_series(&p), cell_index(&p), true);
        if (is_raised_kind(&r)) {
            ValueCell* field = system_field(SysConsole, "prompt");
            if (field) make_string_value(field, ">> ", 3);
            raise(ErrorCode::BadPrompt);
        }
        p = r;
        *keep.get() = p;
    }
    Series* text = mold_limited(keep.get(), 0, false);
    SeriesGuard guard(text);
    std::string out(reinterpret_cast<const char*>(text->data), text->tail);
    console_write(out.data(), out.size());
    return out;
}

void show_result(const ValueCell* value) {
    // Nothing is shown for the kinds that have no source form here.
    if (value->type < TypeWord && value->type != TypeDatatype) return;
    ValueCell v = *value;
    ValueSave keep(&v);
    ValueCell* prefix = system_field(SysConsole, "result");
    if (prefix && is_string_kind(prefix->type)) print_value(prefix);
    else console_write("== ", 3);
    Series* text = mold_limited(&v, ResultLimit, true);
    SeriesGuard guard(text);
    console_write(reinterpret_cast<const char*>(text->data), text->tail);
    console_write("\n", 1);
}

// The continuation prompt: "{" while a brace is open, else "[", and four
// spaces per open level.
std::string continuation_prompt(const std::string& text, int open) {
    int braces = 0;
    bool quote = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == '^') ++i;
            else if (c == '"' || c == '\n') quote = false;
        } else if (braces) {
            if (c == '^') ++i;
            else if (c == '{') ++braces;
            else if (c == '}') --braces;
        } else if (c == '"') {
            quote = true;
        } else if (c == '{') {
            braces = 1;
        }
    }
    return std::string(braces ? "{" : "[") + std::string(static_cast<size_t>(open) * 4, ' ');
}

// The prompt for the line after [text] while it leaves something open,
// "" once it is a complete input.
std::string next_line_prompt(const std::string& text) {
    const int open = open_levels(text);
    return open > 0 ? continuation_prompt(text, open) : std::string();
}

// One complete input: lines are read until its brackets balance. At a
// terminal the line editor does that itself, so the whole block is one
// input to edit and one history entry. False at the end of input;
// [escaped] when Ctrl-C or Escape cancelled it.
bool read_input(const std::string& prompt, std::string& text, bool& escaped) {
    text.clear();
    escaped = false;
    if (plat_stdin_is_terminal()) return console_edit_line(prompt, text, escaped, next_line_prompt);
    std::string line;
    if (!plat_read_line(line)) return false;
    text = line;
    while (open_levels(text) > 0) {
        if (!plat_read_line(line)) break;
        text += '\n';
        text += line;
    }
    return true;
}

struct RawTerminal {
    bool on;
    explicit RawTerminal(bool interactive) : on(interactive && plat_terminal_raw()) {}
    ~RawTerminal() { end(); }
    void end() const {
        if (on) plat_terminal_restore();
    }
};

}  // namespace

void console_loop() {
    std::string text;
    const bool interactive = plat_stdin_is_terminal();
    if (interactive) {
        // Ctrl-C interrupts the running evaluation instead of the program.
        console_catch_interrupts();
        load_console_history();
    }
    // The history is saved however the loop ends (end of input, quit).
    struct SaveHistory {
        bool on;
        ~SaveHistory() {
            if (on) save_console_history();
        }
    } save_history{interactive};
    for (;;) {
        const CatchPoint cp;
        try {
            // Raw from before the prompt to the end of the input: keys that
            // come in between must not meet the cooked terminal (it echoes
            // them, takes Backspace and Ctrl-D for itself).
            const RawTerminal raw(interactive);
            print_prompt();
            // The whole of the terminal's line is the prompt the editor
            // redraws: text a script left there with prin stays in view.
            const std::string prompt = console_line_fragment();
            bool escaped = false;
            if (!read_input(prompt, text, escaped)) {
                if (plat_stdin_is_terminal()) console_write("\n", 1);
                return;
            }
            raw.end();
            if (interactive) console_input_done(escaped ? std::string() : text);
            if (escaped) {
                const ValueCell* note = system_field(SysConsole, "escape");
                if (note && is_string_kind(note->type)) print_value(note);
                console_write("\n", 1);
                continue;
            }
            ValueCell block = *scan_text(text.data(), text.size());
            ValueSave keep(&block);
            Series* b = cell_series(&block);
            if (b->tail == 0) continue;
            bind_block(global_context(), block_at(b, 0), true);
            arm_mold_depth_check(reinterpret_cast<const void*>(g_eval.stack_base));
            ValueCell* r = do_block(b, 0);
            if (r->type == TypeError) {
                ValueCell err = *r;
                report_error(&err);
                continue;
            }
            show_result(r);
        } catch (const RaisedError&) {
            cp.restore();
            ValueCell err = *last_error_cell();
            ValueSave keep(&err);
            report_error(&err);
        } catch (const HaltSignal&) {
            cp.restore();
        }
    }
}

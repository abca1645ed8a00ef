// The console loop: prompt, read, scan, evaluate, show the result.

#include "boot/console_loop.h"

#include <cstring>
#include <string>

#include "boot/fatal.h"
#include "boot/system.h"
#include "eval/error.h"
#include "eval/error_value.h"
#include "eval/eval.h"
#include "eval/format.h"
#include "platform/console.h"
#include "text/mold.h"
#include "text/scanner.h"
#include "values/context.h"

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

void print_prompt() {
    ValueCell* prompt = system_field(SysConsole, "prompt");
    if (!prompt || prompt->type == TypeNone) return;
    ValueCell p = *prompt;
    ValueSave keep(&p);
    if (p.type == TypeBlock) {
        ValueCell r = *try_block(cell_series(&p), cell_index(&p), true);
        if (r.type == TypeError && r.d3 >= 3) {
            ValueCell* field = system_field(SysConsole, "prompt");
            if (field) make_string_value(field, ">> ", 3);
            raise(ErrorCode::BadPrompt);
        }
        print_value(&r);
        return;
    }
    print_value(&p);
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

// One complete input: lines are read until its brackets balance. False at
// the end of input.
bool read_input(std::string& text) {
    text.clear();
    std::string line;
    if (!plat_read_line(line)) return false;
    text = line;
    for (int open = open_levels(text); open > 0; open = open_levels(text)) {
        if (plat_stdin_is_terminal()) {
            std::string indent(static_cast<size_t>(open) * 4, ' ');
            console_write(indent.data(), indent.size());
        }
        if (!plat_read_line(line)) break;
        text += '\n';
        text += line;
    }
    return true;
}

}  // namespace

void console_loop() {
    std::string text;
    for (;;) {
        const CatchPoint cp;
        try {
            print_prompt();
            if (!read_input(text)) {
                if (plat_stdin_is_terminal()) console_write("\n", 1);
                return;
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

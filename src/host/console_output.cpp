#include "host/console_output.h"

#include "values/system.h"
#include "eval/error.h"
#include "eval/eval.h"  // set_escape_poll
#include "base/console_sink.h"
#include "host/line_editor.h"
#include "platform/console.h"
#include "ports/port.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// Long enough for any prompt; a longer line keeps its end.
constexpr size_t FragmentKept = 1024;

std::string g_fragment;
bool g_echoing = false;  // an echo write in progress: its own output is not echoed

void track_fragment(const char* bytes, size_t length) {
    size_t start = 0;
    for (size_t i = length; i > 0; --i) {
        if (bytes[i - 1] == '\n' || bytes[i - 1] == '\r') {
            g_fragment.clear();
            start = i;
            break;
        }
    }
    g_fragment.append(bytes + start, length - start);
    if (g_fragment.size() > FragmentKept) g_fragment.erase(0, g_fragment.size() - FragmentKept);
}

// Copies [bytes] into the echo file when there is one. A write that fails
// (a full disk, a closed port) ends the echo with a note on standard error:
// the output itself goes on, and the failure is not silent.
void echo_bytes(const char* bytes, size_t length) {
    if (g_echoing || length == 0) return;
    ValueCell* echo = system_field(SysPorts, "echo");
    if (!echo || echo->type != TypePort) return;
    g_echoing = true;
    ValueCell port = *echo;
    ValueSave keep_port(&port);
    const CatchPoint cp;
    try {
        ValueCell text;
        make_string_value(&text, bytes, length);
        ValueSave keep_text(&text);
        port_insert_direct(&port, &text, -1);
    } catch (const RaisedError&) {
        cp.restore();
        if (ValueCell* field = system_field(SysPorts, "echo")) set_none(field);
        static const char note[] = "** Echo stopped: the echo file could not be written\n";
        plat_write_stderr(note, sizeof note - 1);
    }
    g_echoing = false;
}

void console_output_writer(const char* bytes, size_t length) {
    plat_write_stdout(bytes, length);
    track_fragment(bytes, length);
    echo_bytes(bytes, length);
}

// Ctrl-C at the terminal is the console's Escape key. While
// system/console/break is true it interrupts (halting the evaluation);
// otherwise it is taken as a key and nothing halts, and when break is the
// word signal a [signal] message goes to the system port, waking a wait
// on it.
bool interrupt_taken_as_key() {
    const ValueCell* setting = system_field(SysConsole, "break");
    if (!setting || (setting->type == TypeLogic && setting->d1)) return false;
    // Looked up, not interned: the check allocates nothing.
    const uint32_t signal = find_symbol("signal");
    if (setting->type == TypeWord && signal && canonical(setting->d1) == canonical(signal)) system_queue_signal();
    return true;
}

bool poll_interrupt() {
    if (!plat_take_interrupt()) return false;
    console_write("\n", 1);  // after the terminal's ^C, so the prompt starts a line
    return true;
}

// What the console port reads at a terminal: a line from the line editor
// after the question already shown.
bool read_script_line(std::string& line, bool hidden) {
    // Ctrl-C at a script's question halts it, as at the console's prompt.
    console_catch_interrupts();
    const std::string prompt = g_fragment;
    struct Fresh {
        ~Fresh() { g_fragment.clear(); }  // the editor ended the line, a halt included
    } fresh;
    if (!console_script_line(prompt, line, hidden)) return false;
    // A hidden answer never reaches the echo file either.
    if (!hidden) echo_bytes(line.data(), line.size());
    echo_bytes("\n", 1);
    return true;
}

}  // namespace

void install_console_output() {
    set_console_writer(console_output_writer);
    set_console_line_reader(read_script_line);
}

void console_catch_interrupts() {
    plat_catch_interrupts();
    plat_set_interrupt_filter(interrupt_taken_as_key);
    set_escape_poll(poll_interrupt);
}

const std::string& console_line_fragment() { return g_fragment; }

void console_input_done(const std::string& text) {
    g_fragment.clear();
    echo_bytes(text.data(), text.size());
    echo_bytes("\n", 1);
}

// The console scheme and the script scheme bridge (ports whose handler is
// an object written in the language).

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/console_sink.h"
#include "eval/error.h"
#include "eval/error_value.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/wait_loop.h"
#include "ports/port_internal.h"
#include "values/action_list.h"
#include "values/context.h"
#include "values/symbols.h"

// --- console ---------------------------------------------------------------

namespace {

ConsoleLineReader g_line_reader = nullptr;
// What the line editor gave and a read had no room for yet.
std::string g_typed_ahead;
// The terminal was made raw by the open of a masked port.
bool g_raw_for_hidden = false;

// A console port opened with /custom [hide] masks what is typed.
bool hidden_port(Context* state) {
    const ValueCell* custom = state_field(state, StCustom);
    if (custom->type != TypeBlock) return false;
    Series* b = cell_series(custom);
    const uint32_t hide = canonical(intern("hide"));
    for (uint32_t i = cell_index(custom); i < b->tail; ++i) {
        const ValueCell* v = block_at(b, i);
        if (is_word_kind(v->type) && canonical(v->d1) == hide) return true;
    }
    return false;
}

// A masked line from standard input when it is no terminal: byte by byte
// up to CR or LF, a "*" shown for each, Backspace taking back the last,
// and a NUL or ESC skipped with up to three bytes that came with it.
bool read_hidden_plain(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        uint8_t byte = 0;
        if (plat_file_read(0, &byte, 1) != 1) break;
        any = true;
        if (byte == 13 || byte == 10) break;
        if (byte == 0 || byte == 27) {
            for (int i = 0; i < 3; ++i) {
                const int fd = 0;
                bool ready = false;
                if (plat_wait_readable(&fd, 1, 0, &ready) <= 0 || !ready || plat_file_read(0, &byte, 1) != 1) break;
            }
        } else if (byte == 8 || byte == 127) {
            if (!line.empty()) {
                line.pop_back();
                console_write("\b \b", 3);
            }
        } else {
            line += static_cast<char>(byte);
            console_write("*", 1);
        }
    }
    if (any) console_write("\n", 1);
    return any;
}

// Reads a whole line and its line end, through the line editor at a
// terminal, and hands it out over as many reads as the buffers need.
// Returns the byte count, 0 at the end of input.
int64_t read_typed(Context* state, uint8_t* into, int64_t want) {
    if (g_typed_ahead.empty()) {
        std::string line;
        const bool hidden = hidden_port(state);
        const bool got = g_line_reader && plat_stdin_is_terminal() ? g_line_reader(line, hidden)
                                                                   : read_hidden_plain(line);
        if (!got) return 0;
        g_typed_ahead = line + "\n";
    }
    const int64_t n = std::min<int64_t>(want, static_cast<int64_t>(g_typed_ahead.size()));
    std::memcpy(into, g_typed_ahead.data(), static_cast<size_t>(n));
    g_typed_ahead.erase(0, static_cast<size_t>(n));
    return n;
}

}  // namespace

void set_console_line_reader(ConsoleLineReader reader) { g_line_reader = reader; }

ValueCell* console_scheme(Frame frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit: return unset_cell();
    case PortOpen:
        set_state_flags(state, state_flags(state) | PfDirect);
        set_state_int(state, StTail, 0);
        // A masked port stops the terminal's own echo at once, so keys typed
        // right after the question (before the first read) never show.
        if (hidden_port(state) && g_line_reader && plat_stdin_is_terminal() && !plat_terminal_is_raw())
            g_raw_for_hidden = plat_terminal_raw();
        return unset_cell();
    case PortClose:
        if (g_raw_for_hidden && hidden_port(state)) {
            plat_terminal_restore();
            g_raw_for_hidden = false;
        }
        return unset_cell();
    case PortAwake: return none_cell();
    case PortRead: {
        ValueCell* buffer = frame_arg(frame, 1);
        if (buffer->type != TypeString && buffer->type != TypeBinary) raise1(ErrorCode::InvalidArg, buffer);
        const uint32_t flags = state_flags(state);
        if ((flags & PfNoWait) && g_typed_ahead.empty()) {
            const int fd = 0;
            bool ready = false;
            if (plat_wait_readable(&fd, 1, 0, &ready) <= 0 || !ready) {
                ValueCell r;
                set_integer(&r, -4);
                return return_value(r);
            }
        }
        Series* s = cell_series(buffer);
        int64_t want = state_int(state, StNum);
        const int64_t room = static_cast<int64_t>(series_capacity(s)) - s->tail - 1;
        if (want > room) want = room;
        int64_t n = 0;
        const bool typed = !g_typed_ahead.empty() || (g_line_reader && plat_stdin_is_terminal()) || hidden_port(state);
        if (want > 0 && typed)
            n = read_typed(state, s->data + s->tail, want);
        else if (want > 0)
            n = plat_file_read(0, s->data + s->tail, static_cast<size_t>(want));
        if (n > 0) {
            s->tail += static_cast<uint32_t>(n);
            terminate_series(s);
        }
        ValueCell r;
        set_integer(&r, static_cast<int32_t>(n));
        return return_value(r);
    }
    case PortWrite: {
        const ValueCell* data = frame_arg(frame, 1);
        if (!is_string_kind(data->type)) raise1(ErrorCode::InvalidArg, data);
        Series* s = cell_series(data);
        const uint32_t at = cell_index(data) < s->tail ? cell_index(data) : s->tail;
        int64_t count = state_int(state, StNum);
        if (count > s->tail - at) count = s->tail - at;
        if (count < 0) count = 0;
        console_write(reinterpret_cast<const char*>(s->data + at), static_cast<size_t>(count));
        ValueCell r;
        set_integer(&r, static_cast<int32_t>(count));
        return return_value(r);
    }
    default: cannot_use(TypePort, action);
    }
}

int console_wait_function(WaitRequest* request, const ValueCell*) {
    request->type = WaitConsoleInput;
    request->fd = 0;
    return 0;
}

// --- the script scheme bridge ----------------------------------------------------

namespace {

// The number of plain arguments a function takes (up to its first refinement).
uint32_t function_arity(const ValueCell* fn) {
    Context* args = context_from_handle(fn->d2);
    if (!args) return 0;
    Series* words = context_words(args);
    uint32_t n = 0;
    for (uint32_t i = 0; i < words->tail; ++i) {
        if (block_at(words, i)->type == TypeRefinement) break;
        ++n;
    }
    return n;
}

ValueCell call_handler_function(Frame frame, const ValueCell* handler, unsigned action) {
    const char* word = action_word(action);
    if (!word) cannot_use(TypePort, action);
    ValueCell w;
    set_unbound_word(&w, TypeWord, intern(word));
    ValueCell* fn = find_value(cell_context(handler), &w);
    if (!fn || fn->type != TypeFunction) cannot_use(TypePort, action);
    ValueCell function = *fn;
    ValueSave keep(&function);
    uint32_t n = function_arity(&function);
    if (n > 15) n = 15;
    std::vector<ValueCell> values(n);
    for (uint32_t i = 0; i < n; ++i) {
        values[i] = *frame_arg(frame, i);
        if (values[i].type == TypeUnset) set_none(&values[i]);
    }
    for (uint32_t i = 0; i < n; ++i) save_push(&values[i]);
    std::vector<const ValueCell*> args(n);
    for (uint32_t i = 0; i < n; ++i) args[i] = &values[i];
    ValueCell r = *call_function_args(&function, args.data(), n);
    for (uint32_t i = 0; i < n; ++i) save_pop();
    if (r.type == TypeError) {
        if (is_signal(&r)) {
            const ValueCell inner = *block_at(context_values(cell_context(&r)), 4);  // arg1 of the signal
            if (inner.type == TypeError) raise_error(&inner);
            return r;
        }
        const uint32_t code = r.d3;
        if ((code >= 500 && code < 600) || code == 800) {
            // Point at the script's use of the port, not inside the handler.
            ValueSave keep_error(&r);
            const EvalPos at = g_eval.current;
            if (at.series && at.index < at.series->tail) {
                uint32_t count = at.series->tail - at.index;
                if (count > 5) count = 5;
                Series* near = copy_block(at.series, at.index, count, false);
                set_series(block_at(context_values(cell_context(keep_error.get())), ErrSlotNear), TypeBlock, near, 0);
            }
        }
        raise_error(&r);
    }
    return r;
}

}  // namespace

ValueCell* script_bridge(Frame frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    ValueCell handler = *port_field(&port, PortHandler);
    ValueSave keep_handler(&handler);
    if (handler.type != TypeObject) cannot_use(TypePort, action);
    if (action == PortAwake) {
        ValueCell sub = *port_field(&port, PortSubPort);
        ValueSave keep_sub(&sub);
        if (sub.type == TypePort) {
            ValueCell r = port_command(&sub, PortAwake);
            if (r.type == TypeLogic && !r.d1) return false_cell();
        }
        ValueCell awake = *port_field(&port, PortAwakeSlot);
        ValueSave keep_awake(&awake);
        ValueCell r;
        set_none(&r);
        if (awake.type == TypeBlock) r = *do_block(cell_series(&awake), cell_index(&awake));
        else if (awake.type == TypeFunction) {
            const ValueCell* args[1] = {&port};
            r = *call_function_args(&awake, args, 1);
        }
        if (r.type != TypeNone) return return_value(r);
        ValueCell w;
        set_unbound_word(&w, TypeWord, intern("awake"));
        ValueCell* fn = find_value(cell_context(&handler), &w);
        if (!fn || fn->type != TypeFunction) return none_cell();
    }
    if (action == PortInit) {
        ValueCell w;
        set_unbound_word(&w, TypeWord, intern("init"));
        ValueCell* fn = find_value(cell_context(&handler), &w);
        if (!fn || fn->type != TypeFunction) return unset_cell();  // nothing to set up
    }
    ValueCell r = call_handler_function(frame, &handler, action);
    return return_value(r);
}

int bridge_wait(WaitRequest*, const ValueCell*) { return 2; }

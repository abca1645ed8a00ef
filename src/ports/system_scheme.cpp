// The system scheme: a queue of messages from the desktop (tray icons and
// their menus, listed window messages, console signals), the tray dialect,
// and the system modes.
//
// On Linux no window message is forwarded, so `winmsg` keeps its list and
// its errors but queues nothing; tray icons are kept with their specs,
// so scripts behave the same whether or not a tray shows them.

#include <string>

#include "eval/error.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "platform/wait_loop.h"
#include "ports/port.h"
#include "ports/port_internal.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

ValueCell* g_queue = nullptr;   // block of message blocks, oldest first
ValueCell* g_tray = nullptr;    // [word number spec ...]
ValueCell* g_winmsg = nullptr;  // block of message numbers
// Number given to the newest tray icon. It only grows, so the number of a removed icon is not used
// again.
int32_t g_icon_counter = 0;
// Set when a script sets the prompt mode to false; nothing here clears it again.
bool g_console_stopped = false;

// Like tray(), this reads through the root cell, so register_system_scheme() must have run first.
Series* queue() { return cell_series(g_queue); }
Series* tray() { return cell_series(g_tray); }

// Matches by canonical symbol and accepts the other word kinds too, so a set-word can name a
// command or a mode as well as a plain word can.
bool word_named(const ValueCell* v, const char* word) {
    return is_word_kind(v->type) && canonical(v->d1) == canonical(intern(word));
}

void set_word(ValueCell* out, const char* word) { set_unbound_word(out, TypeWord, intern(word)); }

// Takes the oldest message out of the queue and returns it, or none when the queue is empty. The
// cell is copied before the removal because the slot it came from is then given up.
ValueCell pick_message() {
    Series* q = queue();
    if (q->tail == 0) return *none_cell();
    ValueCell oldest = *block_at(q, 0);
    ValueSave keep(&oldest);
    remove_units(q, 0, 1);
    return oldest;
}

// --- the tray dialect --------------------------------------------------------

// The index of [word]'s record in the tray list, or -1.
int64_t find_icon(const ValueCell* word) {
    Series* t = tray();
    // Records are three cells long, so the words sit at 0, 3, 6 and so on. The result is the index
    // of the word's cell, with the number at +1 and the spec at +2.
    for (uint32_t i = 0; i + 2 < t->tail; i += 3)
        if (canonical(block_at(t, i)->d1) == canonical(word->d1)) return i;
    return -1;
}

// Runs `add word spec` and `remove word` commands from left to right. Starting from an empty list,
// [add a [x] add b [y]] leaves [a 1 [x] b 2 [y]]. Commands take effect one by one, so those before
// a bad one stay done when the error is raised.
void run_tray(const ValueCell* commands) {
    ValueCell block = *commands;
    ValueSave keep(&block);
    Series* b = cell_series(&block);
    for (uint32_t i = cell_index(&block); i < b->tail;) {
        const ValueCell command = *block_at(b, i++);
        if (word_named(&command, "add")) {
            // The error names the value that is wrong, or the command itself when the block ends
            // too early. The tests below follow the same pattern.
            if (i >= b->tail || !is_word_kind(block_at(b, i)->type)) raise1(ErrorCode::InvalidArg, i < b->tail ? block_at(b, i) : &command);
            ValueCell word = *block_at(b, i++);
            word.type = TypeWord;
            if (i >= b->tail || block_at(b, i)->type != TypeBlock) raise1(ErrorCode::InvalidArg, i < b->tail ? block_at(b, i) : &word);
            const ValueCell spec = *block_at(b, i++);
            const int64_t at = find_icon(&word);
            // Adding a word that is already listed replaces only its spec; the icon keeps its
            // number and its place.
            if (at >= 0) {
                *block_at(tray(), static_cast<uint32_t>(at) + 2) = spec;
                continue;
            }
            ++g_icon_counter;
            Series* t = tray();
            *append_value(t) = word;
            set_integer(append_value(tray()), g_icon_counter);
            *append_value(tray()) = spec;
        } else if (word_named(&command, "remove")) {
            if (i >= b->tail || !is_word_kind(block_at(b, i)->type)) raise1(ErrorCode::InvalidArg, i < b->tail ? block_at(b, i) : &command);
            const ValueCell word = *block_at(b, i++);
            const int64_t at = find_icon(&word);
            // Removing an icon that is not listed does nothing.
            if (at >= 0) remove_units(tray(), static_cast<uint32_t>(at), 3);
        } else {
            raise1(ErrorCode::InvalidArg, &command);
        }
    }
}

// Replaces the whole list: none empties it, an integer makes a list of one, and a block gives its
// integers without repeats, so [5 7 5] becomes [5 7]. The new list is built aside and stored last,
// so an error leaves the old one in force.
void set_winmsg(const ValueCell* value) {
    Series* list = make_block(8);
    ValueCell lv;
    set_series(&lv, TypeBlock, list, 0);
    ValueSave keep(&lv);
    if (value->type == TypeInteger) {
        *append_value(list) = *value;
    } else if (value->type == TypeBlock) {
        Series* b = cell_series(value);
        for (uint32_t i = cell_index(value); i < b->tail; ++i) {
            const ValueCell* n = block_at(b, i);
            if (n->type != TypeInteger) raise1(ErrorCode::InvalidArg, n);
            bool seen = false;
            for (uint32_t k = 0; k < list->tail; ++k)
                if (cell_int(block_at(list, k)) == cell_int(n)) seen = true;
            if (!seen) *append_value(list) = *n;
        }
    } else if (value->type != TypeNone) {
        raise1(ErrorCode::InvalidArg, value);
    }
    *g_winmsg = lv;
}

// Walks the word and value pairs of the argument and returns that same block. Reading writes each
// answer into the value cell after its word; setting applies the pairs in order, so the ones
// before a bad pair remain applied.
ValueCell* modes(Context* frame, unsigned action) {
    ValueCell pairs = *frame_arg(frame, 1);
    ValueSave keep(&pairs);
    if (pairs.type != TypeBlock) raise1(ErrorCode::InvalidArg, &pairs);
    // A last word without a value is skipped, since a pair needs both cells.
    for (uint32_t i = cell_index(&pairs); i + 1 < cell_series(&pairs)->tail; i += 2) {
        ValueCell word = *block_at(cell_series(&pairs), i);
        word.type = TypeWord;
        const ValueCell value = *block_at(cell_series(&pairs), i + 1);
        // The value is held for the whole step, as the setters below allocate and read it.
        ValueSave keep_value(&value);
        if (action == PortGetModes) {
            if (value.type != TypeUnset) continue;  // answered by the generic layer
            ValueCell out;
            set_unset(&out);
            ValueSave keep_out(&out);
            if (word_named(&word, "window")) {
                set_integer(&out, 0);  // the console is the terminal: no window of ours
            } else if (word_named(&word, "winmsg")) {
                // The script gets a copy, so changing the answer does not change the list in use.
                set_series(&out, TypeBlock, copy_block(cell_series(g_winmsg), 0, 0, false), 0);
            } else if (word_named(&word, "tray")) {
                set_none(&out);
            } else if (word_named(&word, "endian")) {
                set_word(&out, "little");
            } else if (word_named(&word, "system-modes")) {
                Series* b = make_block(4);
                set_series(&out, TypeBlock, b, 0);
                for (const char* w : {"window", "winmsg", "tray", "endian"}) set_word(append_value(cell_series(&out)), w);
            } else {
                // A mode unknown here keeps its unset value when read, whereas setting an unknown
                // mode is an error.
                continue;
            }
            *block_at(cell_series(&pairs), i + 1) = out;
        } else if (word_named(&word, "prompt")) {
            // Only the logic value false stops the console; other values are accepted and change
            // nothing.
            if (value.type == TypeLogic && !value.d1) g_console_stopped = true;
        } else if (word_named(&word, "winmsg")) {
            set_winmsg(&value);
        } else if (word_named(&word, "tray")) {
            if (value.type != TypeBlock) raise1(ErrorCode::InvalidArg, &value);
            run_tray(&value);
        } else {
            raise1(ErrorCode::InvalidArg, &word);
        }
    }
    return return_value(pairs);
}

// Handles each port action on state shared by all system ports: the queue and the tray list are
// globals, so two open ports read from the same messages.
ValueCell* system_scheme(Context* frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit: return unset_cell();
    case PortOpen:
        set_state_flags(state, state_flags(state) | PfDirect | PfPassThru | PfClearToHandler);
        set_integer(state_field(state, StTail), 0);
        return unset_cell();
    case ActPick:
    // Both actions take the message out of the queue, and pick pays no attention to its index
    // argument: `pick port 3` also gives the oldest.
    case ActFirst: return return_value(pick_message());
    case ActClear:
        // The series is emptied in place, keeping the root cell and its storage, and its end
        // marker must then be rewritten at the new tail.
        queue()->tail = 0;
        terminate_series(queue());
        return unset_cell();
    case PortClose:
        // Closing drops the tray icons only. Queued messages and the message number list stay as
        // they are.
        tray()->tail = 0;
        terminate_series(tray());
        return unset_cell();
    case PortGetModes:
    case PortSetModes: return modes(frame, action);
    case PortAwake: return none_cell();
    default: cannot_use(TypePort, action);
    }
}

bool queue_has_message(int) { return queue()->tail > 0; }

// Answers 1 when a message is already waiting, so the wait need not start. Otherwise it leaves
// queue_has_message in the request as the test for a later arrival and answers 0.
int system_wait_function(WaitRequest* request, const ValueCell*) {
    request->type = WaitSystemQueue;
    if (queue()->tail > 0) return 1;
    request->signalled = queue_has_message;
    return 0;
}

}  // namespace

bool register_system_scheme() {
    // The root cells are made once. A second call registers the scheme again but keeps the
    // messages, icons and list already there.
    if (!g_queue) {
        g_queue = root_cell();
        set_series(g_queue, TypeBlock, make_block(64), 0);
        g_tray = root_cell();
        set_series(g_tray, TypeBlock, make_block(8), 0);
        g_winmsg = root_cell();
        set_series(g_winmsg, TypeBlock, make_block(8), 0);
    }
    register_scheme("system", system_scheme, system_wait_function);
    return true;
}

void system_queue_append(const ValueCell* message) {
    // A message that arrives before the scheme is registered is dropped, as there is no queue to
    // hold it.
    if (!g_queue) return;
    *append_value(queue()) = *message;
    // Posted after the append, so that a wait woken by it finds the message in the queue.
    plat_wait_post();
}

bool console_loop_stopped() { return g_console_stopped; }

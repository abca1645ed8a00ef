// The system scheme: a queue of messages from the desktop (tray icons and
// their menus, listed window messages, console signals), the tray dialect,
// and the system modes.
//
// On Linux no window message is forwarded, so `winmsg` keeps its list and
// its errors but queues nothing. Tray icons are shown in the desktop's
// tray when there is one and kept with their specs either way, so scripts
// behave the same whether or not a tray shows them.

#include <string>
#include <vector>

#include "eval/error.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "platform/tray.h"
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

// Messages that arrive inside the wait loop (tray clicks, menu choices,
// console signals) are noted here without allocating anything, and become
// blocks of the queue when the queue is next looked at, from a port
// command or a wait, where a collection is safe.
struct Arrival {
    enum Kind { Activate, Menu, Signal } kind;
    uint32_t icon;  // the icon's word (tray messages), found when the click came
    uint32_t item;  // the menu item's word (Menu)
};
std::vector<Arrival> g_arrivals;

void note_arrival(const Arrival& a) {
    g_arrivals.push_back(a);
    plat_wait_post();  // the wait loop comes round and finds the queue not empty
}

// The record index of icon [number] in the tray list, or -1.
int64_t find_icon_number(int number) {
    Series* t = tray();
    for (uint32_t i = 0; i + 2 < t->tail; i += 3)
        if (cell_int(block_at(t, i + 1)) == number) return i;
    return -1;
}

void append_message(const Arrival& a) {
    Series* message = make_block(4);
    ValueCell mv;
    set_series(&mv, TypeBlock, message, 0);
    ValueSave keep(&mv);
    if (a.kind == Arrival::Signal) {
        set_word(append_value(message), "signal");
    } else {
        set_word(append_value(message), "tray");
        set_unbound_word(append_value(message), TypeWord, a.icon);
        set_word(append_value(message), a.kind == Arrival::Activate ? "activate" : "menu");
        if (a.kind == Arrival::Menu) set_unbound_word(append_value(message), TypeWord, a.item);
    }
    *append_value(queue()) = mv;
}

void take_arrivals() {
    // Taken out first, so the loop never walks a list that changes.
    std::vector<Arrival> arrived;
    arrived.swap(g_arrivals);
    for (const Arrival& a : arrived) append_message(a);
}

ValueCell pick_message() {
    take_arrivals();
    Series* q = queue();
    if (q->tail == 0) return *none_cell();
    ValueCell oldest = *block_at(q, 0);
    ValueSave keep(&oldest);
    remove_units(q, 0, 1);
    return oldest;
}

// --- the tray dialect --------------------------------------------------------

constexpr size_t TipLimit = 63;

// True when [v] is a word of [type] spelled [name]. Allocates nothing (a
// spelling never interned is held by no word), so menus can be built
// inside the wait loop.
bool is_named(const ValueCell* v, uint8_t type, const char* name) {
    if (v->type != type) return false;
    const uint32_t symbol = find_symbol(name);
    return symbol && canonical(v->d1) == canonical(symbol);
}

// The value of [type] after the set-word [name] in [spec], or null.
const ValueCell* spec_value(const ValueCell* spec, const char* name, uint8_t type) {
    Series* b = cell_series(spec);
    for (uint32_t i = cell_index(spec); i + 1 < b->tail; ++i) {
        const ValueCell* v = block_at(b, i);
        if (is_named(v, TypeSetWord, name) && block_at(b, i + 1)->type == type) return block_at(b, i + 1);
    }
    return nullptr;
}

// The icon's tip: "KESTO", or the first 63 characters of its help text,
// never cutting a UTF-8 character in two.
std::string tip_of(const ValueCell* spec) {
    const ValueCell* help = spec_value(spec, "help", TypeString);
    if (!help) return "KESTO";
    std::string tip = value_text(help);
    if (tip.size() > TipLimit) {
        size_t end = TipLimit;
        while (end > 0 && (static_cast<unsigned char>(tip[end]) & 0xC0) == 0x80) --end;
        tip.resize(end);
    }
    return tip;
}

// The menu being shown: its icon and the word of each entry (0 for a bar).
int g_menu_icon = 0;
std::vector<uint32_t> g_menu_words;

void open_tray_menu(int number, int64_t at) {
    const ValueCell spec = *block_at(tray(), static_cast<uint32_t>(at) + 2);
    const ValueCell* menu = spec_value(&spec, "menu", TypeBlock);
    if (!menu) return;
    std::vector<TrayMenuEntry> entries;
    std::vector<uint32_t> words;
    Series* b = cell_series(menu);
    for (uint32_t i = cell_index(menu); i < b->tail; ++i) {
        const ValueCell* v = block_at(b, i);
        if (is_named(v, TypeWord, "bar")) {
            entries.push_back({std::string(), true});
            words.push_back(0);
        } else if (v->type == TypeSetWord && i + 1 < b->tail && block_at(b, i + 1)->type == TypeString) {
            entries.push_back({value_text(block_at(b, i + 1)), false});
            words.push_back(v->d1);
            ++i;
        }
    }
    g_menu_icon = number;
    g_menu_words = words;
    plat_tray_popup(number, entries);
}

void on_tray_click(int number, TrayClick click) {
    const int64_t at = find_icon_number(number);
    if (at < 0) return;
    if (click == TrayClick::Activate) note_arrival({Arrival::Activate, block_at(tray(), static_cast<uint32_t>(at))->d1, 0});
    else open_tray_menu(number, at);
}

void on_tray_menu(int number, int item) {
    const int64_t at = find_icon_number(number);
    if (at < 0 || number != g_menu_icon || item < 0 || static_cast<size_t>(item) >= g_menu_words.size()) return;
    if (const uint32_t word = g_menu_words[static_cast<size_t>(item)])
        note_arrival({Arrival::Menu, block_at(tray(), static_cast<uint32_t>(at))->d1, word});
}

// The index of [word]'s record in the tray list, or -1.
int64_t find_icon(const ValueCell* word) {
    Series* t = tray();
    // Records are three cells long, so the words sit at 0, 3, 6 and so on. The result is the index
    // of the word's cell, with the number at +1 and the spec at +2.
    for (uint32_t i = 0; i + 2 < t->tail; i += 3)
        if (canonical(block_at(t, i)->d1) == canonical(word->d1)) return i;
    return -1;
}

void run_tray(const ValueCell* commands) {
    ValueCell block = *commands;
    ValueSave keep(&block);
    Series* b = cell_series(&block);
    for (uint32_t i = cell_index(&block); i < b->tail;) {
        const ValueCell command = *block_at(b, i++);
        if (word_named(&command, "add")) {
            if (i >= b->tail || !is_word_kind(block_at(b, i)->type)) raise1(ErrorCode::InvalidArg, i < b->tail ? block_at(b, i) : &command);
            ValueCell word = *block_at(b, i++);
            word.type = TypeWord;
            if (i >= b->tail || block_at(b, i)->type != TypeBlock) raise1(ErrorCode::InvalidArg, i < b->tail ? block_at(b, i) : &word);
            const ValueCell spec = *block_at(b, i++);
            const int64_t at = find_icon(&word);
            if (at >= 0) {
                *block_at(tray(), static_cast<uint32_t>(at) + 2) = spec;
                plat_tray_show(static_cast<int>(cell_int(block_at(tray(), static_cast<uint32_t>(at) + 1))), tip_of(&spec));
                continue;
            }
            ++g_icon_counter;
            Series* t = tray();
            *append_value(t) = word;
            set_integer(append_value(tray()), g_icon_counter);
            *append_value(tray()) = spec;
            plat_tray_show(g_icon_counter, tip_of(&spec));
        } else if (word_named(&command, "remove")) {
            if (i >= b->tail || !is_word_kind(block_at(b, i)->type)) raise1(ErrorCode::InvalidArg, i < b->tail ? block_at(b, i) : &command);
            const ValueCell word = *block_at(b, i++);
            const int64_t at = find_icon(&word);
            if (at >= 0) {
                plat_tray_remove(static_cast<int>(cell_int(block_at(tray(), static_cast<uint32_t>(at) + 1))));
                remove_units(tray(), static_cast<uint32_t>(at), 3);
            }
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

ValueCell* modes(Frame frame, unsigned action) {
    ValueCell pairs = *frame_arg(frame, 1);
    ValueSave keep(&pairs);
    if (pairs.type != TypeBlock) raise1(ErrorCode::InvalidArg, &pairs);
    for (uint32_t i = cell_index(&pairs); i + 1 < cell_series(&pairs)->tail; i += 2) {
        ValueCell word = *block_at(cell_series(&pairs), i);
        word.type = TypeWord;
        const ValueCell value = *block_at(cell_series(&pairs), i + 1);
        ValueSave keep_value(&value);
        if (action == PortGetModes) {
            if (value.type != TypeUnset) continue;  // answered by the generic layer
            ValueCell out;
            set_unset(&out);
            ValueSave keep_out(&out);
            if (word_named(&word, "window")) {
                set_integer(&out, 0);  // the console is the terminal: no window of ours
            } else if (word_named(&word, "winmsg")) {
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
                continue;
            }
            *block_at(cell_series(&pairs), i + 1) = out;
        } else if (word_named(&word, "prompt")) {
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

ValueCell* system_scheme(Frame frame, unsigned action) {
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
    case ActFirst: return return_value(pick_message());
    case ActClear:
        g_arrivals.clear();
        queue()->tail = 0;
        terminate_series(queue());
        return unset_cell();
    case PortClose:
        for (uint32_t i = 0; i + 2 < tray()->tail; i += 3) plat_tray_remove(static_cast<int>(cell_int(block_at(tray(), i + 1))));
        tray()->tail = 0;
        terminate_series(tray());
        return unset_cell();
    case PortGetModes:
    case PortSetModes: return modes(frame, action);
    case PortAwake: return none_cell();
    default: cannot_use(TypePort, action);
    }
}

bool queue_has_message(int) { return queue()->tail > 0 || !g_arrivals.empty(); }

int system_wait_function(WaitRequest* request, const ValueCell*) {
    request->type = WaitSystemQueue;
    if (queue_has_message(0)) return 1;
    request->signalled = queue_has_message;
    return 0;
}

}  // namespace

bool register_system_scheme() {
    if (!g_queue) {
        g_queue = root_cell();
        set_series(g_queue, TypeBlock, make_block(64), 0);
        g_tray = root_cell();
        set_series(g_tray, TypeBlock, make_block(8), 0);
        g_winmsg = root_cell();
        set_series(g_winmsg, TypeBlock, make_block(8), 0);
    }
    plat_tray_set_handlers(on_tray_click, on_tray_menu);
    register_scheme("system", system_scheme, system_wait_function);
    return true;
}

void system_queue_signal() {
    if (g_queue) note_arrival({Arrival::Signal, 0, 0});
}

bool console_loop_stopped() { return g_console_stopped; }

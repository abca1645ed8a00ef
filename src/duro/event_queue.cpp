// The event queue, the window handler that fills it, the event port that
// empties it, and the event! datatype's fields.

#include "duro/events.h"

#include <cstring>

#include "duro/face.h"
#include "duro/show.h"
#include "eval/error.h"
#include "eval/frame.h"
#include "natives/event_do_hook.h"
#include "platform/file.h"  // plat_ticks_ms
#include "platform/wait_loop.h"
#include "platform/window.h"
#include "ports/port.h"
#include "types/dispatch.h"
#include "types/scalar.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

ValueCell* g_queue = nullptr;  // root cell: a block of event! values
// Latched by note_event_activity and cleared when the port's activity mode reads it, so one read
// reports all activity since the last.
bool g_activity = false;
// Holds what is left below 120 between wheel events. It is shared by all windows, so a remainder
// from one carries into the next.
int g_wheel = 0;                // the wheel accumulator
constexpr int WheelLines = 3;

// Indexed by EventType, so the order must match that enum: EvKey is 5 and gives "key".
const char* const k_type_words[EvTypeCount] = {"down",   "alt-down",    "up",          "alt-up", "move",
                                                "key",    "scroll-line", "scroll-page", "time",   "close",
                                                "resize", "offset",      "active",      "inactive"};
// An event's special byte is the position here plus one, 1 for page-up to 21 for f12; 0 means an
// ordinary character.
const char* const k_special_words[] = {"page-up", "page-down", "end", "home", "left", "up",  "right",
                                       "down",    "insert",    "f1",  "f2",   "f3",   "f4",  "f5",
                                       "f6",      "f7",        "f8",  "f9",   "f10",  "f11", "f12"};
constexpr unsigned SpecialCount = sizeof k_special_words / sizeof k_special_words[0];
// The order must match the cases of event_field, from 1 for type to 8 for double-click.
const char* const k_field_words[] = {"type", "key", "offset", "time", "shift", "control", "face", "double-click"};

// Makes the block on first use and roots it, so the collector keeps queued events alive.
Series* queue() {
    if (!g_queue) g_queue = add_root_block(make_block(16));
    return cell_series(g_queue);
}

bool queue_has_events(int) { return queue()->tail > 0; }

// Saturates because event_x and event_y read signed 16-bit halves: 40000 becomes 32767, where
// plain truncation would give -25536.
int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// --- the window handler -------------------------------------------------------

void emit_scroll(WindowRecord* rec, uint8_t flags, bool control, bool shift) {
    // The division truncates toward zero, so the rest keeps its sign and one event carries all
    // whole steps: 250 gives n = 2, leaves 10, and posts 6 lines, or 2 with control or shift.
    while (g_wheel >= 120 || g_wheel <= -120) {
        const int n = g_wheel / 120;
        g_wheel -= n * 120;
        const int lines = (control || shift) ? n : n * WheelLines;
        post_event(rec, control ? EvScrollPage : EvScrollLine, 0, 0, 0, lines, flags);
    }
}

void on_window_event(const PlatWindowEvent& e) {
    // The window carries its slot number, not a pointer. Comparing the handle as well drops events
    // from a window that is no longer the one in that slot.
    WindowRecord* rec = record_at(static_cast<int>(reinterpret_cast<intptr_t>(e.user)));
    if (!rec || rec->os != e.window) return;
    const uint8_t flags = static_cast<uint8_t>((e.shift ? EventShift : 0) | (e.control ? EventControl : 0));
    int32_t px = 0, py = 0;
    auto pointer = [&]() { plat_window_pointer(rec->os, px, py); };
    const bool active = (rec->flags & WinActive) != 0;
    switch (e.kind) {
    case PlatWindowEventKind::Exposed:
        present_whole(rec);
        break;
    case PlatWindowEventKind::Moved:
        if (e.x < -30999 || e.y < -30999) break;
        post_event(rec, EvOffset, 0, 0, e.x, e.y, flags);
        break;
    case PlatWindowEventKind::Resized:
        // A resize event carries the pointer position, not the new size.
        pointer();
        post_event(rec, EvResize, 0, 0, px, py, flags);
        break;
    case PlatWindowEventKind::Activated:
        // Motion, presses, wheel, keys and leave are dropped while this flag is clear.
        rec->flags |= WinActive;
        post_event(rec, EvActive, 0, 0, 0, 0, flags);
        break;
    case PlatWindowEventKind::Deactivated:
        rec->flags &= ~WinActive;
        // A press still held when the window loses activation gets its up event here; clearing
        // owed_up makes the real release, if it comes later, post nothing.
        if (rec->owed_up) {
            pointer();
            post_event(rec, static_cast<uint8_t>(rec->owed_up), 0, 0, px, py, flags);
            rec->owed_up = 0;
        } else {
            // With no button held, a move to a far position is posted instead, ahead of the
            // inactive event.
            post_event(rec, EvMove, 0, 0, 32767, 32767, flags);
        }
        post_event(rec, EvInactive, 0, 0, 0, 0, flags);
        break;
    case PlatWindowEventKind::Close:
        if (rec->flags & WinExists) {
            pointer();
            post_event(rec, EvClose, 0, 0, px, py, flags);
        }
        break;
    case PlatWindowEventKind::Motion:
        if (active) post_event(rec, EvMove, 0, 0, e.x, e.y, flags);
        break;
    case PlatWindowEventKind::ButtonDown:
        // One press at a time: a second button is ignored until the first has had its up event, so
        // downs and ups stay paired.
        if (!active || rec->owed_up) break;
        post_event(rec, e.button == 1 ? EvDown : EvAltDown, 0, 0, e.x, e.y,
                   static_cast<uint8_t>(flags | (e.double_click && e.button == 1 ? EventDoubleClick : 0)));
        rec->owed_up = e.button == 1 ? EvUp : EvAltUp;
        break;
    case PlatWindowEventKind::ButtonUp:
        // Drops a release that matches no posted press. With the left button down, owed_up is
        // EvUp, so a right release is ignored. Zero can mean nothing owed because EvUp and EvAltUp
        // are both nonzero.
        if (rec->owed_up != (e.button == 1 ? EvUp : EvAltUp)) break;
        post_event(rec, static_cast<uint8_t>(rec->owed_up), 0, 0, e.x, e.y, flags);
        rec->owed_up = 0;
        break;
    case PlatWindowEventKind::Wheel:
        if (!active) break;
        // The sign is turned round: a delta of 120 gives -3 lines.
        g_wheel -= e.delta;
        emit_scroll(rec, flags, e.control, e.shift);
        break;
    case PlatWindowEventKind::Key:
        if (!active) break;
        if (e.special) post_event(rec, EvKey, 0, static_cast<uint8_t>(e.special), 0, 0, flags);
        else post_event(rec, EvKey, e.ch, 0, 0, 0, flags);
        break;
    case PlatWindowEventKind::Leave:
        if (active) {
            pointer();
            post_event(rec, EvMove, 0, 0, px, py, flags);
        }
        break;
    }
}

// --- the event port -----------------------------------------------------------

ValueCell* event_scheme(Frame frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit:
        return unset_cell();
    case PortOpen:
        set_state_flags(state, state_flags(state) | PfRead | PfDirect | PfPassThru);
        set_state_int(state, StTail, 0);
        return unset_cell();
    case PortClose:
        return unset_cell();
    case PortAwake:
        return none_cell();
    case ActPick:
    case ActFirst: {
        Series* q = queue();
        if (q->tail == 0) return none_cell();
        // Both actions take the oldest event whatever index was asked for. It is copied out first
        // because removing it shifts the rest of the block over its cell.
        const ValueCell e = *block_at(q, 0);
        remove_units(q, 0, 1);
        return set_result(&e);
    }
    case PortGetModes: {
        ValueCell* pairs = frame_arg(frame, 1);
        if (pairs->type != TypeBlock) return unset_cell();
        Series* b = cell_series(pairs);
        const uint32_t activity = canonical(intern("activity"));
        // The block holds word and value pairs; a last word with no value after it is left alone.
        for (uint32_t i = 0; i + 1 < b->tail; i += 2)
            if (is_word_of(block_at(b, i), activity)) {
                set_logic(block_at(b, i + 1), g_activity);
                g_activity = false;
            }
        return unset_cell();
    }
    default:
        cannot_use(TypePort, action);
    }
}

int event_wait(WaitRequest* request, const ValueCell*) {
    // Events already queued end the wait at once; otherwise the request gets a test for the wait
    // loop to call.
    if (queue()->tail > 0) return 1;
    request->type = 6;
    request->signalled = queue_has_events;
    return 0;
}

// --- the event! datatype --------------------------------------------------------

ValueCell* event_field(const ValueCell* e, int64_t n) {
    ValueCell* r = result_cell();
    switch (n) {
    case 1:
        // A type outside the table reads as "down" rather than indexing past its end.
        set_unbound_word(r, TypeWord, intern(k_type_words[event_type(e) < EvTypeCount ? event_type(e) : 0]));
        return r;
    case 2:
        if (event_type(e) != EvKey) return none_cell();
        if (event_special(e) >= 1 && event_special(e) <= SpecialCount) {
            set_unbound_word(r, TypeWord, intern(k_special_words[event_special(e) - 1]));
            return r;
        }
        set_char(r, event_char(e));
        return r;
    case 3:
        set_pair(r, event_x(e), event_y(e));
        return r;
    case 4:
        // The tick count is stored as 32 unsigned bits but shown signed, so it turns negative
        // after 2147483647.
        set_integer(r, static_cast<int32_t>(e->d3));
        return r;
    case 5: return logic_cell((e->flags1 & EventShift) != 0);
    case 6: return logic_cell((e->flags1 & EventControl) != 0);
    case 7: {
        // The event stores a slot, not a face, so the face is looked up at the time of reading and
        // is none once the slot has no record or no face.
        WindowRecord* rec = record_at(event_slot(e));
        Context* face = rec ? record_face(rec) : nullptr;
        if (!face) return none_cell();
        set_object(r, face);
        return r;
    }
    case 8: return logic_cell((e->flags1 & EventDoubleClick) != 0);
    default: return none_cell();
    }
}

ValueCell* event_handler(Frame frame, unsigned action) {
    const ValueCell e = *frame_arg(frame, 0);
    switch (action) {
    case ActPick:
        return event_field(&e, pick_index(frame_arg(frame, 1)));
    case ActPath: {
        // Fields can be read through a path but not set.
        if (frame_arg(frame, 2)->type != TypeUnset) cannot_use(TypeEvent, action);
        return event_field(&e, path_index(frame_arg(frame, 1), k_field_words, 8));
    }
    case ActSameQ:
    case ActEqualQ:
    case ActStrictEqualQ: {
        const ValueCell* o = frame_arg(frame, 1);
        // The time is part of the comparison, so two otherwise identical events posted at
        // different ticks are unequal.
        return logic_cell(o->type == TypeEvent && o->d1 == e.d1 && o->d2 == e.d2 && o->d3 == e.d3 &&
                          o->flags1 == e.flags1);
    }
    case ActNotEqualQ:
    case ActStrictNotEqualQ: {
        const ValueCell* o = frame_arg(frame, 1);
        return logic_cell(!(o->type == TypeEvent && o->d1 == e.d1 && o->d2 == e.d2 && o->d3 == e.d3 &&
                            o->flags1 == e.flags1));
    }
    default:
        cannot_use(TypeEvent, action);
    }
}

}  // namespace

void set_event_offset(ValueCell* e, int32_t x, int32_t y) {
    // The masks keep a negative x from spilling into y's half: -1 and 2 pack to 0x0002FFFF.
    e->d2 = (static_cast<uint32_t>(clamp16(x)) & 0xFFFF) | (static_cast<uint32_t>(clamp16(y)) & 0xFFFF) << 16;
}

void post_event(WindowRecord* rec, uint8_t type, uint8_t ch, uint8_t special, int32_t x, int32_t y, uint8_t flags) {
    ValueCell e;
    reset_cell(&e, TypeEvent);
    e.flags1 = flags & FlagEventModifiers;
    // One byte each for type, character, special key and slot, lowest first, so slots must stay
    // below 256. Key "a" in slot 2 packs to 0x02006105.
    e.d1 = type | static_cast<uint32_t>(ch) << 8 | static_cast<uint32_t>(special) << 16 |
           static_cast<uint32_t>(rec->slot) << 24;
    // Scroll events carry a line or page count in y, which scaling to logical units would corrupt.
    if (type != EvScrollLine && type != EvScrollPage) {
        x = to_logical_x(rec, x);
        y = to_logical_y(rec, y);
    }
    set_event_offset(&e, x, y);
    e.d3 = static_cast<uint32_t>(plat_ticks_ms());
    Series* q = queue();
    // At most one time event waits; and as X11 has no modal size-and-move
    // loop to wait for, a window's moves and size changes not yet read
    // are coalesced here, only the newest kept.
    const bool per_window = type == EvResize || type == EvOffset;
    if (type == EvTime || per_window) {
        // Removing one match is enough, since each post leaves at most one behind. The new event
        // joins the tail: resize, key, resize for one window becomes key, resize.
        for (uint32_t i = 0; i < q->tail; ++i) {
            const ValueCell* old = block_at(q, i);
            if (event_type(old) == type && (!per_window || event_slot(old) == rec->slot)) {
                remove_units(q, i, 1);
                break;
            }
        }
    }
    *append_value(q) = e;
    // Posted after the append, so a woken wait loop finds the event in the queue.
    plat_wait_post();
}

void clear_event_queue() {
    Series* q = queue();
    q->tail = 0;
    // The end cell has to move to the front along with the tail, as a block is terminated by one.
    set_end(block_at(q, 0));
}

uint32_t event_type_word(uint8_t type) { return canonical(intern(k_type_words[type < EvTypeCount ? type : 0])); }

void note_event_activity() { g_activity = true; }

void init_duro_events() {
    // Called for its side effect: the rooted block exists before any handler can post.
    queue();
    register_scheme("event", event_scheme, event_wait);
    set_action_handler(TypeEvent, event_handler);
    set_event_do_hook(dispatch_event);
    plat_window_set_handler(on_window_event);
}

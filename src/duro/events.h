#pragma once
// Duro events: the event! cell, the queue the window handler appends to,
// the event port that scripts read it through, and `do` of an event.

#include <cstdint>

#include "duro/window.h"
#include "values/value.h"

enum EventType : uint8_t {
    EvDown = 0,
    EvAltDown,
    EvUp,
    EvAltUp,
    EvMove,
    EvKey,
    EvScrollLine,
    EvScrollPage,
    EvTime,
    EvClose,
    EvResize,
    EvOffset,
    EvActive,
    EvInactive,
    EvTypeCount,
};

constexpr uint8_t EventShift = 0x10;
constexpr uint8_t EventControl = 0x20;
constexpr uint8_t EventDoubleClick = 0x40;

inline uint8_t event_type(const ValueCell* e) { return e->d1 & 0xFF; }
inline uint8_t event_char(const ValueCell* e) { return (e->d1 >> 8) & 0xFF; }
inline uint8_t event_special(const ValueCell* e) { return (e->d1 >> 16) & 0xFF; }
inline int event_slot(const ValueCell* e) { return static_cast<int>(e->d1 >> 24); }
inline int32_t event_x(const ValueCell* e) { return static_cast<int16_t>(e->d2 & 0xFFFF); }
inline int32_t event_y(const ValueCell* e) { return static_cast<int16_t>(e->d2 >> 16); }
void set_event_offset(ValueCell* e, int32_t x, int32_t y);

// Appends an event for [rec]'s window (x, y in device pixels, converted
// here, except for scroll events), coalescing `time` events, and wakes the
// wait loop.
void post_event(WindowRecord* rec, uint8_t type, uint8_t ch, uint8_t special, int32_t x, int32_t y, uint8_t flags);
void clear_event_queue();
// Sets the flag the event port's activity mode reads.
void note_event_activity();
// The symbol of an event type word.
uint32_t event_type_word(uint8_t type);

// Registers the event scheme, the event! handler and the window handler.
void init_duro_events();
// The whole of `do` on an event. May collect; calls feel functions.
void dispatch_event(const ValueCell* event);
// Forgets the over and engaged faces when they are [face] or below it.
void reset_tracking_below(Context* face);
void reset_tracking();
// Rate timers: the face's rate is (re)read; [forced] keeps a listed face.
void register_face_rate(WindowRecord* rec, Context* face, bool forced);
void unregister_window_rates(WindowRecord* rec);
void set_window_timer(WindowRecord* rec, bool on);

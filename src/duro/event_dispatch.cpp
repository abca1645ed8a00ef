// `do` of an event: detect filters, window changes, hit testing, over and
// engage tracking, keys to the focal face, and rate timers.

#include <cstdlib>
#include <cstring>

#include "duro/events.h"
#include "duro/face.h"
#include "duro/render.h"
#include "duro/show.h"
#include "eval/error.h"
#include "platform/file.h"  // plat_ticks_ms
#include "platform/wait_loop.h"
#include "platform/window.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

// This is also the finest step a rate can have: fire_rates runs once per posted time event, so a
// face with a 1 ms interval is still called about every 20 ms.
constexpr int64_t TimerPeriodMs = 20;
// Bounds each walk up the parent chain or down the panes, so a face that a script has made its own
// ancestor or child cannot loop forever.
constexpr int MaxDepth = 4096;

// The cells are created once and live as roots. The three path blocks hold face and index pairs,
// one for each function pane passed on the way down. They are needed because such a pane can
// present one face object at many positions, so the object alone does not tell which one was hit.
struct Tracking {
    ValueCell* over = nullptr;     // the face the pointer is over, or none
    ValueCell* engaged = nullptr;  // the face that holds the pressed button, or none
    ValueCell* over_path = nullptr;
    ValueCell* engaged_path = nullptr;
    ValueCell* hit_path = nullptr;
    ValueCell* rates = nullptr;  // block: face, pair (last tick x interval), ...
};
Tracking g;

void init_tracking() {
    // The first root doubles as the "already done" flag, so the entry points that use the tracking
    // state can call this freely.
    if (g.over) return;
    g.over = root_cell();
    set_none(g.over);
    g.engaged = root_cell();
    set_none(g.engaged);
    g.over_path = add_root_block(make_block(4));
    g.engaged_path = add_root_block(make_block(4));
    g.hit_path = add_root_block(make_block(4));
    g.rates = add_root_block(make_block(8));
}

void empty_block(ValueCell* b) {
    Series* s = cell_series(b);
    // Shortens the block in place and moves the end marker; the storage stays with the block for
    // the next path.
    s->tail = 0;
    set_end(block_at(s, 0));
}

bool same_path(const ValueCell* a, const ValueCell* b) {
    Series* x = cell_series(a);
    Series* y = cell_series(b);
    if (x->tail != y->tail) return false;
    for (uint32_t i = 0; i < x->tail; ++i) {
        const ValueCell* p = block_at(x, i);
        const ValueCell* q = block_at(y, i);
        if (p->type != q->type || p->d1 != q->d1) return false;
    }
    return true;
}

// Calls each pane function of [path] with its face and index again, so the
// function presents the face that was hit.
void replay_path(const ValueCell* path) {
    // The pane functions run script code, so the loop works on its own saved copy of the block
    // value and reads the tail again on each pass.
    const ValueCell p = *path;
    ValueSave keep(&p);
    for (uint32_t i = 0; i + 1 < cell_series(&p)->tail; i += 2) {
        const ValueCell face = *block_at(cell_series(&p), i);
        const ValueCell index = *block_at(cell_series(&p), i + 1);
        ValueSave k1(&face);
        Context* c = face_context(&face);
        if (!c) continue;
        const ValueCell pane = *obj_field(c, FacePane);
        ValueSave k2(&pane);
        if (pane.type == TypeFunction) call_pane(&pane, &face, &index);
    }
}

bool same_face(const ValueCell* a, const ValueCell* b) {
    return a->type == TypeObject && b->type == TypeObject && a->d1 == b->d1;
}

// The function in field [field] of the face's feel, or null.
const ValueCell* feel_function(Context* face, uint32_t field, bool blocks) {
    Context* feel = obj_object(face, FaceFeel);
    if (!feel) return nullptr;
    const ValueCell* f = obj_field(feel, field);
    if (f->type == TypeFunction || (blocks && f->type == TypeBlock)) return f;
    return nullptr;
}

unsigned declared_args(const ValueCell* fn) {
    if (fn->type != TypeFunction) return 0;
    Context* ctx = context_from_handle(fn->d2);
    if (!ctx) return 0;
    Series* words = context_words(ctx);
    unsigned n = 0;
    // Words after the first refinement do not count: a b c d /local e gives 4.
    for (uint32_t i = 0; i < words->tail; ++i) {
        if (block_at(words, i)->type == TypeRefinement) break;
        ++n;
    }
    return n;
}

// A detect call; false when it returned none (the event is swallowed),
// else [event] becomes its result when that is an event.
bool call_detect(const ValueCell* face, ValueCell* event) {
    Context* c = face_context(face);
    if (!c) return true;
    const ValueCell* fn = feel_function(c, FeelDetect, false);
    if (!fn) return true;
    // Copied and saved first, because the script may replace the feel or its field while the
    // function is running.
    const ValueCell f = *fn;
    ValueSave keep(&f);
    const ValueCell* args[] = {face, event};
    const ValueCell r = call_feel(&f, args, 2);
    if (r.type == TypeNone) return false;
    // A result that is neither none nor an event, such as true, lets the event through unchanged.
    if (r.type == TypeEvent) *event = r;
    return true;
}

// Climbs from the face to the nearest one whose feel has an engage handler and calls only that
// one. The handler gets the face it was found on, while the event keeps the offset already set for
// the original target. With no handler up the chain, the event is dropped.
void notify_engage(const ValueCell* face_value, uint32_t action, const ValueCell* event) {
    ValueCell face = *face_value;
    ValueSave keep(&face);
    for (int depth = 0; depth < MaxDepth; ++depth) {
        Context* c = face_context(&face);
        if (!c) return;
        if (const ValueCell* fn = feel_function(c, FeelEngage, true)) {
            const ValueCell f = *fn;
            ValueSave keep_f(&f);
            ValueCell word;
            set_unbound_word(&word, TypeWord, action);
            const ValueCell* args[] = {&face, &word, event};
            call_feel(&f, args, 3);
            return;
        }
        const ValueCell* parent = obj_field(c, FaceParentFace);
        if (parent->type != TypeObject) return;
        face = *parent;
    }
}

// Tells [start] and then its ancestors, stopping below the window face. On leaving, [other] is the
// face now under the pointer: going from A to its sibling B in panel P, A gets false and the climb
// ends at P, which still contains the pointer. On entering, [other] is null, so the ancestors are
// told true even if the pointer was already inside them.
void notify_over(WindowRecord* rec, const ValueCell* start, bool over, int32_t x, int32_t y, const ValueCell* other) {
    ValueCell face = *start;
    ValueSave keep(&face);
    for (int depth = 0; depth < MaxDepth; ++depth) {
        Context* c = face_context(&face);
        if (!c || c == record_face(rec)) return;
        if (!over && other && other->type == TypeObject) {
            // Still inside [other] or one of its ancestors: stop.
            ValueCell a = *other;
            for (int d = 0; d < MaxDepth && a.type == TypeObject; ++d) {
                if (a.d1 == face.d1) return;
                Context* ac = face_context(&a);
                if (!ac) break;
                a = *obj_field(ac, FaceParentFace);
            }
        }
        if (obj_object(c, FaceFeel)) {
            const ValueCell* fn = feel_function(c, FeelOver, true);
            const bool first = depth == 0;
            if (fn && fn->type == TypeFunction) {
                // The hit face's function is called whatever it declares. An ancestor's must
                // declare exactly four words, the last being the face that was hit; any other
                // count ends the climb there.
                if (!first && declared_args(fn) != 4) return;
                const ValueCell f = *fn;
                ValueSave keep_f(&f);
                ValueCell flag, at;
                set_logic(&flag, over);
                set_pair(&at, x, y);
                const ValueCell* args[] = {&face, &flag, &at, start};
                // A handler that returns none keeps the news from the faces further up.
                if (call_feel(&f, args, 4).type == TypeNone) return;
            } else if (fn && first) {
                if (call_feel(fn, nullptr, 0).type == TypeNone) return;
            }
        }
        const ValueCell* parent = obj_field(c, FaceParentFace);
        if (parent->type != TypeObject) return;
        face = *parent;
    }
}

// Swallowed means a detect function returned none, Outside that the point is not in the window at
// all, and Face that the output face is set.
enum class Hit { Swallowed, Outside, Face };

// Walks down from the window face, making x and y relative to the content of each face entered
// while ox and oy add up that content's position in the window. For a borderless window holding a
// panel at 10x20 with an edge of 2, a point at 50x60 becomes 38x38 and the origin 12x22.
Hit find_face_at(WindowRecord* rec, int32_t x, int32_t y, ValueCell* event, ValueCell* out, int32_t& ox, int32_t& oy) {
    if (x < 0 || y < 0 || x >= rec->lw || y >= rec->lh) return Hit::Outside;
    empty_block(g.hit_path);
    ValueCell current;
    set_object(&current, record_face(rec));
    ValueSave keep(&current);
    ox = oy = 0;
    int32_t run_x = 0, run_y = 0;
    for (int depth = 0; depth < MaxDepth; ++depth) {
        Context* c = face_context(&current);
        if (!c) break;
        int32_t ew, eh;
        face_edge_size(c, ew, eh);
        run_x = clamp_add(run_x, ew);
        run_y = clamp_add(run_y, eh);
        ox = clamp_add(ox, run_x);
        oy = clamp_add(oy, run_y);
        x = clamp_add(x, -run_x);
        y = clamp_add(y, -run_y);
        ValueCell pane = *obj_field(c, FacePane);
        ValueSave keep_pane(&pane);
        // A function pane is asked twice: with the point, to learn which index lies there, then
        // with that index, to get the child face. An answer that is not an integer means no child
        // is there. Face and index go into hit_path only once a real child came back, so
        // replay_path can repeat the call.
        if (pane.type == TypeFunction) {
            ValueCell at;
            set_pair(&at, x, y);
            const ValueCell index = call_pane(&pane, &current, &at);
            if (index.type != TypeInteger) break;
            ValueSave keep_index(&index);
            const ValueCell child = call_pane(&pane, &current, &index);
            if (!face_context(&child)) break;
            *append_value(cell_series(g.hit_path)) = current;
            *append_value(cell_series(g.hit_path)) = index;
            pane = child;
        }
        ValueCell hit;
        set_none(&hit);
        ValueSave keep_hit(&hit);
        // Hidden faces are never hit. The right and bottom borders are exclusive: a face at 10
        // with width 20 covers x from 10 to 29.
        auto contains = [&](const ValueCell* v) {
            Context* f = face_context(v);
            if (!f || !face_shown(f)) return false;
            int32_t fx, fy, fw, fh;
            pair_field(f, FaceOffset, fx, fy);
            pair_field(f, FaceSize, fw, fh);
            return x >= fx && y >= fy && x < clamp_add(fx, fw) && y < clamp_add(fy, fh);
        };
        if (pane.type == TypeObject) {
            if (contains(&pane)) hit = pane;
        } else if (pane.type == TypeBlock) {
            Series* b = cell_series(&pane);
            // Searches backwards, so where children overlap the later one wins; faces before the
            // block's current position are not considered.
            for (uint32_t i = b->tail; i > cell_index(&pane); --i)
                if (contains(block_at(b, i - 1))) {
                    hit = *block_at(b, i - 1);
                    break;
                }
        }
        if (hit.type != TypeObject) {
            // The deepest face holding the point; its outer top-left.
            *out = current;
            // The origin so far is that of the content, so the edge comes off again: in the
            // example above, 12x22 goes back to 10x20.
            ox -= ew;
            oy -= eh;
            return Hit::Face;
        }
        // Filters run from the outside in, each before its own children are searched. A replaced
        // event does not move the search, which goes on with the point it began with.
        if (!call_detect(&hit, event)) return Hit::Swallowed;
        Context* h = face_context(&hit);
        int32_t hx, hy;
        pair_field(h, FaceOffset, hx, hy);
        // A face without a pane ends the descent here, so its edge was never added and its offset
        // alone completes the origin.
        if (obj_field(h, FacePane)->type == TypeNone) {
            *out = hit;
            ox = clamp_add(ox, hx);
            oy = clamp_add(oy, hy);
            return Hit::Face;
        }
        current = hit;
        // Carried into the next pass, where this face's edge is added before the point is shifted.
        run_x = hx;
        run_y = hy;
    }
    *out = current;
    return Hit::Face;
}

void route_mouse(WindowRecord* rec, ValueCell* event) {
    const uint8_t type = event_type(event);
    const int32_t x = event_x(event), y = event_y(event);
    // A release matters only to a face that took the press, so without one even the detect
    // functions of the faces are not run.
    if ((type == EvUp || type == EvAltUp) && g.engaged->type != TypeObject) return;
    ValueCell hit;
    set_none(&hit);
    ValueSave keep_hit(&hit);
    int32_t ox = 0, oy = 0;
    if (find_face_at(rec, x, y, event, &hit, ox, oy) == Hit::Swallowed) return;
    const bool all_over = (rec->flags & WinAllOver) != 0;
    if (type == EvMove) {
        // The pointer has left when the face differs, or when the same face is now presented at
        // another index. The old path is replayed first, so the handler sees the face as it was at
        // the position being left.
        if (g.over->type == TypeObject && !(same_face(g.over, &hit) && same_path(g.over_path, g.hit_path))) {
            replay_path(g.over_path);
            const ValueCell was = *g.over;
            ValueSave keep_was(&was);
            // Cleared before the handler runs, so an event dispatched from inside it does not
            // report the same leave again.
            set_none(g.over);
            empty_block(g.over_path);
            notify_over(rec, &was, false, x, y, &hit);
            // The replay above left shared faces showing the old position; this presents the new
            // one again.
            if (hit.type == TypeObject) replay_path(g.hit_path);
        }
        // Over is told once on entering, or on every move when the window has WinAllOver. The
        // pressed face is left out, since it hears of moves through engage below.
        if (hit.type == TypeObject && (g.over->type != TypeObject || all_over) &&
            !(same_face(g.engaged, &hit) && same_path(g.engaged_path, g.hit_path))) {
            *g.over = hit;
            // Exchanges the blocks instead of copying them; hit_path gets the old one, which
            // find_face_at empties before filling it.
            std::swap(g.over_path->d1, g.hit_path->d1);
            notify_over(rec, &hit, true, x, y, nullptr);
        }
        // A move goes on to engage only while a button is held.
        if (g.engaged->type != TypeObject) return;
    }
    ValueCell target;
    set_none(&target);
    ValueSave keep_target(&target);
    uint32_t action;
    // The press claims the face until release. The over face is forgotten without a false call, so
    // a later move can report over afresh.
    if (type == EvDown || type == EvAltDown) {
        *g.engaged = hit;
        std::swap(g.engaged_path->d1, g.hit_path->d1);
        set_none(g.over);
        empty_block(g.over_path);
        target = hit;
        action = event_type_word(type);
    } else {
        // While the button is held, events go to the pressed face wherever the pointer is. A move
        // on it is sent as over, a move elsewhere as away, and then the origin must be worked out
        // anew because the hit test found another face.
        if (same_face(&hit, g.engaged) && same_path(g.engaged_path, g.hit_path)) {
            target = hit;
            action = type == EvMove ? canonical(intern("over")) : event_type_word(type);
        } else {
            replay_path(g.engaged_path);
            target = *g.engaged;
            if (Context* e = face_context(&target)) face_window_origin(rec, e, ox, oy);
            action = type == EvMove ? canonical(intern("away")) : event_type_word(type);
        }
    }
    // The press is over before the handler is called; [target] still holds the face for that last
    // call.
    if (type == EvUp || type == EvAltUp) {
        set_none(g.engaged);
        empty_block(g.engaged_path);
    }
    if (target.type != TypeObject) return;
    // Makes the offset relative to the target: a pointer at 50x60 over a face at 10x20 gives
    // 40x40. It can be negative when the pointer was dragged off to the left or above.
    set_event_offset(event, x - ox, y - oy);
    notify_engage(&target, action, event);
}

void dispatch_focal(WindowRecord* rec, ValueCell* event) {
    Context* duro = duro_object();
    if (!duro) return;
    const ValueCell focal = *obj_field(duro, DuroFocalFace);
    ValueSave keep(&focal);
    Context* f = face_context(&focal);
    // The focal face is global, so it must be shown and belong to the window the event came from.
    if (!f || !face_shown(f) || find_face_window(f) != rec) return;
    // Keys also need a caret set in a string; scroll events do not.
    if (event_type(event) == EvKey && obj_field(duro, DuroCaret)->type != TypeString) return;
    // Ancestors below the window face, outermost first, may filter.
    ValueCell chain[64];
    int n = 0;
    // Collected from the inside out and therefore called backwards below. The window face is left
    // out because dispatch_event has already run its detect, and the focal face's own detect is
    // not called.
    for (Context* p = face_parent(f); p && p != record_face(rec) && n < 64; p = face_parent(p)) set_object(&chain[n++], p);
    for (int i = 0; i < n; ++i) save_push(&chain[i]);
    // Takes the saved cells off again on each way out, including the early return when a filter
    // swallows the event.
    struct Pop {
        int n;
        ~Pop() {
            for (int i = 0; i < n; ++i) save_pop();
        }
    } pop{n};
    for (int i = n - 1; i >= 0; --i)
        if (!call_detect(&chain[i], event)) return;
    notify_engage(&focal, event_type_word(event_type(event)), event);
}

void fire_rates(WindowRecord* rec, const ValueCell* event) {
    const int64_t now = static_cast<uint32_t>(event->d3);
    const uint32_t time_word = event_type_word(EvTime);
    // Handlers may add or remove rates, so the series and its tail are looked up again on each
    // pass.
    for (uint32_t i = 0; i + 1 < cell_series(g.rates)->tail; i += 2) {
        ValueCell* entry = block_at(cell_series(g.rates), i + 1);
        const ValueCell face = *block_at(cell_series(g.rates), i);
        Context* c = face_context(&face);
        if (!c || find_face_window(c) != rec) continue;
        const int64_t last = static_cast<uint32_t>(entry->d1), interval = static_cast<int32_t>(entry->d2);
        // With a last tick of 1000 and an interval of 200, an event at 1180 is passed over and one
        // at 1200 fires.
        if (now - last < interval) continue;
        // Written before the handler runs, as [entry] points into a block the script may change.
        // Counting from now rather than from the due time means missed ticks are not made up.
        entry->d1 = static_cast<uint32_t>(now);
        ValueSave keep(&face);
        notify_engage(&face, time_word, event);
    }
}

void timer_fired(void* data) {
    // The timer carries the slot number, not a pointer, so a record that has gone in the meantime
    // is noticed here.
    WindowRecord* rec = record_at(static_cast<int>(reinterpret_cast<intptr_t>(data)));
    if (!rec) return;
    // This timer has fired, so its id is dropped; a new one is added below as long as WinTimer is
    // still set.
    rec->timer = 0;
    if (!(rec->flags & WinTimer)) return;
    int32_t px = 0, py = 0;
    if (rec->os) plat_window_pointer(rec->os, px, py);
    post_event(rec, EvTime, 0, 0, px, py, 0);
    rec->timer = plat_timer_add(plat_ticks_ms() + TimerPeriodMs, timer_fired, data);
}

int rate_position(Context* face) {
    Series* b = cell_series(g.rates);
    for (uint32_t i = 0; i + 1 < b->tail; i += 2) {
        const ValueCell* v = block_at(b, i);
        if (v->type == TypeObject && cell_context(v) == face) return static_cast<int>(i);
    }
    return -1;
}

// Removes the face and its entry together, and stops the window's timer when its last rate goes.
void remove_rate(WindowRecord* rec, int at) {
    remove_units(cell_series(g.rates), at, 2);
    if (rec && --rec->rate_count <= 0) {
        rec->rate_count = 0;
        set_window_timer(rec, false);
    }
}

}  // namespace

void register_face_rate(WindowRecord* rec, Context* face, bool forced) {
    init_tracking();
    const int at = rate_position(face);
    // Unless forced, a call for a face already listed acts as a toggle and takes it off the list.
    if (at >= 0 && !forced) {
        remove_rate(rec, at);
        return;
    }
    const ValueCell* rate = obj_field(face, FaceRate);
    int64_t interval = -1;
    if (rate->type == TypeInteger) {
        const int64_t per_second = std::llabs(static_cast<int64_t>(cell_int(rate)));
        // An integer rate is calls per second with the sign ignored: 5 gives 200 ms, 3 gives 333,
        // and 0 means as fast as possible. Above 1000 the division gives 0, which is raised to 1
        // below.
        interval = per_second == 0 ? 1 : 1000 / per_second;
    }
    else if (rate->type == TypeTime)
        interval = static_cast<int64_t>(static_cast<int32_t>(rate->d1)) * 1000 + static_cast<int32_t>(rate->d2) / 1000000;
    // Still negative when the rate is neither an integer nor a time, or is a negative time; the
    // face then loses its entry. A time of 2.5 seconds has become 2500 here.
    if (interval < 0) {
        if (at >= 0) remove_rate(rec, at);
        return;
    }
    if (interval < 1) interval = 1;
    if (at >= 0) {
        // Only the interval changes; the last tick stays, so the new interval counts from the
        // previous call.
        block_at(cell_series(g.rates), static_cast<uint32_t>(at) + 1)->d2 = static_cast<uint32_t>(interval);
    } else {
        ValueCell self, entry;
        set_object(&self, face);
        ValueSave keep(&self);
        // Starting from the current tick puts the first call one full interval away.
        set_pair(&entry, static_cast<int32_t>(plat_ticks_ms()), static_cast<int32_t>(interval));
        *append_value(cell_series(g.rates)) = self;
        *append_value(cell_series(g.rates)) = entry;
        ++rec->rate_count;
    }
    set_window_timer(rec, true);
}

void unregister_window_rates(WindowRecord* rec) {
    init_tracking();
    Series* b = cell_series(g.rates);
    for (uint32_t i = 0; i + 1 < b->tail;) {
        const ValueCell* v = block_at(b, i);
        // After a removal the next pair slides into position i, so the index advances only when
        // nothing was removed.
        if (v->type == TypeObject && find_face_window(cell_context(v)) == rec) remove_units(b, i, 2);
        else i += 2;
    }
    rec->rate_count = 0;
}

void set_window_timer(WindowRecord* rec, bool on) {
    // A record without a window (a face being rendered into an image) ticks for nobody.
    if (on && rec->os && !(rec->flags & WinTimer)) {
        // The flag keeps repeated calls from adding a second timer, so register_face_rate can ask
        // for it each time.
        rec->flags |= WinTimer;
        rec->timer = plat_timer_add(plat_ticks_ms() + TimerPeriodMs, timer_fired,
                                    reinterpret_cast<void*>(static_cast<intptr_t>(rec->slot)));
    } else if (!on && (rec->flags & WinTimer)) {
        rec->flags &= ~WinTimer;
        if (rec->timer) plat_timer_remove(rec->timer);
        rec->timer = 0;
    }
}

// Forgets the over and pressed faces without telling their handlers; the rates stay as they are.
void reset_tracking() {
    init_tracking();
    set_none(g.over);
    set_none(g.engaged);
    empty_block(g.over_path);
    empty_block(g.engaged_path);
    empty_block(g.hit_path);
}

void reset_tracking_below(Context* face) {
    init_tracking();
    auto below = [&](const ValueCell* v) {
        // The walk starts at the tracked face itself, so it is also dropped when it is [face].
        for (Context* c = face_context(v); c; c = face_parent(c))
            if (c == face) return true;
        return false;
    };
    if (below(g.over)) {
        set_none(g.over);
        empty_block(g.over_path);
    }
    if (below(g.engaged)) {
        set_none(g.engaged);
        empty_block(g.engaged_path);
    }
}

void dispatch_event(const ValueCell* event_value) {
    init_tracking();
    ValueCell event = *event_value;
    WindowRecord* rec = record_at(event_slot(&event));
    if (!rec || !record_face(rec) || !(rec->flags & WinExists)) return;
    // Kept because the detect functions run scripts that may close the window; the record is
    // checked against its slot again before the event is routed.
    const int slot = rec->slot;
    const uint8_t type = event_type(&event);
    // Timer ticks do not count as activity.
    if (type != EvTime) note_event_activity();
    ValueCell window;
    set_object(&window, record_face(rec));
    ValueSave keep_window(&window);
    Context* wface = record_face(rec);
    if (type == EvResize) {
        int32_t w = 0, h = 0, fw, fh;
        if (rec->os) plat_window_client_size(rec->os, w, h);
        pair_field(wface, FaceSize, fw, fh);
        // A resize to the size the face already has ends here, before any detect function sees it.
        if (w <= 0 || h <= 0 || (w == fw && h == fh)) return;
        // The face must have its new size before the record is sized from it, and the whole area
        // is marked dirty before the redraw. This happens ahead of the filters, so swallowing the
        // event does not undo it.
        set_pair(obj_field(wface, FaceSize), w, h);
        size_window_record(rec);
        region_add_rect(rec->dirty, 0, 0, rec->lw, rec->lh);
        update_window(rec);
    } else if (type == EvOffset) {
        rec->x = event_x(&event);
        rec->y = event_y(&event);
        set_pair(obj_field(wface, FaceOffset), rec->x, rec->y);
    }
    // The screen face filters first, for events of every window, then the window face, and only
    // then the faces inside.
    if (Context* duro = duro_object()) {
        const ValueCell screen = *obj_field(duro, DuroScreenFace);
        ValueSave keep_screen(&screen);
        if (!call_detect(&screen, &event)) return;
    }
    if (!call_detect(&window, &event)) return;
    if (record_at(slot) != rec || !record_face(rec)) return;
    // The type is read again because a detect function may have put another event in place of this
    // one.
    switch (event_type(&event)) {
    case EvClose:
        close_window(rec);
        break;
    // The work for these was done before the filters, so nothing is left to route.
    case EvResize:
    case EvOffset:
    case EvActive:
    case EvInactive:
        break;
    case EvTime:
        fire_rates(rec, &event);
        break;
    case EvKey:
    // Scrolling follows the focal face like keys do, not the face under the pointer.
    case EvScrollLine:
    case EvScrollPage:
        dispatch_focal(rec, &event);
        break;
    default:
        route_mouse(rec, &event);
        break;
    }
}

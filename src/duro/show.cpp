// show and hide: handing faces to windows, opening and closing the windows
// of the screen face's pane, and updating what changed.

#include "duro/show.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/console_sink.h"
#include "duro/events.h"
#include "duro/face.h"
#include "duro/render.h"
#include "eval/error.h"
#include "eval/frame.h"
#include "types/image.h"
#include "platform/window.h"
#include "values/context.h"
#include "values/series.h"
#include "values/system.h"

namespace {

// Null when there is no duro object or its screen field holds no face, so callers must be ready
// for that.
Context* screen_face() {
    Context* duro = duro_object();
    return duro ? face_context(obj_field(duro, DuroScreenFace)) : nullptr;
}

// Compares contexts by identity, so a copy of a face does not count as the face. A block is
// searched from the pane's current index, not from its head; a pane that is neither object nor
// block holds nothing.
bool pane_holds(Context* face, Context* child) {
    const ValueCell* pane = obj_field(face, FacePane);
    if (pane->type == TypeObject) return cell_context(pane) == child;
    if (pane->type != TypeBlock) return false;
    Series* b = cell_series(pane);
    for (uint32_t i = cell_index(pane); i < b->tail; ++i) {
        const ValueCell* v = block_at(b, i);
        if (v->type == TypeObject && cell_context(v) == child) return true;
    }
    return false;
}

// The face's own text wins if it is a string; an image is ruled out separately. Otherwise the
// title comes from field 1 of the running script's object, if that is a string, and failing that
// the result is empty. Text is taken from the value's current index, and an index at or past the
// tail also gives an empty title.
std::string window_title(Context* face) {
    const ValueCell* text = obj_field(face, FaceText);
    const ValueCell* title = text;
    if (!is_string_kind(text->type) || text->type == TypeImage) {
        title = nullptr;
        if (ValueCell* script = system_slot(SysScript); script && script->type == TypeObject) {
            const ValueCell* t = obj_field(cell_context(script), 1);
            if (t->type == TypeString) title = t;
        }
    }
    if (!title) return std::string();
    Series* s = cell_series(title);
    const uint32_t at = cell_index(title);
    return at < s->tail ? std::string(reinterpret_cast<const char*>(s->data + at), s->tail - at) : std::string();
}

// An object parent picks the window showing exactly that face; a logic parent picks the first
// active window in slot order. The record itself is skipped, so a window cannot become its own
// owner, and null means it opens without one.
WindowRecord* owner_of(WindowRecord* rec) {
    const ValueCell* parent = record_cell(rec, RecParent);
    for (int s = 0; s < WindowSlotCount; ++s) {
        WindowRecord* other = record_at(s);
        if (!other || other == rec || !(other->flags & WinExists)) continue;
        if (parent->type == TypeObject && record_face(other) == cell_context(parent)) return other;
        if (parent->type == TypeLogic && (other->flags & WinActive)) return other;
    }
    return nullptr;
}

void create_os_window(WindowRecord* rec, const std::string& title, WindowRecord* owner) {
    if (!plat_windows_available()) {
        std::string message = plat_windows_error();
        // The record goes before the error is raised, otherwise its slot would stay taken by a
        // window that was never opened. The message was fetched beforehand.
        free_window_record(rec);
        duro_user_error(message.c_str());
    }
    // Done once, for the first window, and only after the check above has passed: before that the
    // real screen and frame sizes cannot be had.
    static bool measured = false;
    if (!measured) {
        measured = true;
        fill_screen_metrics();
    }
    PlatWindowSpec spec{};
    spec.title = title.c_str();
    spec.x = rec->x;
    spec.y = rec->y;
    spec.w = rec->w;
    spec.h = rec->h;
    spec.resizable = (rec->flags & WinResize) != 0;
    spec.borderless = (rec->flags & (WinNoTitle | WinNoBorder)) != 0;
    if (const ValueCell* min = record_cell(rec, RecMinSize); min->type == TypePair) {
        spec.min_w = static_cast<int32_t>(min->d1);
        spec.min_h = static_cast<int32_t>(min->d2);
    }
    spec.owner = owner ? owner->os : nullptr;
    // The window is handed its slot number, not the record's address.
    rec->os = plat_window_open(spec, reinterpret_cast<void*>(static_cast<intptr_t>(rec->slot)));
    if (!rec->os) return;  // the record stays, without a window
    // Reached only with a real window. A record left without one has a null os, which makes
    // show_face and hide_face return early and update_window skip the copy to the screen.
    rec->flags |= WinExists | WinActive;
    rec->owed_up = 0;
}

void set_title(WindowRecord* rec, Context* face) {
    if (rec->os) plat_window_set_title(rec->os, window_title(face).c_str());
}

// Moves the pixels of [area] (window coordinates at the face's old place)
// by (dx, dy) inside the backing image. Every source span is read before
// any is written, so overlapping spans move as a whole.
void move_face_pixels(WindowRecord* rec, int32_t dx, int32_t dy, Region* area) {
    // The first clip keeps source pixels that lie in the window, the second those whose
    // destination does. With lw 300 and dx 20 the second allows columns -20 to 279, so together
    // they leave 0 to 279.
    region_clip_rect(area, 0, 0, rec->lw, rec->lh);
    region_clip_rect(area, -dx, -dy, rec->lw, rec->lh);
    ValueCell* image = record_cell(rec, RecImage);
    uint32_t iw, ih;
    image_size(image, iw, ih);
    uint8_t* pixels = image_pixels(image);
    struct Span {
        int32_t x, y, w, h;
        std::vector<uint8_t> bytes;
    };
    std::vector<Span> spans;
    // One device shift serves every span, so spans that do not overlap at the source do not
    // overlap at the destination either.
    const int32_t ddx = to_device_x(rec, dx), ddy = to_device_y(rec, dy);
    auto inside = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        return x0 >= 0 && y0 >= 0 && x1 <= static_cast<int32_t>(iw) && y1 <= static_cast<int32_t>(ih) && x0 < x1 &&
               y0 < y1;
    };
    region_each_rect(area, [&](const RegionRect& r) {
        int32_t x0 = to_device_x(rec, r.x), y0 = to_device_y(rec, r.y);
        int32_t x1 = to_device_x(rec, r.x + r.w), y1 = to_device_y(rec, r.y + r.h);
        // The same limits again in device pixels, since converted edges need not match the image's
        // exactly. With iw 300 and ddx 20, x1 is at most 280; with ddx -20, x0 is at least 20. The
        // writing loop below has no bounds check and depends on this.
        x0 = std::max({x0, 0, -ddx});
        y0 = std::max({y0, 0, -ddy});
        x1 = std::min({x1, static_cast<int32_t>(iw), static_cast<int32_t>(iw) - ddx});
        y1 = std::min({y1, static_cast<int32_t>(ih), static_cast<int32_t>(ih) - ddy});
        // A span clamped to nothing would give a zero or negative size for the buffer below.
        if (!inside(x0, y0, x1, y1)) return;
        Span s{x0, y0, x1 - x0, y1 - y0, {}};
        s.bytes.resize(static_cast<size_t>(s.w) * s.h * 4);
        for (int32_t row = 0; row < s.h; ++row)
            std::memcpy(s.bytes.data() + static_cast<size_t>(row) * s.w * 4,
                        pixels + (static_cast<size_t>(y0 + row) * iw + x0) * 4, static_cast<size_t>(s.w) * 4);
        spans.push_back(std::move(s));
    });
    for (const Span& s : spans)
        for (int32_t row = 0; row < s.h; ++row)
            std::memcpy(pixels + (static_cast<size_t>(s.y + ddy + row) * iw + s.x + ddx) * 4,
                        s.bytes.data() + static_cast<size_t>(row) * s.w * 4, static_cast<size_t>(s.w) * 4);
}

// A shown opaque face whose offset changed: the pixels still visible at
// both places are moved; what was uncovered at the old place and what was
// hidden at the new one become dirty. False when it did not move.
bool move_face(WindowRecord* rec, Context* face) {
    ValueCell* offset = obj_field(face, FaceOffset);
    ValueCell* old = obj_field(face, FaceOldOffset);
    // Without two pairs there is no distance to move by, so the face is drawn again where it is.
    if (offset->type != TypePair || old->type != TypePair) {
        mark_face_dirty(rec, face);
        return true;
    }
    const int32_t dx = static_cast<int32_t>(offset->d1) - static_cast<int32_t>(old->d1);
    const int32_t dy = static_cast<int32_t>(offset->d2) - static_cast<int32_t>(old->d2);
    if (dx == 0 && dy == 0) return false;
    // Regions a and c leave out later siblings whole, so no sibling's pixels are dragged along
    // with the face. Regions b and d leave out only their opaque parts and so include what shows
    // through a sibling; that part is redrawn, not copied.
    Region* a = visible_region(rec, face, true, true);
    Region* b = visible_region(rec, face, true, false);
    const ValueCell now = *offset;
    *offset = *old;
    // visible_region reads the offset from the face itself, so the old offset is put in place for
    // these two calls and the new one restored right after.
    Region* c = visible_region(rec, face, true, true);
    Region* d = visible_region(rec, face, true, false);
    *offset = now;
    // Shifted back by the move, a is in old-place coordinates and can be compared with c.
    region_offset(a, -dx, -dy);
    region_intersect(a, c);  // old-place pixels still in view at the new place
    // Pixels waiting to be redrawn (an earlier move of the same show left
    // them dirty) are stale: they are drawn again, not copied.
    region_subtract(a, rec->dirty);
    region_copy(c, a);
    region_offset(c, dx, dy);  // where they go
    if (!region_empty(a)) {
        move_face_pixels(rec, dx, dy, a);
        // Only the destination is noted here: update_window copies these pixels to the screen
        // without rendering them.
        region_union(rec->moved, c);
    }
    // Seen at the old place and not covered by the face at the new one: what lies behind must be
    // drawn.
    region_subtract(d, b);
    region_union(rec->dirty, d);
    // Seen at the new place but not filled by the copy, for example because it was hidden or dirty
    // before.
    region_subtract(b, c);
    region_union(rec->dirty, b);
    for (Region* r : {a, b, c, d}) region_free(r);
    *old = *offset;
    return true;
}

}  // namespace

// Renders what is dirty, adds the moved pixels and copies the sum to the screen. Both regions end
// up empty, so a second call with no change in between does nothing.
void update_window(WindowRecord* rec) {
    if (region_empty(rec->dirty) && region_empty(rec->moved)) return;
    ValueCell face;
    set_object(&face, record_face(rec));
    // Rendering may collect and calls feel functions, so the face is kept for as long as this
    // runs.
    ValueSave keep(&face);
    if (!region_empty(rec->dirty)) render_face(rec, &face, 0, 0);
    if (!record_at(rec->slot)) return;  // a redraw closed the window
    // Moved pixels are already in the backing image: they are only copied out.
    region_union(rec->dirty, rec->moved);
    region_clear(rec->moved);
    set_clip(rec, rec->dirty, 0, 0, rec->lw, rec->lh);
    if (rec->os && (rec->flags & WinExists)) {
        std::vector<int32_t> rects;
        region_each_rect(rec->clip, [&](const RegionRect& r) {
            // Width and height are differences of converted edges, not converted sizes, so
            // neighbouring rectangles meet without a gap whatever the scale rounds to.
            const int32_t x0 = to_device_x(rec, r.x), y0 = to_device_y(rec, r.y);
            rects.insert(rects.end(), {x0, y0, to_device_x(rec, r.x + r.w) - x0, to_device_y(rec, r.y + r.h) - y0});
        });
        const ValueCell* image = record_cell(rec, RecImage);
        uint32_t w, h;
        image_size(image, w, h);
        plat_window_present(rec->os, image_pixels(image), static_cast<int32_t>(w), static_cast<int32_t>(h),
                            rects.data(), static_cast<int>(rects.size() / 4), false);
    }
    region_clear(rec->dirty);
}

// Copies the backing image as it stands: nothing is rendered, and the dirty and moved regions stay
// as they are for the next update_window.
void present_whole(WindowRecord* rec) {
    if (!rec->os) return;
    const ValueCell* image = record_cell(rec, RecImage);
    uint32_t w, h;
    image_size(image, w, h);
    const int32_t rect[4] = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    plat_window_present(rec->os, image_pixels(image), rect[2], rect[3], rect, 1, true);
}

// Takes the window down, frees its record and removes its face from the screen pane. The rates and
// the timer are stopped first, while the record is still valid.
void close_window(WindowRecord* rec) {
    unregister_window_rates(rec);
    set_window_timer(rec, false);
    if (rec->os) plat_window_close(rec->os);
    rec->os = nullptr;
    rec->flags &= ~(WinExists | WinActive);
    // Read before the record is freed, as the pane search below needs it.
    Context* face = record_face(rec);
    free_window_record(rec);
    // Waiting events are dropped only when this was the last record.
    bool any = false;
    for (int s = 0; s < WindowSlotCount; ++s) any = any || record_at(s);
    if (!any) clear_event_queue();
    // If the face stayed in the pane, the next sync_screen_windows would find no record for it and
    // open the window again. When that function is the caller, the face has already left the pane
    // and nothing is found.
    if (Context* screen = screen_face(); screen && face) {
        ValueCell* pane = obj_field(screen, FacePane);
        if (pane->type == TypeBlock) {
            Series* b = cell_series(pane);
            for (uint32_t i = cell_index(pane); i < b->tail; ++i) {
                const ValueCell* v = block_at(b, i);
                if (v->type == TypeObject && cell_context(v) == face) {
                    remove_units(b, i, 1);
                    break;
                }
            }
        }
    }
    reset_tracking();
}

void fill_screen_metrics() {
    Context* duro = duro_object();
    if (!duro) return;
    int32_t w, h, title, resize, fixed;
    plat_screen_metrics(w, h, title, resize, fixed);
    // The frame sizes below are written even when there is no screen face to take the screen size.
    if (Context* screen = screen_face()) set_pair(obj_field(screen, FaceSize), w, h);
    set_pair(obj_field(duro, DuroTitleSize), 0, title);
    set_pair(obj_field(duro, DuroResizeBorder), resize, resize);
    set_pair(obj_field(duro, DuroNoResizeBorder), fixed, fixed);
}

// Shorter than close_window: rates, event queue and screen pane are left alone, so it does not
// suit closing windows while the program goes on.
void close_all_windows() {
    for (int s = 0; s < WindowSlotCount; ++s)
        if (WindowRecord* rec = record_at(s)) {
            if (rec->os) plat_window_close(rec->os);
            rec->os = nullptr;
            free_window_record(rec);
        }
}

// Opens windows for new faces first, then closes those whose face has gone. When one face replaces
// another, the new record thus exists before the old one is freed, and close_window does not clear
// the event queue.
void sync_screen_windows(Context* screen) {
    const ValueCell pane = *obj_field(screen, FacePane);
    ValueSave keep(&pane);
    if (pane.type != TypeBlock) duro_user_error("Main face pane not a block!");
    // Showing a face calls feel functions that may change this block, so the tail is read again
    // each round and the cell is copied and kept.
    for (uint32_t i = cell_index(&pane); i < cell_series(&pane)->tail; ++i) {
        const ValueCell v = *block_at(cell_series(&pane), i);
        ValueSave keep_v(&v);
        Context* face = face_context(&v);
        if (!face) duro_user_error("bad face in screen pane!");
        // Also covers a face that is in the pane twice: the second time its record is found and no
        // further window opens.
        bool open = false;
        for (int s = 0; s < WindowSlotCount; ++s)
            if (WindowRecord* r = record_at(s); r && record_face(r) == face) open = true;
        if (open) continue;
        WindowRecord* rec = open_window_record(&v);
        create_os_window(rec, window_title(face), owner_of(rec));
        show_face(&v, false);
        // A function called by show_face may have closed the window again.
        if (record_at(rec->slot)) update_window(rec);
    }
    for (int s = 0; s < WindowSlotCount; ++s) {
        WindowRecord* rec = record_at(s);
        if (rec && rec->os && !pane_holds(screen, record_face(rec))) close_window(rec);
    }
}

// Prepares a face for drawing without drawing it: the caller passes the returned record to
// update_window. Null means there is nothing left to update.
WindowRecord* show_face(const ValueCell* face_value, bool refresh_only) {
    Context* face = face_context(face_value);
    if (!face) return nullptr;
    ValueCell self;
    set_object(&self, face);
    ValueSave keep(&self);
    // Each window opened there has already been updated, so there is no single record to return.
    if (face == screen_face()) {
        sync_screen_windows(face);
        return nullptr;
    }
    WindowRecord* rec = find_face_window(face);
    if (!rec || !rec->os) return nullptr;
    if (!(rec->flags & WinExists)) {
        print_formatted("Show on face in closed window.");
        return nullptr;
    }
    const bool window = record_face(rec) == face;
    if (window) {
        int32_t w, h, x, y;
        pair_field(face, FaceSize, w, h);
        if (w != rec->w || h != rec->h) {
            // The face keeps the window's size until the resize arrives.
            set_pair(obj_field(face, FaceSize), rec->w, rec->h);
            plat_window_resize(rec->os, w, h);
        }
        // As with the size, the face gets the window's present position back. The wanted one was
        // read into x and y beforehand, so the move request is not affected.
        pair_field(face, FaceOffset, x, y);
        if (x != rec->x || y != rec->y) {
            plat_window_move(rec->os, x, y);
            set_pair(obj_field(face, FaceOffset), rec->x, rec->y);
        }
        if (!(rec->flags & WinActive) && (rec->flags & WinActivateOnShow)) plat_window_raise(rec->os);
    }
    register_face_rate(rec, face, true);
    set_logic(obj_field(face, FaceShowQ), true);
    const DuroWords& words = duro_words();
    // Hints from the changes field: 1 for offset, 2 for text, 4 for activate; a block of offset
    // and text gives 3. Other words are ignored.
    unsigned bits = 0;
    {
        const ValueCell changes = *obj_field(face, FaceChanges);
        auto note = [&](const ValueCell* v) {
            if (is_word_of(v, words.offset)) bits |= 1;
            else if (is_word_of(v, words.text)) bits |= 2;
            else if (is_word_of(v, words.activate)) bits |= 4;
        };
        if (is_word_kind(changes.type)) note(&changes);
        else if (changes.type == TypeBlock)
            for (uint32_t i = cell_index(&changes); i < cell_series(&changes)->tail; ++i)
                note(block_at(cell_series(&changes), i));
        // Cleared once read, so the hints apply to this show and not to the next.
        set_none(obj_field(face, FaceChanges));
    }
    // A face that names its changes has the same children as before, so the tree is not linked
    // again.
    if (bits) refresh_only = true;
    const uint8_t pane_type = obj_field(face, FacePane)->type;
    if (!refresh_only && (pane_type == TypeObject || pane_type == TypeBlock || pane_type == TypeFunction)) {
        // Starts from the window's face, not from the face being shown, so the whole tree of the
        // window is gone through.
        ValueCell window_face, none;
        set_object(&window_face, record_face(rec));
        set_none(&none);
        ValueSave keep_window(&window_face);
        zivu_face_tree(rec, &window_face, &none);
    }
    // Only an opaque face can be moved by copying: what shows through any
    // other must be drawn again.
    if ((bits & 1) && (window || !face_is_opaque(face))) bits &= ~1u;
    if ((bits & 2) && window) set_title(rec, face);
    if (bits & 1) {
        if (!move_face(rec, face)) return rec;
    } else {
        notify_redraw(rec, face, words.show, !refresh_only);
        // The feel function may have changed the face or closed the window, so both are checked
        // again before anything is marked.
        face = face_context(&self);
        if (!face || !record_at(rec->slot)) return nullptr;
        mark_face_dirty(rec, face);
    }
    if ((bits & 4) && rec->os) plat_window_raise(rec->os);
    return rec;
}

// Hides a face inside a window and returns the record to update. A window's own face is minimised
// instead and keeps its shown state, and a face that is not shown is left alone; both return null.
WindowRecord* hide_face(const ValueCell* face_value) {
    Context* face = face_context(face_value);
    if (!face) {
        print_formatted("Bad face object.");
        return nullptr;
    }
    ValueCell self;
    set_object(&self, face);
    ValueSave keep(&self);
    WindowRecord* rec = find_face_window(face);
    if (!rec || !rec->os) return nullptr;
    register_face_rate(rec, face, false);
    if (!(rec->flags & WinExists)) {
        print_formatted("Face in closed window");
        return nullptr;
    }
    if (record_face(rec) == face) {
        plat_window_minimise(rec->os);
        return nullptr;
    }
    if (!face_shown(face)) return nullptr;
    reset_tracking_below(face);
    // Marked while the face still counts as shown; the flag is cleared next, so the coming update
    // draws what was behind it.
    mark_face_dirty(rec, face);
    set_logic(obj_field(face, FaceShowQ), false);
    notify_redraw(rec, face, duro_words().hide, true);
    return record_at(rec->slot) ? rec : nullptr;
}

ValueCell* native_show(Frame frame, EvalPos*) {
    const ValueCell arg = *frame_arg(frame, 0);
    ValueSave keep(&arg);
    if (arg.type == TypeBlock) {
        // Faces of one window that follow each other share one update. With a and b in one window
        // and c in another, a and b are drawn together when c comes up, and c after the loop.
        WindowRecord* last = nullptr;
        int last_slot = -1;
        for (uint32_t i = cell_index(&arg); i < cell_series(&arg)->tail; ++i) {
            const ValueCell v = *block_at(cell_series(&arg), i);
            ValueSave keep_v(&v);
            WindowRecord* rec = show_face(&v, false);
            if (!rec) continue;
            // The slot is remembered apart from the record, because showing the present face may
            // have closed the earlier window; the update runs only if that slot still holds the
            // same record.
            if (last && last != rec && record_at(last_slot) == last) update_window(last);
            last = rec;
            last_slot = rec->slot;
        }
        if (last && record_at(last_slot) == last) update_window(last);
    } else if (WindowRecord* rec = show_face(&arg, false)) {
        update_window(rec);
    }
    return unset_cell();
}

ValueCell* native_hide(Frame frame, EvalPos*) {
    const ValueCell arg = *frame_arg(frame, 0);
    ValueSave keep(&arg);
    WindowRecord* last = nullptr;
    if (arg.type == TypeBlock) {
        // Hiding calls feel functions too, so the tail is read again each round and every cell is
        // copied. Drawing waits until the loop is done.
        for (uint32_t i = cell_index(&arg); i < cell_series(&arg)->tail; ++i) {
            const ValueCell v = *block_at(cell_series(&arg), i);
            ValueSave keep_v(&v);
            if (WindowRecord* rec = hide_face(&v)) last = rec;
        }
    } else {
        last = hide_face(&arg);
    }
    if (last && record_at(last->slot) == last) update_window(last);
    return unset_cell();
}

/*
 * Manages the window records and walks the face trees shown in them. A record has two halves under
 * one slot number: host state in a static array, and a block of cells in a rooted table where the
 * collector sees it. A slot counts as open while its table cell holds a block, so opening and
 * freeing must change both halves together. Linking a tree fills the face list and the member set
 * in step, and the set then serves to find a face's window. Tree walks can run script code through
 * pane and redraw functions, so they hold copies of values and look faces up again afterwards.
 */
#include "duro/window.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/console_sink.h"
#include "duro/events.h"
#include "duro/face.h"
#include "duro/render.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "types/image.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// An entry is meaningful only while the table cell with the same index holds a block. Entries
// never move, but a slot is used again after it is freed, so a kept pointer may come to mean
// another window.
WindowRecord g_records[WindowSlotCount];
ValueCell* g_slot_table = nullptr;  // root cell: a block of 256 cells, none or a record block

Series* slot_table() {
    // The table is made at first use and held as a root. With none in all its cells, all slots
    // start closed.
    if (!g_slot_table) {
        Series* b = make_block(WindowSlotCount);
        for (int i = 0; i < WindowSlotCount; ++i) set_none(append_value(b));
        g_slot_table = add_root_block(b);
    }
    return cell_series(g_slot_table);
}

bool slot_open(int slot) { return block_at(slot_table(), static_cast<uint32_t>(slot))->type == TypeBlock; }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, where floor(v + 0.5) alone would give
// -2.
int32_t round_half(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// The option words of a window face, from its options field.
void read_options(WindowRecord* rec, Context* face) {
    const DuroWords& w = duro_words();
    const ValueCell options = *obj_field(face, FaceOptions);
    ValueSave keep(&options);
    const ValueCell* items = nullptr;
    uint32_t count = 0;
    if (is_word_kind(options.type)) {
        // A lone word is treated like a block with one item.
        items = &options;
        count = 1;
    } else if (options.type == TypeBlock) {
        Series* b = cell_series(&options);
        items = block_at(b, cell_index(&options));
        // With the index at or beyond the tail the count is 0 and the items pointer is not read.
        count = cell_index(&options) < b->tail ? b->tail - cell_index(&options) : 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const ValueCell* item = items + i;
        if (!is_word_kind(item->type)) duro_user_error("Bad option value");
        const uint32_t word = canonical(item->d1);
        if (word == w.resize) rec->flags |= WinResize;
        else if (word == w.no_title) rec->flags |= WinNoTitle;
        else if (word == w.no_border) rec->flags |= WinNoBorder;
        else if (word == w.all_over) rec->flags |= WinAllOver;
        else if (word == w.activate_on_show) rec->flags |= WinActivateOnShow;
        else if (word == w.parent) {
            if (i + 1 >= count) duro_user_error("Bad parent option");
            // Stepping [i] here consumes the value, so the loop does not take it for an option
            // word.
            const ValueCell* v = items + ++i;
            if (v->type == TypeObject) *record_cell(rec, RecParent) = *v;
            else if (v->type == TypeNone) set_logic(record_cell(rec, RecParent), true);
            else duro_user_error("Bad parent value");
        } else if (word == w.min_size) {
            if (i + 1 >= count) duro_user_error("Bad min-size option");
            const ValueCell* v = items + ++i;
            if (v->type != TypePair) duro_user_error("Bad parent value");
            *record_cell(rec, RecMinSize) = *v;
        } else {
            duro_user_error("Bad option value");
        }
    }
}

// Adds the face before its children, so the list runs from outer to inner faces and siblings keep
// their pane order. A parent of none marks the root of the tree and starts the list afresh.
void link_face(WindowRecord* rec, const ValueCell* face_value, const ValueCell* parent, int depth) {
    Context* face = face_context(face_value);
    // The depth limit ends panes that nest without end, such as a pane function that gives a new
    // face at each level.
    if (!face || depth > 4096) return;
    for (int s = 0; s < WindowSlotCount; ++s) {
        if (!slot_open(s)) continue;
        WindowRecord* other = &g_records[s];
        // Faces rendered into images are in no displayed tree.
        if (other != rec && !other->os) continue;
        // The root empties its own record's list and set, so linking a window again does not
        // report its old faces as duplicates.
        if (other == rec && parent->type == TypeNone) {
            Series* list = cell_series(record_cell(rec, RecFaceList));
            list->tail = 0;
            set_end(block_at(list, 0));
            rec->members.clear();
        } else if (other->members.count(face)) {
            // The face is left out together with all below it. This also ends a pane that contains
            // one of its own ancestors, as that is already a member.
            print_formatted("face in more than one pane");
            return;
        }
    }
    ValueCell self;
    set_object(&self, face);
    ValueSave keep_self(&self);
    *append_value(cell_series(record_cell(rec, RecFaceList))) = self;
    // Must stay in step with the face list above, since find_face_window asks only this set and
    // the window face.
    rec->members.insert(face);
    // A face only rendered into an image has no window to tick for.
    if (rec->os) register_face_rate(rec, face, true);
    *obj_field(face, FaceParentFace) = *parent;
    const ValueCell pane = *obj_field(face, FacePane);
    ValueSave keep_pane(&pane);
    if (pane.type == TypeFunction) {
        ValueCell one;
        // A pane function is asked only for its first face here.
        set_integer(&one, 1);
        const ValueCell child = call_pane(&pane, &self, &one);
        ValueSave keep_child(&child);
        link_face(rec, &child, &self, depth + 1);
    } else if (pane.type == TypeObject) {
        link_face(rec, &pane, &self, depth + 1);
    } else if (pane.type == TypeBlock) {
        Series* b = cell_series(&pane);
        // The tail is read again at each pass because linking a child can run a pane function, and
        // that may change this block.
        for (uint32_t i = cell_index(&pane); i < b->tail; ++i) {
            const ValueCell child = *block_at(b, i);
            ValueSave keep_child(&child);
            link_face(rec, &child, &self, depth + 1);
        }
    }
}

bool feel_has_redraw(Context* face) {
    Context* feel = obj_object(face, FaceFeel);
    if (!feel) return false;
    const uint8_t t = obj_field(feel, FeelRedraw)->type;
    return t == TypeFunction || t == TypeBlock;
}

// The faces being notified, outermost first: a pane holding one of its
// own ancestors is not visited again.
std::vector<Context*> g_notifying;

// Calls the face's own redraw first, then goes down its pane. The result tells whether the face or
// a visited face below it has a redraw.
bool notify_at(WindowRecord* rec, const ValueCell* face_value, uint32_t action, bool full, int depth) {
    Context* face = face_context(face_value);
    if (!face || depth > 4096) return false;
    // The start of a walk is exempt: a redraw function may itself start a notification for a face
    // already in the list, and that one must go through. Only faces reached through a pane are
    // stopped.
    for (size_t i = g_notifying.size(); i > 0 && depth > 0; --i)
        if (g_notifying[i - 1] == face) return false;
    g_notifying.push_back(face);
    struct Pop {
        // Runs on each way out, a raised error included, so the list never keeps a face whose
        // visit has ended.
        ~Pop() { g_notifying.pop_back(); }
    } pop;
    const ValueCell self = *face_value;
    ValueSave keep_self(&self);
    bool found = false;
    if (feel_has_redraw(face)) {
        found = true;
        const ValueCell redraw = *obj_field(obj_object(face, FaceFeel), FeelRedraw);
        ValueSave keep(&redraw);
        ValueCell word, at;
        set_unbound_word(&word, TypeWord, action);
        set_pair(&at, 0, 0);
        const ValueCell* args[] = {&self, &word, &at};
        call_feel(&redraw, args, 3);
        // The redraw may have changed the face so that it no longer reads as one, hence the new
        // lookup before its fields are used.
        face = face_context(&self);
        if (!face) return found;
    }
    const ValueCell* flags = obj_field(face, FaceFlags);
    // The flag is the remembered result of an earlier full walk: nothing below has a redraw, so a
    // walk that is not full can stop here. A redraw added below later is found only by a full
    // walk.
    const bool skip = !full && flags->type == TypeInteger && (cell_int(flags) & FaceNoRedrawBelow);
    if (skip) return found;
    ValueCell pane = *obj_field(face, FacePane);
    ValueSave keep_pane(&pane);
    if (pane.type == TypeFunction) {
        ValueCell one;
        set_integer(&one, 1);
        pane = call_pane(&pane, &self, &one);
    }
    bool below = false;
    if (pane.type == TypeObject) {
        below = notify_at(rec, &pane, action, full, depth + 1);
    } else if (pane.type == TypeBlock) {
        Series* b = cell_series(&pane);
        for (uint32_t i = cell_index(&pane); i < b->tail; ++i) {
            const ValueCell child = *block_at(b, i);
            ValueSave keep_child(&child);
            // The call stands on the right of |=, which does not short-circuit, so the remaining
            // children are notified even after one was found.
            below |= notify_at(rec, &child, action, full, depth + 1);
        }
    }
    face = face_context(&self);
    if (full && face) {
        ValueCell* f = obj_field(face, FaceFlags);
        const int32_t old = f->type == TypeInteger ? cell_int(f) : 0;
        // Only the subtree decides the flag; the face's own redraw does not count. Other flag bits
        // are kept, and a field that is not an integer starts from 0.
        set_integer(f, below ? (old & ~FaceNoRedrawBelow) : (old | FaceNoRedrawBelow));
    }
    return found || below;
}

}  // namespace

ValueCell* record_cell(WindowRecord* rec, RecordCell c) {
    // Goes through the slot table at each call, so the record must be open: with a slot of -1
    // there is no cell to find.
    return block_at(cell_series(block_at(slot_table(), static_cast<uint32_t>(rec->slot))), c);
}

Context* record_face(WindowRecord* rec) {
    const ValueCell* f = record_cell(rec, RecFace);
    return f->type == TypeObject ? cell_context(f) : nullptr;
}

WindowRecord* record_at(int slot) {
    if (slot < 0 || slot >= WindowSlotCount || !slot_open(slot)) return nullptr;
    return &g_records[slot];
}

// Scales are logical over device, so going to device divides. The way back need not be exact: with
// a scale of 2, logical 101 gives 50.5, rounded to 51, which returns as 102.
int32_t to_device_x(const WindowRecord* rec, int32_t v) { return rec->sx == 1.0 ? v : round_half(v / rec->sx); }
int32_t to_device_y(const WindowRecord* rec, int32_t v) { return rec->sy == 1.0 ? v : round_half(v / rec->sy); }
int32_t to_logical_x(const WindowRecord* rec, int32_t v) { return rec->sx == 1.0 ? v : round_half(v * rec->sx); }
int32_t to_logical_y(const WindowRecord* rec, int32_t v) { return rec->sy == 1.0 ? v : round_half(v * rec->sy); }

void size_window_record(WindowRecord* rec) {
    Context* face = record_face(rec);
    int32_t w, h, sw, sh;
    pair_field(face, FaceSize, w, h);
    // At least 1, since the scales below divide by it.
    rec->w = w > 0 ? w : 1;
    rec->h = h > 0 ? h : 1;
    // The span counts only when it covers the size both ways, so a scale is never below 1. Size
    // 400x300 with span 800x300 gives scales 2 and 1.
    if (pair_field(face, FaceSpan, sw, sh) && sw >= rec->w && sh >= rec->h) {
        rec->lw = sw;
        rec->lh = sh;
    } else {
        rec->lw = rec->w;
        rec->lh = rec->h;
    }
    rec->sx = static_cast<double>(rec->lw) / rec->w;
    rec->sy = static_cast<double>(rec->lh) / rec->h;
    ValueCell image;
    // Converting the logical size back gives the device size, so the image matches the window's
    // pixels: 800 at scale 2 is 400.
    make_image(&image, static_cast<uint32_t>(to_device_x(rec, rec->lw)), static_cast<uint32_t>(to_device_y(rec, rec->lh)));
    *record_cell(rec, RecImage) = image;
    set_clip(rec, nullptr, 0, 0, rec->lw, rec->lh);
}

WindowRecord* open_window_record(const ValueCell* face_value) {
    Context* face = face_context(face_value);
    if (!face) duro_user_error("bad face in screen pane!");
    Series* table = slot_table();
    int slot = 0;
    while (slot < WindowSlotCount && slot_open(slot)) ++slot;
    if (slot == WindowSlotCount) duro_user_error("Too many windows open");
    ValueCell self;
    set_object(&self, face);
    ValueSave keep_self(&self);
    Series* cells = make_block(RecCellCount);
    SeriesGuard guard_cells(cells);
    // All cells must exist before any is addressed by its number. Parent and min-size then become
    // none, which stands for an option not given.
    for (uint32_t i = 0; i < RecCellCount; ++i) set_integer(append_value(cells), 0);
    set_none(block_at(cells, RecParent));
    set_none(block_at(cells, RecMinSize));
    *block_at(cells, RecFace) = self;
    ValueCell* slot_cell = block_at(table, static_cast<uint32_t>(slot));
    // From here the slot is open and its cells hang from the root, so what is stored in them later
    // is kept as well.
    set_series(slot_cell, TypeBlock, cells, 0);
    WindowRecord* rec = &g_records[slot];
    *rec = WindowRecord{};
    rec->slot = slot;
    rec->clip = region_new();
    rec->dirty = region_new();
    rec->moved = region_new();
    // Bad options and failures further on raise from here. The handler gives back the regions and
    // the slot, so a failed opening does not use up one of the 256.
    try {
        Series* list = make_block(8);
        set_series(record_cell(rec, RecFaceList), TypeBlock, list, 0);
        read_options(rec, face);
        ValueCell* offset = obj_field(face, FaceOffset);
        // Defaults are written into the face itself, so the script sees the position and size
        // actually used.
        if (offset->type != TypePair) set_pair(offset, 20, 20);
        *obj_field(face, FaceOldOffset) = *offset;
        rec->x = static_cast<int32_t>(offset->d1);
        rec->y = static_cast<int32_t>(offset->d2);
        ValueCell* size = obj_field(face, FaceSize);
        if (size->type != TypePair) set_pair(size, 640, 400);
        size_window_record(rec);
        fill_rect(rec, record_cell(rec, RecImage), 0, 0, rec->lw, rec->lh, 0, true);
    } catch (...) {
        free_window_record(rec);
        throw;
    }
    return rec;
}

void free_window_record(WindowRecord* rec) {
    // A freed record has slot -1 again through the reset below, so a second call does nothing.
    if (rec->slot < 0) return;
    region_free(rec->clip);
    region_free(rec->dirty);
    region_free(rec->moved);
    set_none(block_at(slot_table(), static_cast<uint32_t>(rec->slot)));
    *rec = WindowRecord{};
}

WindowRecord* find_face_window(Context* face) {
    for (int s = 0; s < WindowSlotCount; ++s) {
        if (!slot_open(s)) continue;
        WindowRecord* rec = &g_records[s];
        // The window face is tested on its own because a record can be open before its tree is
        // linked, while the set is still empty.
        if (record_face(rec) == face || rec->members.count(face)) return rec;
    }
    return nullptr;
}

void zivu_face_tree(WindowRecord* rec, const ValueCell* face, const ValueCell* parent) {
    link_face(rec, face, parent, 0);
}

void mark_face_dirty(WindowRecord* rec, Context* face) {
    if (!face_shown(face)) return;
    Region* now = visible_region(rec, face, true, false);
    region_union(rec->dirty, now);
    region_free(now);
    // The former area is found by putting the old offset and size into the face for one
    // visible_region call and then restoring them. A face moved from 10x10 to 50x10 thus marks
    // both places, and the place it left is redrawn too.
    ValueCell* offset = obj_field(face, FaceOffset);
    ValueCell* size = obj_field(face, FaceSize);
    const ValueCell kept_offset = *offset, kept_size = *size;
    const ValueCell old_offset = *obj_field(face, FaceOldOffset), old_size = *obj_field(face, FaceOldSize);
    // Only a pair may stand in: a face is read as one by its size.
    if (old_offset.type == TypePair) *offset = old_offset;
    if (old_size.type == TypePair && static_cast<int32_t>(old_size.d1) > 0 && static_cast<int32_t>(old_size.d2) > 0)
        *size = old_size;
    Region* before = visible_region(rec, face, true, false);
    *offset = kept_offset;
    *size = kept_size;
    region_union(rec->dirty, before);
    region_free(before);
}

bool notify_redraw(WindowRecord* rec, Context* face, uint32_t action, bool full) {
    ValueCell self;
    set_object(&self, face);
    ValueSave keep(&self);
    // Depth 0 marks the start of a walk, which notify_at lets through even for a face already
    // being notified.
    return notify_at(rec, &self, action, full, 0);
}

ValueCell call_pane(const ValueCell* pane, const ValueCell* face, const ValueCell* arg) {
    const ValueCell* args[] = {face, arg};
    return *call_function_args(pane, args, 2);
}

ValueCell call_feel(const ValueCell* fn, const ValueCell* const* args, unsigned count) {
    if (fn->type == TypeBlock) {
        // A block takes no arguments, so [args] is ignored. It runs from its index, on a copy held
        // here because the script may replace the field that [fn] points to.
        const ValueCell block = *fn;
        ValueSave keep(&block);
        return *do_block(cell_series(&block), cell_index(&block));
    }
    return *call_function_args(fn, args, count);
}

void duro_user_error(const char* text) {
    ValueCell message;
    make_string_value(&message, text, std::strlen(text));
    raise1(ErrorCode::Message, &message);
}

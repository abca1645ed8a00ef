#pragma once
// Window records: one per open window (or per temporary render of a face
// into an image), in a table of 256 slots. What the collector must see (the
// window face, its face list, the backing image, the parent and min-size
// options) lives in a block held by the slot table; the rest is host state.

#include <cstdint>
#include <unordered_set>

#include "duro/region.h"
#include "values/value.h"

struct PlatWindow;

constexpr int WindowSlotCount = 256;

// Window flags.
constexpr uint32_t WinExists = 0x1;
constexpr uint32_t WinActive = 0x2;
constexpr uint32_t WinResize = 0x4;
constexpr uint32_t WinNoTitle = 0x8;
constexpr uint32_t WinNoBorder = 0x10;
constexpr uint32_t WinAllOver = 0x40;
constexpr uint32_t WinTimer = 0x80;
constexpr uint32_t WinActivateOnShow = 0x100;

// Cells of a record's block.
enum RecordCell : uint32_t {
    RecFace = 0,
    RecFaceList = 1,
    RecImage = 4,
    RecParent = 13,
    RecMinSize = 14,
    RecCellCount = 15,
};

struct WindowRecord {
    int slot = -1;
    uint32_t flags = 0;
    PlatWindow* os = nullptr;
    int32_t x = 0, y = 0;    // client position on the screen
    int32_t w = 0, h = 0;    // device size (the face's size)
    int32_t lw = 0, lh = 0;  // logical buffer size
    double sx = 1.0, sy = 1.0;  // logical / device
    Region* clip = nullptr;
    Region* dirty = nullptr;
    Region* moved = nullptr;  // moved by copying: to be shown, not drawn
    int owed_up = 0;  // the up-event type owed to the captured button
    int rate_count = 0;
    int timer = 0;
    RegionRect render_limit{};  // the dirty region's bounds while rendering
    // The faces of the face list, for finding a face's window at once.
    std::unordered_set<const Context*> members;  // the wait loop's timer handle while WinTimer is set
};

// The record's block cell [c] (see RecordCell).
ValueCell* record_cell(WindowRecord* rec, RecordCell c);
Context* record_face(WindowRecord* rec);
WindowRecord* record_at(int slot);

// Logical to device pixels and back: add 0.5 and truncate, symmetrically
// for negative values.
int32_t to_device_x(const WindowRecord* rec, int32_t v);
int32_t to_device_y(const WindowRecord* rec, int32_t v);
int32_t to_logical_x(const WindowRecord* rec, int32_t v);
int32_t to_logical_y(const WindowRecord* rec, int32_t v);

// Opens a record for [face] (options, position, size, scaling, backing
// image filled black, regions). Raises the user errors of bad options and
// "Too many windows open". May collect.
WindowRecord* open_window_record(const ValueCell* face);
// Frees the slot without touching any operating-system window.
void free_window_record(WindowRecord* rec);
// Sets up the scales and the backing image from the face's size and span.
void size_window_record(WindowRecord* rec);
// The window whose face list (or window face) holds [face], or null.
WindowRecord* find_face_window(Context* face);

// Links [face] and its pane into the record's face list, parents set.
void zivu_face_tree(WindowRecord* rec, const ValueCell* face, const ValueCell* parent);
// Adds the face's visible area, now and at its last render, to the dirty region.
void mark_face_dirty(WindowRecord* rec, Context* face);
// Calls the redraw feel of [face] (and of its subtree, see face-flags)
// with [action]; true when a redraw function was found.
bool notify_redraw(WindowRecord* rec, Context* face, uint32_t action, bool full);

// Calls a pane function with [face] and [arg]; a copy of its result.
ValueCell call_pane(const ValueCell* pane, const ValueCell* face, const ValueCell* arg);
// Calls the feel function [fn] with [count] arguments, or evaluates it
// when it is a block; a copy of the result.
ValueCell call_feel(const ValueCell* fn, const ValueCell* const* args, unsigned count);

// Raises the language's user error with [text].
[[noreturn]] void duro_user_error(const char* text);

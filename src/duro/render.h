#pragma once
// Drawing a window's face tree into its backing image: visible areas, the
// order of a face's parts (redraw feel, edge, body, text, children), the
// edge styles and the body compositor, and rendering a face into a new
// image. Coordinates are logical; every span is turned into device pixels
// on the way to the image.

#include <cstdint>

#include "duro/region.h"
#include "duro/window.h"
#include "values/value.h"

// Draws [face] and its pane with its parent's inner origin at (x, y),
// limited to the window's dirty region. May collect; calls feel functions.
void render_face(WindowRecord* rec, const ValueCell* face, int32_t x, int32_t y);
// The face's area in window coordinates not hidden by what is drawn over it
// (a new region the caller frees). [keep_children]: the face's own opaque
// children are not subtracted; [all_siblings]: later siblings are
// subtracted whole, not only their opaque parts.
Region* visible_region(WindowRecord* rec, Context* face, bool keep_children, bool all_siblings);
// False when something below the face shows through it.
bool face_is_opaque(Context* face);
// The face's outer top-left in window coordinates.
void face_window_origin(WindowRecord* rec, Context* face, int32_t& x, int32_t& y);

// Fills the rectangle (with the clip region when [clip]) with [pixel].
void fill_rect(WindowRecord* rec, ValueCell* image, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pixel,
               bool clip);
// Copies the rectangle (with the clip region when [clip]) from [source] at
// (sx + column - x, sy + row - y).
void blit_region(WindowRecord* rec, ValueCell* target, int32_t x, int32_t y, int32_t w, int32_t h,
                 const ValueCell* source, int32_t sx, int32_t sy, bool clip);
enum class BlendMode { KeyColour, LumaKey, Alpha };
// As blit_region over the clip region, with transparency by [mode].
void blend_region(WindowRecord* rec, ValueCell* target, int32_t x, int32_t y, int32_t w, int32_t h,
                  const ValueCell* source, uint32_t key, BlendMode mode);
// The clip region becomes [region] (or nothing) clipped to the rectangle.
void set_clip(WindowRecord* rec, const Region* region, int32_t x, int32_t y, int32_t w, int32_t h);
// The light and dark colours of a bevel around [pixel].
void edge_colours(uint32_t pixel, uint32_t& light, uint32_t& dark);

// The to-image conversion of a face: true with the image in [out]; false
// when [face] is not a face. May collect.
bool face_to_image(const ValueCell* face, ValueCell* out);

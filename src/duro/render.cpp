/*
 * Draws a tree of faces into the window's backing image and answers which part of a face can be
 * seen. render_face takes the bounds of the dirty region as its limit, then render_at visits each
 * face: visible region, redraw function, edge, body, text, and after that the children in pane
 * order. Painting goes through the clip region in the window record, which set_clip must fill
 * before a clipped fill, blit or blend. Redraw and pane functions run in the middle of the walk
 * and may change the tree, so values are copied and faces looked up again after such calls.
 * face_to_image uses the same path with a temporary record, or copies from a window that is
 * already open.
 */
#include "duro/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "duro/effects.h"
#include "duro/face.h"
#include "duro/hsv.h"
#include "duro/text.h"
#include "types/image.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// Deeper than any real tree: a parent chain a script made cyclic ends here.
constexpr int MaxDepth = 4096;

bool is_window_face(WindowRecord* rec, Context* face) { return face == record_face(rec); }

// The window face is measured by the record's logical size, not by its own size field.
void face_size(WindowRecord* rec, Context* face, int32_t& w, int32_t& h) {
    if (is_window_face(rec, face)) {
        w = rec->lw;
        h = rec->lh;
    } else {
        pair_field(face, FaceSize, w, h);
    }
}

// The pane of [face] as a sequence of values: a single face, or the block
// from its index. Function panes are not walked here.
template <typename Visit>
void each_static_child(Context* face, Visit&& visit) {
    // Visits block values that may not be faces, so each visitor has to check them with
    // face_context.
    const ValueCell* pane = obj_field(face, FacePane);
    if (pane->type == TypeObject) {
        visit(pane, 0u);
    } else if (pane->type == TypeBlock) {
        Series* b = cell_series(pane);
        for (uint32_t i = cell_index(pane); i < b->tail; ++i) visit(block_at(b, i), i);
    }
}

RegionRect intersect(const RegionRect& a, const RegionRect& b) {
    const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    // Far ends are summed in 64 bits, and rectangles that do not meet give a width or height of 0.
    // {0, 0, 10, 10} with {6, 4, 10, 10} gives {6, 4, 4, 6}.
    const int64_t x1 = std::min<int64_t>(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
    const int64_t y1 = std::min<int64_t>(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
    return {x0, y0, static_cast<int32_t>(std::max<int64_t>(0, x1 - x0)), static_cast<int32_t>(std::max<int64_t>(0, y1 - y0))};
}

// The inner rectangle of a face at (x, y): shrunk by its edge, at least 1x1.
RegionRect inner_rect(Context* face, int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t ew, eh;
    // The result is not checked, so this relies on ew and eh being set for a face without an edge
    // as well. A width of 10 with an edge of 6 would be -2 and becomes 1.
    face_edge_size(face, ew, eh);
    return {x + ew, y + eh, std::max(1, w - 2 * ew), std::max(1, h - 2 * eh)};
}

// Removes from [r] the opaque parts of the shown face [child] whose
// parent's inner origin is (ox, oy); [whole] removes it entirely. A child
// is seen only inside its parent's inner area [within], so only that part
// of it hides anything: the parent's edge under an overhanging child is
// still drawn.
void subtract_face(Region* r, Context* child, int32_t ox, int32_t oy, const RegionRect& within, bool whole,
                   int depth) {
    // A hidden face hides nothing, and neither do its children. The depth test ends the recursion
    // for a pane that contains itself.
    if (!face_shown(child) || depth > MaxDepth) return;
    int32_t cx, cy, cw, ch;
    pair_field(child, FaceOffset, cx, cy);
    pair_field(child, FaceSize, cw, ch);
    cx = clamp_add(cx, ox);
    cy = clamp_add(cy, oy);
    const RegionRect seen = intersect({cx, cy, cw, ch}, within);
    if (seen.w <= 0 || seen.h <= 0) return;
    // An opaque child settles the matter with one rectangle; for a see-through one the walk goes
    // down to look for opaque faces inside it.
    if (whole || face_is_opaque(child)) {
        region_sub_rect(r, seen.x, seen.y, seen.w, seen.h);
        return;
    }
    const RegionRect inner = intersect(inner_rect(child, cx, cy, cw, ch), within);
    each_static_child(child, [&](const ValueCell* v, uint32_t) {
        if (Context* g = face_context(v)) subtract_face(r, g, inner.x, inner.y, inner, false, depth + 1);
    });
}

// --- pixels ------------------------------------------------------------------

struct Pixels {
    uint8_t* data;
    int32_t w, h;
};

Pixels pixels_of(const ValueCell* image) {
    uint32_t w, h;
    // The data pointer leads into the image's own buffer, so a Pixels is for use while that image
    // is alive and unchanged in size.
    image_size(image, w, h);
    return {image_pixels(image), static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

inline uint32_t read_pixel(const uint8_t* p) {
    // memcpy avoids alignment and aliasing trouble when four bytes are read as one integer.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void write_pixel(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A logical rectangle in device pixels, clipped to [w] x [h].
bool device_rect(const WindowRecord* rec, const RegionRect& r, int32_t w, int32_t h, int32_t& x0, int32_t& y0,
                 int32_t& x1, int32_t& y1) {
    // Both ends are converted rather than the width, so neighbouring rectangles get the same
    // device column for their common border and leave no gap when the scale is not a whole number.
    x0 = std::max(0, to_device_x(rec, r.x));
    y0 = std::max(0, to_device_y(rec, r.y));
    x1 = std::min(w, to_device_x(rec, r.x + r.w));
    y1 = std::min(h, to_device_y(rec, r.y + r.h));
    return x0 < x1 && y0 < y1;
}

// The rectangle as a region, with the clip region when asked.
Region* rect_region(WindowRecord* rec, int32_t x, int32_t y, int32_t w, int32_t h, bool clip) {
    // The caller owns the region and must free it.
    Region* r = region_new();
    region_add_rect(r, x, y, w, h);
    if (clip) region_intersect(r, rec->clip);
    return r;
}

// Frees the region when the scope ends, also when an exception passes through.
struct RegionHolder {
    Region* r;
    explicit RegionHolder(Region* region) : r(region) {}
    ~RegionHolder() { region_free(r); }
    RegionHolder(const RegionHolder&) = delete;
    RegionHolder& operator=(const RegionHolder&) = delete;
};

template <typename PerPixel>
void copy_spans(WindowRecord* rec, const Region* region, ValueCell* target, int32_t x, int32_t y,
                const ValueCell* source, int32_t sx, int32_t sy, PerPixel&& per_pixel) {
    const Pixels t = pixels_of(target);
    const Pixels s = pixels_of(source);
    // The distance from a target pixel to its source pixel, constant for the whole copy. At scale
    // 1, target x = 10 and source sx = 0 give dx = -10, so target column 12 reads source column 2.
    const int32_t dx = to_device_x(rec, sx) - to_device_x(rec, x);
    const int32_t dy = to_device_y(rec, sy) - to_device_y(rec, y);
    region_each_rect(region, [&](const RegionRect& r) {
        int32_t x0, y0, x1, y1;
        if (!device_rect(rec, r, t.w, t.h, x0, y0, x1, y1)) return;
        // Clip to the source as well.
        x0 = std::max(x0, -dx);
        y0 = std::max(y0, -dy);
        x1 = std::min(x1, s.w - dx);
        y1 = std::min(y1, s.h - dy);
        for (int32_t row = y0; row < y1; ++row) {
            uint8_t* out = t.data + (static_cast<size_t>(row) * t.w + x0) * 4;
            const uint8_t* in = s.data + (static_cast<size_t>(row + dy) * s.w + x0 + dx) * 4;
            per_pixel(out, in, x1 - x0);
        }
    });
}

uint32_t luma(uint32_t p) {
    const uint32_t b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    // Weights add up to 100, so the result stays within 0 to 255: white gives 255, pure red 76.
    return (g * 59 + r * 30 + b * 11) / 100;
}

// --- colours -----------------------------------------------------------------


uint32_t grey(uint32_t g) { return g | g << 8 | g << 16; }

// The bezel's shadow: the colour with its value halved.
uint32_t half_value(uint32_t c) {
    Hsv h = to_hsv(c);
    // A grey has no hue to keep, so all three channels are halved in one shift. Clearing each low
    // bit first stops it from sliding into the channel below: 0x818181 becomes 0x404040.
    if (h.s == 0) return (c & 0xFEFEFE) >> 1;
    h.v /= 2;
    return from_hsv(h);
}

// --- the body compositor -------------------------------------------------------

bool image_transparent(const ValueCell* image) {
    // Uses the image's cached answer when there is one; otherwise scans the pixels and stops at
    // the first alpha that is not 0. An alpha of 0 means opaque here. The answer is not written
    // back to the cache.
    const uint8_t cache = image_alpha_cache(image);
    if (cache == ImageKnownOpaque) return false;
    if (cache == ImageHasAlpha) return true;
    const Pixels p = pixels_of(image);
    const size_t n = static_cast<size_t>(p.w) * p.h;
    for (size_t i = 0; i < n; ++i)
        if (p.data[i * 4 + 3] != 0) return true;
    return false;
}

void compose_body(WindowRecord* rec, const ValueCell* colour, const ValueCell* image_cell, const ValueCell* effect,
                  ValueCell* saved, const Region* r, int32_t x, int32_t y, int32_t w, int32_t h,
                  uint32_t default_colour, const ValueCell* font) {
    // Returning here also skips the effects and the capture, so a fully covered face costs
    // neither.
    if (region_empty(r)) return;
    ValueCell* backing = record_cell(rec, RecImage);
    int64_t body = tuple_pixel(colour);
    // A saved area that is set but not yet an image asks for the background to be captured. This
    // must happen before anything is painted below, or the face would be captured with it.
    if (saved && saved->type != TypeNone && saved->type != TypeImage) {
        Region* rest = rect_region(rec, x, y, w, h, false);
        region_subtract(rest, r);
        // The capture needs all of the rectangle: rest is what r does not cover, and with anything
        // left there the request stays in place for a later drawing.
        const bool whole = region_empty(rest);
        region_free(rest);
        if (whole && w > 0 && h > 0) {
            ValueCell capture;
            make_image(&capture, to_device_x(rec, w), to_device_y(rec, h));
            ValueSave keep(&capture);
            Region* all = rect_region(rec, 0, 0, w, h, false);
            copy_spans(rec, all, &capture, 0, 0, backing, x, y,
                       [](uint8_t* out, const uint8_t* in, int32_t n) { std::memcpy(out, in, static_cast<size_t>(n) * 4); });
            region_free(all);
            *saved = capture;
        }
    }
    // Read after the capture, so a background taken just now is already available to the effects
    // and the fills.
    const bool have_saved = saved && saved->type == TypeImage;
    ValueCell current;
    if (image_cell->type == TypeImage) current = *image_cell;
    else set_none(&current);
    if (effect && effect->type != TypeNone) {
        // The effects work on a local copy of the image cell and on body, and may replace both;
        // the face's own image field is not what they are handed.
        EffectBody fx{&current, body, have_saved ? saved : nullptr, font, default_colour, x, y, w, h};
        ValueSave keep_current(&current);
        run_effects(rec, effect, fx);
        body = fx.body;
        backing = record_cell(rec, RecImage);
    }
    ValueSave keep_current(&current);
    image_cell = &current;
    // Set after the effects, so whatever clip they left behind does not matter.
    set_clip(rec, r, x, y, w, h);
    if (image_cell->type != TypeImage) {
        // Without an image the colour wins over the saved background; with neither, the pixels
        // stay as they are.
        if (body >= 0) fill_rect(rec, backing, x, y, w, h, static_cast<uint32_t>(body), true);
        else if (have_saved) blit_region(rec, backing, x, y, w, h, saved, 0, 0, true);
        return;
    }
    const ValueCell image = *image_cell;
    ValueSave keep_image(&image);
    const Pixels p = pixels_of(&image);
    // The image is drawn at its natural size, cut to the body: a 50x80 image in a 100x60 body at
    // scale 1 covers 50x60.
    const int32_t iw = std::min(w, to_logical_x(rec, p.w)), ih = std::min(h, to_logical_y(rec, p.h));
    const bool transparent = image_transparent(&image);
    // Something must lie beneath wherever the image is short or see-through. Here the saved
    // background comes before the colour, the reverse of the case without an image.
    if (iw < w || ih < h || transparent) {
        if (have_saved) blit_region(rec, backing, x, y, w, h, saved, 0, 0, true);
        else if (body >= 0) fill_rect(rec, backing, x, y, w, h, static_cast<uint32_t>(body), true);
    }
    // Narrows the clip from the body to the part the image covers.
    set_clip(rec, r, x, y, iw, ih);
    if (!transparent) blit_region(rec, backing, x, y, iw, ih, &image, 0, 0, true);
    else blend_region(rec, backing, x, y, iw, ih, &image, 0, BlendMode::Alpha);
}

// What painted effects draw with when they are given no colour: the edge
// colour, else the body colour inverted (white without a body colour).
uint32_t default_colour(Context* face, const ValueCell* colour) {
    if (Context* edge = obj_object(face, FaceEdge)) {
        const int64_t e = tuple_pixel(obj_field(edge, EdgeColor));
        // tuple_pixel gives -1 for an edge colour that is not a tuple, and the body colour is
        // tried next. A body of 0x204060 inverts to 0xDFBF9F.
        if (e >= 0) return static_cast<uint32_t>(e);
    }
    const int64_t body = tuple_pixel(colour);
    return body >= 0 ? static_cast<uint32_t>(body) ^ 0xFFFFFF : 0xFFFFFF;
}

// --- edges -----------------------------------------------------------------------

void fill_clipped(WindowRecord* rec, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pixel) {
    fill_rect(rec, record_cell(rec, RecImage), x, y, w, h, pixel, true);
}

void draw_edge(WindowRecord* rec, Context* edge, const Region* r, int32_t x, int32_t y, int32_t w, int32_t h,
               int32_t ew, int32_t eh, const ValueCell* font) {
    const DuroWords& words = duro_words();
    const int64_t colour = tuple_pixel(obj_field(edge, EdgeColor));
    // A missing colour is -1, which this mask turns into white.
    const uint32_t c = static_cast<uint32_t>(colour) & 0xFFFFFF;
    const ValueCell* effect = obj_field(edge, EdgeEffect);
    const bool word = is_word_kind(effect->type);
    const uint32_t style = word ? canonical(effect->d1) : 0;
    // The slanted parts below loop over device columns and convert each back to a logical offset,
    // so the slope has no holes when one logical pixel covers several device pixels.
    const int32_t columns = to_device_x(rec, ew);
    if (word && (style == words.bevel || style == words.ibevel)) {
        uint32_t light, dark;
        edge_colours(c, light, dark);
        // The sunken look is the raised one with the two shades swapped.
        if (style == words.ibevel) std::swap(light, dark);
        set_clip(rec, r, x, y, w, h);
        if (eh > 0) {
            fill_clipped(rec, x, y, w, eh, light);
            fill_clipped(rec, x, y + h - eh, w, eh, dark);
        }
        if (ew > 0) {
            fill_clipped(rec, x, y, ew, h, light);
            fill_clipped(rec, x + w - ew, y, ew, h, dark);
        }
        if (ew > 0 && eh > 0) {
            // The side strips were painted over the top and bottom ones, so the bottom left corner
            // is all light and the top right all dark. This loop restores the diagonals: with a
            // 3x3 edge at scale 1 the dark rows, from the bottom up, are 3, 2 and 1 wide, the
            // light rows, from the top down, 2, 1 and 0.
            for (int32_t d = 0; d < columns; ++d) {
                const int32_t i = to_logical_x(rec, d);
                fill_clipped(rec, x + i, y + h - 1 - i, ew - i, 1, dark);
                fill_clipped(rec, x + w - ew, y + i, ew - 1 - i, 1, light);
            }
        }
        return;
    }
    if (word && (style == words.bezel || style == words.ibezel)) {
        uint32_t face = c, dark = half_value(c);
        if (style == words.ibezel) std::swap(face, dark);
        set_clip(rec, r, x, y, w, h);
        fill_clipped(rec, x, y, w, eh, face);
        fill_clipped(rec, x, y + h - eh, w, eh, face);
        fill_clipped(rec, x, y, ew, h, face);
        fill_clipped(rec, x + w - ew, y, ew, h, face);
        if (ew > 0) {
            for (int32_t d = 0; d < columns; ++d) {
                const int32_t i = to_logical_x(rec, d);
                // Gives both side strips a dark wedge that grows towards the body. With ew = 4, eh
                // = 4 and h = 40, the outermost column has t = 3 * 32 / 8 + 4 = 16 and is 8 high;
                // the innermost has t = 4 and is 32 high. The product is 64-bit as edge and height
                // can both be large.
                const int32_t t = static_cast<int32_t>((static_cast<int64_t>(ew - 1 - i) * (h - 2 * eh)) / (2 * ew)) + eh;
                fill_clipped(rec, x + i, y + t, 1, h - 2 * t, dark);
                fill_clipped(rec, x + w - 1 - i, y + t, 1, h - 2 * t, dark);
            }
        }
        return;
    }
    if (word && style == words.nubs) {
        if (ew == 0 || eh == 0) return;
        set_clip(rec, r, x, y, w, h);
        // The thin lines run along the inner border of the edge and are an eighth of it thick, at
        // least 1. The rest of the ring between the handles is not painted, which is why
        // face_is_opaque refuses this style.
        const int32_t nh = std::max(1, ew / 8), nv = std::max(1, eh / 8);
        fill_clipped(rec, x, y + eh - nv, w, nv, c);
        fill_clipped(rec, x, y + h - eh, w, nv, c);
        fill_clipped(rec, x + ew - nh, y, nh, h, c);
        fill_clipped(rec, x + w - ew, y, nh, h, c);
        fill_clipped(rec, x, y, ew, eh, c);
        fill_clipped(rec, x + w - ew, y, ew, eh, c);
        fill_clipped(rec, x, y + h - eh, ew, eh, c);
        fill_clipped(rec, x + w - ew, y + h - eh, ew, eh, c);
        // A middle handle grows by one when its parity differs from the side's, so that it can be
        // centred exactly: ew = 5 and w = 20 give mw = 6 with 7 columns on either side.
        const int32_t mw = ew + ((ew ^ w) & 1), mh = eh + ((eh ^ h) & 1);
        const int32_t cx = x + (w - mw) / 2, cy = y + (h - mh) / 2;
        fill_clipped(rec, cx, y, mw, eh, c);
        fill_clipped(rec, cx, y + h - eh, mw, eh, c);
        fill_clipped(rec, x, cy, ew, mh, c);
        fill_clipped(rec, x + w - ew, cy, ew, mh, c);
        return;
    }
    // Any other style: the ring is painted like a body.
    Region* ring = region_new();
    RegionHolder hold(ring);
    region_copy(ring, r);
    // Taking out the body leaves the ring, so images and effects laid out over the full face
    // rectangle show in the edge alone.
    region_sub_rect(ring, x + ew, y + eh, w - 2 * ew, h - 2 * eh);
    const ValueCell colour_cell = *obj_field(edge, EdgeColor);
    const ValueCell image_cell = *obj_field(edge, EdgeImage);
    const ValueCell effect_cell = *obj_field(edge, EdgeEffect);
    ValueSave keep_colour(&colour_cell);
    ValueSave keep_image(&image_cell);
    ValueSave keep_effect(&effect_cell);
    compose_body(rec, &colour_cell, &image_cell, &effect_cell, nullptr, ring, x, y, w, h,
                 colour >= 0 ? c : 0xFFFFFF, font);
}

// The shown faces of one pane with their rectangles (window coordinates,
// within the parent's inner area) and opacity, made once while the pane is
// drawn: each child's visible area subtracts the later ones from this list
// instead of reading every sibling face again.
struct SiblingEntry {
    Context* face;
    RegionRect rect;
    bool opaque;
};
// Entries follow pane order and hold shown faces; inner is the parent's area in window
// coordinates. It serves one pass over one pane, and a user must first check that parent and entry
// match.
struct SiblingCache {
    Context* parent = nullptr;
    RegionRect inner{};
    std::vector<SiblingEntry> entries;
};

bool overlaps(const RegionRect& a, const RegionRect& b) {
    const RegionRect i = intersect(a, b);
    return i.w > 0 && i.h > 0;
}

// The visible region, limited to [limit] when given (the caller wants no
// more than that), with the later siblings of the first level taken from
// [cache] (whose entry [at] is this face) when given.
Region* visible_region_within(WindowRecord* rec, Context* face, bool keep_children, bool all_siblings,
                              const RegionRect* limit, const SiblingCache* cache, size_t at) {
    // The result belongs to the caller and is empty, not null, when nothing can be seen.
    Region* r = region_new();
    int32_t x, y, w, h;
    face_window_origin(rec, face, x, y);
    face_size(rec, face, w, h);
    RegionRect bound{x, y, w, h};
    // Cutting to the limit early also spares work later: siblings outside bound are skipped in the
    // cached loop.
    if (limit) bound = intersect(bound, *limit);
    if (bound.w <= 0 || bound.h <= 0) return r;
    region_add_rect(r, bound.x, bound.y, bound.w, bound.h);
    // With keep_children the area under the children stays in the result.
    if (!keep_children) {
        const RegionRect inner = intersect(inner_rect(face, x, y, w, h), bound);
        if (inner.w > 0 && inner.h > 0)
            each_static_child(face, [&](const ValueCell* v, uint32_t) {
                if (Context* c = face_context(v)) subtract_face(r, c, inner.x, inner.y, inner, false, 0);
            });
    }
    // Climbs to the window face. At each level the region is cut to the parent's inner area and
    // loses what later siblings cover, since later faces in a pane lie on top.
    Context* cur = face;
    for (int depth = 0; !is_window_face(rec, cur) && depth < MaxDepth; ++depth) {
        Context* parent = face_parent(cur);
        if (!parent) break;
        // One hidden ancestor hides the whole branch, whatever was worked out so far.
        if (!face_shown(parent)) {
            region_clear(r);
            return r;
        }
        // The cache knows the first level of the climb alone, and it is trusted just when both the
        // parent and the entry at this position match; otherwise the pane is walked below.
        if (depth == 0 && cache && cache->parent == parent && at < cache->entries.size() &&
            cache->entries[at].face == cur) {
            const RegionRect& inner = cache->inner;
            region_clip_rect(r, inner.x, inner.y, inner.w, inner.h);
            bound = intersect(bound, inner);
            for (size_t j = at + 1; j < cache->entries.size() && !region_empty(r); ++j) {
                const SiblingEntry& e = cache->entries[j];
                if (!overlaps(e.rect, bound)) continue;
                // A see-through sibling still hides what its own opaque children cover, so it is
                // searched; with all_siblings its whole rectangle goes.
                if (e.opaque || all_siblings) region_sub_rect(r, e.rect.x, e.rect.y, e.rect.w, e.rect.h);
                else subtract_face(r, e.face, inner.x, inner.y, inner, false, 0);
            }
            cur = parent;
            continue;
        }
        int32_t px, py, pw, ph;
        face_window_origin(rec, parent, px, py);
        face_size(rec, parent, pw, ph);
        const RegionRect inner = inner_rect(parent, px, py, pw, ph);
        region_clip_rect(r, inner.x, inner.y, inner.w, inner.h);
        // Turns true once cur has been met, so faces before it in the pane take nothing away. A
        // function pane is not walked, so its faces do not hide one another here.
        bool later = false;
        each_static_child(parent, [&](const ValueCell* v, uint32_t) {
            Context* s = face_context(v);
            if (!s) return;
            if (later) subtract_face(r, s, inner.x, inner.y, inner, all_siblings, 0);
            else if (s == cur) later = true;
        });
        cur = parent;
    }
    return r;
}

void render_at(WindowRecord* rec, const ValueCell* face_value, int32_t x, int32_t y, int depth,
               const SiblingCache* siblings = nullptr, size_t at = 0);

// A child value of a pane is drawn when it is a face.
void render_children(WindowRecord* rec, const ValueCell* face_value, int32_t x, int32_t y, int depth) {
    // Looked up again here because the redraw function of this face has already run and may have
    // made it invalid.
    Context* face = face_context(face_value);
    if (!face) return;
    // Works from a copy of the pane cell, so storing another pane in the face during the loop does
    // not change which block is walked.
    const ValueCell pane = *obj_field(face, FacePane);
    ValueSave keep_pane(&pane);
    if (pane.type == TypeObject) {
        render_at(rec, &pane, x, y, depth + 1);
    } else if (pane.type == TypeBlock) {
        SiblingCache cache;
        cache.parent = face;
        int32_t px, py, pw, ph;
        face_window_origin(rec, face, px, py);
        face_size(rec, face, pw, ph);
        cache.inner = inner_rect(face, px, py, pw, ph);
        Series* b = cell_series(&pane);
        for (uint32_t i = cell_index(&pane); i < b->tail; ++i) {
            Context* c = face_context(block_at(b, i));
            // Values that are not shown faces get no entry, so entry positions and block positions
            // can differ.
            if (!c || !face_shown(c)) continue;
            int32_t cx, cy, cw, ch;
            pair_field(c, FaceOffset, cx, cy);
            pair_field(c, FaceSize, cw, ch);
            const RegionRect rect =
                intersect({clamp_add(cache.inner.x, cx), clamp_add(cache.inner.y, cy), cw, ch}, cache.inner);
            // A face outside what is being drawn never covers anything here:
            // its opacity is not asked.
            cache.entries.push_back({c, rect, overlaps(rect, rec->render_limit) && face_is_opaque(c)});
        }
        // The pane's own block: a redraw may change it, so its tail is read
        // each time, and a face whose entry is not where it should be finds
        // its siblings the slow way.
        size_t at = 0;
        for (uint32_t i = cell_index(&pane); i < b->tail; ++i) {
            const ValueCell child = *block_at(b, i);
            ValueSave keep_child(&child);
            Context* c = face_context(&child);
            // The entry position advances only on a match. For a pane of A, a hidden face and C
            // the entries are A and C: the hidden face matches nothing and leaves the position at
            // 1, where C then finds itself.
            const bool listed = c && at < cache.entries.size() && cache.entries[at].face == c;
            render_at(rec, &child, x, y, depth + 1, listed ? &cache : nullptr, at);
            if (listed) ++at;
        }
    } else if (pane.type == TypeFunction) {
        // Calls the pane function with 1, 2, 3 and so on until it returns something other than an
        // object; three faces take four calls. No other limit exists, so the function has to end
        // the run itself.
        for (int32_t n = 1;; ++n) {
            ValueCell index;
            set_integer(&index, n);
            const ValueCell child = call_pane(&pane, face_value, &index);
            if (child.type != TypeObject) break;
            ValueSave keep_child(&child);
            // A face the function makes afresh was never linked: it is the
            // pane's own, so its area is found through this face.
            if (Context* c = face_context(&child); c && obj_field(c, FaceParentFace)->type == TypeNone)
                *obj_field(c, FaceParentFace) = *face_value;
            render_at(rec, &child, x, y, depth + 1);
        }
    }
}

void call_redraw(Context* face, const ValueCell* face_value, uint32_t action, int32_t x, int32_t y) {
    // A face without a feel object, or whose redraw is neither function nor block, is passed over
    // silently.
    Context* feel = obj_object(face, FaceFeel);
    if (!feel) return;
    // The cell is copied because the called code may replace the feel or its redraw field while it
    // runs.
    const ValueCell redraw = *obj_field(feel, FeelRedraw);
    if (redraw.type != TypeFunction && redraw.type != TypeBlock) return;
    ValueSave keep(&redraw);
    ValueCell word, at;
    set_unbound_word(&word, TypeWord, action);
    set_pair(&at, x, y);
    const ValueCell* args[] = {face_value, &word, &at};
    call_feel(&redraw, args, 3);
}

// The faces being drawn, outermost first: a pane that holds one of its
// own ancestors is not drawn into itself again.
std::vector<Context*> g_drawing;

// Pairs each push with a pop on all ways out of render_at, including early returns and exceptions;
// otherwise a face left on the list would be taken for its own ancestor.
struct Drawing {
    explicit Drawing(Context* face) { g_drawing.push_back(face); }
    ~Drawing() { g_drawing.pop_back(); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

void render_at(WindowRecord* rec, const ValueCell* face_value, int32_t x, int32_t y, int depth,
               const SiblingCache* siblings, size_t at) {
    Context* face = face_context(face_value);
    if (!face || depth > MaxDepth) return;
    // Searches from the innermost face outwards. Depth 0 is exempt, so a redraw function can start
    // a new render of a face that is being drawn already.
    for (size_t i = g_drawing.size(); i > 0 && depth > 0; --i) {
        if (g_drawing[i - 1] == face) return;
        if (g_drawing[i - 1] == record_face(rec)) break;  // an outer render's faces are not this tree's
    }
    const Drawing drawing(face);
    // Later steps look the face up again through this copy after script code has run, and give up
    // when it has stopped being a valid face.
    const ValueCell self = *face_value;
    ValueSave keep_self(&self);
    // A hidden face is not painted and its children are not visited, but its old offset and size
    // are still recorded at the end.
    if (face_shown(face)) {
        const bool window = is_window_face(rec, face);
        // The window face sits at the origin the caller gave; its offset field is not added.
        if (!window) {
            int32_t ox, oy;
            pair_field(face, FaceOffset, ox, oy);
            x = clamp_add(x, ox);
            y = clamp_add(y, oy);
        }
        int32_t w, h;
        face_size(rec, face, w, h);
        int32_t ew, eh;
        Context* edge = obj_object(face, FaceEdge);
        const bool has_edge = face_edge_size(face, ew, eh);
        // An edge that leaves no body is ignored and the body takes the whole face. The test is
        // strict: a width of 10 fits an edge of 4 but not one of 5.
        const bool edge_fits = has_edge && (ew != 0 || eh != 0) && 2 * eh < h && 2 * ew < w;
        // A face clear of the dirty region is not painted, yet its children are still visited
        // below.
        if (region_hits_rect(rec->dirty, x, y, w, h)) {
            // The sibling cache is passed on so that this face need not read its whole pane again.
            Region* r = visible_region_within(rec, face, false, false, &rec->render_limit, siblings, at);
            RegionHolder hold(r);
            region_intersect(r, rec->dirty);
            if (!region_empty(r)) {
                // Runs before any painting, so changes the script makes to colour, image, effect
                // or text show in this same drawing. It is skipped when no dirty pixel of the face
                // is visible.
                call_redraw(face, &self, duro_words().draw, x, y);
                face = face_context(&self);
                if (!face) return;
            }
            if (has_edge && !region_empty(r)) {
                region_clip_rect(r, 0, 0, rec->lw, rec->lh);
                if (edge_fits) {
                    draw_edge(rec, edge, r, x, y, w, h, ew, eh, obj_field(face, FaceFont));
                    // Takes the edge out of the region, so body and text cannot paint over it.
                    region_clip_rect(r, x + ew, y + eh, w - 2 * ew, h - 2 * eh);
                }
            }
            const int32_t bx = edge_fits ? x + ew : x, by = edge_fits ? y + eh : y;
            const int32_t bw = edge_fits ? w - 2 * ew : w, bh = edge_fits ? h - 2 * eh : h;
            const ValueCell colour = *obj_field(face, FaceColor);
            const ValueCell image = *obj_field(face, FaceImage);
            ValueSave keep_colour(&colour);
            ValueSave keep_image(&image);
            ValueCell* saved = obj_field(face, FaceSavedArea);
            // With none of the four set there is nothing to paint or capture, and what lies behind
            // the face stays visible.
            const bool any = colour.type != TypeNone || image.type != TypeNone ||
                             obj_field(face, FaceEffect)->type != TypeNone || saved->type != TypeNone;
            if (any) {
                const ValueCell effect = *obj_field(face, FaceEffect);
                const ValueCell font = *obj_field(face, FaceFont);
                ValueSave keep_effect(&effect);
                ValueSave keep_font(&font);
                compose_body(rec, &colour, &image, &effect, obj_field(face, FaceSavedArea), r, bx, by, bw, bh,
                             default_colour(face, &colour), &font);
            }
            // The text of a titled window face is its title, not drawn inside.
            face = face_context(&self);
            if (!face) return;
            if (obj_object(face, FaceParentFace) || (rec->flags & WinNoTitle)) draw_face_text(rec, face, x, y, r);
        }
        if (edge_fits) {
            x = clamp_add(x, ew);
            y = clamp_add(y, eh);
        }
        render_children(rec, &self, x, y, depth);
        face = face_context(&self);
        if (!face) return;
    }
    *obj_field(face, FaceOldOffset) = *obj_field(face, FaceOffset);
    *obj_field(face, FaceOldSize) = *obj_field(face, FaceSize);
}

}  // namespace

// Adds up offsets towards the window face, with the edge of each parent on the way. A face at
// 10x10 in a panel at 20x30 with a 2x2 edge, in a window face without an edge, comes to 32x42. The
// window face gives its edge but not its offset. A face with no link to the window stops at its
// topmost parent.
void face_window_origin(WindowRecord* rec, Context* face, int32_t& x, int32_t& y) {
    x = y = 0;
    if (is_window_face(rec, face)) return;
    pair_field(face, FaceOffset, x, y);
    Context* p = face_parent(face);
    for (int depth = 0; p && depth < MaxDepth; ++depth) {
        int32_t ew, eh;
        face_edge_size(p, ew, eh);
        x = clamp_add(x, ew);
        y = clamp_add(y, eh);
        if (is_window_face(rec, p)) break;
        int32_t ox, oy;
        pair_field(p, FaceOffset, ox, oy);
        x = clamp_add(x, ox);
        y = clamp_add(y, oy);
        p = face_parent(p);
    }
}

Region* visible_region(WindowRecord* rec, Context* face, bool keep_children, bool all_siblings) {
    // No limit and no cache: the full visible area is worked out by walking the panes, and the
    // caller has to free it.
    return visible_region_within(rec, face, keep_children, all_siblings, nullptr, nullptr, 0);
}

bool face_is_opaque(Context* face) {
    const DuroWords& words = duro_words();
    // An answer of true lets subtract_face remove the face's rectangle from everything behind it.
    // An edge without a colour, or one drawn as nubs, leaves background showing and rules that
    // out.
    if (Context* edge = obj_object(face, FaceEdge)) {
        if (obj_field(edge, EdgeColor)->type == TypeNone || is_word_of(obj_field(edge, EdgeEffect), words.nubs))
            return false;
    }
    if (obj_field(face, FaceColor)->type == TypeNone && obj_field(face, FaceImage)->type != TypeImage) return false;
    const ValueCell* effect = obj_field(face, FaceEffect);
    // Faces with these effect words count as see-through, whether the word stands alone or
    // anywhere in the effect block.
    auto clear_word = [&](const ValueCell* v) { return is_word_of(v, words.round) || is_word_of(v, words.merge); };
    if (clear_word(effect)) return false;
    if (effect->type == TypeBlock) {
        Series* b = cell_series(effect);
        for (uint32_t i = cell_index(effect); i < b->tail; ++i)
            if (clear_word(block_at(b, i))) return false;
    }
    return true;
}

void fill_rect(WindowRecord* rec, ValueCell* image, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pixel,
               bool clip) {
    if (w <= 0 || h <= 0) return;
    // Coordinates are logical. With clip false the clip region of the record is ignored and the
    // fill reaches the whole rectangle, cut to the image.
    Region* r = rect_region(rec, x, y, w, h, clip);
    RegionHolder hold(r);
    const Pixels t = pixels_of(image);
    region_each_rect(r, [&](const RegionRect& s) {
        int32_t x0, y0, x1, y1;
        if (!device_rect(rec, s, t.w, t.h, x0, y0, x1, y1)) return;
        for (int32_t row = y0; row < y1; ++row) {
            uint8_t* out = t.data + (static_cast<size_t>(row) * t.w + x0) * 4;
            // Writes all four bytes, so a pixel from tuple_pixel also sets the alpha byte to 0,
            // which is opaque.
            for (int32_t i = x0; i < x1; ++i, out += 4) write_pixel(out, pixel);
        }
    });
}

void blit_region(WindowRecord* rec, ValueCell* target, int32_t x, int32_t y, int32_t w, int32_t h,
                 const ValueCell* source, int32_t sx, int32_t sy, bool clip) {
    if (w <= 0 || h <= 0) return;
    Region* r = rect_region(rec, x, y, w, h, clip);
    RegionHolder hold(r);
    copy_spans(rec, r, target, x, y, source, sx, sy,
               [](uint8_t* out, const uint8_t* in, int32_t n) { std::memmove(out, in, static_cast<size_t>(n) * 4); });
}

void blend_region(WindowRecord* rec, ValueCell* target, int32_t x, int32_t y, int32_t w, int32_t h,
                  const ValueCell* source, uint32_t key, BlendMode mode) {
    if (w <= 0 || h <= 0) return;
    Region* r = rect_region(rec, x, y, w, h, true);
    RegionHolder hold(r);
    copy_spans(rec, r, target, x, y, source, x, y, [&](uint8_t* out, const uint8_t* in, int32_t n) {
        for (int32_t i = 0; i < n; ++i, out += 4, in += 4) {
            const uint32_t s = read_pixel(in);
            switch (mode) {
            case BlendMode::KeyColour:
                // The key is compared on the three colour bytes alone, and just those are copied,
                // so the target keeps its alpha byte in all three modes.
                if ((s & 0xFFFFFF) != (key & 0xFFFFFF)) std::memcpy(out, in, 3);
                break;
            case BlendMode::LumaKey:
                // Strictly brighter than the key: with a key of 128 a luma of 128 is left out and
                // 129 is drawn.
                if (luma(s) > key) std::memcpy(out, in, 3);
                break;
            case BlendMode::Alpha: {
                // Alpha counts transparency: 0 copies the source and 255 leaves the target. With a
                // = 51, a source of 200 over 100 gives (200 * 204 + 100 * 51) / 255 = 180.
                const uint32_t a = in[3];
                if (a == 0) std::memcpy(out, in, 3);
                else if (a != 255)
                    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((in[c] * (255 - a) + out[c] * a) / 255);
                break;
            }
            }
        }
    });
}

void set_clip(WindowRecord* rec, const Region* region, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The region passed in must not be the record's own clip, since this line would empty it
    // before it is copied. The caller's region is copied and stays unchanged.
    region_clear(rec->clip);
    if (region) {
        region_copy(rec->clip, region);
        region_clip_rect(rec->clip, x, y, w, h);
    } else {
        region_add_rect(rec->clip, x, y, w, h);
    }
}

void edge_colours(uint32_t pixel, uint32_t& light, uint32_t& dark) {
    // Masks out the alpha byte. For a colour, hue and saturation stay and the value moves by a
    // quarter either way, held within 0 to 1.
    const Hsv c = to_hsv(pixel & 0xFFFFFF);
    if (c.s != 0) {
        dark = from_hsv({c.h, c.s, std::max(c.v - 0.25, 0.0)});
        light = from_hsv({c.h, c.s, std::min(c.v + 0.25, 1.0)});
        return;
    }
    // With no saturation all channels are equal, so the low byte stands for the grey: 128 gives 65
    // and 191, and black gives 0 and 63.
    const int32_t g = static_cast<int32_t>(pixel & 0xFF);
    dark = grey(static_cast<uint32_t>(std::max(g - 63, 0)));
    light = grey(static_cast<uint32_t>(std::min(g + 63, 255)));
}

void render_face(WindowRecord* rec, const ValueCell* face, int32_t x, int32_t y) {
    // What is drawn is cut to the dirty region in the end: nothing outside
    // its bounds needs to be worked out.
    const RegionRect saved = rec->render_limit;
    // The dirty region must be filled before this call; if it is empty, the limit is empty too and
    // nothing is painted.
    rec->render_limit = region_bounds(rec->dirty);
    // A redraw function can lead to another render on the same record; restoring on scope exit
    // gives the outer render its own limit back, also after an exception.
    struct Restore {
        WindowRecord* rec;
        RegionRect saved;
        ~Restore() { rec->render_limit = saved; }
    } restore{rec, saved};
    render_at(rec, face, x, y, 0);
}

bool face_to_image(const ValueCell* face_value, ValueCell* out) {
    Context* face = face_context(face_value);
    if (!face) return false;
    ValueCell self;
    // Builds a plain object value, as the argument may be a word that holds the face.
    set_object(&self, face);
    ValueSave keep_self(&self);
    // For a face in an open window the pixels are copied from the window's image as they are,
    // including anything drawn over the face, and no redraw function runs.
    if (WindowRecord* shown = find_face_window(face); shown && shown->os && (shown->flags & WinExists)) {
        int32_t x, y, w, h;
        face_window_origin(shown, face, x, y);
        face_size(shown, face, w, h);
        make_image(out, to_device_x(shown, w), to_device_y(shown, h));
        ValueSave keep_out(out);
        Region* all = rect_region(shown, 0, 0, w, h, false);
        RegionHolder hold(all);
        copy_spans(shown, all, out, 0, 0, record_cell(shown, RecImage), x, y,
                   [](uint8_t* o, const uint8_t* i, int32_t n) { std::memcpy(o, i, static_cast<size_t>(n) * 4); });
        return true;
    }
    // Rendered off screen in a record of its own, which is given back after.
    const ValueCell saved_show = *obj_field(face, FaceShowQ);
    const ValueCell saved_parent = *obj_field(face, FaceParentFace);
    const ValueCell saved_flags = *obj_field(face, FaceFlags);
    ValueSave keep_parent(&saved_parent);
    WindowRecord* rec = open_window_record(&self);
    try {
        // render_at draws the text of a face without a parent just when this flag is set.
        rec->flags |= WinNoTitle;
        ValueCell none;
        set_none(&none);
        zivu_face_tree(rec, &self, &none);
        // render_at skips hidden faces, so the face has to count as shown for this drawing.
        set_logic(obj_field(face, FaceShowQ), true);
        set_integer(obj_field(face, FaceFlags), 0);
        // Without a dirty region render_face would have nothing to paint, and a new record needs
        // it marked by hand.
        mark_face_dirty(rec, face);
        render_face(rec, &self, 0, 0);
    } catch (...) {
        free_window_record(rec);
        throw;
    }
    *out = *record_cell(rec, RecImage);
    // Must come after the image cell has been copied to out, because that cell belongs to the
    // record.
    free_window_record(rec);
    *obj_field(face, FaceShowQ) = saved_show;
    *obj_field(face, FaceParentFace) = saved_parent;
    *obj_field(face, FaceFlags) = saved_flags;
    return true;
}

/*
 * Paints text into 32-bit pixels from the one-bit glyph strips of a font. draw_face_text fetches a
 * face's text, has it laid out, then draws the lines that meet the region, shadow before glyphs
 * and underline, and the caret last. draw_glyph_run draws a single run without any layout. Both
 * end in draw_cell, which clips to a device box before it touches a pixel. In a laid-out line the
 * pen starts at the font's left overhang and moves by TextLayout::advance, the same walk that
 * measured the line.
 */
#include "duro/text.h"

#include <algorithm>
#include <cstring>

#include "duro/face.h"
#include "duro/text_layout.h"
#include "types/image.h"
#include "values/series.h"

namespace {

struct Target {
    uint8_t* data;
    int32_t w, h;
};

// A device rectangle, end exclusive.
struct Box {
    int32_t x0, y0, x1, y1;
};

// Neither put nor halve checks bounds, so callers must clip (x, y) to the target first.
inline void put(Target& t, int32_t x, int32_t y, uint32_t pixel) {
    std::memcpy(t.data + (static_cast<size_t>(y) * t.w + x) * 4, &pixel, 4);
}
inline void halve(Target& t, int32_t x, int32_t y) {
    uint8_t* p = t.data + (static_cast<size_t>(y) * t.w + x) * 4;
    uint32_t v;
    std::memcpy(&v, p, 4);
    // The mask drops the bit that the shift carries down from the byte above, so each colour byte
    // is halved by itself: 0xFF8040 becomes 0x7F4020. The top byte ends as zero.
    v = (v >> 1) & 0x7F7F7F;
    std::memcpy(p, &v, 4);
}

void fill_box(Target& t, const Box& clip, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pixel) {
    const int32_t x0 = std::max(clip.x0, x), y0 = std::max(clip.y0, y);
    const int32_t x1 = std::min<int64_t>(clip.x1, int64_t{x} + w), y1 = std::min<int64_t>(clip.y1, int64_t{y} + h);
    for (int32_t row = y0; row < y1; ++row)
        for (int32_t col = x0; col < x1; ++col) put(t, col, row, pixel);
}

enum class Pass { Shadow, Text };

struct LineDraw {
    const TextLayout& t;
    const TextLine& line;
    int32_t px, py;  // device position of the line's pen origin
    uint32_t colour;
    uint32_t hl_start, hl_end;  // highlighted text indexes, empty when equal
};

// One glyph cell of [ch] at device x [cx]; [invert] draws the highlight.
void draw_cell(Target& t, const Box& clip, const FontRecord* f, uint8_t ch, int32_t cx, int32_t cy, Pass pass,
               bool invert, uint32_t colour) {
    const int32_t cw = f->cell_width(ch);
    const int32_t x0 = std::max(clip.x0, cx), x1 = std::min<int64_t>(clip.x1, int64_t{cx} + cw);
    const int32_t y0 = std::max(clip.y0, cy), y1 = std::min<int64_t>(clip.y1, int64_t{cy} + f->line_height);
    for (int32_t row = y0; row < y1; ++row) {
        for (int32_t col = x0; col < x1; ++col) {
            // The cell's left edge cx maps to column x[ch] of the strip, so clipping on the left
            // skips columns and does not move the glyph.
            const bool ink = f->ink(f->x[ch] + col - cx, row - cy);
            if (pass == Pass::Shadow) {
                if (ink) halve(t, col, row);
            } else if (ink != invert) {
                // With invert the colour goes to the paper pixels and the ink pixels are left
                // alone, so highlighted letters show what was beneath them.
                put(t, col, row, colour);
            }
        }
    }
}

void draw_line(Target& t, const Box& clip, const LineDraw& d, Pass pass) {
    const FontRecord* f = d.t.font;
    int32_t pen = f->left_overhang;
    for (uint32_t i = 0; i < d.line.shown; ++i) {
        const uint32_t index = d.line.start + i;
        const uint8_t ch = static_cast<uint8_t>(d.t.text[index]);
        const int32_t adv = d.t.advance(ch, pen);
        const bool lit = pass == Pass::Text && index >= d.hl_start && index < d.hl_end;
        // Tabs and carriage returns have no glyph drawn, but their advance is still filled when
        // highlighted, which leaves no gap in the bar.
        if (ch == '\t' || ch == '\r') {
            if (lit) fill_box(t, clip, d.px + pen, d.py, adv, f->line_height, d.colour);
        } else {
            draw_cell(t, clip, f, ch, d.px + pen + std::min(f->a[ch], 0), d.py, pass, lit, d.colour);
        }
        pen += adv;
    }
    if (pass == Pass::Text && (f->style & FontUnderline)) {
        // The underline runs from the first pen position to the last, tabs included. With a line
        // height of 16 and a descent of 4 it lies in row 14.
        const int32_t from = d.px + f->left_overhang;
        fill_box(t, clip, from, d.py + f->line_height - f->descent / 2, d.px + pen - from, 1, d.colour);
    }
}

// The text index of a string in system/duro, when it is in this text.
bool duro_index(Context* duro, uint32_t field, const ValueCell& text, uint32_t length, uint32_t& out) {
    const ValueCell* v = obj_field(duro, field);
    // Both cells must refer to the same string, or the index would mean nothing here. It is then
    // counted from where the face's text starts and held within 0 to length: with the text at
    // index 3, a caret at 5 gives 2.
    if (v->type != TypeString || text.type != TypeString || v->d1 != text.d1) return false;
    const int64_t i = int64_t{cell_index(v)} - cell_index(&text);
    out = static_cast<uint32_t>(std::clamp<int64_t>(i, 0, length));
    return true;
}

}  // namespace

void draw_glyph_run(const FontRecord* font, uint8_t* data, int32_t w, int32_t h, int32_t x, int32_t y,
                    const std::string& text, uint32_t colour, int32_t space_x) {
    Target target{data, w, h};
    const Box box{0, 0, w, h};
    int64_t pen = x;
    for (const char c : text) {
        const uint8_t ch = static_cast<uint8_t>(c);
        // Stops once the pen is past the right edge, while cells wholly left of the pixels are
        // skipped but still move the pen. The limits also keep the cast to 32 bits below in range.
        if (pen > w || pen < -FaceSumLimit) break;
        const int64_t at = pen + std::min(font->a[ch], 0);
        if (at >= -FaceSumLimit && at + font->cell_width(ch) > 0)
            draw_cell(target, box, font, ch, static_cast<int32_t>(at), y, Pass::Text, false, colour);
        pen += int64_t{font->a[ch]} + font->b[ch] + font->c[ch] + space_x;
    }
}

void draw_face_text(WindowRecord* rec, Context* face, int32_t x, int32_t y, const Region* r) {
    if (region_empty(r) || !face_shown(face)) return;
    Context* font_object = obj_object(face, FaceFont);
    if (!font_object) return;
    std::string text;
    ValueCell string;
    set_none(&string);
    if (!face_text(face, text, &string)) return;
    // The string may be newly formed and held by no face, so it is kept through the layout, which
    // may collect.
    ValueSave keep_string(&string);
    FontRecord* font = get_font(rec, font_object);
    TextLayout t;
    layout_face_text(rec, face, font, text, t);
    // Keeping a long text's lines may have collected: read the font again.
    font_object = obj_object(face, FaceFont);
    if (!font_object) return;

    const ValueCell* colour_cell = obj_field(font_object, FontColor);
    if (colour_cell->type == TypeBlock && cell_index(colour_cell) < cell_series(colour_cell)->tail)
        colour_cell = block_at(cell_series(colour_cell), cell_index(colour_cell));
    const int64_t colour_value = tuple_pixel(colour_cell);
    const uint32_t colour = colour_value < 0 ? 0 : static_cast<uint32_t>(colour_value);
    int32_t shadow_x = 0, shadow_y = 0;
    const bool shadow = pair_field(font_object, FontShadow, shadow_x, shadow_y);

    const uint32_t length = static_cast<uint32_t>(text.size());
    uint32_t caret = 0, hl_start = 0, hl_end = 0;
    bool has_caret = false;
    if (Context* duro = duro_object()) {
        const ValueCell* focal = obj_field(duro, DuroFocalFace);
        if (face_context(focal) == face) {
            has_caret = duro_index(duro, DuroCaret, string, length, caret);
            // The highlight needs both ends, and they may come in either order: 7 and 3 light
            // indexes 3 to 6.
            uint32_t a, b;
            if (duro_index(duro, DuroHighlightStart, string, length, a) &&
                duro_index(duro, DuroHighlightEnd, string, length, b)) {
                hl_start = std::min(a, b);
                hl_end = std::max(a, b);
            }
        }
    }

    int32_t w, h, ew, eh;
    pair_field(face, FaceSize, w, h);
    face_edge_size(face, ew, eh);
    // Logical edge-inset origin and inner area; device origin of the text.
    const int32_t ix = clamp_add(x, ew), iy = clamp_add(y, eh);
    const int32_t iw = std::max(1, w - 2 * ew);
    // t.ox and t.oy are in device pixels already, so they are added after the conversion.
    const int32_t dx = to_device_x(rec, ix) + t.ox, dy = to_device_y(rec, iy) + t.oy;
    ValueCell* backing = record_cell(rec, RecImage);
    uint32_t bw, bh;
    image_size(backing, bw, bh);
    Target target{image_pixels(backing), static_cast<int32_t>(bw), static_cast<int32_t>(bh)};
    const size_t caret_line = has_caret ? t.line_of(caret) : t.lines.size();

    Region* clip = region_new();
    for (size_t li = 0; li < t.lines.size(); ++li) {
        const TextLine& line = t.lines[li];
        const int32_t top = dy + line.y;
        if (int64_t{top} >= int32_t(bh) || int64_t{top} + font->line_height <= 0) continue;
        // Each line is drawn within its own rows of the face's inner area.
        region_copy(clip, r);
        const int32_t ltop = to_logical_y(rec, top), lbottom = to_logical_y(rec, top + font->line_height);
        // This clip trims the shadow too: what falls below the line's own rows is not drawn.
        region_clip_rect(clip, ix, ltop, iw, lbottom - ltop);
        if (region_empty(clip)) continue;
        const LineDraw d{t, line, dx + line.x, top, colour, hl_start, hl_end};
        region_each_rect(clip, [&](const RegionRect& lr) {
            Box box{std::max(0, to_device_x(rec, lr.x)), std::max(0, to_device_y(rec, lr.y)),
                    std::min<int32_t>(static_cast<int32_t>(bw), to_device_x(rec, lr.x + lr.w)),
                    std::min<int32_t>(static_cast<int32_t>(bh), to_device_y(rec, lr.y + lr.h))};
            if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
            if (shadow) {
                LineDraw s = d;
                s.px += to_device_x(rec, shadow_x);
                s.py += to_device_y(rec, shadow_y);
                draw_line(target, box, s, Pass::Shadow);
            }
            draw_line(target, box, d, Pass::Text);
            if (li == caret_line) {
                // An index in the blanks skipped at a wrap, or on the newline, puts the caret
                // after the last shown character. The bar is two pixels wide, one on each side of
                // the pen position.
                const int32_t cx = d.px + t.pen_after(line, caret - line.start);
                fill_box(target, box, cx - 1, top, 2, font->line_height, colour);
            }
        });
    }
    region_free(clip);
}

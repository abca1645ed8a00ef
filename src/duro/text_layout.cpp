/*
 * Breaks a face's text into lines and places them in device pixels. layout_face_text reads size,
 * edge, font and paragraph settings into a TextLayout, takes the lines from the cache in the face
 * or works them out, and last sets the total size and the vertical shift. Turning an index into a
 * position goes through TextLayout::advance, with the pen starting at the font's left overhang. A
 * tab's width depends on that pen, so code that walks a line must start there too. face_text
 * supplies the text and, on request, the string that holds it.
 */
#include "duro/text_layout.h"

#include <algorithm>
#include <cstring>

#include "duro/face.h"
#include "text/mold.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

struct AlignWords {
    uint32_t center, right, middle, bottom;
};
const AlignWords& align_words() {
    static const AlignWords w = [] {
        auto c = [](const char* s) { return canonical(intern(s)); };
        return AlignWords{c("center"), c("right"), c("middle"), c("bottom")};
    }();
    return w;
}

bool blank(uint8_t ch) { return ch == ' ' || ch == '\t'; }

int32_t dev_x(WindowRecord* rec, int32_t v) { return rec ? to_device_x(rec, v) : v; }
int32_t dev_y(WindowRecord* rec, int32_t v) { return rec ? to_device_y(rec, v) : v; }

// Rounds down for a negative a too, which plain division would not: -5 over 40 gives -1, so a tab
// from pen -5 leads to 0, not 40.
int32_t floor_div(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Texts longer than this keep their lines in the face's line-list.
constexpr size_t CachedTextLength = 200;

// What the cached lines depend on besides the text: a cache made for
// another font, area or paragraph is not used.
uint32_t layout_key(const TextLayout& t, bool wrap, int32_t indent_x, int32_t indent_y, uint32_t align) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    // Area height, vertical alignment and scroll are left out because they move the text as a
    // whole and not its lines, so a scrolled face can use the same cache.
    mix(t.font->serial);
    mix(static_cast<uint32_t>(t.area_w));
    mix(wrap);
    mix(static_cast<uint32_t>(indent_x));
    mix(static_cast<uint32_t>(indent_y));
    mix(align);
    mix(static_cast<uint32_t>(t.space_x));
    mix(static_cast<uint32_t>(t.space_y));
    mix(static_cast<uint32_t>(t.tab_interval));
    for (int32_t s : t.tab_stops) mix(static_cast<uint32_t>(s));
    return static_cast<uint32_t>(h ^ (h >> 32));
}

bool fits16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// The cached lines, when they are for this text and this layout.
bool read_cache(Context* face, uint32_t key, const TextLayout& t, std::vector<TextLine>& lines) {
    const ValueCell* cache = obj_field(face, FaceLineList);
    if (cache->type != TypeBlock) return false;
    Series* b = cell_series(cache);
    if (b->tail < 2 || block_at(b, 0)->type != TypeInteger || block_at(b, 0)->d1 != key) return false;
    uint64_t sum = 0;
    // The start of a line is not stored: it is the sum of the counts before it, and the counts
    // together must come to the size of the text.
    uint32_t start = 0;
    for (uint32_t i = 1; i < b->tail; ++i) {
        const ValueCell* c = block_at(b, i);
        if (c->type != TypeNone) return false;
        TextLine l;
        l.start = start;
        l.count = c->d1 & 0xFFFF;
        l.shown = c->d1 >> 16;
        // The cast through int16_t brings the sign back: an x of -3 is stored as 0xFFFD.
        l.x = static_cast<int16_t>(c->d2 & 0xFFFF);
        l.y = static_cast<int16_t>(c->d2 >> 16);
        l.w = static_cast<int16_t>(c->d3 & 0xFFFF);
        if (l.shown > l.count) return false;
        sum += l.count;
        start += l.count;
        lines.push_back(l);
    }
    if (sum != t.text.size()) {
        lines.clear();
        return false;
    }
    return true;
}

// One none cell per line, its fields packed in the payload (count and
// shown count, x and y, width and the overhangs, 16 and 8 bits each), after
// an integer cell holding the layout key. A layout that does not fit
// these fields is not kept.
void write_cache(Context* face, uint32_t key, const TextLayout& t) {
    // shown is never more than count, so testing count covers both. One line that does not fit
    // drops the old cache as well, so no stale lines stay in the face.
    for (const TextLine& l : t.lines)
        if (l.count > 0xFFFF || !fits16(l.x) || !fits16(l.y) || !fits16(l.w)) {
            set_none(obj_field(face, FaceLineList));
            return;
        }
    Series* b = make_block(t.lines.size() + 1);
    ValueCell cell;
    set_integer(&cell, static_cast<int32_t>(key));
    *append_value(b) = cell;
    for (const TextLine& l : t.lines) {
        ValueCell* c = append_value(b);
        set_none(c);
        c->d1 = l.count | l.shown << 16;
        c->d2 = static_cast<uint16_t>(l.x) | static_cast<uint32_t>(static_cast<uint16_t>(l.y)) << 16;
        c->d3 = static_cast<uint16_t>(l.w) | static_cast<uint32_t>(t.font->left_overhang & 0xFF) << 16 |
                static_cast<uint32_t>(t.font->right_overhang & 0xFF) << 24;
    }
    set_series(obj_field(face, FaceLineList), TypeBlock, b);
}

}  // namespace

int32_t TextLayout::advance(uint8_t ch, int32_t pen) const {
    int64_t step = 40;
    if (ch != '\t') step = int64_t{font->a[ch]} + font->b[ch] + font->c[ch] + space_x;
    else if (tab_interval > 0) step = (int64_t{floor_div(pen, tab_interval)} + 1) * tab_interval - pen;
    else
        for (int32_t stop : tab_stops)
            if (stop > pen) {
                // Takes the first stop in list order beyond the pen, so the stops should ascend.
                // Past the last one the step stays at 40.
                step = int64_t{stop} - pen;
                break;
            }
    // However long the text and whatever its spacing, the pen stays where
    // sums of positions cannot overflow.
    return static_cast<int32_t>(std::clamp<int64_t>(pen + step, -FaceSumLimit, FaceSumLimit) - pen);
}

int32_t TextLayout::pen_after(const TextLine& line, uint32_t n) const {
    int32_t pen = font->left_overhang;
    n = std::min(n, line.shown);
    for (uint32_t i = 0; i < n; ++i) pen += advance(static_cast<uint8_t>(text[line.start + i]), pen);
    return pen;
}

size_t TextLayout::line_of(uint32_t index) const {
    // Counts include the newline, so in "ab\ncd" index 2 is on the first line and 3 on the second,
    // while 5, the end of the text, falls through to the last line.
    for (size_t i = 0; i < lines.size(); ++i)
        if (index < lines[i].start + lines[i].count) return i;
    return lines.empty() ? 0 : lines.size() - 1;
}

bool face_text(Context* face, std::string& out, ValueCell* string) {
    const ValueCell text = *obj_field(face, FaceText);
    if (text.type == TypeNone) return false;
    if (text.type == TypeString) {
        Series* s = cell_series(&text);
        const uint32_t at = std::min(cell_index(&text), s->tail);
        out.assign(reinterpret_cast<const char*>(s->data) + at, s->tail - at);
        if (string) set_series(string, TypeString, s, at);
        return true;
    }
    // Forming values can allocate, so the face's value and the string being built are both kept,
    // and the block's series and tail are read anew for each value.
    ValueSave keep(&text);
    Series* formed = nullptr;
    if (text.type == TypeBlock) {
        formed = make_string("", 0);
        ValueCell hold;
        set_series(&hold, TypeString, formed);
        ValueSave keep_formed(&hold);
        for (uint32_t i = cell_index(&text); i < cell_series(&text)->tail; ++i) {
            const ValueCell v = *block_at(cell_series(&text), i);
            form_value(&v, formed);
        }
    } else {
        formed = form_value(&text, nullptr);
    }
    out.assign(reinterpret_cast<const char*>(formed->data), formed->tail);
    if (string) set_series(string, TypeString, formed);
    return true;
}

void layout_face_text(WindowRecord* rec, Context* face, FontRecord* font, const std::string& text,
                      TextLayout& t) {
    const AlignWords& words = align_words();
    t.font = font;
    t.text = text;
    Context* f = obj_object(face, FaceFont);
    Context* para = obj_object(face, FacePara);
    int32_t w, h, ew, eh;
    pair_field(face, FaceSize, w, h);
    face_edge_size(face, ew, eh);
    int32_t ox = 0, oy = 0, mx = 0, my = 0, ix = 0, iy = 0, sx = 0, sy = 0;
    bool wrap = false, indent = false;
    if (para) {
        pair_field(para, ParaOrigin, ox, oy);
        pair_field(para, ParaMargin, mx, my);
        indent = pair_field(para, ParaIndent, ix, iy);
        pair_field(para, ParaScroll, sx, sy);
        const ValueCell* wrap_cell = obj_field(para, ParaWrapQ);
        wrap = wrap_cell->type == TypeLogic && wrap_cell->d1;
        const ValueCell* tabs = obj_field(para, ParaTabs);
        if (tabs->type == TypeInteger && static_cast<int32_t>(tabs->d1) > 0) {
            t.tab_interval = static_cast<int32_t>(tabs->d1);
        } else if (tabs->type == TypeBlock) {
            Series* b = cell_series(tabs);
            for (uint32_t i = cell_index(tabs); i < b->tail; ++i)
                if (block_at(b, i)->type == TypeInteger)
                    t.tab_stops.push_back(std::clamp(static_cast<int32_t>(block_at(b, i)->d1), -FaceCoordLimit, FaceCoordLimit));
        }
    }
    int32_t spx = 0, spy = 0;
    uint32_t align = 0, valign = 0;
    if (f) {
        pair_field(f, FontSpace, spx, spy);
        const ValueCell* a = obj_field(f, FontAlign);
        if (is_word_of(a, words.center)) align = words.center;
        else if (is_word_of(a, words.right)) align = words.right;
        const ValueCell* v = obj_field(f, FontValign);
        if (is_word_of(v, words.middle)) valign = words.middle;
        else if (is_word_of(v, words.bottom)) valign = words.bottom;
    }
    t.space_x = spx;
    t.space_y = spy;
    t.area_w = dev_x(rec, clamp_add(clamp_add(w, -2 * ew), -clamp_add(ox, mx)));
    t.area_h = dev_y(rec, clamp_add(clamp_add(h, -2 * eh), -clamp_add(oy, my)));
    t.ox = dev_x(rec, clamp_add(ox, sx));
    t.oy = dev_y(rec, clamp_add(oy, sy));
    const int32_t dix = indent ? dev_x(rec, ix) : 0, diy = indent ? dev_y(rec, iy) : 0;
    const int32_t lh = font->line_height;
    const uint32_t n = static_cast<uint32_t>(text.size());
    const uint32_t key = layout_key(t, wrap, dix, diy, align);
    const bool cached = n > CachedTextLength && read_cache(face, key, t, t.lines);
    if (!cached) {
        uint32_t i = 0;
        bool first = true;
        int64_t y = 0;
        for (;;) {
            const uint32_t start = i;
            // first is set at the start of a paragraph, at the top as well as after a newline, and
            // such a line loses the indent from its width.
            const int32_t width_here = t.area_w - (first ? dix : 0);
            int32_t pen = font->left_overhang;
            uint32_t k = start;
            while (k < n && text[k] != '\n') {
                const int32_t adv = t.advance(static_cast<uint8_t>(text[k]), pen);
                // The spacing after the last character may hang over the edge, the right overhang
                // may not: with width 100 and no overhang, pen 90, advance 12 and spacing 2 still
                // fit. Testing k > start puts at least one character on a wrapped line, so the
                // loop moves on however narrow the area.
                if (wrap && k > start && int64_t{pen} + adv - t.space_x + font->right_overhang > width_here) break;
                pen += adv;
                ++k;
            }
            uint32_t shown = k - start, next = k;
            bool ends_line = false;
            if (k < n && text[k] != '\n') {
                // Wrapped: at the last blank that fits (or the one just
                // past), else inside the word; blanks after it are skipped.
                uint32_t q = k;
                while (q > start && !blank(static_cast<uint8_t>(text[q]))) --q;
                uint32_t p = k;
                if (q > start) {
                    p = q;
                    while (p > start + 1 && blank(static_cast<uint8_t>(text[p - 1]))) --p;
                }
                shown = p - start;
                next = p;
                while (next < n && blank(static_cast<uint8_t>(text[next]))) ++next;
                // A newline right after the skipped blanks belongs to this line, otherwise it
                // would make an empty line of its own.
                if (next < n && text[next] == '\n') {
                    ++next;
                    ends_line = true;
                }
            } else if (k < n) {
                next = k + 1;
                ends_line = true;
            }
            // The count runs to the start of the next line, blanks and newline included, so that
            // the counts add up to the text size; read_cache and line_of rely on that.
            TextLine line{start, next - start, shown, 0, 0, 0};
            int32_t pen_end = font->left_overhang;
            for (uint32_t j = 0; j < shown; ++j) pen_end += t.advance(static_cast<uint8_t>(text[start + j]), pen_end);
            line.w = pen_end - (shown ? t.space_x : 0) + font->right_overhang;
            // In a width of 100 a line of 60 is centred at 20, and an unwrapped one of 120 starts
            // at -10.
            if (align == words.center) line.x = (width_here - line.w) / 2;
            else if (align == words.right) line.x = width_here - line.w;
            if (first) line.x += dix;
            // Vertical indent and spacing are added before the line and push down those below it:
            // with spacing 2, height 16 and no indent the lines lie at 2, 20 and 38.
            const int64_t ly = y + (first ? diy : 0) + t.space_y;
            line.y = static_cast<int32_t>(std::clamp<int64_t>(ly, -FaceSumLimit, FaceSumLimit));
            y = int64_t{line.y} + lh;
            t.lines.push_back(line);
            i = next;
            first = ends_line;
            // Tested after the push, so an empty text still gets one empty line, and a text ending
            // in a newline gets an empty last line where the caret can stand.
            if (i >= n && !ends_line) break;
        }
        if (n > CachedTextLength) write_cache(face, key, t);
    }
    t.width = 0;
    for (const TextLine& l : t.lines) t.width = std::max(t.width, l.w);
    t.height = t.lines.empty() ? 0 : t.lines.back().y + lh;
    // Shifts the origin and not the lines, so cached lines hold for any vertical alignment. Text
    // taller than the area gets a negative shift.
    if (valign == words.middle) t.oy += (t.area_h - t.height) / 2;
    else if (valign == words.bottom) t.oy += t.area_h - t.height;
}

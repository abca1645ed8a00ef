/*
 * Turns a font object into a rasterised glyph strip and keeps the result for reuse. get_font reads
 * name, style and size from the object, scales the size to device pixels and searches the list in
 * g_fonts; on a miss the platform loader supplies 256 glyphs, build_record packs them into one
 * bitmap, and the record goes to the front of the list. A hit moves nothing, so the list stays in
 * load order, newest first, as trim_fonts expects. Records belong to the list: a later load may
 * delete one, so a caller must not hold the pointer across another get_font.
 */
#include "duro/text.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/console_sink.h"
#include "duro/face.h"
#include "platform/fonts.h"
#include "text/mold.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

FontRecord* g_fonts = nullptr;
uint64_t g_serial = 0;
// What the glyph strips of all fonts may take together.
constexpr size_t StripBudget = size_t{64} << 20;

// Drops the oldest fonts past the budget, never the newest.
void trim_fonts() {
    // Walks from newest to oldest through a link pointer, so unlinking needs no previous node. The
    // size of a dropped record stays in the sum: strips of 40, 30 and 10 MiB sum to 40, 70 and 80,
    // and both older records go.
    size_t used = 0;
    for (FontRecord** link = &g_fonts; *link;) {
        used += (*link)->strip.size();
        if (used > StripBudget && *link != g_fonts) {
            FontRecord* old = *link;
            *link = old->next;
            delete old;
        } else {
            link = &(*link)->next;
        }
    }
}

bool same_name(const std::string& a, const std::string& b) {
    // tolower is undefined for negative arguments other than EOF, and a char of 0x80 or more may
    // be negative, hence the casts.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct StyleWords {
    uint32_t bold, italic, fixed, underline;
};
const StyleWords& style_words() {
    static const StyleWords w = [] {
        auto c = [](const char* s) { return canonical(intern(s)); };
        return StyleWords{c("bold"), c("italic"), c("fixed"), c("underline")};
    }();
    return w;
}

uint32_t style_bit(const ValueCell* v) {
    const StyleWords& w = style_words();
    if (is_word_of(v, w.bold)) return FontBold;
    if (is_word_of(v, w.italic)) return FontItalic;
    if (is_word_of(v, w.fixed)) return FontFixed;
    if (is_word_of(v, w.underline)) return FontUnderline;
    // An unknown style word is reported but adds no bit, so the font still loads.
    print_formatted("Bad font style!");
    return 0;
}

uint32_t style_bits(const ValueCell* style) {
    if (is_word_kind(style->type)) return style_bit(style);
    if (style->type != TypeBlock) return 0;
    uint32_t bits = 0;
    Series* b = cell_series(style);
    for (uint32_t i = cell_index(style); i < b->tail; ++i) bits |= style_bit(block_at(b, i));
    return bits;
}

std::string font_name(const ValueCell* name) {
    if (name->type == TypeNone) return "arial";
    if (is_string_kind(name->type)) {
        Series* s = cell_series(name);
        // An index past the tail is clamped to it, giving an empty name instead of a length that
        // wraps below zero.
        const uint32_t at = std::min(cell_index(name), s->tail);
        return std::string(reinterpret_cast<const char*>(s->data) + at, s->tail - at);
    }
    Series* formed = form_value(name, nullptr);
    return std::string(reinterpret_cast<const char*>(formed->data), formed->tail);
}

// A new record from the rasterised glyphs: metrics as left bearing, ink
// width and what is left of the advance, and the strip of ink cells.
FontRecord* build_record(const PlatFont& pf) {
    auto* f = new FontRecord;
    f->face_name = pf.family;
    const int32_t ascender = pf.ascender;
    f->line_height = std::max(1, pf.ascender - pf.descender);
    f->descent = -pf.descender;
    int64_t width = 0;
    for (int i = 0; i < 256; ++i) {
        const PlatGlyph& g = pf.glyphs[i];
        f->a[i] = g.width ? g.left : 0;
        f->b[i] = g.width;
        // With left -2, width 10 and advance 7 this gives a = -2, b = 10, c = -1, so the overhangs
        // become at least 2 on the left and 1 on the right.
        f->c[i] = g.advance - f->a[i] - g.width;
        f->left_overhang = std::max(f->left_overhang, -f->a[i]);
        f->right_overhang = std::max(f->right_overhang, -f->c[i]);
        f->x[i] = static_cast<int32_t>(width);
        width += f->cell_width(static_cast<uint8_t>(i));
    }
    // Rounded up to whole 16-bit units: 17 columns take 4 bytes.
    f->row_bytes = static_cast<int32_t>((width + 15) / 16 * 2);
    // A set bit is blank and a cleared bit is ink, so the strip starts as all ones.
    f->strip.assign(static_cast<size_t>(f->row_bytes) * f->line_height, 0xFF);
    for (int i = 0; i < 256; ++i) {
        const PlatGlyph& g = pf.glyphs[i];
        // A positive bearing is blank columns inside the cell; with a negative one the ink starts
        // at the cell's first column.
        const int32_t x0 = f->x[i] + std::max(f->a[i], 0);
        for (int32_t r = 0; r < g.rows; ++r) {
            const int32_t row = ascender - g.top + r;
            if (row < 0 || row >= f->line_height) continue;
            for (int32_t col = 0; col < g.width; ++col) {
                if (!(g.bits[static_cast<size_t>(r) * g.pitch + (col >> 3)] & (0x80 >> (col & 7)))) continue;
                const int32_t x = x0 + col;
                f->strip[static_cast<size_t>(row) * f->row_bytes + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
            }
        }
    }
    return f;
}

}  // namespace

FontRecord* get_font(WindowRecord* rec, Context* font) {
    const std::string name = font_name(obj_field(font, FontName));
    const uint32_t style = style_bits(obj_field(font, FontStyle));
    const ValueCell* size_cell = obj_field(font, FontSize);
    int32_t size = size_cell->type == TypeInteger ? static_cast<int32_t>(size_cell->d1) : 12;
    if (size < 1) size = 12;
    // Beyond this a glyph strip would take more memory than any text needs.
    size = std::min(size, 1000);
    // The key is the device size, so one logical size at two window scales makes two records.
    if (rec) size = std::max(1, to_device_y(rec, size));
    for (FontRecord* f = g_fonts; f; f = f->next)
        if (f->size == size && f->style == style && same_name(f->name, name)) return f;
    PlatFontRequest request;
    request.family = name;
    request.pixel_size = size;
    request.bold = style & FontBold;
    request.italic = style & FontItalic;
    request.fixed = style & FontFixed;
    auto pf = std::make_unique<PlatFont>();
    if (!plat_load_font(request, *pf)) duro_user_error("Unable to load font information");
    FontRecord* f = build_record(*pf);
    f->size = size;
    f->style = style;
    f->name = name;
    f->serial = ++g_serial;
    f->next = g_fonts;
    g_fonts = f;
    // Must follow the linking above: trimming spares the head of the list, which is now the record
    // being returned.
    trim_fonts();
    return f;
}

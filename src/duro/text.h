#pragma once
// Face text: the font cache with its one-bit glyph strips, and the layout
// that measuring, drawing and the caret natives share, so that what is
// measured, drawn and pointed at agrees to the pixel.

#include <cstdint>
#include <string>
#include <vector>

#include "duro/region.h"
#include "duro/window.h"
#include "eval/function.h"
#include "values/value.h"

constexpr uint32_t FontBold = 1, FontItalic = 2, FontFixed = 4, FontUnderline = 8;

enum FontField : uint32_t {
    FontName = 1,
    FontStyle,
    FontSize,
    FontColor,
    FontOffset,
    FontSpace,
    FontAlign,
    FontValign,
    FontShadow,
};
enum ParaField : uint32_t { ParaOrigin = 1, ParaMargin, ParaIndent, ParaTabs, ParaWrapQ, ParaScroll };
enum LineInfoField : uint32_t { LineInfoStart = 1, LineInfoNumChars, LineInfoOffset, LineInfoSize };

// One font at one pixel size and style, made once and kept while the
// strips of all fonts stay within a budget (the oldest go first, so a
// script that runs through many sizes cannot exhaust memory); a record is
// valid until the next get_font. All measures are device pixels.
struct FontRecord {
    FontRecord* next = nullptr;
    uint64_t serial = 0;  // never reused, unlike the record's address
    int32_t size = 0;
    uint32_t style = 0;
    std::string name;       // as asked for
    std::string face_name;  // the family that was found
    // The strip: 256 cells in one row, line_height rows of row_bytes bytes,
    // most significant bit first, 0 = ink.
    std::vector<uint8_t> strip;
    int32_t row_bytes = 0;
    int32_t a[256] = {}, b[256] = {}, c[256] = {};  // left bearing, ink width, right bearing
    int32_t x[256] = {};                             // cell positions in the strip
    int32_t left_overhang = 0, right_overhang = 0;
    int32_t line_height = 0, descent = 0;

    int32_t cell_width(uint8_t ch) const { return b[ch] + (a[ch] > 0 ? a[ch] : 0) + (c[ch] > 0 ? c[ch] : 0); }
    bool ink(int32_t column, int32_t row) const {
        return !(strip[static_cast<size_t>(row) * row_bytes + (column >> 3)] & (0x80 >> (column & 7)));
    }
};

// The font of the font object [font] (the size turned into device pixels
// with [rec]'s scale when given). Prints "Bad font style!" for unknown
// style words; raises the user error "Unable to load font information"
// when no font can be had.
FontRecord* get_font(WindowRecord* rec, Context* font);

// Draws the text of [face], whose outer top-left is (x, y), within [r]
// (window coordinates) into the window's backing image, with caret and
// highlight. May collect.
void draw_face_text(WindowRecord* rec, Context* face, int32_t x, int32_t y, const Region* r);

// Draws the bytes of [text] with [font] into the pixels [data] ([w] x [h])
// from the pen at (x, y), the top of the line: ink in [colour], the pen
// advancing A + B + C + [space_x], no line breaks. Clipped to the pixels.
void draw_glyph_run(const FontRecord* font, uint8_t* data, int32_t w, int32_t h, int32_t x, int32_t y,
                    const std::string& text, uint32_t colour, int32_t space_x);

// The text natives, in the order the Duro component defines them.
ValueCell* native_size_text(Frame frame, EvalPos* position);
ValueCell* native_textinfo(Frame frame, EvalPos* position);
ValueCell* native_offset_to_caret(Frame frame, EvalPos* position);
ValueCell* native_caret_to_offset(Frame frame, EvalPos* position);
ValueCell* native_local_request_file(Frame frame, EvalPos* position);

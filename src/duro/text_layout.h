#pragma once
// The line layout of a face's text, shared by drawing, measuring and the
// caret natives (private to duro/).

#include <cstdint>
#include <string>
#include <vector>

#include "duro/text.h"

struct TextLine {
    uint32_t start;   // index of the first character
    uint32_t count;   // characters up to the next line, its break included
    uint32_t shown;   // characters measured and drawn (no line feed, no blanks at a wrap)
    int32_t x, y, w;  // from the layout origin; width with the overhangs
};

struct TextLayout {
    FontRecord* font = nullptr;
    std::string text;
    // The text area from the face's edge-inset origin (device pixels), the
    // vertical alignment and scroll included.
    int32_t ox = 0, oy = 0, area_w = 0, area_h = 0;
    int32_t space_x = 0, space_y = 0;
    int32_t tab_interval = 0;       // > 0: stops every so many pixels
    std::vector<int32_t> tab_stops; // used when not empty
    std::vector<TextLine> lines;
    int32_t width = 0, height = 0;  // widest line, all lines

    int32_t advance(uint8_t ch, int32_t pen) const;
    // The pen after the first [n] characters of [line].
    int32_t pen_after(const TextLine& line, uint32_t n) const;
    // The line holding a caret at [index]: one at a wrap point belongs to
    // the next line, the end of the text to the last.
    size_t line_of(uint32_t index) const;
};

// Reads the face's text into [out] (false when it has none); [string]
// receives the string it is read from (a new one for a value that was formed).
bool face_text(Context* face, std::string& out, ValueCell* string);
// Lays out the text of [face] with [font] (device pixels with [rec]'s
// scale). Keeps the lines of a long text in the face's line-list. May collect.
void layout_face_text(WindowRecord* rec, Context* face, FontRecord* font, const std::string& text,
                      TextLayout& out);

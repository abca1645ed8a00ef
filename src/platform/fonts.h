#pragma once
// Font matching and glyph rasterising. A font is asked for by family name,
// pixel size and style; what comes back is the 256 glyphs of the byte codes
// (read as Windows-1252) as one-bit bitmaps with their metrics, from which
// the caller builds its own glyph strip and does all layout and drawing.

#include <cstdint>
#include <string>
#include <vector>

struct PlatFontRequest {
    std::string family;  // as the script named it ("arial", "DejaVu Sans" ...)
    int32_t pixel_size = 12;  // em height in pixels
    bool bold = false, italic = false, fixed = false;
};

struct PlatGlyph {
    int32_t left = 0;     // from the pen to the first ink column
    int32_t top = 0;      // from the baseline up to the first ink row
    int32_t width = 0;    // ink columns
    int32_t rows = 0;     // ink rows
    int32_t advance = 0;  // pen movement
    int32_t pitch = 0;    // bytes per bitmap row
    std::vector<uint8_t> bits;  // rows top down, most significant bit first, 1 = ink
};

struct PlatFont {
    std::string family;  // the family actually used
    int32_t ascender = 0, descender = 0;  // pixels; the descender is negative
    PlatGlyph glyphs[256];
};

// Matches and rasterises [request] into [out]: a family that is not
// installed gives the default sans (or monospace, for fixed) face. False
// only when no font at all can be had (no font libraries, no fonts).
bool plat_load_font(const PlatFontRequest& request, PlatFont& out);

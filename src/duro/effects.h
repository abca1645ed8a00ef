#pragma once
// The effect dialect: a word, or a block of effect words each followed by
// its arguments, that transforms a face's image (or its colour) before the
// body compositor lays it into the window. The face's own image is never
// changed: an effect that must write makes a working image first.

#include <cstdint>

#include "duro/window.h"
#include "values/value.h"

struct EffectBody {
    ValueCell* image;         // in: none or the face's image!; out: what to lay down
    int64_t body;             // the body colour as 0xRRGGBB, or -1; effects may change it
    const ValueCell* saved;   // the face's saved-area image, or null
    const ValueCell* font;    // the face's font
    uint32_t default_colour;  // the edge colour, else the body colour inverted
    int32_t x, y, w, h;       // the face rectangle, logical
};

// Runs [effect] over [body]. A key an effect leaves pending is applied to
// the resulting image (a private copy when it was the face's own), so the
// compositor only has to look for transparency. The caller keeps the old
// [body.image] reachable and saves the new one. May collect; a `draw` block
// or a `func` function runs script code.
void run_effects(WindowRecord* rec, const ValueCell* effect, EffectBody& body);

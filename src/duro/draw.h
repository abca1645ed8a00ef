#pragma once
// The draw dialect: lines, polygons, boxes, circles, images, text and flood
// fills painted into an image in its own pixel coordinates, everything
// clipped to the image.

#include <cstdint>

#include "duro/window.h"
#include "values/value.h"

// Reduces [block] (command words kept, every other expression evaluated)
// and paints its commands into [target], which the caller owns and keeps
// reachable. The pen starts as [body] inverted (white when [body] is -1);
// [font] is the face's font. Errors of the expressions propagate. May
// collect.
void run_draw(WindowRecord* rec, ValueCell* target, const ValueCell* font, int64_t body, const ValueCell* block);

#pragma once
// Regions: sets of pixels as horizontal bands ordered by y, each band an
// ordered list of x spans. Every dirty area and clip area of the windows is
// one. Coordinates are logical; rectangles are x, y, w, h; rows and columns
// in bands and spans are inclusive.
//
// Bands never overlap, spans inside a band never overlap or touch, and
// vertically adjacent bands with equal span lists are merged after every
// operation, so two regions holding the same pixels have the same shape.
// Nodes come from free lists and go back to them, never to the system: the
// many small region operations of an update allocate nothing once warm.

#include <cstdint>

struct RegionSpan {
    RegionSpan* next;
    int32_t first;  // first column
    int32_t last;   // last column, inclusive
};

struct RegionBand {
    RegionBand* next;
    RegionSpan* spans;
    int32_t first;  // first row
    int32_t last;   // last row, inclusive
};

struct Region {
    RegionBand* bands;  // null when empty
};

struct RegionRect {
    int32_t x, y, w, h;
};

Region* region_new();
// Returns [region] and all its nodes to the free lists; null is ignored.
void region_free(Region* region);
void region_clear(Region* region);
bool region_empty(const Region* region);

// Union with a rectangle; w or h <= 0 changes nothing.
void region_add_rect(Region* region, int32_t x, int32_t y, int32_t w, int32_t h);
// Removes a rectangle.
void region_sub_rect(Region* region, int32_t x, int32_t y, int32_t w, int32_t h);
// Intersects with a rectangle; w or h <= 0 clears the region.
void region_clip_rect(Region* region, int32_t x, int32_t y, int32_t w, int32_t h);
// True when some pixel of the rectangle is in the region.
bool region_hits_rect(const Region* region, int32_t x, int32_t y, int32_t w, int32_t h);

// [target] becomes a copy of [source].
void region_copy(Region* target, const Region* source);
void region_union(Region* target, const Region* other);
void region_subtract(Region* target, const Region* other);
void region_intersect(Region* target, const Region* other);
void region_offset(Region* region, int32_t dx, int32_t dy);

// The smallest rectangle holding the region (w = h = 0 when empty).
RegionRect region_bounds(const Region* region);
// Calls [visit] with each rectangle of the region: one per span of a band,
// top to bottom, left to right.
template <typename Visit>
void region_each_rect(const Region* region, Visit&& visit) {
    for (const RegionBand* b = region->bands; b; b = b->next)
        for (const RegionSpan* s = b->spans; s; s = s->next)
            visit(RegionRect{s->first, b->first, s->last - s->first + 1, b->last - b->first + 1});
}

// Nodes held by the free lists and in use (for tests and statistics).
struct RegionPoolStats {
    uint64_t bands_free, spans_free, heads_free;
    uint64_t bands_made, spans_made, heads_made;
};
RegionPoolStats region_pool_stats();

// Regions against a plain pixel grid: every operation on random rectangles
// must give the same pixels as the grid, in the one normal form.

#include "duro/region.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>

namespace {

// Rectangles fall in [-8, N + 24) on both axes: the grid holds all of it.
constexpr int N = 48;
// Added to a coordinate before it indexes the grid, so -8 maps to index 0.
constexpr int O = 8;
// Cells per axis: 80, which covers coordinates -8 to 71. The random rectangles end by 63 (44 + 20
// - 1), so the margin shows up spans that run too far.
constexpr int G = N + 32;
using Grid = std::bitset<G * G>;

// The far edges are exclusive, and a zero or negative size gives an empty grid. There is no range
// check here: std::bitset::set throws past the last bit.
Grid rect_grid(int x, int y, int w, int h) {
    Grid g;
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c) g.set((r + O) * G + c + O);
    return g;
}

// Paints each rectangle the region reports into a fresh grid, so two regions compare by pixels
// whatever their band structure.
Grid region_grid(const Region* region) {
    Grid g;
    region_each_rect(region, [&](RegionRect r) {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                // Tested before the write because a column out of range can still be a valid bit:
                // x = 72, y = 0 gives 8 * 80 + 80 = 720, the cell of (-8, 1).
                const bool inside = x >= -O && x < G - O && y >= -O && y < G - O;
                EXPECT_TRUE(inside) << x << "," << y;
                if (inside) g.set((y + O) * G + x + O);
            }
    });
    return g;
}

// Bands ordered and apart, spans ordered and not touching, no two adjacent
// bands with equal spans, no empty band.
void expect_normal(const Region* region) {
    const RegionBand* prev = nullptr;
    for (const RegionBand* b = region->bands; b; b = b->next) {
        ASSERT_LE(b->first, b->last);
        ASSERT_NE(b->spans, nullptr);
        if (prev) {
            ASSERT_GT(b->first, prev->last);
            // Only bands with no empty row between them must differ; across a gap, equal spans are
            // allowed.
            if (prev->last + 1 == b->first) {
                bool same = true;
                const RegionSpan *s = prev->spans, *t = b->spans;
                for (; s && t; s = s->next, t = t->next) same = same && s->first == t->first && s->last == t->last;
                // The walk stops at the shorter list, so the bands are equal only if both lists
                // ran out together.
                ASSERT_FALSE(same && !s && !t) << "adjacent equal bands at row " << b->first;
            }
        }
        for (const RegionSpan* s = b->spans; s; s = s->next) {
            ASSERT_LE(s->first, s->last);
            if (s->next) {
                // Ends are inclusive: after a span ending at 4, one starting at 5 touches and
                // should have been merged, so 6 is the lowest start.
                ASSERT_GT(s->next->first, s->last + 1);
            }
        }
        prev = b;
    }
}

TEST(Region, RandomOperationsMatchAPixelGrid) {
    // A fixed seed repeats the same sequence on each run, so the round and step in a failure
    // message lead back to the same case.
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 300; ++round) {
        Region* a = region_new();
        Region* b = region_new();
        Grid ga, gb;
        for (int step = 0; step < 12; ++step) {
            // Sizes of -1 and 0 are drawn on purpose: they must leave the region alone on add and
            // subtract, and empty it on clip.
            const int x = pick(-4, N - 4), y = pick(-4, N - 4), w = pick(-1, 20), h = pick(-1, 20);
            Region* r = pick(0, 1) ? a : b;
            Grid& g = r == a ? ga : gb;
            const Grid rg = (w > 0 && h > 0) ? rect_grid(x, y, w, h) : Grid();
            switch (pick(0, 2)) {
            case 0: region_add_rect(r, x, y, w, h); g |= rg; break;
            case 1: region_sub_rect(r, x, y, w, h); g &= ~rg; break;
            case 2:
                // Clipping discards most of a region, so it gets one step in twelve (1/3 * 1/4);
                // otherwise the regions would seldom grow complex.
                if (pick(0, 3) == 0) {
                    region_clip_rect(r, x, y, w, h);
                    g &= rg;
                } else {
                    region_add_rect(r, x, y, w, h);
                    g |= rg;
                }
                break;
            }
            expect_normal(r);
            ASSERT_EQ(region_grid(r), g) << "round " << round << " step " << step;
        }
        Region* c = region_new();
        // The two-region operations write their result into the first argument, so c is copied
        // from a again before each one.
        region_copy(c, a);
        region_union(c, b);
        expect_normal(c);
        EXPECT_EQ(region_grid(c), ga | gb);
        region_copy(c, a);
        region_subtract(c, b);
        expect_normal(c);
        EXPECT_EQ(region_grid(c), ga & ~gb);
        region_copy(c, a);
        region_intersect(c, b);
        expect_normal(c);
        EXPECT_EQ(region_grid(c), ga & gb);
        const int x = pick(0, N - 1), y = pick(0, N - 1), w = pick(1, 10), h = pick(1, 10);
        EXPECT_EQ(region_hits_rect(a, x, y, w, h), (ga & rect_grid(x, y, w, h)).any());
        region_free(a);
        region_free(b);
        region_free(c);
    }
}

TEST(Region, SelfOperationsAndOffset) {
    Region* r = region_new();
    region_add_rect(r, 0, 0, 4, 4);
    region_add_rect(r, 6, 0, 2, 2);
    // Source and destination are the same lists here, so the operation must not lose spans it
    // still has to read.
    region_union(r, r);
    EXPECT_EQ(region_grid(r), rect_grid(0, 0, 4, 4) | rect_grid(6, 0, 2, 2));
    region_offset(r, 3, 5);
    EXPECT_EQ(region_grid(r), rect_grid(3, 5, 4, 4) | rect_grid(9, 5, 2, 2));
    // Columns 3 to 6 and 9 to 10 span 8, the gap included; rows 5 to 8 give 4.
    const RegionRect bounds = region_bounds(r);
    EXPECT_EQ(bounds.x, 3);
    EXPECT_EQ(bounds.y, 5);
    EXPECT_EQ(bounds.w, 8);
    EXPECT_EQ(bounds.h, 4);
    region_subtract(r, r);
    EXPECT_TRUE(region_empty(r));
    region_add_rect(r, 1, 1, 2, 2);
    region_clip_rect(r, 0, 0, 0, 5);  // no width: clears
    EXPECT_TRUE(region_empty(r));
    region_free(r);
}

TEST(Region, TouchingRectanglesMergeIntoOne) {
    Region* r = region_new();
    region_add_rect(r, 0, 0, 5, 3);
    region_add_rect(r, 5, 0, 5, 3);  // touches on the right: one span
    region_add_rect(r, 0, 3, 10, 2);  // the same spans below: one band
    ASSERT_NE(r->bands, nullptr);
    EXPECT_EQ(r->bands->next, nullptr);
    EXPECT_EQ(r->bands->spans->next, nullptr);
    EXPECT_EQ(r->bands->first, 0);
    // Ends are inclusive: rows 0 to 2 and 3 to 4 become one band, 0 to 4.
    EXPECT_EQ(r->bands->last, 4);
    EXPECT_EQ(r->bands->spans->last, 9);
    region_free(r);
}

TEST(Region, NodesReturnToTheirFreeLists) {
    // Warm the pools, then a cycle of operations must make no new nodes.
    Region* r = region_new();
    // A staircase: row i holds the square of step i and the one before, with a free column between
    // them, so no spans merge and many nodes are needed.
    for (int i = 0; i < 20; ++i) region_add_rect(r, i * 3, i, 2, 2);
    region_free(r);
    // Taken after the free, when the warmed nodes are back on their lists.
    const RegionPoolStats before = region_pool_stats();
    for (int round = 0; round < 50; ++round) {
        Region* q = region_new();
        for (int i = 0; i < 20; ++i) region_add_rect(q, i * 3, i, 2, 2);
        // Cuts columns 10 to 14: the square at 9 loses its right column and the one at 12 goes
        // entirely, so nodes are also released midway.
        region_sub_rect(q, 10, 0, 5, 40);
        region_free(q);
    }
    const RegionPoolStats after = region_pool_stats();
    EXPECT_EQ(after.spans_made, before.spans_made);
    EXPECT_EQ(after.bands_made, before.bands_made);
    EXPECT_EQ(after.heads_made, before.heads_made);
    // The counts are not tied to one region, so this also needs every region made earlier in the
    // process to have been freed.
    EXPECT_EQ(after.spans_free, after.spans_made);
    EXPECT_EQ(after.bands_free, after.bands_made);
}

TEST(Region, HugeCoordinatesDoNotOverflow) {
    Region* r = region_new();
    // The exclusive edge would be 2147484000, past the int maximum of 2147483647.
    region_add_rect(r, 2147483000, 2147483000, 1000, 1000);
    EXPECT_TRUE(region_hits_rect(r, 2147483600, 2147483600, 5, 5));
    region_add_rect(r, -2147483647, 0, 2147483647, 1);
    // Moves the far rectangle further towards the limit. Only the normal form is checked after it,
    // as region_grid would visit every pixel.
    region_offset(r, 10, 10);
    expect_normal(r);
    region_free(r);
}

}  // namespace

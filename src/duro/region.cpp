/*
 * Does set arithmetic on pixel regions held as sorted bands of sorted spans. The rectangle calls
 * wrap their rectangle in a RectRegion on the stack, and region_op then sweeps both operands from
 * top to bottom, lets combine_spans work out the columns of each run of rows, and swaps the
 * finished list into the target. Bands, spans and region heads come from three free lists that
 * refill in blocks and are plain globals without a lock, so two threads must not use regions at
 * the same time.
 */
#include "duro/region.h"

#include <algorithm>
#include <limits>

namespace {

// Nodes are carved ten at a time and never handed back to the system.
constexpr int RefillCount = 10;

// Overlays the memory of a Region that is in the free list, so the link needs no storage of its
// own; the Region's contents are lost meanwhile.
struct FreeHead {
    FreeHead* next;
};

RegionSpan* g_free_spans = nullptr;
RegionBand* g_free_bands = nullptr;
FreeHead* g_free_heads = nullptr;
RegionPoolStats g_stats{};

RegionSpan* new_span(int32_t first, int32_t last) {
    if (!g_free_spans) {
        RegionSpan* block = new RegionSpan[RefillCount];
        for (int i = 0; i < RefillCount; ++i) {
            block[i].next = g_free_spans;
            g_free_spans = &block[i];
        }
        // The made counters grow by whole blocks, so made minus free is the number of nodes in
        // use.
        g_stats.spans_made += RefillCount;
        g_stats.spans_free += RefillCount;
    }
    RegionSpan* s = g_free_spans;
    g_free_spans = s->next;
    --g_stats.spans_free;
    s->next = nullptr;
    s->first = first;
    s->last = last;
    return s;
}

void free_spans(RegionSpan* s) {
    while (s) {
        RegionSpan* next = s->next;
        s->next = g_free_spans;
        g_free_spans = s;
        ++g_stats.spans_free;
        s = next;
    }
}

// Takes ownership of the span list: free_bands returns it together with the band.
RegionBand* new_band(int32_t first, int32_t last, RegionSpan* spans) {
    if (!g_free_bands) {
        RegionBand* block = new RegionBand[RefillCount];
        for (int i = 0; i < RefillCount; ++i) {
            block[i].next = g_free_bands;
            g_free_bands = &block[i];
        }
        g_stats.bands_made += RefillCount;
        g_stats.bands_free += RefillCount;
    }
    RegionBand* b = g_free_bands;
    g_free_bands = b->next;
    --g_stats.bands_free;
    b->next = nullptr;
    b->spans = spans;
    b->first = first;
    b->last = last;
    return b;
}

void free_bands(RegionBand* b) {
    while (b) {
        RegionBand* next = b->next;
        free_spans(b->spans);
        b->spans = nullptr;
        b->next = g_free_bands;
        g_free_bands = b;
        ++g_stats.bands_free;
        b = next;
    }
}

// Builds a span list in order, merging a span that touches the last one.
struct SpanBuilder {
    RegionSpan* head = nullptr;
    RegionSpan* tail = nullptr;
    void add(int32_t first, int32_t last) {
        // Calls must come in order of first column. After 0 to 4, adding 5 to 9 touches and gives
        // one span 0 to 9, while adding 6 to 9 starts a new one. The sum is 64-bit because last
        // may be the largest int32.
        if (tail && static_cast<int64_t>(first) <= static_cast<int64_t>(tail->last) + 1) {
            if (last > tail->last) tail->last = last;
            return;
        }
        RegionSpan* s = new_span(first, last);
        if (tail) tail->next = s;
        else head = s;
        tail = s;
    }
};

enum class Op { Union, Subtract, Intersect };

RegionSpan* combine_spans(const RegionSpan* a, const RegionSpan* b, Op op) {
    SpanBuilder out;
    switch (op) {
    case Op::Union:
        while (a || b) {
            // The pick is a reference to a or b itself, so stepping it below advances the list the
            // span came from.
            const RegionSpan*& pick = (!b || (a && a->first <= b->first)) ? a : b;
            out.add(pick->first, pick->last);
            pick = pick->next;
        }
        break;
    case Op::Intersect:
        while (a && b) {
            const int32_t lo = std::max(a->first, b->first);
            const int32_t hi = std::min(a->last, b->last);
            if (lo <= hi) out.add(lo, hi);
            // The span that ends first can meet nothing further in the other list. With 0-9 and
            // 20-29 against 5-24 the result is 5-9 and 20-24.
            if (a->last < b->last) a = a->next;
            else b = b->next;
        }
        break;
    case Op::Subtract:
        for (; a; a = a->next) {
            int64_t from = a->first;
            while (b && b->last < from) b = b->next;
            // Scans ahead with a second pointer because one span of b can cut several spans of a.
            // Taking 5-22 from 0-9 and 20-29 leaves 0-4 and 23-29: the cutting span is still at b
            // when the second span is reached.
            const RegionSpan* c = b;
            while (c && c->first <= a->last) {
                if (c->first > from) out.add(static_cast<int32_t>(from), c->first - 1);
                from = static_cast<int64_t>(c->last) + 1;
                if (from > a->last) break;
                c = c->next;
            }
            if (from <= a->last) out.add(static_cast<int32_t>(from), a->last);
        }
        break;
    }
    return out.head;
}

bool same_spans(const RegionSpan* a, const RegionSpan* b) {
    for (; a && b; a = a->next, b = b->next)
        if (a->first != b->first || a->last != b->last) return false;
    return !a && !b;
}

// [target] := [target] op [other], band by band. [other] may be [target]:
// the old bands are released only once the new ones are built.
void region_op(Region* target, const Region* other, Op op) {
    // Each round handles a run of rows in which neither operand changes. Subtracting rows 3 to 5
    // from rows 0 to 9 over the same columns gives runs 0-2, 3-5 and 6-9; the middle run has no
    // spans left and makes no band.
    const RegionBand* a = target->bands;
    const RegionBand* b = other->bands;
    RegionBand* head = nullptr;
    RegionBand* tail = nullptr;
    // Rows are tracked in 64 bits so that the row after the largest int32 can be expressed.
    int64_t y = std::numeric_limits<int64_t>::min();
    for (;;) {
        while (a && a->last < y) a = a->next;
        while (b && b->last < y) b = b->next;
        if (op == Op::Intersect && (!a || !b)) break;
        if (op == Op::Subtract && !a) break;
        if (!a && !b) break;
        // The next row anything starts on, then the rows until anything changes.
        int64_t top = std::numeric_limits<int64_t>::max();
        if (a) top = std::min<int64_t>(top, std::max<int64_t>(y, a->first));
        if (b) top = std::min<int64_t>(top, std::max<int64_t>(y, b->first));
        y = top;
        const bool in_a = a && a->first <= y;
        const bool in_b = b && b->first <= y;
        int64_t bottom = std::numeric_limits<int64_t>::max();
        // A band that covers y limits the run by its last row, one that starts later by the row
        // before its first.
        if (a) bottom = std::min<int64_t>(bottom, in_a ? a->last : static_cast<int64_t>(a->first) - 1);
        if (b) bottom = std::min<int64_t>(bottom, in_b ? b->last : static_cast<int64_t>(b->first) - 1);
        RegionSpan* spans = combine_spans(in_a ? a->spans : nullptr, in_b ? b->spans : nullptr, op);
        if (spans) {
            // Extending the previous band instead of adding an equal neighbour keeps one shape per
            // set of pixels.
            if (tail && static_cast<int64_t>(tail->last) + 1 == y && same_spans(tail->spans, spans)) {
                tail->last = static_cast<int32_t>(bottom);
                free_spans(spans);
            } else {
                RegionBand* band = new_band(static_cast<int32_t>(y), static_cast<int32_t>(bottom), spans);
                if (tail) tail->next = band;
                else head = band;
                tail = band;
            }
        }
        if (bottom >= std::numeric_limits<int32_t>::max()) break;
        y = bottom + 1;
    }
    // Freeing earlier would put nodes still being read back into the pool when other is target.
    RegionBand* old = target->bands;
    target->bands = head;
    free_bands(old);
}

int32_t clamp32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// A one-rectangle region on the stack, for the rectangle operations.
struct RectRegion {
    // These nodes are not from the pools, so a RectRegion may serve as the other operand of
    // region_op but not as its target, whose bands are freed. The pointers lead to its own
    // members, so it must not be copied.
    RegionSpan span;
    RegionBand band;
    Region region;
    RectRegion(int32_t x, int32_t y, int32_t w, int32_t h) {
        // Needs w and h of at least 1, which the callers check first. The last column saturates: x
        // = 2147483000 with w = 1000 ends at 2147483647.
        span = RegionSpan{nullptr, x, clamp32(static_cast<int64_t>(x) + w - 1)};
        band = RegionBand{nullptr, &span, y, clamp32(static_cast<int64_t>(y) + h - 1)};
        region.bands = &band;
    }
};

}  // namespace

Region* region_new() {
    if (!g_free_heads) {
        // A head is large enough to hold the free-list link.
        static_assert(sizeof(Region) >= sizeof(FreeHead));
        Region* block = new Region[RefillCount];
        for (int i = 0; i < RefillCount; ++i) {
            FreeHead* f = reinterpret_cast<FreeHead*>(&block[i]);
            f->next = g_free_heads;
            g_free_heads = f;
        }
        g_stats.heads_made += RefillCount;
        g_stats.heads_free += RefillCount;
    }
    FreeHead* f = g_free_heads;
    g_free_heads = f->next;
    --g_stats.heads_free;
    Region* r = reinterpret_cast<Region*>(f);
    // While the head was free its memory held the list link, so the field must be reset.
    r->bands = nullptr;
    return r;
}

void region_free(Region* region) {
    if (!region) return;
    // Must come before the link is written, which overwrites the bands pointer and would lose the
    // nodes.
    region_clear(region);
    FreeHead* f = reinterpret_cast<FreeHead*>(region);
    f->next = g_free_heads;
    g_free_heads = f;
    ++g_stats.heads_free;
}

void region_clear(Region* region) {
    free_bands(region->bands);
    region->bands = nullptr;
}

bool region_empty(const Region* region) { return region->bands == nullptr; }

void region_add_rect(Region* region, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    RectRegion r(x, y, w, h);
    region_op(region, &r.region, Op::Union);
}

void region_sub_rect(Region* region, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    RectRegion r(x, y, w, h);
    region_op(region, &r.region, Op::Subtract);
}

void region_clip_rect(Region* region, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        region_clear(region);
        return;
    }
    RectRegion r(x, y, w, h);
    region_op(region, &r.region, Op::Intersect);
}

bool region_hits_rect(const Region* region, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return false;
    const int64_t right = static_cast<int64_t>(x) + w - 1;
    const int64_t bottom = static_cast<int64_t>(y) + h - 1;
    // Bands and spans are sorted, so both loops stop at the first one past the rectangle. Nothing
    // is allocated, which makes this a cheap test before building a region.
    for (const RegionBand* b = region->bands; b && b->first <= bottom; b = b->next) {
        if (b->last < y) continue;
        for (const RegionSpan* s = b->spans; s && s->first <= right; s = s->next)
            if (s->last >= x) return true;
    }
    return false;
}

void region_copy(Region* target, const Region* source) {
    // Without this, clearing the target would empty the source too.
    if (target == source) return;
    region_clear(target);
    RegionBand* tail = nullptr;
    for (const RegionBand* b = source->bands; b; b = b->next) {
        SpanBuilder spans;
        for (const RegionSpan* s = b->spans; s; s = s->next) spans.add(s->first, s->last);
        RegionBand* band = new_band(b->first, b->last, spans.head);
        if (tail) tail->next = band;
        else target->bands = band;
        tail = band;
    }
}

void region_union(Region* target, const Region* other) { region_op(target, other, Op::Union); }
void region_subtract(Region* target, const Region* other) { region_op(target, other, Op::Subtract); }
void region_intersect(Region* target, const Region* other) { region_op(target, other, Op::Intersect); }

void region_offset(Region* region, int32_t dx, int32_t dy) {
    // An equal shift of all nodes keeps their order and gaps, so no rebuild is needed; at the
    // int32 limits values saturate instead of wrapping.
    for (RegionBand* b = region->bands; b; b = b->next) {
        b->first = clamp32(static_cast<int64_t>(b->first) + dy);
        b->last = clamp32(static_cast<int64_t>(b->last) + dy);
        for (RegionSpan* s = b->spans; s; s = s->next) {
            s->first = clamp32(static_cast<int64_t>(s->first) + dx);
            s->last = clamp32(static_cast<int64_t>(s->last) + dx);
        }
    }
}

RegionRect region_bounds(const Region* region) {
    if (!region->bands) return RegionRect{0, 0, 0, 0};
    int64_t left = std::numeric_limits<int64_t>::max(), right = std::numeric_limits<int64_t>::min();
    const RegionBand* last_band = region->bands;
    for (const RegionBand* b = region->bands; b; b = b->next) {
        last_band = b;
        // The first span of a band is its leftmost and the last its rightmost. Reading spans
        // without a null check relies on region_op not storing a band without spans.
        left = std::min<int64_t>(left, b->spans->first);
        for (const RegionSpan* s = b->spans; s; s = s->next)
            if (!s->next) right = std::max<int64_t>(right, s->last);
    }
    return RegionRect{static_cast<int32_t>(left), region->bands->first, clamp32(right - left + 1),
                      clamp32(static_cast<int64_t>(last_band->last) - region->bands->first + 1)};
}

RegionPoolStats region_pool_stats() { return g_stats; }

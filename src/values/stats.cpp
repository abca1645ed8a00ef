// Memory figures for the `stats` native.

#include <climits>

#include "base/console_sink.h"
#include "values/collector.h"
#include "values/pool_internal.h"
#include "values/series.h"

namespace {

// Saturates instead of wrapping: a byte total of 3,000,000,000 is stored as 2147483647, where a
// plain narrowing would turn it negative.
int32_t clip(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// The new block comes back unguarded, so a caller must link or guard it before allocating again.
// [values] holds plain numbers, so a collection inside make_block cannot disturb them.
Series* integer_block(const uint64_t* values, size_t count) {
    Series* b = make_block(count);
    for (size_t i = 0; i < count; ++i) set_integer(block_at(b, static_cast<uint32_t>(i)), clip(values[i]));
    b->tail = static_cast<uint32_t>(count);
    set_end(block_at(b, b->tail));
    return b;
}

}  // namespace

SeriesStats stats_series() {
    SeriesStats s = {};
    for_each_header([&](Series* h) {
        s.total += 1;
        // The walk also visits headers that are not in use; width 0 is what tells them apart.
        if (h->width == 0) s.not_in_use += 1;
        else if (h->width == sizeof(ValueCell)) s.value_series += 1;
        else if (h->width == 1) s.byte_series += 1;
        else s.other_width += 1;
    });
    s.free_list = pool_stats(PoolSeriesHeaders).free_count;
    s.expansions = g_memory.expansions;
    return s;
}

FrameStats stats_frames() {
    FrameStats f = {};
    const uint32_t high = context_high_water();
    for (uint32_t h = 1; h < high; ++h) {
        Context* c = context_from_handle(h);
        f.total += 1;
        if (c->values) {
            f.used += 1;
            // Counts cells up to the tail, not capacity. An argument window standing in for the
            // list swaps its data and size but not its tail, so the sum is unaffected.
            f.value_slots += context_values(c)->tail;
        } else {
            f.unused += 1;
        }
    }
    f.free_list = pool_stats(PoolContexts).free_count;
    return f;
}

void stats_types(uint32_t counts[TypeCount]) {
    for (unsigned i = 0; i < TypeCount; ++i) counts[i] = 0;
    for_each_header([&](Series* h) {
        // Skips unused headers too, since their width is 0.
        if (h->width != sizeof(ValueCell)) return;
        for (uint32_t i = 0; i < h->tail; ++i) {
            const ValueCell* v = block_at(h, i);
            // Must come before the count below, because a bad type would index past the end of
            // [counts].
            if (v->type >= TypeCount) {
                print_formatted("Stats: bad series value: %d in: %x offset: %d size: %d", v->type,
                                static_cast<int>(series_handle(h)), static_cast<int>(i), static_cast<int>(h->tail));
                continue;
            }
            counts[v->type] += 1;
        }
        if (block_at(h, h->tail)->type != TypeEnd)
            print_formatted("Stats: improper block termination: %x", static_cast<int>(series_handle(h)));
    });
}

Series* stats_pools_block() {
    // Build every row before allocating, so the figures describe one moment.
    PoolStats rows[PoolCount];
    for (unsigned i = 0; i < PoolCount; ++i) rows[i] = pool_stats(i);
    Series* outer = make_block(PoolCount);
    // Each integer_block call below may collect, and until this function returns only the guard
    // keeps [outer] reachable.
    SeriesGuard guard(outer);
    for (unsigned i = 0; i < PoolCount; ++i) {
        const PoolStats& p = rows[i];
        uint64_t v[6] = {p.unit_size, p.total_units, p.free_count, p.units_per_segment, p.segments, p.segment_bytes};
        Series* row = integer_block(v, 6);
        set_series(block_at(outer, i), TypeBlock, row, 0);
        // The tail advances row by row, so the next allocation finds the rows made so far inside
        // the block: after i = 2 it is 3, covering rows 0 to 2.
        outer->tail = i + 1;
        set_end(block_at(outer, outer->tail));
    }
    return outer;
}

Series* stats_series_block() {
    // The figures are taken before the result block is made, so they don't include it.
    SeriesStats s = stats_series();
    uint64_t v[7] = {s.total, s.value_series, s.byte_series, s.other_width, s.not_in_use, s.free_list, s.expansions};
    return integer_block(v, 7);
}

Series* stats_frames_block() {
    FrameStats f = stats_frames();
    uint64_t v[5] = {f.total, f.used, f.unused, f.free_list, f.value_slots};
    return integer_block(v, 5);
}

Series* stats_recycle_block() {
    const CollectorCounters& c = g_collector;
    // A ballast below zero is reported as 0; cast directly, -5 would become a huge unsigned number
    // and clip to 2147483647.
    uint64_t v[6] = {c.collections,          c.headers_freed_total, c.headers_freed_last,
                     c.contexts_freed_total, c.contexts_freed_last,
                     static_cast<uint64_t>(g_memory.ballast < 0 ? 0 : g_memory.ballast)};
    return integer_block(v, 6);
}

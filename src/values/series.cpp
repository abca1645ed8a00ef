// Creating, growing, shrinking and copying series.

#include "values/series.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/fatal.h"
#include "base/raise.h"
#include "values/collector.h"
#include "values/pool_internal.h"

MemoryCounters g_memory = {BallastDefault, BallastDefault, false, 0};

namespace {

// Torture mode poisons released memory and never reuses it, so a stale
// reference reads garbage or trips the collector's freed check.
uint8_t* const PoisonPointer = reinterpret_cast<uint8_t*>(uintptr_t{0xDEADBEEF});
uint8_t* const FreedPointer = reinterpret_cast<uint8_t*>(uintptr_t{0xBAD1BAD1});

// Buffers poisoned in torture mode are never reused, but stay listed so
// the leak checker does not report them. The list itself is never
// destroyed: the checker runs after static destructors.
std::vector<uint8_t*>* const g_poisoned = new std::vector<uint8_t*>;

void poison_buffer(uint8_t* data, uint32_t size) {
    std::memset(data, 0xFF, size);
    g_poisoned->push_back(data);
}

void release_buffer(uint8_t* data, uint32_t size) {
    if (torture_mode()) {
        poison_buffer(data, size);
        return;
    }
    int64_t b = static_cast<int64_t>(g_memory.ballast) + size;
    g_memory.ballast = b > g_memory.ballast_limit ? g_memory.ballast_limit : static_cast<int32_t>(b);
    free_buffer(data, size);
}

void maybe_collect() {
    if (g_memory.ballast < 1 && g_memory.collector_enabled) collect();
}

void write_terminator(Series* s) {
    uint8_t* at = series_unit(s, s->tail);
    // The two common widths are written without a library call.
    if (s->width == 1) *at = 0;
    else if (s->width == sizeof(ValueCell)) std::memset(at, 0, sizeof(ValueCell));
    else std::memset(at, 0, s->width);
}

uint64_t checked_bytes(uint64_t units, unsigned width) {
    if (units > SeriesMaxBytes / width || units * width > SeriesMaxBytes) raise(ErrorCode::NoMemory);
    return units * width;
}

// Replaces the buffer of [s] by a larger one with a gap of [delta] units at
// [index]. The header stays, so every value that refers to [s] sees the move.
// [grow_pow2] sizes a large buffer as a power of two, else as it needs.
void move_series(Series* s, uint32_t index, uint32_t delta, bool grow_pow2 = true) {
    const unsigned w = s->width;
    const uint64_t bytes = checked_bytes(static_cast<uint64_t>(s->tail) + delta + 2, w);
    if (g_memory.ballast < 1 && g_memory.collector_enabled) {
        if (s->flags & SeriesNoGuard) {
            collect();
        } else {
            SeriesGuard guard(s);
            collect();
        }
    }
    BufferInfo nb;
    // A large buffer grows in place where the system can: no second copy
    // is resident while the contents move. Torture mode keeps every old
    // buffer poisoned instead, to catch pointers into it.
    if (!torture_mode() && grow_system_buffer(s->data, s->size, bytes, nb, grow_pow2)) {
        const uint32_t old_size = s->size;
        g_memory.ballast -= static_cast<int32_t>(nb.size);
        std::memmove(nb.data + static_cast<size_t>(index + delta) * w, nb.data + static_cast<size_t>(index) * w,
                     static_cast<size_t>(s->tail - index + 1) * w);
        s->data = nb.data;
        s->size = nb.size;
        s->tail += delta;
        const int64_t b = static_cast<int64_t>(g_memory.ballast) + old_size;
        g_memory.ballast = b > g_memory.ballast_limit ? g_memory.ballast_limit : static_cast<int32_t>(b);
        g_memory.expansions += 1;
        return;
    }
    if (!alloc_buffer(bytes, grow_pow2, nb)) raise(ErrorCode::NoMemory);
    g_memory.ballast -= static_cast<int32_t>(nb.size);
    std::memcpy(nb.data, s->data, static_cast<size_t>(index) * w);
    std::memcpy(nb.data + static_cast<size_t>(index + delta) * w, s->data + static_cast<size_t>(index) * w,
                static_cast<size_t>(s->tail - index + 1) * w);
    uint8_t* old = s->data;
    uint32_t old_size = s->size;
    s->data = nb.data;
    s->size = nb.size;
    s->tail += delta;
    release_buffer(old, old_size);
    g_memory.expansions += 1;
}

}  // namespace

Series* make_series(uint64_t units, unsigned width, bool grow_pow2) {
    if (width == 0) width = 1;
    uint64_t bytes = checked_bytes(units ? units : 1, width);
    maybe_collect();
    Series* s = static_cast<Series*>(pool_alloc(PoolSeriesHeaders));
    BufferInfo b;
    if (!alloc_buffer(bytes, grow_pow2, b)) {
        s->width = 0;
        pool_free(PoolSeriesHeaders, s);
        raise(ErrorCode::NoMemory);
    }
    g_memory.ballast -= static_cast<int32_t>(b.size);
    s->tail = 0;
    s->size = b.size;
    s->data = b.data;
    s->width = static_cast<uint8_t>(width);
    s->flags = 0;
    s->freed = 0;
    s->walk = 0;
    s->companion = 0;
    write_terminator(s);
    return s;
}

void free_series(Series* s) {
    if (s->width == 0) crash("Freeing a released series");
    if (torture_mode()) {
        poison_buffer(s->data, s->size);
        s->width = 0;
        s->freed = 1;
        s->tail = 0xDEADBEEF;
        s->size = 0xDEADBEEF;
        s->data = PoisonPointer;
        return;
    }
    release_buffer(s->data, s->size);
    s->width = 0;
    s->flags = 0;
    s->data = FreedPointer;
    pool_free(PoolSeriesHeaders, s);
}

namespace {

[[gnu::noinline]] void expand_series_general(Series* s, uint64_t index, uint64_t delta) {
    const unsigned w = s->width;
    checked_bytes(static_cast<uint64_t>(s->tail) + delta + 2, w);
    if (delta > SeriesMaxBytes) crash("Expand series overflow");
    if (index > s->tail) index = s->tail;
    const uint32_t i = static_cast<uint32_t>(index);
    const uint32_t d = static_cast<uint32_t>(delta);
    if (static_cast<uint64_t>(w) * (static_cast<uint64_t>(s->tail) + d + 1) < s->size) {
        std::memmove(s->data + static_cast<size_t>(i + d) * w, s->data + static_cast<size_t>(i) * w,
                     static_cast<size_t>(s->tail - i + 1) * w);
        s->tail += d;
        return;
    }
    if (s->flags & SeriesFixed) raise(ErrorCode::GlobalsFull);
    move_series(s, i, d);
}

}  // namespace

void expand_series(Series* s, uint64_t index, uint64_t delta) {
    if (delta == 0) return;
    // Growing at the tail within the buffer, the commonest case, moves the
    // terminator unit alone, a byte or a cell, with no library call. The
    // room test is stricter than the general one, so nothing it lets
    // through could have been refused there.
    const unsigned w = s->width;
    const uint32_t tail = s->tail;
    if (index >= tail && delta <= SeriesMaxBytes && (w == 1 || w == sizeof(ValueCell))) {
        const uint64_t need = (static_cast<uint64_t>(tail) + delta + 2) * w;
        if (need <= s->size && need <= SeriesMaxBytes) {
            const size_t to = static_cast<size_t>(tail + delta) * w;
            if (w == 1) s->data[to] = s->data[tail];
            else std::memcpy(s->data + to, s->data + static_cast<size_t>(tail) * w, sizeof(ValueCell));
            s->tail = static_cast<uint32_t>(tail + delta);
            return;
        }
    }
    expand_series_general(s, index, delta);
}

void extend_series(Series* s, uint64_t delta) {
    if (delta == 0) return;
    const unsigned w = s->width;
    checked_bytes(static_cast<uint64_t>(s->tail) + delta + 2, w);
    if (delta > SeriesMaxBytes) crash("Expand series overflow");
    const uint32_t tail = s->tail;
    const uint32_t d = static_cast<uint32_t>(delta);
    if (static_cast<uint64_t>(w) * (static_cast<uint64_t>(tail) + d + 1) < s->size) {
        std::memmove(series_unit(s, tail + d), series_unit(s, tail), w);
        s->tail = tail + d;
        return;
    }
    if (s->flags & SeriesFixed) raise(ErrorCode::GlobalsFull);
    move_series(s, tail, d, false);
}

void reserve_series(Series* s, uint64_t delta) {
    uint32_t tail = s->tail;
    expand_series(s, tail, delta);
    s->tail = tail;
    write_terminator(s);
}

uint32_t insert_units(Series* s, uint64_t index, const void* src, uint64_t count) {
    if (index > s->tail) index = s->tail;
    if (count == 0) return static_cast<uint32_t>(index);
    const unsigned w = s->width;
    // A source inside the series itself would move or shift with the gap.
    std::unique_ptr<uint8_t[]> copy;
    const uint8_t* from = static_cast<const uint8_t*>(src);
    if (from && from < s->data + s->size && from + count * w > s->data) {
        copy.reset(new uint8_t[count * w]);
        std::memcpy(copy.get(), from, count * w);
        from = copy.get();
    }
    expand_series(s, index, count);
    if (from) std::memcpy(series_unit(s, static_cast<uint32_t>(index)), from, count * w);
    return static_cast<uint32_t>(index + count);
}

uint32_t append_units(Series* s, const void* src, uint64_t count) {
    insert_units(s, s->tail, src, count);
    write_terminator(s);
    return s->tail;
}

ValueCell* append_value(Series* block) {
    expand_series(block, block->tail, 1);
    ValueCell* c = block_at(block, block->tail - 1);
    set_none(c);
    set_end(block_at(block, block->tail));
    return c;
}

void remove_units(Series* s, int64_t index, int64_t count) {
    if (count <= 0 || index < 0 || index >= s->tail) return;
    const unsigned w = s->width;
    if (index + count < s->tail) {
        std::memmove(s->data + index * w, s->data + (index + count) * w, static_cast<size_t>(s->tail - index - count + 1) * w);
        s->tail -= static_cast<uint32_t>(count);
    } else {
        s->tail = static_cast<uint32_t>(index);
        write_terminator(s);
    }
}

void clear_series(Series* s) { std::memset(s->data, 0, s->size); }

void terminate_series(Series* s) { write_terminator(s); }

Series* make_string(const char* bytes, size_t length) {
    if (!bytes) length = 0;
    Series* s = make_series(static_cast<uint64_t>(length) + 1, 1);
    if (length) std::memcpy(s->data, bytes, length);
    s->tail = static_cast<uint32_t>(length);
    s->data[length] = 0;
    return s;
}

ValueCell* make_string_value(ValueCell* cell, const char* bytes, size_t length) {
    Series* s = make_string(bytes, length);
    if (!cell) cell = result_cell();
    set_series(cell, TypeString, s, 0);
    return cell;
}

Series* make_block(size_t count, const ValueCell* cells) {
    Series* s = make_series(static_cast<uint64_t>(count) + 1, sizeof(ValueCell));
    if (cells && count) {
        std::memcpy(s->data, cells, count * sizeof(ValueCell));
        s->tail = static_cast<uint32_t>(count);
    }
    set_end(block_at(s, s->tail));
    return s;
}

Series* copy_series(Series* s) {
    SeriesGuard guard(s);
    Series* c = make_series(static_cast<uint64_t>(s->tail) + 1, s->width);
    std::memcpy(c->data, s->data, static_cast<size_t>(s->tail) * s->width);
    c->tail = s->tail;
    write_terminator(c);
    return c;
}

namespace {

// Gives the nested value in cell [i] of [copy] its own series, unless it is
// a block kind (those the caller descends into). The cell still names the
// original, so the original stays reachable while it is copied.
void copy_byte_value(Series* copy, uint32_t i) {
    ValueCell* v = block_at(copy, i);  // the copy never moves while it is filled
    Series* c = copy_series(cell_series(v));
    v = block_at(copy, i);
    v->d1 = series_handle(c);
    if (v->type == TypeImage && v->d3) {
        SeriesGuard g(c);
        v->d3 = series_handle(copy_series(cell_extra(v)));
    }
}

void copy_extra_series(ValueCell* v) {
    if ((v->type == TypeHash || v->type == TypeList) && v->d3) v->d3 = series_handle(copy_series(cell_extra(v)));
}

// Copies depth first with a heap stack, so nesting depth costs no host
// stack. A block met again while it is being copied (it contains itself)
// gets the copy under way, so the copy contains itself too.
Series* copy_block_deep(Series* s, uint32_t index, uint32_t count) {
    struct Frame {
        Series* copy;
        uint32_t next;   // the next cell of the copy to look at
        Series* source;  // the whole series this copies, or null
    };
    // The blocks under way are the sources of the frames: the first few are
    // searched in place, and only those deeper than that go in a map.
    constexpr size_t Searched = 16;
    Series* top = copy_block(s, index, count, false);
    SeriesGuard guard(top);  // every inner copy is linked into it at once
    std::vector<Frame> frames;
    frames.reserve(Searched);
    std::unordered_map<Series*, Series*> deeper;
    auto under_way = [&](Series* source) -> Series* {
        const size_t n = frames.size() < Searched ? frames.size() : Searched;
        for (size_t k = 0; k < n; ++k)
            if (frames[k].source == source) return frames[k].copy;
        if (deeper.empty()) return nullptr;
        auto it = deeper.find(source);
        return it == deeper.end() ? nullptr : it->second;
    };
    const bool whole = index == 0 && count == s->tail;
    frames.push_back({top, 0, whole ? s : nullptr});
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next >= f.copy->tail) {
            if (f.source && frames.size() > Searched) deeper.erase(f.source);
            frames.pop_back();
            continue;
        }
        Series* parent = f.copy;
        const uint32_t i = f.next++;
        ValueCell* v = block_at(parent, i);
        if (!references_series(v->type) || v->d1 == 0) continue;
        if (v->type < TypeBlock) {
            copy_byte_value(parent, i);
            continue;
        }
        Series* inner = cell_series(v);
        if (Series* copy = under_way(inner)) {
            v->d1 = series_handle(copy);
            copy_extra_series(v);
            continue;
        }
        Series* c = copy_block(inner, 0, inner->tail, false);
        v = block_at(parent, i);
        v->d1 = series_handle(c);
        copy_extra_series(v);  // [c] is reachable through [v] now
        if (frames.size() >= Searched) deeper.emplace(inner, c);
        frames.push_back({c, 0, inner});  // [f] is not used past this point
    }
    return top;
}

}  // namespace

Series* copy_block(Series* s, uint32_t index, uint32_t count, bool deep) {
    if (index > s->tail) index = s->tail;
    uint32_t available = s->tail - index;
    uint32_t n = (count == 0 || count > available) ? available : count;
    if (deep) return copy_block_deep(s, index, n);
    SeriesGuard guard(s);
    Series* c = make_series(static_cast<uint64_t>(n) + 1, sizeof(ValueCell));
    std::memcpy(c->data, block_at(s, index), static_cast<size_t>(n) * sizeof(ValueCell));
    c->tail = n;
    set_end(block_at(c, n));
    return c;
}

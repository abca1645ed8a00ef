// Size-class pools. Buffers up to 4 KiB come from pools 0-19; series
// headers and contexts come from two arenas in reserved address ranges, so
// that their handles are indexes. The segments of pools 0-19 are carved
// from a third reserved range (zero-filled, as the system gives fresh
// pages), and a new segment's units are handed out from a bump pointer
// rather than threaded on the free list first: a segment's pages are only
// touched once its units are used, which keeps start-up's page faults down.
//
// Start-up alone fills about a megabyte of small buffers and a third of one
// with series headers, one page fault per 4 KiB page touched. Both start in
// one large page: the segments are carved downwards from a point inside it,
// the header arena grows upwards from the same point, so the page takes all
// those faults at once and costs no more resident memory than the small
// buffers alone would. Beyond that page both continue on ordinary pages: a
// large page could hold much more than a program has touched.

#include "values/pool_internal.h"

#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "platform/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTO_ASAN 1
#endif
#endif

#ifdef KESTO_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
// A free unit is poisoned whole (its next link included, which only the
// pool reads, after unpoisoning), so host code that touches a released
// small buffer is caught.
#define POISON_UNIT(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON_UNIT(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON_UNIT(p, n) ((void)0)
#define UNPOISON_UNIT(p, n) ((void)0)
#endif

uint8_t* g_header_base = nullptr;
uint8_t* g_context_base = nullptr;

namespace {

struct Segment {
    Segment* next;
    size_t bytes;
    uint8_t* units;
};

// Segment records of the data pools sit in front of their units; keep the
// units 16-byte aligned.
constexpr size_t SegmentHeaderBytes = 32;
static_assert(sizeof(Segment) <= SegmentHeaderBytes);

struct Pool {
    uint32_t unit_size;
    uint32_t units_per_segment;
    uint32_t free_count;
    Segment* segments;
    void* free_list;
    uint64_t total_units;  // bytes, for the system pool
    uint32_t segment_count;
    uint64_t segment_bytes;
    uint8_t* fresh;       // the newest segment's units not handed out yet
    uint32_t fresh_left;  // (taken before growing again, after the free list)
};

// An arena: one reserved range committed segment by segment. Unit 0 is never
// handed out, so handle 0 stays null.
struct Arena {
    uint8_t* base;
    size_t reserved_bytes;
    size_t committed_bytes;
    uint32_t next_unit;  // units carved so far (high-water mark)
};

Pool g_pools[PoolCount];
Arena g_arenas[2];  // headers, contexts
bool g_pools_ready = false;

// The range the segments of pools 0-19 come from, carved downwards from
// [top]. Segments are never released, so it only grows; when it is used up
// they come from the system allocator.
struct SegmentRange {
    uint8_t* top;
    size_t reserved_bytes;
    size_t committed_bytes;  // below top
    size_t used_bytes;       // below top
};
SegmentRange g_segment_range;
// The segments' part of the shared large page, when there is one.
uint8_t* g_shared_low = nullptr;
uint8_t* g_shared_high = nullptr;

// Commits whole steps of this many bytes ahead: every commit is a system
// call, and committed pages cost nothing until they are touched. A step is
// one large page.
constexpr size_t CommitStep = size_t(2) << 20;
constexpr size_t LargePage = size_t(2) << 20;
// Where the shared large page is split: the segments get the part below,
// the header arena the part above. Start-up fills about 1.1 MB of the one
// and 0.3 MB of the other.
constexpr size_t SharedSegmentBytes = size_t(3) << 19;  // 1.5 MB
// The largest system-sized buffer taken from the shared page.
constexpr uint64_t MaxSharedBuffer = uint64_t{256} << 10;

constexpr size_t SegmentReserve = size_t(64) << 30;
constexpr size_t HeaderReserve = size_t(16) << 30;
constexpr size_t ContextReserve = size_t(4) << 30;

Arena& arena_of(unsigned pool) { return g_arenas[pool - PoolSeriesHeaders]; }
bool is_arena(unsigned pool) { return pool == PoolSeriesHeaders || pool == PoolContexts; }

uint32_t units_per_segment_for(unsigned pool) {
    if (pool == 0) return 256;
    if (pool <= 2) return 128;
    if (pool <= 4) return 64;
    if (pool <= 15) return 32;
    switch (pool) {
    case 16: return 16;
    case 17: return 8;
    case 18: return 8;
    case 19: return 4;
    case PoolSeriesHeaders: return 512;
    case PoolContexts: return 256;
    default: return 1;
    }
}

uint32_t unit_size_for(unsigned pool) {
    if (pool < 16) return 16 * (pool + 1);
    switch (pool) {
    case 16: return 512;
    case 17: return 1024;
    case 18: return 2048;
    case 19: return 4096;
    case PoolSeriesHeaders: return sizeof(Series);
    case PoolContexts: return sizeof(Context);
    default: return 1;
    }
}

void set_arena(Arena& a, uint8_t* base, size_t bytes, size_t committed) {
    a.base = base;
    a.reserved_bytes = bytes;
    a.committed_bytes = committed;
    a.next_unit = 1;  // unit 0 is the null handle
}

void reserve_arena(Arena& a, size_t want) {
    // Ask for a large range first; fall back to smaller ones where address
    // space is limited.
    for (size_t bytes = want; bytes >= (64u << 20); bytes /= 2) {
        if (void* p = plat_reserve_range(bytes)) {
            set_arena(a, static_cast<uint8_t*>(p), bytes, 0);
#ifdef KESTO_ASAN
            // Headers point at system buffers; the leak checker must scan
            // the arena to see them.
            __lsan_register_root_region(p, bytes);
#endif
            return;
        }
    }
    crash("Not enough memory (size %d)", static_cast<int>(want >> 20));
}

// The large-page boundary at or above [p], and at or below it.
uint8_t* large_page_above(void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<uint8_t*>((a + LargePage - 1) & ~(LargePage - 1));
}
uint8_t* large_page_below(void* p) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~(LargePage - 1));
}

// One range for the segments and the header arena, split inside a large
// page that is committed at once (a page only comes whole when all of it
// is one writable mapping at its first touch). False, with nothing kept,
// when the system refuses either.
bool reserve_shared_start() {
    const size_t bytes = SegmentReserve + HeaderReserve + LargePage;
    void* p = plat_reserve_range(bytes);
    if (!p) return false;
    uint8_t* page = large_page_above(p);
    uint8_t* split = page + SharedSegmentBytes;
    if (!plat_commit_range(page, LargePage)) {
        plat_release_range(p, bytes);
        return false;
    }
    plat_prefer_large_pages(page, LargePage);
    uint8_t* end = static_cast<uint8_t*>(p) + bytes;
    g_shared_low = page;
    g_shared_high = split;
    g_segment_range = SegmentRange{split, static_cast<size_t>(split - static_cast<uint8_t*>(p)), SharedSegmentBytes, 0};
    set_arena(g_arenas[0], split, static_cast<size_t>(end - split), LargePage - SharedSegmentBytes);
#ifdef KESTO_ASAN
    // Small buffers and headers point at system buffers: the leak checker
    // must scan both to see them.
    __lsan_register_root_region(p, bytes);
#endif
    return true;
}

// The segments' range on its own, when the shared one cannot be had: its
// top large page alone is advised.
void reserve_segment_range() {
    for (size_t bytes = SegmentReserve; bytes >= (64u << 20); bytes /= 2) {
        if (void* p = plat_reserve_range(bytes)) {
            uint8_t* base = static_cast<uint8_t*>(p);
            uint8_t* top = large_page_below(base + bytes);  // the range is far larger than a page
            g_segment_range = SegmentRange{top, static_cast<size_t>(top - base), 0, 0};
            plat_prefer_large_pages(top - LargePage, LargePage);
#ifdef KESTO_ASAN
            __lsan_register_root_region(p, bytes);
#endif
            return;
        }
    }
    g_segment_range = SegmentRange{};  // every segment from the system allocator
}

// [bytes] of zero-filled memory for a segment of pools 0-19, or null.
void* take_segment_memory(size_t bytes) {
    SegmentRange& r = g_segment_range;
    if (r.top && bytes <= r.reserved_bytes - r.used_bytes) {
        const size_t end = r.used_bytes + bytes;
        bool ok = true;
        if (end > r.committed_bytes) {
            size_t commit_end = (end + CommitStep - 1) / CommitStep * CommitStep;
            if (commit_end > r.reserved_bytes) commit_end = r.reserved_bytes;
            ok = plat_commit_range(r.top - commit_end, commit_end - r.committed_bytes);
            if (ok) r.committed_bytes = commit_end;
        }
        if (ok) {
            r.used_bytes = end;
            return r.top - end;
        }
    }
    return std::calloc(1, bytes);
}

void grow_pool(unsigned index) {
    Pool& p = g_pools[index];
    const uint32_t count = p.units_per_segment;
    const size_t bytes = static_cast<size_t>(p.unit_size) * count;
    Segment* seg;
    if (is_arena(index)) {
        Arena& a = arena_of(index);
        size_t start = static_cast<size_t>(a.next_unit) * p.unit_size;
        size_t end = start + bytes;
        if (end > a.reserved_bytes) crash("Not enough memory (size %d)", static_cast<int>(bytes));
        if (end > a.committed_bytes) {
            size_t commit_end = (end + CommitStep - 1) / CommitStep * CommitStep;
            if (commit_end > a.reserved_bytes) commit_end = a.reserved_bytes;
            if (!plat_commit_range(a.base + a.committed_bytes, commit_end - a.committed_bytes))
                crash("Not enough memory (size %d)", static_cast<int>(bytes));
            a.committed_bytes = commit_end;
        }
        seg = static_cast<Segment*>(std::malloc(sizeof(Segment)));
        if (!seg) crash("Not enough memory (size %d)", static_cast<int>(sizeof(Segment)));
        seg->units = a.base + start;
        seg->bytes = bytes;
        a.next_unit += count;
    } else {
        void* block = take_segment_memory(SegmentHeaderBytes + bytes);
        if (!block) crash("Not enough memory (size %d)", static_cast<int>(SegmentHeaderBytes + bytes));
        seg = static_cast<Segment*>(block);
        seg->units = static_cast<uint8_t*>(block) + SegmentHeaderBytes;
        seg->bytes = SegmentHeaderBytes + bytes;
    }
    seg->next = p.segments;
    p.segments = seg;
    p.segment_count += 1;
    p.segment_bytes += seg->bytes;
    p.total_units += count;
    p.free_count += count;
    p.fresh = seg->units;
    p.fresh_left = count;
    if (!is_arena(index)) POISON_UNIT(seg->units, bytes);
}

}  // namespace

void init_pools() {
    if (g_pools_ready) return;
    for (unsigned i = 0; i < PoolCount; ++i) {
        Pool& p = g_pools[i];
        p = Pool{};
        p.unit_size = unit_size_for(i);
        p.units_per_segment = units_per_segment_for(i);
    }
    if (!reserve_shared_start()) {
        reserve_arena(g_arenas[0], HeaderReserve);
        reserve_segment_range();
    }
    reserve_arena(g_arenas[1], ContextReserve);
    g_header_base = g_arenas[0].base;
    g_context_base = g_arenas[1].base;
    g_pools_ready = true;
}

unsigned size_class(uint64_t n) {
    uint64_t m = n == 0 ? 0 : n - 1;
    if (m < 256) return static_cast<unsigned>(m / 16);
    if (m < 512) return 16;
    if (m < 1024) return 17;
    if (m < 2048) return 18;
    if (m < 4096) return 19;
    return PoolSystem;
}

namespace {

// A unit of a pool with neither released nor fresh units left: the pool
// grows by a segment. Kept out of line so that the common case, a unit
// taken from a list, stays a leaf that saves no registers.
[[gnu::noinline]] void* take_unit_after_growing(unsigned index) {
    grow_pool(index);
    Pool& p = g_pools[index];
    void* unit = p.fresh;
    UNPOISON_UNIT(unit, p.unit_size);
    p.fresh += p.unit_size;
    p.fresh_left -= 1;
    p.free_count -= 1;
    return unit;
}

// Released units first, most recent first; then the newest segment's in
// address order.
inline void* take_unit(unsigned index) {
    Pool& p = g_pools[index];
    void* unit = p.free_list;
    if (unit) {
        UNPOISON_UNIT(unit, p.unit_size);
        p.free_list = *static_cast<void**>(unit);
    } else {
        if (p.fresh_left == 0) [[unlikely]]
            return take_unit_after_growing(index);
        unit = p.fresh;
        UNPOISON_UNIT(unit, p.unit_size);
        p.fresh += p.unit_size;
        p.fresh_left -= 1;
    }
    p.free_count -= 1;
    return unit;
}

}  // namespace

void* pool_alloc(unsigned index) { return take_unit(index); }

void pool_free(unsigned index, void* unit) {
    Pool& p = g_pools[index];
#ifdef KESTO_ASAN
    // A unit already on the free list is poisoned past its link: freeing it
    // again would hand it out twice.
    if (!is_arena(index) && __asan_address_is_poisoned(static_cast<uint8_t*>(unit) + 8))
        crash("Pool unit released twice (pool %d)", static_cast<int>(index));
#endif
    *static_cast<void**>(unit) = p.free_list;
    p.free_list = unit;
    p.free_count += 1;
    if (!is_arena(index)) POISON_UNIT(unit, p.unit_size);
}

constexpr uint64_t LargeBufferBytes = uint64_t{8} << 20;

namespace {

bool in_shared_page(const uint8_t* p) { return p >= g_shared_low && p < g_shared_high; }

// Start-up also makes a few buffers beyond the pools' sizes (the global
// context's lists, the symbol table): while the segments leave room in the
// shared large page, such a buffer comes from there, where it costs no
// page faults. It is never handed to the system allocator: released, its
// room is simply not used again, which the page's size bounds. Null when
// there is no room (or no shared page). Sanitized builds keep every such
// buffer in the system allocator, whose guard zones catch overruns.
void* take_shared_buffer(uint64_t size) {
#ifdef KESTO_ASAN
    (void)size;
    return nullptr;
#else
    SegmentRange& r = g_segment_range;
    if (!g_shared_low || size > MaxSharedBuffer || r.used_bytes + size > SharedSegmentBytes) return nullptr;
    r.used_bytes += size;
    return r.top - r.used_bytes;
#endif
}

// A buffer beyond the pools' sizes, from the system allocator.
[[gnu::noinline]] bool alloc_system_buffer(uint64_t bytes, bool grow_pow2, BufferInfo& out) {
    uint64_t size;
    if (grow_pow2) {
        size = 2048;
        while (size < bytes) size *= 2;
    } else {
        size = (bytes + 2047) / 2048 * 2048;
    }
    if (size > 0xFFFFFFFFu) return false;
    void* p = take_shared_buffer(size);
    if (!p) p = std::malloc(static_cast<size_t>(size));
    if (!p) return false;
    // A large buffer made at its size is nearly always filled at once (a
    // file, a network body, an image): large pages spare it most of its
    // page faults. A series growing by doubling is not: up to half of it
    // stays untouched, and large pages would make all of it resident.
    if (!grow_pow2 && size >= LargeBufferBytes) plat_prefer_large_pages(p, static_cast<size_t>(size));
    Pool& sys = g_pools[PoolSystem];
    sys.free_count += 1;
    sys.total_units += size;
    out.data = static_cast<uint8_t*>(p);
    out.size = static_cast<uint32_t>(size);
    return true;
}

}  // namespace

bool alloc_buffer(uint64_t bytes, bool grow_pow2, BufferInfo& out) {
    const unsigned pool = size_class(bytes);
    if (pool == PoolSystem) [[unlikely]]
        return alloc_system_buffer(bytes, grow_pow2, out);
    out.data = static_cast<uint8_t*>(take_unit(pool));
    out.size = g_pools[pool].unit_size;
    return true;
}

bool grow_system_buffer(uint8_t* data, uint32_t size, uint64_t bytes, BufferInfo& out, bool grow_pow2) {
    if (size_class(size) != PoolSystem || size_class(bytes) != PoolSystem || in_shared_page(data)) return false;
    uint64_t grown = 2048;
    if (grow_pow2) {
        while (grown < bytes) grown *= 2;
    } else {
        grown = (bytes + 2047) / 2048 * 2048;
    }
    if (grown > 0xFFFFFFFFu || grown <= size) return false;
    void* p = std::realloc(data, static_cast<size_t>(grown));
    if (!p) return false;
    g_pools[PoolSystem].total_units += grown - size;
    out.data = static_cast<uint8_t*>(p);
    out.size = static_cast<uint32_t>(grown);
    return true;
}

void free_buffer(uint8_t* data, uint32_t size) {
    unsigned pool = size_class(size);
    if (pool != PoolSystem) {
        pool_free(pool, data);
        return;
    }
    if (!in_shared_page(data)) std::free(data);
    Pool& sys = g_pools[PoolSystem];
    sys.free_count -= 1;
    sys.total_units -= size;
}

PoolStats pool_stats(unsigned index) {
    const Pool& p = g_pools[index];
    PoolStats s;
    s.unit_size = p.unit_size;
    s.total_units = p.total_units;
    s.free_count = p.free_count;
    s.units_per_segment = p.units_per_segment;
    s.segments = p.segment_count;
    s.segment_bytes = p.segment_bytes;
    return s;
}

uint32_t header_high_water() { return g_arenas[0].next_unit; }
uint32_t context_high_water() { return g_arenas[1].next_unit; }

uint64_t stats_total_bytes() {
    uint64_t total = 0;
    for (unsigned i = 0; i < PoolSystem; ++i) total += g_pools[i].segment_bytes;
    return total + g_pools[PoolSystem].total_units;
}

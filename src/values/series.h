#pragma once
// Series: a header that never moves plus a buffer of fixed-width units that
// is replaced when it must grow. Every series keeps one terminator unit at
// `tail` (a 0 byte, or an end cell for value series).
//
// Headers, contexts and buffers up to 4 KiB come from size-class pools, so
// small series never reach the system allocator. Any call here that creates
// a series may run the collector: guard what you hold first.

#include <cstddef>
#include <cstdint>

#include "values/value.h"


constexpr uint8_t SeriesMarked = 0x01;  // set by the collector's mark phase
constexpr uint8_t SeriesFixed = 0x02;   // may never move: growing it raises 903
constexpr uint8_t SeriesNoGuard = 0x04; // reachable from the roots; growing it needs no guard

// The largest buffer one series may ask for.
constexpr uint64_t SeriesMaxBytes = 0x7FFFFFFF;

// --- pools -----------------------------------------------------------------

constexpr unsigned PoolCount = 23;
constexpr unsigned PoolSeriesHeaders = 20;
constexpr unsigned PoolContexts = 21;
constexpr unsigned PoolSystem = 22;  // counts buffers taken from the system

// The pool serving a buffer request of [bytes], or PoolSystem.
unsigned size_class(uint64_t bytes);

struct PoolStats {
    uint32_t unit_size;
    uint64_t total_units;  // for the system pool: bytes
    uint32_t free_count;
    uint32_t units_per_segment;
    uint32_t segments;
    uint64_t segment_bytes;
};
PoolStats pool_stats(unsigned pool);

void* pool_alloc(unsigned pool);
void pool_free(unsigned pool, void* unit);

// --- memory start-up -------------------------------------------------------

// Builds pools, the root block, the shared cells and the stacks, and enables
// the collector. Safe to call once per process.
void init_memory();
bool memory_ready();

// --- series ----------------------------------------------------------------

inline uint8_t* series_unit(Series* s, uint32_t index) { return s->data + static_cast<size_t>(index) * s->width; }
inline ValueCell* series_cells(Series* s) { return reinterpret_cast<ValueCell*>(s->data); }
inline ValueCell* block_at(Series* s, uint32_t index) { return series_cells(s) + index; }
inline uint32_t series_capacity(const Series* s) { return s->width ? s->size / s->width : s->size; }

// A header and a buffer of [units] x [width] bytes (width 0 counts as 1),
// tail 0 with its terminator written. [grow_pow2] sizes system buffers in
// powers of two from 2048 bytes. May collect. Raises 316 past 2^31-1 bytes.
Series* make_series(uint64_t units, unsigned width, bool grow_pow2 = false);
// Releases buffer and header. Only for series nothing refers to.
void free_series(Series* s);

// Opens a gap of [delta] units at [index] (clipped to tail). May move the
// buffer, never the header. Raises 903 for a fixed series, 316 past the limit.
void expand_series(Series* s, uint64_t index, uint64_t delta);
// Adds [delta] units at the tail. A buffer that must move gets the size it
// needs rather than the next power of two: for tables that grow by steps
// of their own and are counted, whole, as live data by the collector.
void extend_series(Series* s, uint64_t delta);
// Room for [delta] more units at the tail, tail unchanged.
void reserve_series(Series* s, uint64_t delta);
// Copies [count] units from [src] in at [index] (clipped to tail); returns
// index + count.
uint32_t insert_units(Series* s, uint64_t index, const void* src, uint64_t count);
// Appends [count] units and the terminator; returns the new tail.
uint32_t append_units(Series* s, const void* src, uint64_t count);
// Appends one cell set to none and returns it (valid until the next growth).
ValueCell* append_value(Series* block);
// Removes [count] units at [index]; nothing when count <= 0 or index >= tail.
void remove_units(Series* s, int64_t index, int64_t count);
// Zero-fills the whole buffer (tail unchanged).
void clear_series(Series* s);
// Writes the terminator unit at tail.
void terminate_series(Series* s);

// A byte series holding [length] bytes and a 0 terminator; null bytes make
// it empty (capacity length + 1).
Series* make_string(const char* bytes, size_t length);
// As make_string, stored at index 0 as a string! in [cell] (the result cell
// when null); returns the cell.
ValueCell* make_string_value(ValueCell* cell, const char* bytes, size_t length);
// A value series with room for [count] cells and the end marker; with
// [cells] they are copied in and tail = count.
Series* make_block(size_t count, const ValueCell* cells = nullptr);
// A new series of the same width holding units 0 .. tail-1 and a terminator.
Series* copy_series(Series* s);
// A new block of the values from [index] ([count] 0 = to the tail). When
// [deep], every nested series value gets its own copy.
Series* copy_block(Series* s, uint32_t index, uint32_t count, bool deep);

// --- roots -----------------------------------------------------------------

Series* root_block();
// A new permanent cell, set to unset. Never moves.
ValueCell* root_cell();
ValueCell* add_root_block(Series* s);
ValueCell* add_root_string(Series* s);

// --- guard stacks ----------------------------------------------------------
// A width-1 series goes on the byte guard stack, any other on the block guard
// stack; pops are strictly in reverse order. The stacks grow when full.

// The stacks themselves, for the inline fast paths below.
struct GuardStacks {
    Series* bytes;
    Series* blocks;
    Series* saves;
};
extern GuardStacks g_stacks;

// The out-of-line paths: growing, and the checks that crash on misuse.
// Kept out of line even under link-time optimisation, so the fast paths
// inlined everywhere stay a few instructions without register spills.
[[gnu::noinline, gnu::cold]] void push_stack_cell_slow(Series* stack, const ValueCell* v);
[[noreturn, gnu::cold]] void pop_stack_cell_slow(Series* stack);

// An entry goes in only while the stack keeps room for the next one after
// it, so a push never has to grow (and perhaps collect) before its entry is
// stored.
inline void push_stack_cell(Series* stack, const ValueCell* v) {
    const uint32_t tail = stack->tail;
    if (static_cast<uint64_t>(tail + 3) * sizeof(ValueCell) < stack->size) {
        ValueCell* at = block_at(stack, tail);
        *at = *v;
        stack->tail = tail + 1;
        set_end(at + 1);
    } else {
        push_stack_cell_slow(stack, v);
    }
}
inline void pop_stack_cell(Series* stack) {
    if (stack->tail == 0) pop_stack_cell_slow(stack);
    stack->tail -= 1;
    set_end(block_at(stack, stack->tail));
}

inline void guard_push(Series* s) {
    ValueCell entry;
    const bool bytes = s->width == 1;
    set_series(&entry, bytes ? TypeString : TypeBlock, s, 0);
    push_stack_cell(bytes ? g_stacks.bytes : g_stacks.blocks, &entry);
}
[[noreturn, gnu::cold]] void guard_pop_mismatch();
inline void guard_pop(Series* s) {
    Series* stack = s->width == 1 ? g_stacks.bytes : g_stacks.blocks;
    if (stack->tail == 0 || block_at(stack, stack->tail - 1)->d1 != series_handle(s)) guard_pop_mismatch();
    stack->tail -= 1;
    set_end(block_at(stack, stack->tail));
}
// The same for a value series known by its handle (a block cell's d1):
// nothing to work out from the header.
inline void guard_push_block(uint32_t handle) {
    ValueCell entry;
    store_cell(&entry, cell_head(TypeBlock, handle), 0);
    push_stack_cell(g_stacks.blocks, &entry);
}
inline void guard_pop_block(uint32_t handle) {
    Series* stack = g_stacks.blocks;
    if (stack->tail == 0 || block_at(stack, stack->tail - 1)->d1 != handle) guard_pop_mismatch();
    stack->tail -= 1;
    set_end(block_at(stack, stack->tail));
}
inline void save_push(const ValueCell* value) {
    const ValueCell copy = *value;  // [value] may live in the stack that grows
    push_stack_cell(g_stacks.saves, &copy);
}
inline void save_pop() { pop_stack_cell(g_stacks.saves); }
// The cell [depth_from_top] entries below the top of the value save stack
// (0 = the most recent). Re-read it after anything that allocates.
ValueCell* save_peek(uint32_t depth_from_top = 0);

struct GuardTops {
    uint32_t bytes;
    uint32_t blocks;
    uint32_t saves;
};
inline GuardTops guard_tops() { return {g_stacks.bytes->tail, g_stacks.blocks->tail, g_stacks.saves->tail}; }
void restore_guard_tops(const GuardTops& tops);

// Guards the value series with handle [handle] (a block cell's d1) for its
// own lifetime.
class BlockHandleGuard {
public:
    explicit BlockHandleGuard(uint32_t handle) : m_handle(handle) { guard_push_block(handle); }
    ~BlockHandleGuard() { guard_pop_block(m_handle); }
    BlockHandleGuard(const BlockHandleGuard&) = delete;
    BlockHandleGuard& operator=(const BlockHandleGuard&) = delete;

private:
    uint32_t m_handle;
};

// Guards [s] for its own lifetime.
class SeriesGuard {
public:
    explicit SeriesGuard(Series* s) : m_series(s) { guard_push(s); }
    ~SeriesGuard() { guard_pop(m_series); }
    SeriesGuard(const SeriesGuard&) = delete;
    SeriesGuard& operator=(const SeriesGuard&) = delete;

private:
    Series* m_series;
};

// Keeps a copy of a whole value on the value save stack for its lifetime.
class ValueSave {
public:
    explicit ValueSave(const ValueCell* v) {
        save_push(v);
        m_index = g_stacks.saves->tail - 1;
    }
    ~ValueSave() { save_pop(); }
    ValueSave(const ValueSave&) = delete;
    ValueSave& operator=(const ValueSave&) = delete;
    // Re-read after anything that allocates: the stack may have grown.
    ValueCell* get() const { return block_at(g_stacks.saves, m_index); }

private:
    uint32_t m_index;
};

// Saves the guard tops and restores them when it goes out of scope; for
// loops that push an unknown number of guards.
class GuardScope {
public:
    GuardScope() : m_tops(guard_tops()) {}
    ~GuardScope() { restore_guard_tops(m_tops); }
    GuardScope(const GuardScope&) = delete;
    GuardScope& operator=(const GuardScope&) = delete;

private:
    GuardTops m_tops;
};

// The stacks' series (for the collector and the statistics).
Series* byte_guard_stack();
Series* block_guard_stack();
Series* value_save_stack();
// Sets each stack's tail from its top so exactly the pushed cells are seen.
void sync_guard_stack_tails();

// --- object-frame stack and argument stack ---------------------------------
// An entry is pushed while an object is made or a user function runs. A
// call of a function whose own value list is in use (a recursive call)
// gathers its arguments into a window of the argument stack instead, and
// while it runs the window stands in for the list's buffer; the outer
// call's buffer is held in the entry and put back when the entry is
// popped, by the call or by a catch point. Natives and actions take a
// window of their own with no entry (take_window). Windows never move, and
// the collector marks every cell of the argument stack below its top and
// the context of every entry. Pushing never collects.

struct ObjectFrame {
    uint32_t context;      // context handle, or 0 while a call only holds its window
    uint32_t spec;         // a call's function: its spec and body series (or 0),
    uint32_t body;         // held for as long as the call runs
    uint32_t window_size;  // cells of the window, 0 for none
    ValueCell* window;
    uint8_t* held_data;    // the value list's own buffer while the window stands in
    uint32_t held_size;
    uint32_t stack_chunk;  // the argument stack's top before the window
    uint32_t stack_offset;
};
struct ObjectFrameStack {
    ObjectFrame* entries;
    uint32_t top;
    uint32_t capacity;
};
extern ObjectFrameStack g_object_frames;

[[gnu::noinline, gnu::cold]] void grow_object_frames();
[[gnu::always_inline]] inline void push_call_frame(Context* context, uint32_t spec, uint32_t body) {
    if (g_object_frames.top == g_object_frames.capacity) grow_object_frames();
    ObjectFrame& entry = g_object_frames.entries[g_object_frames.top++];
    entry.context = context_handle(context);
    entry.spec = spec;
    entry.body = body;
    entry.window_size = 0;
    entry.window = nullptr;
    entry.held_data = nullptr;
}
inline void push_object_frame(Context* context) { push_call_frame(context, 0, 0); }

// The chunk windows are taken from: its cells, size and first free cell.
// Taking and releasing a window that fits is a bump of [offset].
struct ArgumentTop {
    ValueCell* cells;
    uint32_t size;
    uint32_t offset;
    uint32_t chunk;
};
extern ArgumentTop g_argument_top;
// Takes [cells] from the next chunk that holds them.
[[gnu::noinline]] ValueCell* take_window_slow(uint32_t cells);

// A place on the argument stack, to give back every window taken after it.
struct ArgumentMark {
    uint32_t chunk;
    uint32_t offset;
};
inline ArgumentMark argument_mark() { return {g_argument_top.chunk, g_argument_top.offset}; }
// Gives back every window taken since [mark] was read.
void release_windows_slow(ArgumentMark mark);
inline void release_windows(ArgumentMark mark) {
    if (mark.chunk == g_argument_top.chunk) g_argument_top.offset = mark.offset;
    else release_windows_slow(mark);
}
// Takes a window of [cells] cells with no frame entry (a native's or an
// action's arguments, a frame for a handler): the caller fills every cell
// before anything can collect, and gives it back with release_windows. The
// collector marks every cell of the argument stack below its top.
inline ValueCell* take_window(uint32_t cells) {
    ArgumentTop& top = g_argument_top;
    if (top.cells && top.offset + cells <= top.size) {
        ValueCell* window = top.cells + top.offset;
        top.offset += cells;
        return window;
    }
    return take_window_slow(cells);
}
// Calls [visit] for every cell of the argument stack below its top.
void visit_argument_stack(void (*visit)(const ValueCell*));

// A window of [count] cells of [fill] for host code that calls a handler,
// given back when it goes out of scope (or by the catch point an error
// returns to).
class ArgumentWindow {
public:
    ArgumentWindow(uint32_t count, uint8_t fill) : m_mark(argument_mark()), m_cells(take_window(count)) {
        for (uint32_t i = 0; i < count; ++i) {
            reset_cell(m_cells + i, fill);
            m_cells[i].d1 = m_cells[i].d2 = m_cells[i].d3 = 0;
        }
    }
    ~ArgumentWindow() { release_windows(m_mark); }
    ArgumentWindow(const ArgumentWindow&) = delete;
    ArgumentWindow& operator=(const ArgumentWindow&) = delete;
    ValueCell* cells() const { return m_cells; }

private:
    ArgumentMark m_mark;
    ValueCell* m_cells;
};

// Pushes an entry holding a window of [count] none cells (and an end cell
// after them) and the series [spec] and [body], and returns the window.
inline ValueCell* push_window_frame(uint32_t count, uint32_t spec, uint32_t body) {
    ArgumentTop& top = g_argument_top;
    const uint32_t chunk = top.chunk, offset = top.offset;
    const uint32_t cells = count + 1;
    ValueCell* window;
    if (top.cells && offset + cells <= top.size) {
        window = top.cells + offset;
        top.offset = offset + cells;
    } else {
        window = take_window_slow(cells);
    }
    fill_none(window, count);
    set_end(window + count);
    if (g_object_frames.top == g_object_frames.capacity) grow_object_frames();
    ObjectFrame& entry = g_object_frames.entries[g_object_frames.top++];
    entry.context = 0;
    entry.spec = spec;
    entry.body = body;
    entry.window_size = cells;
    entry.window = window;
    entry.held_data = nullptr;
    entry.held_size = 0;
    entry.stack_chunk = chunk;
    entry.stack_offset = offset;
    return window;
}
// Lets the window of the entry at [depth] stand in for the value list of
// [context] (whose length it has) until the entry is popped.
inline void start_window_frame(uint32_t depth, Context* context) {
    ObjectFrame& entry = g_object_frames.entries[depth];
    Series* values = context_values(context);
    entry.context = context_handle(context);
    entry.held_data = values->data;
    entry.held_size = values->size;
    values->data = reinterpret_cast<uint8_t*>(entry.window);
    values->size = entry.window_size * static_cast<uint32_t>(sizeof(ValueCell));
    context->cells = entry.window;
}
inline uint32_t object_frame_depth() { return g_object_frames.top; }
inline ObjectFrame* object_frame_at(uint32_t index) { return &g_object_frames.entries[index]; }

// Pops to [depth]; puts held value-list buffers back, releases windows and
// clears in-use marks.
void unwind_object_frames_slow(uint32_t depth);
[[gnu::always_inline]] inline void unwind_object_frames(uint32_t depth) {
    // The common cases: one entry, a plain one, whose context only loses its
    // mark, or a window taken from the current chunk.
    if (g_object_frames.top == depth + 1) {
        const ObjectFrame& entry = g_object_frames.entries[depth];
        if (entry.window_size == 0) {
            if (Context* ctx = context_from_handle(entry.context)) ctx->flags &= ~ContextInUse;
            g_object_frames.top = depth;
            return;
        }
        if (entry.stack_chunk == g_argument_top.chunk) {
            if (entry.held_data) {
                Context* ctx = context_from_handle(entry.context);
                Series* values = context_values(ctx);
                values->data = entry.held_data;
                values->size = entry.held_size;
                ctx->cells = reinterpret_cast<ValueCell*>(entry.held_data);
            }
            g_argument_top.offset = entry.stack_offset;
            g_object_frames.top = depth;
            return;
        }
    }
    if (g_object_frames.top > depth) unwind_object_frames_slow(depth);
}

// --- counters --------------------------------------------------------------

struct MemoryCounters {
    int32_t ballast;        // counts down the bytes allocated since the last collection
    int32_t ballast_limit;  // 1,000,000; 0 in torture mode
    bool collector_enabled;
    uint32_t expansions;
};
extern MemoryCounters g_memory;

constexpr int32_t BallastDefault = 1000000;

inline bool torture_mode() { return g_memory.ballast_limit == 0; }

// --- statistics ------------------------------------------------------------

// Total bytes obtained from the system.
uint64_t stats_total_bytes();

struct SeriesStats {
    uint32_t total;
    uint32_t value_series;
    uint32_t byte_series;
    uint32_t other_width;
    uint32_t not_in_use;
    uint32_t free_list;
    uint32_t expansions;
};
SeriesStats stats_series();

struct FrameStats {
    uint32_t total;
    uint32_t used;
    uint32_t unused;
    uint32_t free_list;
    uint32_t value_slots;
};
FrameStats stats_frames();

// Values of each type held in all live value series up to their tails.
// Reports a bad code or a badly terminated block on standard error.
void stats_types(uint32_t counts[TypeCount]);

// The integer blocks that `stats/pools`, `/series`, `/frames` and `/recycle`
// return. May collect.
Series* stats_pools_block();
Series* stats_series_block();
Series* stats_frames_block();
Series* stats_recycle_block();

// --- walking the header pool (collector, statistics) ------------------------

// Handles 1 .. high-water - 1 have been handed out.
uint32_t header_high_water();
uint32_t context_high_water();
// Calls [fn] on every header unit ever handed out, in handle order, including
// ones not in use (width 0). [fn] must not allocate.

template <typename Fn>
void for_each_header(Fn fn) {
    const uint32_t high = header_high_water();
    for (uint32_t h = 1; h < high; ++h) fn(series_from_handle(h));
}

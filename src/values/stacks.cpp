// The root block, the guard stacks, the value save stack and the
// object-frame stack, and memory start-up.
//
// Each stack keeps its tail equal to its top and an end cell after it, so
// the collector always sees exactly the pushed entries.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/format.h"
#include "values/last_error.h"
#include "values/pool_internal.h"
#include "values/series.h"

SharedCells g_cells = {};
GuardStacks g_stacks = {};
ObjectFrameStack g_object_frames = {};

namespace {

// Until mold exists, %v and %r in host messages name the datatype.
size_t type_name_formatter(const ValueCell* value, bool, char* out, size_t max_length) {
    const char* name = type_name(value->type);
    return static_cast<size_t>(std::snprintf(out, max_length + 1, "#[%s]", name ? name : "?"));
}

constexpr uint32_t RootBlockCells = 64;
constexpr uint32_t StackCells = 64;

Series* g_root = nullptr;          // the first root block
Series* g_root_current = nullptr;  // the one that gets new root cells
bool g_memory_ready = false;

Series* make_permanent_block(uint32_t cells) {
    Series* s = make_block(cells - 1);
    s->flags |= SeriesNoGuard;
    return s;
}

// Root cells are handed out by address, so a root block never moves: when
// one fills up, its last free cell links a new one.
ValueCell* take_root_cell() {
    if (static_cast<uint64_t>(g_root_current->tail + 3) * sizeof(ValueCell) > g_root_current->size) {
        Series* next = make_permanent_block(RootBlockCells * 4);
        ValueCell* link = block_at(g_root_current, g_root_current->tail++);
        set_series(link, TypeBlock, next, 0);
        set_end(block_at(g_root_current, g_root_current->tail));
        g_root_current = next;
    }
    ValueCell* c = block_at(g_root_current, g_root_current->tail++);
    set_unset(c);
    set_end(block_at(g_root_current, g_root_current->tail));
    return c;
}

// Room for one more entry and its end cell.
void ensure_stack_room(Series* s, uint32_t spare_cells, uint32_t growth) {
    if (static_cast<uint64_t>(s->tail + spare_cells) * sizeof(ValueCell) >= s->size) reserve_series(s, growth);
}

// The entry goes in before the stack grows: growing may collect, and what
// is being pushed is often reachable from nowhere else.
void push_cell(Series* stack, const ValueCell* v, uint32_t spare_cells, uint32_t growth) {
    ensure_stack_room(stack, spare_cells, growth);  // only when the last push could not
    *block_at(stack, stack->tail) = *v;
    stack->tail += 1;
    set_end(block_at(stack, stack->tail));
    ensure_stack_room(stack, spare_cells, growth);
}

void push_cell(Series* stack, const ValueCell* v) {
    push_cell(stack, v, 2, stack->tail ? stack->tail : StackCells);
}

void set_stack_top(Series* stack, uint32_t top) {
    if (top > stack->tail) crash("Guard stack restored above its top");
    stack->tail = top;
    set_end(block_at(stack, top));
}

}  // namespace

void init_memory() {
    if (g_memory_ready) return;
    init_pools();
    g_memory.ballast = BallastDefault;
    g_memory.ballast_limit = BallastDefault;
    g_memory.collector_enabled = false;
    g_memory.expansions = 0;

    g_root = make_permanent_block(RootBlockCells);
    g_root_current = g_root;
    set_series(take_root_cell(), TypeBlock, g_root, 0);

    g_cells.unset = root_cell();
    g_cells.none = root_cell();
    set_none(g_cells.none);
    g_cells.true_value = root_cell();
    set_logic(g_cells.true_value, true);
    g_cells.false_value = root_cell();
    set_logic(g_cells.false_value, false);
    g_cells.result = root_cell();
    set_none(root_cell());  // the first further none cell
    g_cells.none2 = root_cell();
    set_none(g_cells.none2);
    g_cells.integer = root_cell();
    set_integer(g_cells.integer, 0);
    g_cells.character = root_cell();
    set_char(g_cells.character, 0);
    g_cells.empty_string = add_root_string(make_string(nullptr, 0));
    g_cells.block = add_root_block(g_root);

    g_stacks.bytes = make_permanent_block(StackCells);
    add_root_block(g_stacks.bytes);
    g_stacks.blocks = make_permanent_block(StackCells);
    add_root_block(g_stacks.blocks);
    g_stacks.saves = make_permanent_block(StackCells);
    add_root_block(g_stacks.saves);


    init_error_cells();
    set_value_formatter(type_name_formatter);

    g_memory.collector_enabled = true;
    g_memory_ready = true;
}

bool memory_ready() { return g_memory_ready; }

Series* root_block() { return g_root; }

ValueCell* root_cell() { return take_root_cell(); }

namespace {

// Taking a root cell may allocate a new root block, and so collect, while
// [s] is still reachable from nowhere.
ValueCell* add_root_series(Series* s, uint8_t type) {
    ValueCell* c;
    if (g_memory_ready) {
        SeriesGuard guard(s);
        c = root_cell();
    } else {
        c = root_cell();  // the collector is still off
    }
    set_series(c, type, s, 0);
    return c;
}

}  // namespace

ValueCell* add_root_block(Series* s) { return add_root_series(s, TypeBlock); }

ValueCell* add_root_string(Series* s) { return add_root_series(s, TypeString); }

// --- guard stacks ----------------------------------------------------------

void push_stack_cell_slow(Series* stack, const ValueCell* v) { push_cell(stack, v); }

void pop_stack_cell_slow(Series*) { crash("Value save stack underflow"); }

void guard_pop_mismatch() { crash("Guard stack popped out of order"); }

ValueCell* save_peek(uint32_t depth_from_top) { return block_at(g_stacks.saves, g_stacks.saves->tail - 1 - depth_from_top); }

void restore_guard_tops(const GuardTops& tops) {
    set_stack_top(g_stacks.bytes, tops.bytes);
    set_stack_top(g_stacks.blocks, tops.blocks);
    set_stack_top(g_stacks.saves, tops.saves);
}

Series* byte_guard_stack() { return g_stacks.bytes; }
Series* block_guard_stack() { return g_stacks.blocks; }
Series* value_save_stack() { return g_stacks.saves; }

void sync_guard_stack_tails() {
    // The tails follow the tops at every push and pop; this only re-writes
    // the end cells in case a host caller stored past them.
    set_end(block_at(g_stacks.bytes, g_stacks.bytes->tail));
    set_end(block_at(g_stacks.blocks, g_stacks.blocks->tail));
    set_end(block_at(g_stacks.saves, g_stacks.saves->tail));
}

// --- object-frame stack ----------------------------------------------------

void grow_object_frames() {
    const uint32_t capacity = g_object_frames.capacity ? g_object_frames.capacity * 2 : 256;
    void* grown = std::realloc(g_object_frames.entries, sizeof(ObjectFrame) * capacity);
    if (!grown) crash("No memory for the object-frame stack");
    g_object_frames.entries = static_cast<ObjectFrame*>(grown);
    g_object_frames.capacity = capacity;
}

namespace {

// The argument stack: chunks that are never moved or freed, the windows
// taken from them strictly last in, first out.
struct ArgumentChunk {
    ValueCell* cells;
    uint32_t size;
    uint32_t used;  // the cells in use when a later chunk was taken
};
constexpr uint32_t ChunkCells = 4096;
// Plain memory, not a container: the chunks live until the process ends.
ArgumentChunk* g_chunks = nullptr;
uint32_t g_chunk_count = 0;

void add_chunk_slot() {
    void* grown = std::realloc(g_chunks, sizeof(ArgumentChunk) * (g_chunk_count + 1));
    if (!grown) crash("No memory for the argument stack");
    g_chunks = static_cast<ArgumentChunk*>(grown);
    g_chunks[g_chunk_count++] = {nullptr, 0, 0};
}

// Makes chunk [chunk] the one windows are taken from, from [offset].
void select_chunk(uint32_t chunk, uint32_t offset) {
    g_argument_top.chunk = chunk;
    g_argument_top.offset = offset;
    g_argument_top.cells = chunk < g_chunk_count ? g_chunks[chunk].cells : nullptr;
    g_argument_top.size = chunk < g_chunk_count ? g_chunks[chunk].size : 0;
}

}  // namespace

ArgumentTop g_argument_top = {nullptr, 0, 0, 0};

void release_windows_slow(ArgumentMark mark) { select_chunk(mark.chunk, mark.offset); }

void visit_argument_stack(void (*visit)(const ValueCell*)) {
    const uint32_t top = g_argument_top.chunk;
    for (uint32_t c = 0; c <= top && c < g_chunk_count; ++c) {
        const uint32_t used = c == top ? g_argument_top.offset : g_chunks[c].used;
        for (uint32_t i = 0; i < used; ++i) visit(g_chunks[c].cells + i);
    }
}

ValueCell* take_window_slow(uint32_t cells) {
    uint32_t chunk = g_argument_top.chunk, offset = g_argument_top.offset;
    if (g_chunk_count == 0) add_chunk_slot();
    while (!g_chunks[chunk].cells || offset + cells > g_chunks[chunk].size) {
        ArgumentChunk& c = g_chunks[chunk];
        if (!c.cells || (offset == 0 && c.size < cells)) {
            // An unused chunk too small for the window is replaced.
            std::free(c.cells);
            c.size = cells > ChunkCells ? cells : ChunkCells;
            c.cells = static_cast<ValueCell*>(std::malloc(sizeof(ValueCell) * c.size));
            if (!c.cells) crash("No memory for the argument stack");
            continue;
        }
        c.used = offset;
        chunk += 1;
        offset = 0;
        if (chunk == g_chunk_count) add_chunk_slot();
    }
    select_chunk(chunk, offset + cells);
    return g_chunks[chunk].cells + offset;
}

void unwind_object_frames_slow(uint32_t depth) {
    while (g_object_frames.top > depth) {
        const ObjectFrame& entry = g_object_frames.entries[g_object_frames.top - 1];
        Context* ctx = context_from_handle(entry.context);
        if (entry.window_size) {
            // A recursive call's window: the outer call gets its own list back.
            if (ctx && entry.held_data) {
                Series* values = context_values(ctx);
                values->data = entry.held_data;
                values->size = entry.held_size;
                ctx->cells = reinterpret_cast<ValueCell*>(entry.held_data);
            }
            select_chunk(entry.stack_chunk, entry.stack_offset);
        } else if (ctx) {
            ctx->flags &= ~ContextInUse;
        }
        g_object_frames.top -= 1;
    }
}

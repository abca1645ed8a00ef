// The root block, the guard stacks, the value save stack and the
// object-frame stack, and memory start-up.
//
// Each stack keeps its tail equal to its top and an end cell after it, so
// the collector always sees exactly the pushed entries.

#include <cstring>

#include "boot/fatal.h"
#include "eval/error.h"
#include "values/pool_internal.h"
#include "values/series.h"

SharedCells g_cells = {};

namespace {

constexpr uint32_t RootBlockCells = 64;
constexpr uint32_t StackCells = 64;
constexpr uint32_t FrameGrowth = 32;

Series* g_root = nullptr;          // the first root block
Series* g_root_current = nullptr;  // the one that gets new root cells
Series* g_byte_guards = nullptr;
Series* g_block_guards = nullptr;
Series* g_saves = nullptr;
Series* g_frames = nullptr;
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

    g_byte_guards = make_permanent_block(StackCells);
    add_root_block(g_byte_guards);
    g_block_guards = make_permanent_block(StackCells);
    add_root_block(g_block_guards);
    g_frames = make_permanent_block(StackCells);
    add_root_block(g_frames);
    g_saves = make_permanent_block(StackCells);
    add_root_block(g_saves);

    init_error_cells();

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

void guard_push(Series* s) {
    ValueCell entry;
    const bool bytes = s->width == 1;
    set_series(&entry, bytes ? TypeString : TypeBlock, s, 0);
    push_cell(bytes ? g_byte_guards : g_block_guards, &entry);
}

void guard_pop(Series* s) {
    Series* stack = s->width == 1 ? g_byte_guards : g_block_guards;
    if (stack->tail == 0 || block_at(stack, stack->tail - 1)->d1 != series_handle(s))
        crash("Guard stack popped out of order");
    set_stack_top(stack, stack->tail - 1);
}

void save_push(const ValueCell* value) {
    ValueCell copy = *value;  // [value] may live in the stack that grows
    push_cell(g_saves, &copy);
}

void save_pop() {
    if (g_saves->tail == 0) crash("Value save stack underflow");
    set_stack_top(g_saves, g_saves->tail - 1);
}

ValueCell* save_peek(uint32_t depth_from_top) { return block_at(g_saves, g_saves->tail - 1 - depth_from_top); }

ValueCell* ValueSave::get() const { return block_at(g_saves, m_index); }

GuardTops guard_tops() { return {g_byte_guards->tail, g_block_guards->tail, g_saves->tail}; }

void restore_guard_tops(const GuardTops& tops) {
    set_stack_top(g_byte_guards, tops.bytes);
    set_stack_top(g_block_guards, tops.blocks);
    set_stack_top(g_saves, tops.saves);
}

Series* byte_guard_stack() { return g_byte_guards; }
Series* block_guard_stack() { return g_block_guards; }
Series* value_save_stack() { return g_saves; }

void sync_guard_stack_tails() {
    // The tails follow the tops at every push and pop; this only re-writes
    // the end cells in case a host caller stored past them.
    set_end(block_at(g_byte_guards, g_byte_guards->tail));
    set_end(block_at(g_block_guards, g_block_guards->tail));
    set_end(block_at(g_saves, g_saves->tail));
}

// --- object-frame stack ----------------------------------------------------

void push_object_frame(Context* context, Series* displaced) {
    ValueCell entry;
    reset_cell(&entry, TypeObject);
    entry.d1 = context_handle(context);
    entry.d2 = series_handle(displaced);
    entry.d3 = 0;
    // Grown by 32 cells whenever fewer than two free cells remain.
    push_cell(g_frames, &entry, 3, FrameGrowth);
}

uint32_t object_frame_depth() { return g_frames->tail; }

ValueCell* object_frame_at(uint32_t index) { return block_at(g_frames, index); }

Series* object_frame_stack() { return g_frames; }

void unwind_object_frames(uint32_t depth) {
    while (g_frames->tail > depth) {
        ValueCell* entry = block_at(g_frames, g_frames->tail - 1);
        Context* ctx = context_from_handle(entry->d1);
        uint32_t displaced = entry->d2;
        if (ctx) {
            if (displaced) {
                // A recursive call's argument list: drop it and give the
                // outer call its own back.
                if (ctx->values != displaced) {
                    Series* current = context_values(ctx);
                    ctx->values = displaced;
                    if (current) free_series(current);
                }
            } else {
                ctx->flags &= ~ContextInUse;
            }
        }
        g_frames->tail -= 1;
        set_end(block_at(g_frames, g_frames->tail));
    }
}

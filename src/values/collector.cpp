#include "values/collector.h"

#include <vector>

#include "base/catch_point.h"
#include "base/fatal.h"
#include "base/raise.h"
#include "values/series.h"

CollectorCounters g_collector = {};

namespace {

bool g_running = false;
constexpr uint64_t BallastCeiling = 1u << 30;
// Value series marked but not yet scanned. Marking works from this stack,
// not by host recursion, so a block nested a million deep costs heap, not
// the C++ stack. An entry keeps the cells and their count, read while the
// header was at hand: nothing changes a series while marking, and the scan
// then touches only the buffer.
struct MarkItem {
    const ValueCell* cells;
    uint32_t tail;
};
std::vector<MarkItem> g_mark_stack;

ValueCell* g_port_list = nullptr;
PortCloseAction g_close_action = nullptr;
std::vector<ValueCell*> g_close_saved_cells;
bool g_ports_flagged = false;
bool g_closing_ports = false;

[[noreturn]] void invalid_memory() { crash("recycling invalid memory"); }

// Marks the series [handle] names. Only series of value cells are queued to
// be scanned; any other width (byte series, the 4-byte hash table, size
// records) is marked by flag alone, whatever kind of cell names it.
// True when this call marked it (false for none, or one marked before).
bool mark_series(uint32_t handle) {
    if (handle == 0) return false;
    if (handle >= header_high_water()) invalid_memory();
    Series* s = series_from_handle(handle);
    if (s->freed || s->width == 0) invalid_memory();
    if (s->flags & SeriesMarked) return false;
    s->flags |= SeriesMarked;
    if (s->companion) mark_series(s->companion);
    if (s->width != sizeof(ValueCell)) return true;
    if (static_cast<uint64_t>(s->tail) * sizeof(ValueCell) > s->size) invalid_memory();  // would read past the buffer
    g_mark_stack.push_back({reinterpret_cast<const ValueCell*>(s->data), s->tail});
    return true;
}

Context* checked_context(uint32_t handle) {
    if (handle == 0) return nullptr;
    if (handle >= context_high_water()) invalid_memory();
    Context* c = context_from_handle(handle);
    return c->values ? c : nullptr;  // a unit not in use holds nothing
}

// A context is not marked itself: it lives while its value list is marked.
void mark_context(uint32_t handle) {
    Context* c = checked_context(handle);
    if (!c) return;
    // A context met again (an object's own `self` slot, every cell of the
    // same object) has had its word list marked with its value list the
    // first time; the pass over live contexts after the marking catches a
    // value list marked some other way.
    if (mark_series(c->values)) mark_series(c->words);
}

void mark_cell(const ValueCell* v) {
    switch (v->type) {
    case TypeEnd:
    case TypeUnset:
    case TypeDatatype:
    case TypeContext:
        return;
    case TypeError:
    case TypeObject:
        mark_series(v->d2);
        mark_context(v->d1);
        return;
    case TypePort:
        mark_context(v->d1);
        return;
    case TypeNative:
    case TypeAction:
    case TypeOp:
        mark_series(v->d1);
        mark_context(v->d2);
        return;
    case TypeFunction:
    case TypeRoutine:  // reserved: laid out as a function, its third part a block
        mark_series(v->d1);
        mark_context(v->d2);
        mark_series(v->d3);
        return;
    case TypeStruct:  // reserved: two value series and a byte series
        mark_series(v->d1);
        mark_series(v->d2);
        mark_series(v->d3);
        return;
    case TypeLibrary:  // reserved: the library's name
        mark_series(v->d1);
        return;
    case TypeSymbol:
        mark_series(v->d3);
        return;
    case TypeWord:
    case TypeSetWord:
    case TypeGetWord:
    case TypeLitWord:
    case TypeRefinement:
        if (word_is_bound(v)) mark_context(v->d3);
        return;
    case TypeImage:
        mark_series(v->d1);
        mark_series(v->d3);
        return;
    case TypeHash:
    case TypeList:
        mark_series(v->d3);
        mark_series(v->d1);
        return;
    default:
        if (v->type >= TypeCount) crash("Invalid data type during recycle");
        if (v->type >= TypeBitset) mark_series(v->d1);  // strings, bitsets, block kinds
        return;  // type sets and the scalar kinds hold no series
    }
}

void drain_mark_stack() {
    uint32_t visited = 0;
    while (!g_mark_stack.empty()) {
        const MarkItem item = g_mark_stack.back();
        g_mark_stack.pop_back();
        for (uint32_t i = 0; i < item.tail; ++i) mark_cell(item.cells + i);
        visited += item.tail;
    }
    g_collector.values_visited += visited;
}

// The `flags` integer of [port]'s state object, or null when the port has
// no such field (a script may have replaced it): such a port is only kept
// alive, never flagged.
ValueCell* port_state_flags(Context* port) {
    Series* values = context_values(port);
    if (values->tail <= PortStateSlot) return nullptr;
    const ValueCell* state = block_at(values, PortStateSlot);
    if (state->type != TypeObject) return nullptr;
    Context* sc = checked_context(state->d1);
    if (!sc) return nullptr;
    Series* sv = context_values(sc);
    if (sv->tail <= StateFlagsSlot) return nullptr;
    ValueCell* flags = block_at(sv, StateFlagsSlot);
    return flags->type == TypeInteger ? flags : nullptr;
}

// Marks the ports of the open-port list after everything else, so that a
// port whose value list is still unmarked is known to be reachable only
// through this list.
uint32_t mark_open_ports(Series* list) {
    uint32_t flagged = 0;
    for (uint32_t i = 0; i < list->tail; ++i) {
        const ValueCell* p = block_at(list, i);
        if (p->type != TypePort) crash("Invalid data type during recycle");
        Context* port = checked_context(p->d1);
        if (!port) continue;
        mark_series(port->words);
        drain_mark_stack();
        Series* values = context_values(port);
        if (!(values->flags & SeriesMarked)) {
            ValueCell* flags = port_state_flags(port);
            if (flags && !(flags->d1 & PortClosedByCollector)) {
                // Only flagged here: closing runs script code, which must
                // never run inside the allocation that started this
                // collection. close_flagged_ports does it at a safe point.
                flags->d1 |= PortToBeClosed;
                ++flagged;
            }
        }
        mark_series(port->values);
        drain_mark_stack();
    }
    return flagged;
}

// A context kept alive through its value list alone (a guard, a block! cell
// naming it) still needs its word list.
void mark_word_lists_of_live_contexts() {
    const uint32_t high = context_high_water();
    bool changed = true;
    while (changed) {
        changed = false;
        for (uint32_t h = 1; h < high; ++h) {
            Context* c = context_from_handle(h);
            if (!c->values || !(series_from_handle(c->values)->flags & SeriesMarked)) continue;
            if (!c->words || (series_from_handle(c->words)->flags & SeriesMarked)) continue;
            mark_series(c->words);
            drain_mark_stack();
            changed = true;
        }
    }
}

uint32_t sweep_contexts() {
    const uint32_t high = context_high_water();
    uint32_t freed = 0;
    // A context is live when its value list is marked; the series marks are
    // still in place, so a parent's fate is known whether or not the walk
    // has reached it yet.
    auto live = [](const Context* c) { return c->values && (series_from_handle(c->values)->flags & SeriesMarked); };
    for (uint32_t h = 1; h < high; ++h) {
        Context* c = context_from_handle(h);
        if (!c->values) continue;
        if (!live(c)) {
            c->values = 0;
            c->words = 0;
            c->cells = nullptr;
            pool_free(PoolContexts, c);
            ++freed;
            continue;
        }
        // A survivor may have been made from a context that goes away now;
        // drop the link rather than leave it naming a free unit.
        if (c->parent && (c->parent >= high || !live(context_from_handle(c->parent)))) c->parent = 0;
    }
    return freed;
}

// Also sums into [live] the buffer bytes of the series that stay.
uint32_t sweep_headers(uint64_t& live) {
    uint32_t freed = 0;
    for_each_header([&](Series* s) {
        if (s->width == 0) return;
        if (s->flags & SeriesMarked) {
            s->flags &= static_cast<uint8_t>(~SeriesMarked);
            live += s->size;
            return;
        }
        free_series(s);
        ++freed;
    });
    return freed;
}

}  // namespace

bool collector_running() { return g_running; }

void collect() {
    if (g_running) return;
    g_running = true;
    g_collector.collections += 1;
    g_collector.values_visited = 0;
    if (g_mark_stack.capacity() == 0) g_mark_stack.reserve(1 << 14);
    sync_guard_stack_tails();

    // The list's own block stays, but its ports are marked last.
    Series* port_list = nullptr;
    if (g_port_list && g_port_list->type == TypeBlock && g_port_list->d1) {
        port_list = cell_series(g_port_list);
        set_none(g_port_list);
        mark_series(series_handle(port_list));
        g_mark_stack.clear();  // its cells are marked last, one port at a time
    }
    mark_series(series_handle(root_block()));
    for (uint32_t i = 0; i < g_object_frames.top; ++i) {
        const ObjectFrame& entry = g_object_frames.entries[i];
        mark_context(entry.context);
        mark_series(entry.spec);
        mark_series(entry.body);
        // While a window stands in for a value list, the list's own buffer
        // (the outer call's arguments) is reachable only from here.
        if (entry.held_data)
            for (uint32_t k = 0; k + 1 < entry.window_size; ++k)
                mark_cell(reinterpret_cast<const ValueCell*>(entry.held_data) + k);
    }
    // Every window: the arguments of running calls and handler frames.
    visit_argument_stack(mark_cell);
    drain_mark_stack();
    if (port_list) {
        set_series(g_port_list, TypeBlock, port_list, 0);
        if (mark_open_ports(port_list)) g_ports_flagged = true;
    }
    mark_word_lists_of_live_contexts();

    // Contexts first: their liveness is read from the marks that the header
    // sweep clears.
    const uint32_t contexts = sweep_contexts();
    uint64_t live = 0;
    const uint32_t headers = sweep_headers(live);
    // Counted as they are freed rather than from the pools' free counts:
    // in torture mode released headers never return to their pool.
    g_collector.headers_freed_last = headers;
    g_collector.headers_freed_total += headers;
    g_collector.contexts_freed_last = contexts;
    g_collector.contexts_freed_total += contexts;
    // Every collection marks all that is live, so a fixed ballast would make
    // a program that keeps building up data pay for its whole heap again
    // after each megabyte: building n objects would cost time in n². Once
    // the heap is large the ballast grows with it, to a seventh of the
    // bytes that survived, which keeps collection work in proportion to
    // allocation and lets the heap grow by about a seventh between
    // collections (peak memory stays close to the live data). Small heaps
    // keep the default; torture mode (limit 0) stays as it is.
    if (g_memory.ballast_limit != 0) {
        const uint64_t grown = live / 7;
        g_memory.ballast_limit = grown <= static_cast<uint64_t>(BallastDefault) ? BallastDefault
                                 : grown >= BallastCeiling                      ? static_cast<int32_t>(BallastCeiling)
                                                                                : static_cast<int32_t>(grown);
    }
    g_memory.ballast = g_memory.ballast_limit;
    g_running = false;
}

namespace {

uint32_t g_hold_depth = 0;
bool g_enabled_before_hold = false;

}  // namespace

void hold_collector() {
    if (g_hold_depth++ == 0) g_enabled_before_hold = g_memory.collector_enabled;
    g_memory.collector_enabled = false;
}

void release_collector() {
    if (g_hold_depth == 0 || --g_hold_depth > 0) return;
    g_memory.collector_enabled = g_enabled_before_hold;
    g_memory.ballast = g_memory.ballast_limit;
}

void recycle(RecycleMode mode) {
    g_memory.ballast_limit = BallastDefault;
    switch (mode) {
    case RecycleMode::Off:
        g_memory.collector_enabled = false;
        return;
    case RecycleMode::On:
        g_memory.collector_enabled = true;
        break;
    case RecycleMode::Torture:
        g_memory.ballast_limit = 0;
        g_memory.collector_enabled = true;
        break;
    case RecycleMode::Collect:
        break;
    }
    collect();
}

// --- open ports ----------------------------------------------------------------

void set_open_port_list(ValueCell* list_cell) { g_port_list = list_cell; }
void set_port_close_action(PortCloseAction action) { g_close_action = action; }
void add_port_close_saved_cell(ValueCell* cell) { g_close_saved_cells.push_back(cell); }
bool ports_awaiting_close() { return g_ports_flagged; }

namespace {

// Keeps the shared cells as they were around the closing (it evaluates), on
// the value save stack so what they name stays alive meanwhile.
class SavedCells {
public:
    SavedCells() {
        m_cells = {g_cells.result, g_cells.none2,   g_cells.empty_string,
                   g_cells.block,  g_cells.integer, g_cells.character};
        m_cells.insert(m_cells.end(), g_close_saved_cells.begin(), g_close_saved_cells.end());
        m_base = guard_tops().saves;
        for (ValueCell* c : m_cells) save_push(c);
    }
    ~SavedCells() {
        GuardTops tops = guard_tops();
        // A halt leaving through a close may have popped below our entries.
        if (tops.saves < m_base + m_cells.size()) return;
        for (size_t i = 0; i < m_cells.size(); ++i)
            *m_cells[i] = *block_at(value_save_stack(), m_base + static_cast<uint32_t>(i));
        tops.saves = m_base;
        restore_guard_tops(tops);
    }
    SavedCells(const SavedCells&) = delete;
    SavedCells& operator=(const SavedCells&) = delete;

private:
    std::vector<ValueCell*> m_cells;
    uint32_t m_base;
};

// The first port of the list still flagged to be closed, or null.
ValueCell* next_flagged_port(ValueCell*& flags_out) {
    if (!g_port_list || g_port_list->type != TypeBlock) return nullptr;
    Series* list = cell_series(g_port_list);
    if (!list) return nullptr;
    for (uint32_t i = 0; i < list->tail; ++i) {
        ValueCell* p = block_at(list, i);
        if (p->type != TypePort) continue;
        Context* port = context_from_handle(p->d1);
        if (!port || !port->values) continue;
        ValueCell* flags = port_state_flags(port);
        if (flags && (flags->d1 & PortToBeClosed) && !(flags->d1 & PortClosedByCollector)) {
            flags_out = flags;
            return p;
        }
    }
    return nullptr;
}

}  // namespace

void close_flagged_ports() {
    if (g_closing_ports || !g_close_action) return;
    struct Reentry {
        Reentry() { g_closing_ports = true; }
        ~Reentry() { g_closing_ports = false; }
    } reentry;
    SavedCells saved;
    // Closing may change the list, so every close starts the walk again.
    ValueCell* flags = nullptr;
    while (ValueCell* found = next_flagged_port(flags)) {
        flags->d1 &= ~PortToBeClosed;
        ValueSave keep(found);  // alive even once the close takes it off the list
        ValueCell port = *found;  // the save stack may move while the close runs
        Context* context = cell_context(&port);
        CatchPoint catch_point;
        try {
            g_close_action(&port);
        } catch (const RaisedError&) {
            catch_point.restore();
        }
        if (context->values)
            if (ValueCell* after = port_state_flags(context)) after->d1 |= PortClosedByCollector;
    }
    g_ports_flagged = false;
}

#pragma once
// The mark-and-sweep collector. It runs only inside an allocation (when the
// ballast is used up) or when `recycle` asks for it. It marks from the root
// block (which reaches the guard stacks, the value save stack and the
// object-frame stack), then frees every context whose value list is
// unmarked and every unmarked series. Nothing moves.

#include <cstdint>

struct ValueCell;

struct CollectorCounters {
    uint32_t collections;
    uint32_t headers_freed_total;
    uint32_t headers_freed_last;
    uint32_t contexts_freed_total;
    uint32_t contexts_freed_last;
    uint32_t values_visited;  // by the last marking
};
extern CollectorCounters g_collector;

// A full collection; does nothing while one is already running.
// Crashes with "Invalid data type during recycle" on a cell code of 54 or
// more and with "recycling invalid memory" on a reference to a released
// series.
void collect();
bool collector_running();

// What the `recycle` native asks for. Every mode first resets the ballast
// limit to its default, so any mode but Torture leaves torture mode.
enum class RecycleMode : uint8_t {
    Collect,  // collect now
    Off,      // no automatic collection (collects nothing)
    On,       // automatic collection again, and collect now
    Torture,  // collect before every allocation and poison freed memory
};
void recycle(RecycleMode mode);

// Start-up builds the interpreter's permanent data: a collection then would
// mark all of it and find next to nothing to free. While held, allocation
// never collects; releasing restores the enabled state and starts a fresh
// ballast, so what start-up allocated is not charged to the script that
// runs next (its little garbage goes at the first collection). Holds nest.
void hold_collector();
void release_collector();

// --- open ports ----------------------------------------------------------------
// A port that is open but referenced only by the open-port list is flagged
// by a collection and closed later, at a safe point, by close_flagged_ports.

// Bits of a port state object's `flags` integer.
constexpr uint32_t PortClosedByCollector = 0x4000000;  // bit 26; never flagged again
constexpr uint32_t PortToBeClosed = 0x8000000;         // bit 27

// Positions the collector reads: the `state` field of a port object and the
// `flags` field of a state object (slot 0 is `self`).
constexpr uint32_t PortStateSlot = 20;
constexpr uint32_t StateFlagsSlot = 1;

// [list_cell] is the root cell that holds the open-port list: a block! of
// port! values once the port system exists (any other type means no list).
// Null unregisters it.
void set_open_port_list(ValueCell* list_cell);
// Runs the `close` action on [port]; installed by the port layer. It may
// raise, evaluate and allocate.
using PortCloseAction = void (*)(ValueCell* port);
void set_port_close_action(PortCloseAction action);
// A further cell to keep unchanged around port closing (Duro's cells).
void add_port_close_saved_cell(ValueCell* cell);

// True when a collection has flagged ports that close_flagged_ports has not
// closed yet.
bool ports_awaiting_close();
// Closes every flagged port, each under its own catch point: an error in one
// close is contained and that port still counts as closed. Called by the
// evaluator's periodic check and by `wait`. May evaluate and collect.
void close_flagged_ports();

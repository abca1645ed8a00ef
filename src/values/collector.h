#pragma once
// The mark-and-sweep collector. It runs only inside an allocation (when the
// ballast is used up) or when `recycle` asks for it.

#include <cstdint>

struct CollectorCounters {
    uint32_t collections;
    uint32_t headers_freed_total;
    uint32_t headers_freed_last;
    uint32_t contexts_freed_total;
    uint32_t contexts_freed_last;
    uint32_t values_visited;
};
extern CollectorCounters g_collector;

// A full collection; does nothing while one is already running.
void collect();
bool collector_running();

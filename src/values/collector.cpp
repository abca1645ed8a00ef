#include "values/collector.h"

#include "values/series.h"

CollectorCounters g_collector = {};

namespace {
bool g_running = false;
}

bool collector_running() { return g_running; }

void collect() {
    if (g_running) return;
    g_running = true;
    g_collector.collections += 1;
    sync_guard_stack_tails();
    // FIXME: marking from the root block and sweeping the context and
    // header pools come with words and contexts; until then nothing is freed.
    g_collector.headers_freed_last = 0;
    g_collector.contexts_freed_last = 0;
    g_memory.ballast = g_memory.ballast_limit;
    g_running = false;
}

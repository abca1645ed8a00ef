#pragma once
// Series buffers above the pool sizes come from the system allocator and are
// referenced only from series headers, which live in the header arena (an
// anonymous mapping the leak checker does not scan by itself). Registering
// the arena as a root region keeps those live buffers from being reported
// as leaks. Does nothing in a build without the address sanitizer.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTO_LEAK_ROOTS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTO_LEAK_ROOTS 1
#endif

#ifdef KESTO_LEAK_ROOTS
#include <sanitizer/lsan_interface.h>
#endif

#include "values/value.h"

// Call after init_memory().
inline void register_header_arena_with_leak_checker() {
#ifdef KESTO_LEAK_ROOTS
    static bool done = false;
    if (done || !g_header_base) return;
    done = true;
    // The smallest reservation the pools make; unmapped or unreadable parts
    // of a root region are skipped by the checker.
    constexpr size_t ArenaBytes = size_t{64} << 20;
    __lsan_register_root_region(g_header_base, ArenaBytes);
#endif
}

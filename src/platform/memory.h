#pragma once
// Address-space reservation for the header and context arenas.

#include <cstddef>

// Reserves [bytes] of address space without committing memory; null on failure.
void* plat_reserve_range(size_t bytes);
// Makes [bytes] at [address] (inside a reservation) readable, writable and
// zero-filled. False when the system refuses.
bool plat_commit_range(void* address, size_t bytes);

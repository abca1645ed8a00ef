#pragma once
// Address-space reservation for the header and context arenas.

#include <cstddef>

// Reserves [bytes] of address space without committing memory; null on failure.
void* plat_reserve_range(size_t bytes);
// Makes [bytes] at [address] (inside a reservation) readable, writable and
// zero-filled. False when the system refuses.
bool plat_commit_range(void* address, size_t bytes);
// Asks for large pages behind the whole pages of [bytes] at [address] (a
// hint: a large buffer that is about to be written through takes far fewer
// page faults). Does nothing where the system has no such pages.
void plat_prefer_large_pages(void* address, size_t bytes);
// Gives back a range [plat_reserve_range] returned, with all it committed.
void plat_release_range(void* address, size_t bytes);

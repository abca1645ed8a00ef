/*
 * Maps address space with no access, opens parts of it by changing their protection, and unmaps it
 * on release.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

void* plat_reserve_range(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void plat_release_range(void* address, size_t bytes) { munmap(address, bytes); }

bool plat_commit_range(void* address, size_t bytes) {
    // Fresh anonymous pages read as zero, so nothing is cleared here; [address] must be
    // page-aligned.
    return mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}

void plat_prefer_large_pages(void* address, size_t bytes) {
    constexpr uintptr_t Large = uintptr_t{2} << 20;
    // Rounds inwards to whole 2 MiB pages: a range from 3 to 9 MiB advises 4 to 8.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(address) + Large - 1) & ~(Large - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + bytes) & ~(Large - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

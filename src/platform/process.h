#pragma once
// Facts about the running process.

#include <cstddef>

// The size of the main thread's stack in bytes (its soft limit), or 0 when
// unknown or unlimited.
size_t plat_stack_size();

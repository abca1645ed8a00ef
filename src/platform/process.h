#pragma once
// Facts about the running process, and the interpreter's own thread.

#include <cstddef>

// The stack size of the thread running the interpreter: the size given to
// plat_run_with_stack, or else the main thread's soft limit; 0 when
// unknown or unlimited.
size_t plat_stack_size();

// Runs [fn]([arg]) on a stack of [bytes] and returns its result once it
// ends: this thread's own switched to a fresh stack where it can, else a
// new thread. Falls back to calling it directly when neither can be had.
int plat_run_with_stack(size_t bytes, int (*fn)(void*), void* arg);

#pragma once
// Libraries opened at run time, on first use, so that start-up does not pay
// for what a script never calls.

// Opens the shared library [soname] (resolving every symbol now); null when
// it cannot be opened. Handles are never closed.
void* plat_open_library(const char* soname);
// The address of [name] in [library]; null when it is missing.
void* plat_library_symbol(void* library, const char* name);

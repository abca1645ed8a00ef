/*
 * Wraps dlopen and dlsym; a null library gives null without a lookup.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

void* plat_open_library(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* plat_library_symbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

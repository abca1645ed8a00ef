#include "platform/sdl/sdl_library.h"

#include <mutex>

#include "platform/shared_library.h"

namespace {

SdlLibrary g_table;
const SdlLibrary* g_loaded = nullptr;
std::once_flag g_once;

void open_library() {
    // The handle stays open for the life of the process: SDL keeps threads
    // and exit handlers that must not be unmapped under them.
    void* handle = plat_open_library("libSDL2-2.0.so.0");
    if (!handle) return;
    bool complete = true;
#define KESTO_SDL_LOOKUP(name, result, params)                                                     \
    g_table.name = reinterpret_cast<result(SDLCALL*) params>(plat_library_symbol(handle, #name)); \
    complete = complete && g_table.name != nullptr;
    KESTO_SDL_FUNCTIONS(KESTO_SDL_LOOKUP)
#undef KESTO_SDL_LOOKUP
    if (complete) g_loaded = &g_table;
}

}  // namespace

const SdlLibrary* sdl() {
    std::call_once(g_once, open_library);
    return g_loaded;
}

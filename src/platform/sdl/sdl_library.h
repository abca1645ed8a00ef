#pragma once
// SDL2 is opened on first use instead of being linked: a script that never
// opens a window then starts without loading SDL and the few dozen X11,
// Wayland, audio and D-Bus libraries it pulls in, which cost more than the
// whole interpreter's start-up.
//
// Each function SDL code calls is listed once here; `sdl()` returns the table
// with every pointer set, or null when the library cannot be opened (no SDL
// installed, or a symbol missing), and callers then behave as without a
// display.

#include <SDL.h>

#define KESTO_SDL_FUNCTIONS(X)                                                                   \
    X(SDL_ShowSimpleMessageBox, int, (Uint32, const char*, const char*, SDL_Window*))            \
    X(SDL_ShowMessageBox, int, (const SDL_MessageBoxData*, int*))

struct SdlLibrary {
#define KESTO_SDL_POINTER(name, result, params) result(SDLCALL* name) params;
    KESTO_SDL_FUNCTIONS(KESTO_SDL_POINTER)
#undef KESTO_SDL_POINTER
};

const SdlLibrary* sdl();

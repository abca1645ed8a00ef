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
#include <SDL_syswm.h>  // the X11 connection of the windows, for the wait loop

#define KESTO_SDL_FUNCTIONS(X)                                                                   \
    X(SDL_ShowSimpleMessageBox, int, (Uint32, const char*, const char*, SDL_Window*))            \
    X(SDL_ShowMessageBox, int, (const SDL_MessageBoxData*, int*))                                \
    X(SDL_SetHint, SDL_bool, (const char*, const char*))                                         \
    X(SDL_InitSubSystem, int, (Uint32))                                                          \
    X(SDL_GetError, const char*, (void))                                                         \
    X(SDL_CreateWindow, SDL_Window*, (const char*, int, int, int, int, Uint32))                  \
    X(SDL_DestroyWindow, void, (SDL_Window*))                                                    \
    X(SDL_SetWindowTitle, void, (SDL_Window*, const char*))                                      \
    X(SDL_SetWindowPosition, void, (SDL_Window*, int, int))                                      \
    X(SDL_SetWindowSize, void, (SDL_Window*, int, int))                                          \
    X(SDL_GetWindowSize, void, (SDL_Window*, int*, int*))                                        \
    X(SDL_SetWindowMinimumSize, void, (SDL_Window*, int, int))                                   \
    X(SDL_SetWindowModalFor, int, (SDL_Window*, SDL_Window*))                                    \
    X(SDL_ShowWindow, void, (SDL_Window*))                                                       \
    X(SDL_RaiseWindow, void, (SDL_Window*))                                                      \
    X(SDL_MinimizeWindow, void, (SDL_Window*))                                                   \
    X(SDL_GetWindowID, Uint32, (SDL_Window*))                                                    \
    X(SDL_GetWindowFromID, SDL_Window*, (Uint32))                                                \
    X(SDL_GetWindowSurface, SDL_Surface*, (SDL_Window*))                                         \
    X(SDL_UpdateWindowSurfaceRects, int, (SDL_Window*, const SDL_Rect*, int))                    \
    X(SDL_GetWindowWMInfo, SDL_bool, (SDL_Window*, SDL_SysWMinfo*))                              \
    X(SDL_PumpEvents, void, (void))                                                              \
    X(SDL_PeepEvents, int, (SDL_Event*, int, SDL_eventaction, Uint32, Uint32))                   \
    X(SDL_GetModState, SDL_Keymod, (void))                                                       \
    X(SDL_GetMouseState, Uint32, (int*, int*))                                                   \
    X(SDL_GetMouseFocus, SDL_Window*, (void))                                                    \
    X(SDL_CaptureMouse, int, (SDL_bool))                                                         \
    X(SDL_StartTextInput, void, (void))                                                          \
    X(SDL_GetDisplayBounds, int, (int, SDL_Rect*))                                               \
    X(SDL_ConvertPixels, int, (int, int, Uint32, const void*, int, Uint32, void*, int))

struct SdlLibrary {
#define KESTO_SDL_POINTER(name, result, params) result(SDLCALL* name) params;
    KESTO_SDL_FUNCTIONS(KESTO_SDL_POINTER)
#undef KESTO_SDL_POINTER
};

const SdlLibrary* sdl();

#include "platform/display.h"

#include <SDL.h>
#include <cstdlib>

bool plat_display_usable() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void plat_fatal_message_box(const char* title, const char* text) {
    if (!plat_display_usable()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

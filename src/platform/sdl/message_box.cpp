/*
 * Shows SDL message boxes, or reports that none could be shown. Both boxes check the environment
 * for an X11 or Wayland display before they fetch the SDL table, so SDL is not loaded where no box
 * could appear.
 */
#include "platform/display.h"

#include "platform/sdl/sdl_library.h"

#include <cstdlib>
#include <vector>

bool plat_display_usable() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void plat_fatal_message_box(const char* title, const char* text) {
    if (!plat_display_usable()) return;
    const SdlLibrary* lib = sdl();
    if (!lib) return;
    lib->SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

// Returns the index of the pressed button, -1 when the box was closed without one, or -2 when it
// could not be shown. Button 0 answers to Return.
int plat_question_box(const char* title, const char* text, const char* const* buttons, int count) {
    if (!plat_display_usable() || count <= 0) return -2;
    const SdlLibrary* lib = sdl();
    if (!lib) return -2;
    std::vector<SDL_MessageBoxButtonData> data(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Uint32 flags = i == 0 ? static_cast<Uint32>(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) : 0u;
        data[static_cast<size_t>(i)] = {flags, i, buttons[i]};
    }
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = title;
    box.message = text;
    box.numbuttons = count;
    box.buttons = data.data();
    int pressed = -1;
    if (lib->SDL_ShowMessageBox(&box, &pressed) != 0) return -2;
    return pressed;
}

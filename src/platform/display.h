#pragma once
// The fatal-stop message box.

// True when a graphical display can be reached (an X11 or Wayland session).
bool plat_display_usable();
// Shows a modal error box with [title] and [text]; returns when dismissed.
// Does nothing when no display is usable.
void plat_fatal_message_box(const char* title, const char* text);

#pragma once
// The fatal-stop message box.

// True when a graphical display can be reached (an X11 or Wayland session).
bool plat_display_usable();
// Shows a modal error box with [title] and [text]; returns when dismissed.
// Does nothing when no display is usable.
void plat_fatal_message_box(const char* title, const char* text);

// Shows a modal question with [count] buttons (the first is the default
// for Enter) and returns the index of the one pressed; -1 when the box was
// closed without an answer, -2 when no display is usable.
int plat_question_box(const char* title, const char* text, const char* const* buttons, int count);

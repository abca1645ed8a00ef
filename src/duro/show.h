#pragma once
// show and hide, and the windows behind them.

#include "duro/window.h"
#include "eval/function.h"

// Shows [face]: links its window's tree when asked, marks it dirty; the
// window to update, or null. May collect; opens windows for the screen face.
WindowRecord* show_face(const ValueCell* face, bool refresh_only);
WindowRecord* hide_face(const ValueCell* face);
// Opens a window for every new face of the screen face's pane and closes
// those no longer in it.
void sync_screen_windows(Context* screen);
// Renders the dirty region and copies it to the window.
void update_window(WindowRecord* rec);
// Copies the whole backing image to the window (after an expose).
void present_whole(WindowRecord* rec);
void close_window(WindowRecord* rec);
// Writes the screen size into the screen face and the frame sizes into
// system/duro. Until a window opened the window library is not loaded,
// and the sizes are those of a common screen.
void fill_screen_metrics();
// Destroys every window, at exit.
void close_all_windows();

ValueCell* native_show(Frame frame, EvalPos* position);
ValueCell* native_hide(Frame frame, EvalPos* position);

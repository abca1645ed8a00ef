#pragma once
// Top-level windows for Duro: opened on the display, drawn from a 32-bit
// image (bytes blue, green, red, alpha), and their input turned into plain
// records handed to one handler. The window system's connection joins the
// wait loop: its events are drained before every poll, so an idle program
// makes no wake-ups.

#include <cstdint>

struct PlatWindow;

struct PlatWindowSpec {
    const char* title;
    int32_t x, y, w, h;  // client area on the screen
    bool resizable;
    bool borderless;
    int32_t min_w, min_h;  // 0: no minimum
    PlatWindow* owner;     // transient-for parent, or null
};

enum class PlatWindowEventKind {
    Close,
    Moved,       // x, y: the client position
    Resized,     // x, y: the client size
    Activated,
    Deactivated,
    Exposed,
    Motion,      // x, y: pointer
    ButtonDown,  // button 1 left, 3 right; double_click
    ButtonUp,
    Wheel,       // delta: +120 per notch away from the user
    Key,         // special: a PlatKey, or ch: a character
    Leave,
};

enum PlatKey : int {
    PlatKeyNone = 0,
    PlatKeyPageUp,
    PlatKeyPageDown,
    PlatKeyEnd,
    PlatKeyHome,
    PlatKeyLeft,
    PlatKeyUp,
    PlatKeyRight,
    PlatKeyDown,
    PlatKeyInsert,
    PlatKeyF1,  // F1 .. F12 follow in order
};

struct PlatWindowEvent {
    PlatWindowEventKind kind;
    PlatWindow* window;
    void* user;  // what plat_window_open was given
    int32_t x, y;
    int button;
    bool double_click;
    int special;  // PlatKey
    uint8_t ch;
    int delta;
    bool shift, control;
};

using PlatWindowHandler = void (*)(const PlatWindowEvent& event);

// True when windows can be opened: a display is reachable and the window
// library could be started. Starts it on first use.
bool plat_windows_available();
// Why plat_windows_available said no (a short text).
const char* plat_windows_error();
void plat_window_set_handler(PlatWindowHandler handler);

// Opens and shows a window; null when it cannot be made.
PlatWindow* plat_window_open(const PlatWindowSpec& spec, void* user);
void plat_window_close(PlatWindow* window);
void plat_window_set_title(PlatWindow* window, const char* title);
void plat_window_move(PlatWindow* window, int32_t x, int32_t y);
void plat_window_resize(PlatWindow* window, int32_t w, int32_t h);
void plat_window_raise(PlatWindow* window);
void plat_window_minimise(PlatWindow* window);
void plat_window_client_size(PlatWindow* window, int32_t& w, int32_t& h);
// The pointer in client coordinates.
void plat_window_pointer(PlatWindow* window, int32_t& x, int32_t& y);
// Copies the rectangles [rects] (x, y, w, h each, device pixels) of the
// [w] x [h] image [pixels] to the window; the client area outside the
// image is painted white when [fill_outside].
void plat_window_present(PlatWindow* window, const uint8_t* pixels, int32_t w, int32_t h, const int32_t* rects,
                         int count, bool fill_outside);

// The primary screen: its size, the title bar height and the frame sizes
// of resizable and fixed windows.
void plat_screen_metrics(int32_t& w, int32_t& h, int32_t& title, int32_t& resize_frame, int32_t& fixed_frame);

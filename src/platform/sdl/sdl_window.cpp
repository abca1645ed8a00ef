/*
 * Opens and drives windows through SDL on an X11 display and turns SDL's events into
 * PlatWindowEvent values for one handler. The first successful open hooks drain_events into the
 * wait loop, which from then on empties SDL's queue before each poll and when the X11 connection
 * becomes readable. Each event is matched to an entry in g_windows, which holds the windows now
 * open, and is passed on with that window's user pointer. Drawing goes the other way: the caller's
 * pixels are copied into the window's surface and the changed rectangles are sent to the screen.
 */
#include "platform/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/display.h"
#include "platform/sdl/sdl_library.h"
#include "platform/shared_library.h"
#include "platform/wait_loop.h"

// Allocated by plat_window_open and freed by plat_window_close; [user] is handed back with each
// event and is not owned.
struct PlatWindow {
    SDL_Window* sdl;
    void* user;
};

namespace {

const SdlLibrary* g_lib = nullptr;
bool g_tried = false;
const char* g_error = "no display";
PlatWindowHandler g_handler = nullptr;
std::vector<PlatWindow*> g_windows;

// The X11 connection: its descriptor joins the wait loop, and Xlib's own
// queue is asked so that a poll never sleeps on events already read.
int (*g_x_connection_number)(void*) = nullptr;
int (*g_x_events_queued)(void*, int) = nullptr;
void* g_display = nullptr;
int g_fd_handle = 0;
int g_prepare_handle = 0;

// Gives null for an id SDL no longer knows and for an SDL window not opened here, such as the
// clipboard's hidden one.
PlatWindow* find_window(Uint32 id) {
    SDL_Window* w = g_lib->SDL_GetWindowFromID(id);
    for (PlatWindow* p : g_windows)
        if (p->sdl == w) return p;
    return nullptr;
}

int special_key(SDL_Keycode k) {
    switch (k) {
    case SDLK_PAGEUP: return PlatKeyPageUp;
    case SDLK_PAGEDOWN: return PlatKeyPageDown;
    case SDLK_END: return PlatKeyEnd;
    case SDLK_HOME: return PlatKeyHome;
    case SDLK_LEFT: return PlatKeyLeft;
    case SDLK_UP: return PlatKeyUp;
    case SDLK_RIGHT: return PlatKeyRight;
    case SDLK_DOWN: return PlatKeyDown;
    case SDLK_INSERT: return PlatKeyInsert;
    default:
        // SDL numbers F1 to F12 in sequence, so the offset carries over: F3 gives PlatKeyF1 + 2.
        if (k >= SDLK_F1 && k <= SDLK_F12) return PlatKeyF1 + static_cast<int>(k - SDLK_F1);
        return PlatKeyNone;
    }
}

// Keys that give no text input but a character: editing keys, and
// letters with Control held.
int key_character(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_DELETE: return 127;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    default:
        // Control with a letter gives its control character, so Ctrl+C is 3. Plain letters give -1
        // here because they arrive as text input and would otherwise be reported twice.
        if ((key.mod & KMOD_CTRL) && key.sym >= SDLK_a && key.sym <= SDLK_z) return static_cast<int>(key.sym - SDLK_a + 1);
        return -1;
    }
}

// One character of Windows-1252 from UTF-8 text: code points below 256
// map to themselves; others are dropped.
int text_character(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (s[0] < 0x80) return s[0];
    if ((s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80) {
        // C3 A9 gives (3 << 6) | 0x29 = 233. A euro sign starts with E2, fails the two-byte test
        // above and is dropped.
        const int cp = ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        return cp < 256 ? cp : -1;
    }
    return -1;
}

// Events of no interest return early; the others break out of the switch with the window and kind
// set and reach the handler at the end.
void translate(const SDL_Event& e) {
    PlatWindowEvent out{};
    // Mouse events carry no modifier state of their own, so SDL is asked for it.
    const SDL_Keymod mods = g_lib->SDL_GetModState();
    out.shift = (mods & KMOD_SHIFT) != 0;
    out.control = (mods & KMOD_CTRL) != 0;
    PlatWindow* w = nullptr;
    switch (e.type) {
    case SDL_WINDOWEVENT:
        w = find_window(e.window.windowID);
        // These hold the position for Moved and the size for Resized; the other kinds give them no
        // meaning.
        out.x = e.window.data1;
        out.y = e.window.data2;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out.kind = PlatWindowEventKind::Close; break;
        case SDL_WINDOWEVENT_MOVED: out.kind = PlatWindowEventKind::Moved; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: out.kind = PlatWindowEventKind::Resized; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = PlatWindowEventKind::Activated; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = PlatWindowEventKind::Deactivated; break;
        case SDL_WINDOWEVENT_EXPOSED: out.kind = PlatWindowEventKind::Exposed; break;
        case SDL_WINDOWEVENT_LEAVE: out.kind = PlatWindowEventKind::Leave; break;
        default: return;
        }
        break;
    case SDL_MOUSEMOTION:
        w = find_window(e.motion.windowID);
        out.kind = PlatWindowEventKind::Motion;
        out.x = e.motion.x;
        out.y = e.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) return;
        w = find_window(e.button.windowID);
        out.kind = e.type == SDL_MOUSEBUTTONDOWN ? PlatWindowEventKind::ButtonDown : PlatWindowEventKind::ButtonUp;
        out.button = e.button.button == SDL_BUTTON_LEFT ? 1 : 3;
        // SDL counts clicks in a row, so a third quick click has a count of 3 and is not another
        // double click.
        out.double_click = e.button.clicks == 2;
        out.x = e.button.x;
        out.y = e.button.y;
        break;
    case SDL_MOUSEWHEEL: {
        w = find_window(e.wheel.windowID);
        out.kind = PlatWindowEventKind::Wheel;
        // With a flipped wheel SDL reports the opposite sign; negating it gives the same direction
        // on both settings. One notch up is then 120.
        const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        out.delta = notches * 120;
        // The pointer position is fetched separately, as it is not among the wheel fields read
        // here.
        g_lib->SDL_GetMouseState(&out.x, &out.y);
        // A purely sideways scroll has no vertical notches and is dropped.
        if (out.delta == 0) return;
        break;
    }
    case SDL_KEYDOWN: {
        w = find_window(e.key.windowID);
        out.kind = PlatWindowEventKind::Key;
        out.special = special_key(e.key.keysym.sym);
        // A key with a special code is passed on without a character; any other needs one or is
        // ignored.
        if (out.special == PlatKeyNone) {
            const int ch = key_character(e.key.keysym);
            if (ch < 0) return;
            out.ch = static_cast<uint8_t>(ch);
        }
        break;
    }
    case SDL_TEXTINPUT: {
        w = find_window(e.text.windowID);
        const int ch = text_character(e.text.text);
        if (ch < 0) return;
        out.kind = PlatWindowEventKind::Key;
        out.ch = static_cast<uint8_t>(ch);
        break;
    }
    default:
        return;
    }
    // The window may have been closed since the event was queued, and then find_window gave null.
    if (!w || !g_handler) return;
    out.window = w;
    out.user = w->user;
    g_handler(out);
}

// Drains SDL's queue through the translator before each poll.
bool drain_events(void*) {
    // SDL_PeepEvents does not collect new events by itself, so the queue must be filled first.
    g_lib->SDL_PumpEvents();
    SDL_Event events[32];
    for (;;) {
        const int n = g_lib->SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (n <= 0) break;
        // Each event looks its window up again, so a handler that closes a window does not leave
        // later events in this batch with a stale pointer.
        for (int i = 0; i < n; ++i) translate(events[i]);
    }
    return g_display && g_x_events_queued && g_x_events_queued(g_display, 0) > 0;
}

void x_readable(int, unsigned, void*) { drain_events(nullptr); }

void join_wait_loop(SDL_Window* window) {
    // The windows share one display connection, so joining once, with the first window, serves
    // them all.
    if (g_prepare_handle) return;
    // Registered before the X11 steps, which may fail; events are then still drained before each
    // poll, only without a descriptor to wake it.
    g_prepare_handle = plat_wait_add_prepare(drain_events, nullptr);
    SDL_SysWMinfo info;
    std::memset(&info, 0, sizeof info);
    // SDL checks this version before it fills in the rest of the structure.
    SDL_VERSION(&info.version);
    if (!g_lib->SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    g_display = info.info.x11.display;
    if (void* x11 = plat_open_library("libX11.so.6")) {
        g_x_connection_number = reinterpret_cast<int (*)(void*)>(plat_library_symbol(x11, "XConnectionNumber"));
        g_x_events_queued = reinterpret_cast<int (*)(void*, int)>(plat_library_symbol(x11, "XEventsQueued"));
    }
    if (g_x_connection_number) g_fd_handle = plat_wait_add(g_x_connection_number(g_display), WaitReadable, x_readable, nullptr);
}

}  // namespace

bool plat_windows_available() {
    // The outcome of the first attempt is final: after a failure g_lib stays null and g_error
    // keeps the reason.
    if (g_tried) return g_lib != nullptr;
    g_tried = true;
    const char* x = std::getenv("DISPLAY");
    if (!x || !*x) {
        g_error = "no display";
        return false;
    }
    const SdlLibrary* lib = sdl();
    if (!lib) {
        g_error = "no display: the SDL2 library cannot be opened";
        return false;
    }
    // The hints and the environment variable must be in place before the video subsystem starts,
    // because SDL reads them while it starts or creates windows. This one keeps SDL from catching
    // SIGINT and SIGTERM.
    lib->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    lib->SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // The window class of every window; SDL reads it from the environment.
    setenv("SDL_VIDEO_X11_WMCLASS", "KESTOWind", 1);
    lib->SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The window surface is the X server's own image (shared memory when it
    // can), not a texture of a GL renderer: spans are copied straight into it.
    lib->SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (lib->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        g_error = "no display: the display cannot be opened";
        return false;
    }
    // Typed characters reach translate as SDL_TEXTINPUT events, which SDL sends only while text
    // input is on.
    lib->SDL_StartTextInput();
    g_lib = lib;
    return true;
}

// Meaningful only after plat_windows_available has returned false, since the initial text also
// remains after a success.
const char* plat_windows_error() { return g_error; }

void plat_window_set_handler(PlatWindowHandler handler) { g_handler = handler; }

// Returns null when the display or the window cannot be had. The caller closes the result with
// plat_window_close; an owner in [spec] must still be open.
PlatWindow* plat_window_open(const PlatWindowSpec& spec, void* user) {
    if (!plat_windows_available()) return nullptr;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (spec.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (spec.borderless) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* w = g_lib->SDL_CreateWindow(spec.title ? spec.title : "", spec.x, spec.y, spec.w, spec.h, flags);
    if (!w) return nullptr;
    if (spec.min_w > 0 || spec.min_h > 0) g_lib->SDL_SetWindowMinimumSize(w, spec.min_w, spec.min_h);
    if (spec.owner) g_lib->SDL_SetWindowModalFor(w, spec.owner->sdl);
    auto* p = new PlatWindow{w, user};
    // Listed before it is shown, so the first events about it already find their window.
    g_windows.push_back(p);
    join_wait_loop(w);
    // Shown only now, so the window manager sees the final hints.
    g_lib->SDL_ShowWindow(w);
    // The position is given again after showing, as a window manager may place a newly shown
    // window itself.
    g_lib->SDL_SetWindowPosition(w, spec.x, spec.y);
    plat_window_raise(p);
    return p;
}

void plat_window_close(PlatWindow* window) {
    if (!window) return;
    // Taken off the list before it is destroyed, so find_window cannot return a freed window. A
    // pointer is listed once, so at most one entry goes.
    for (size_t i = 0; i < g_windows.size(); ++i)
        if (g_windows[i] == window) g_windows.erase(g_windows.begin() + static_cast<long>(i));
    g_lib->SDL_DestroyWindow(window->sdl);
    delete window;
}

// These calls use g_lib unchecked: a PlatWindow exists only after plat_windows_available has set
// it. [window] must not be null.
void plat_window_set_title(PlatWindow* window, const char* title) { g_lib->SDL_SetWindowTitle(window->sdl, title); }
void plat_window_move(PlatWindow* window, int32_t x, int32_t y) { g_lib->SDL_SetWindowPosition(window->sdl, x, y); }
void plat_window_resize(PlatWindow* window, int32_t w, int32_t h) { g_lib->SDL_SetWindowSize(window->sdl, w, h); }
void plat_window_raise(PlatWindow* window) { g_lib->SDL_RaiseWindow(window->sdl); }
void plat_window_minimise(PlatWindow* window) { g_lib->SDL_MinimizeWindow(window->sdl); }

// The size is that of the drawing area, without the window manager's frame.
void plat_window_client_size(PlatWindow* window, int32_t& w, int32_t& h) {
    int cw = 0, ch = 0;
    g_lib->SDL_GetWindowSize(window->sdl, &cw, &ch);
    w = cw;
    h = ch;
}

void plat_window_pointer(PlatWindow* window, int32_t& x, int32_t& y) {
    int px = 0, py = 0;
    g_lib->SDL_GetMouseState(&px, &py);
    // The state is relative to the window with the mouse focus.
    if (g_lib->SDL_GetMouseFocus() != window->sdl) px = py = 0;
    x = px;
    y = py;
}

// [pixels] is a picture of [w] by [h] pixels, four bytes each in ARGB8888 order, with no padding
// between rows. [rects] holds [count] groups of x, y, width and height, in the picture's
// coordinates.
void plat_window_present(PlatWindow* window, const uint8_t* pixels, int32_t w, int32_t h, const int32_t* rects,
                         int count, bool fill_outside) {
    // Fetched on each call, because SDL invalidates the surface when the window changes size.
    SDL_Surface* surface = g_lib->SDL_GetWindowSurface(window->sdl);
    if (!surface) return;
    // Both formats keep red, green and blue in the same places as the source, so rows can be
    // copied without conversion.
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    // Collects the rectangles really written, after clipping, to be sent to the screen in one
    // call.
    std::vector<SDL_Rect> done;
    auto copy = [&](int32_t x, int32_t y, int32_t rw, int32_t rh) {
        // Cutting off a negative edge shortens the rectangle too: x = -5 with width 20 becomes x =
        // 0 with width 15.
        if (x < 0) rw += x, x = 0;
        if (y < 0) rh += y, y = 0;
        if (x + rw > w) rw = w - x;
        if (y + rh > h) rh = h - y;
        // The surface can be smaller than the picture while a resize is under way, so both limits
        // apply.
        if (x + rw > surface->w) rw = surface->w - x;
        if (y + rh > surface->h) rh = surface->h - y;
        if (rw <= 0 || rh <= 0) return;
        auto* out = static_cast<uint8_t*>(surface->pixels);
        // Source rows are w * 4 bytes apart: with w = 100, the pixel at x = 2, y = 1 starts at
        // byte 408. Surface rows are [pitch] bytes apart, which may include padding.
        const uint8_t* in = pixels + (static_cast<size_t>(y) * w + x) * 4;
        uint8_t* at = out + static_cast<size_t>(y) * surface->pitch + static_cast<size_t>(x) * 4;
        if (direct) {
            for (int32_t r = 0; r < rh; ++r)
                std::memcpy(at + static_cast<size_t>(r) * surface->pitch, in + static_cast<size_t>(r) * w * 4,
                            static_cast<size_t>(rw) * 4);
        } else {
            // The target address is worked out again here, because this format may not use four
            // bytes per pixel as [at] assumes.
            g_lib->SDL_ConvertPixels(rw, rh, SDL_PIXELFORMAT_ARGB8888, in, w * 4, surface->format->format,
                                     out + static_cast<size_t>(y) * surface->pitch +
                                         static_cast<size_t>(x) * surface->format->BytesPerPixel,
                                     surface->pitch);
        }
        done.push_back(SDL_Rect{x, y, rw, rh});
    };
    for (int i = 0; i < count; ++i) copy(rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]);
    if (fill_outside && direct) {
        // Setting all bytes to 0xFF gives white in either direct format, whatever the byte order.
        auto white = [&](int32_t x, int32_t y, int32_t rw, int32_t rh) {
            if (rw <= 0 || rh <= 0) return;
            for (int32_t r = 0; r < rh; ++r)
                std::memset(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y + r) * surface->pitch +
                                static_cast<size_t>(x) * 4,
                            0xFF, static_cast<size_t>(rw) * 4);
            done.push_back(SDL_Rect{x, y, rw, rh});
        };
        // The right strip takes the full height and the bottom strip only the picture's width, so
        // the corner is filled once. A 120 by 90 surface with a 100 by 80 picture gets 20 by 90 at
        // x = 100 and 100 by 10 at y = 80. A picture larger than the surface gives a negative
        // size, which is skipped.
        white(w, 0, surface->w - w, surface->h);
        white(0, h, std::min(w, surface->w), surface->h - h);
    }
    if (!done.empty()) g_lib->SDL_UpdateWindowSurfaceRects(window->sdl, done.data(), static_cast<int>(done.size()));
}

// Does not open the display itself: until plat_windows_available has succeeded, the screen is
// given as 1024 by 768. Afterwards it is the size of SDL's first display, or the same default if
// that query fails.
void plat_screen_metrics(int32_t& w, int32_t& h, int32_t& title, int32_t& resize_frame, int32_t& fixed_frame) {
    w = 1024;
    h = 768;
    // Window managers draw their own frames; these are typical sizes.
    title = 24;
    resize_frame = 4;
    fixed_frame = 1;
    if (!g_lib) return;
    SDL_Rect r;
    if (g_lib->SDL_GetDisplayBounds(0, &r) == 0) {
        w = r.w;
        h = r.h;
    }
}

// Tray icons through the X11 system-tray protocol: each icon is a small
// window of its own that the tray (the owner of the _NET_SYSTEM_TRAY_S<n>
// selection) embeds by XEmbed. Xlib is opened at run time, so the program
// starts and runs without X libraries; without them, without a display or
// without a tray, icons are kept and nothing is shown.
//
// The tray connection is our own, separate from the one the Duro windows
// use: its descriptor joins the wait loop, and every event is handled
// there on the interpreter's thread.

#include "platform/tray.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/file.h"  // plat_ticks_ms
#include "platform/shared_library.h"
#include "platform/wait_loop.h"

#include <X11/Xlib.h>  // types and constants only: the library is opened at run time
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using IoExitHandler = void (*)(Display*, void*);

#define KESTO_X11_FUNCTIONS(X)                                                                            \
    X(XOpenDisplay, Display*, (const char*))                                                              \
    X(XConnectionNumber, int, (Display*))                                                                 \
    X(XDefaultScreen, int, (Display*))                                                                    \
    X(XRootWindow, Window, (Display*, int))                                                               \
    X(XDefaultVisual, Visual*, (Display*, int))                                                           \
    X(XDisplayWidth, int, (Display*, int))                                                                \
    X(XDisplayHeight, int, (Display*, int))                                                               \
    X(XBlackPixel, unsigned long, (Display*, int))                                                        \
    X(XWhitePixel, unsigned long, (Display*, int))                                                        \
    X(XInternAtom, Atom, (Display*, const char*, Bool))                                                   \
    X(XGetSelectionOwner, Window, (Display*, Atom))                                                       \
    X(XSelectInput, int, (Display*, Window, long))                                                        \
    X(XCreateWindow, Window,                                                                              \
      (Display*, Window, int, int, unsigned, unsigned, unsigned, int, unsigned, Visual*, unsigned long,  \
       XSetWindowAttributes*))                                                                            \
    X(XDestroyWindow, int, (Display*, Window))                                                            \
    X(XMapRaised, int, (Display*, Window))                                                                \
    X(XUnmapWindow, int, (Display*, Window))                                                              \
    X(XChangeProperty, int, (Display*, Window, Atom, Atom, int, int, const unsigned char*, int))          \
    X(XSetClassHint, int, (Display*, Window, XClassHint*))                                                \
    X(XSetWMNormalHints, void, (Display*, Window, XSizeHints*))                                           \
    X(XSendEvent, Status, (Display*, Window, Bool, long, XEvent*))                                        \
    X(XFlush, int, (Display*))                                                                            \
    X(XSync, int, (Display*, Bool))                                                                       \
    X(XPending, int, (Display*))                                                                          \
    X(XEventsQueued, int, (Display*, int))                                                                \
    X(XNextEvent, int, (Display*, XEvent*))                                                               \
    X(XCreateGC, GC, (Display*, Drawable, unsigned long, XGCValues*))                                     \
    X(XFreeGC, int, (Display*, GC))                                                                       \
    X(XSetForeground, int, (Display*, GC, unsigned long))                                                 \
    X(XSetFont, int, (Display*, GC, Font))                                                                \
    X(XFillRectangle, int, (Display*, Drawable, GC, int, int, unsigned, unsigned))                        \
    X(XDrawString, int, (Display*, Drawable, GC, int, int, const char*, int))                             \
    X(XLoadQueryFont, XFontStruct*, (Display*, const char*))                                              \
    X(XTextWidth, int, (XFontStruct*, const char*, int))                                                  \
    X(XGrabPointer, int, (Display*, Window, Bool, unsigned, int, int, Window, Cursor, Time))              \
    X(XUngrabPointer, int, (Display*, Time))                                                              \
    X(XGrabKeyboard, int, (Display*, Window, Bool, int, int, Time))                                       \
    X(XUngrabKeyboard, int, (Display*, Time))                                                             \
    X(XQueryPointer, Bool, (Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned*))        \
    X(XLookupKeysym, KeySym, (XKeyEvent*, int))                                                           \
    X(XSetErrorHandler, XErrorHandler, (XErrorHandler))

struct XLibrary {
#define KESTO_X11_POINTER(name, result, params) result(*name) params;
    KESTO_X11_FUNCTIONS(KESTO_X11_POINTER)
#undef KESTO_X11_POINTER
    // Newer Xlib only: lets a lost connection end the tray instead of the
    // program.
    void (*XSetIOErrorExitHandler)(Display*, IoExitHandler, void*);
};

XLibrary g_x;

constexpr long SystemTrayRequestDock = 0;
constexpr long XEmbedVersion = 0;
constexpr long XEmbedMapped = 1;
constexpr int IconSize = 22;     // what the tray is asked for; it may give another size
constexpr int TipDelayMs = 500;  // hovering this long shows the tip
constexpr size_t MaxTipShown = 255;

struct Icon {
    Window window = 0;
    std::string tip;
    int width = IconSize, height = IconSize;
};

struct Menu {
    Window window = 0;
    int icon = 0;
    std::vector<TrayMenuEntry> entries;
    std::vector<int> tops;  // top of each entry; one more for the bottom
    int width = 0;
    int hot = -1;  // the item under the pointer
};

struct Tip {
    Window window = 0;
    int icon = 0;
    int timer = 0;  // pending show
};

struct Atoms {
    Atom selection, opcode, manager, xembed_info, net_wm_name, utf8_string, wm_name, string;
};

enum class State { Closed, Open, Failed };

State g_state = State::Closed;
Display* g_display = nullptr;
int g_screen = 0;
Window g_root = 0;
Window g_owner = 0;  // the tray, or 0
Atoms g_atoms{};
XFontStruct* g_font = nullptr;
GC g_gc = nullptr;
int g_wait_handle = 0;
int g_prepare_handle = 0;
XErrorHandler g_previous_error_handler = nullptr;

std::map<int, Icon> g_icons;
Menu g_menu;
Tip g_tip;

TrayClickHandler g_on_click = nullptr;
TrayMenuHandler g_on_menu = nullptr;

// Errors on our connection (a window the tray destroyed under us, a tray
// gone before our request reached it) are expected and ignored; those of
// other connections in the process go to whoever handled them before.
int on_x_error(Display* display, XErrorEvent* error) {
    if (display == g_display) return 0;
    return g_previous_error_handler ? g_previous_error_handler(display, error) : 0;
}

void shut_down();

void on_connection_lost(Display*, void*) {
    // Xlib cannot be used on this display any more: forget it without
    // closing it (closing would talk to the server again).
    g_display = nullptr;
    shut_down();
}

bool load_library() {
    void* lib = plat_open_library("libX11.so.6");
    if (!lib) return false;
    bool complete = true;
#define KESTO_X11_LOOKUP(name, result, params)                                        \
    g_x.name = reinterpret_cast<result(*) params>(plat_library_symbol(lib, #name)); \
    complete = complete && g_x.name != nullptr;
    KESTO_X11_FUNCTIONS(KESTO_X11_LOOKUP)
#undef KESTO_X11_LOOKUP
    g_x.XSetIOErrorExitHandler =
        reinterpret_cast<void (*)(Display*, IoExitHandler, void*)>(plat_library_symbol(lib, "XSetIOErrorExitHandler"));
    return complete;
}

unsigned long colour(uint32_t rgb) {
    const Visual* v = g_x.XDefaultVisual(g_display, g_screen);
    if (v->c_class != TrueColor && v->c_class != DirectColor) {
        const int light = ((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff);
        return light > 384 ? g_x.XWhitePixel(g_display, g_screen) : g_x.XBlackPixel(g_display, g_screen);
    }
    auto scale = [](uint32_t component, unsigned long mask) -> unsigned long {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        int bits = 0;
        while ((mask >> (shift + bits)) & 1) ++bits;
        const unsigned long value = bits >= 8 ? component << (bits - 8) : component >> (8 - bits);
        return (value << shift) & mask;
    };
    return scale((rgb >> 16) & 0xff, v->red_mask) | scale((rgb >> 8) & 0xff, v->green_mask) |
           scale(rgb & 0xff, v->blue_mask);
}

// --- text properties -----------------------------------------------------------

bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80                  ? 0
                          : b >= 0xC2 && b <= 0xDF ? 1
                          : b >= 0xE0 && b <= 0xEF ? 2
                          : b >= 0xF0 && b <= 0xF4 ? 3
                                                   : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// The tip for a property that wants UTF-8: as it is when it is UTF-8
// already, otherwise read as Latin-1.
std::string as_utf8(const std::string& s) {
    if (valid_utf8(s)) return s;
    std::string out;
    for (unsigned char b : s) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

void set_names(Window w, const std::string& text) {
    const std::string utf8 = as_utf8(text);
    g_x.XChangeProperty(g_display, w, g_atoms.net_wm_name, g_atoms.utf8_string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    g_x.XChangeProperty(g_display, w, g_atoms.wm_name, g_atoms.string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void set_class(Window w, const char* name) {
    char res_name[] = "kesto";
    std::string res_class = name;
    XClassHint hint{res_name, res_class.data()};
    g_x.XSetClassHint(g_display, w, &hint);
}

// --- drawing -----------------------------------------------------------------------

// The program's icon: a blue tile with a white K, 16 by 16 cells.
const char* const k_icon_cells[16] = {
    "..############..", ".#bbbbbbbbbbbb#.", "#bbbbbbbbbbbbbb#", "#bbWWbbbbbWWbbb#",
    "#bbWWbbbbWWbbbb#", "#bbWWbbbWWbbbbb#", "#bbWWbbWWbbbbbb#", "#bbWWWWWbbbbbbb#",
    "#bbWWWWWbbbbbbb#", "#bbWWbbWWbbbbbb#", "#bbWWbbbWWbbbbb#", "#bbWWbbbbWWbbbb#",
    "#bbWWbbbbbWWbbb#", "#bbbbbbbbbbbbbb#", ".#bbbbbbbbbbbb#.", "..############..",
};
constexpr uint32_t IconBackground = 0xD8D8D8, IconEdge = 0x103060, IconBlue = 0x2060C0, IconWhite = 0xFFFFFF;
constexpr uint32_t MenuBackground = 0xF2F2F2, MenuText = 0x000000, MenuHot = 0x3070C0, MenuHotText = 0xFFFFFF,
                   MenuRule = 0xA0A0A0, MenuBorder = 0x606060, TipBackground = 0xFFFFE1;

void draw_icon(const Icon& icon) {
    const int cell = std::max(1, std::min(icon.width, icon.height) / 16);
    const int x0 = (icon.width - 16 * cell) / 2, y0 = (icon.height - 16 * cell) / 2;
    g_x.XSetForeground(g_display, g_gc, colour(IconBackground));
    g_x.XFillRectangle(g_display, icon.window, g_gc, 0, 0, static_cast<unsigned>(icon.width),
                       static_cast<unsigned>(icon.height));
    for (char kind : {'#', 'b', 'W'}) {
        g_x.XSetForeground(g_display, g_gc, colour(kind == '#' ? IconEdge : kind == 'b' ? IconBlue : IconWhite));
        for (int row = 0; row < 16; ++row) {
            for (int col = 0; col < 16;) {
                if (k_icon_cells[row][col] != kind) {
                    ++col;
                    continue;
                }
                int end = col;
                while (end < 16 && k_icon_cells[row][end] == kind) ++end;
                g_x.XFillRectangle(g_display, icon.window, g_gc, x0 + col * cell, y0 + row * cell,
                                   static_cast<unsigned>((end - col) * cell), static_cast<unsigned>(cell));
                col = end;
            }
        }
    }
}

int text_width(const std::string& text) {
    if (!g_font) return static_cast<int>(text.size()) * 7;
    return g_x.XTextWidth(g_font, text.data(), static_cast<int>(text.size()));
}

int line_height() { return g_font ? g_font->ascent + g_font->descent : 13; }

void draw_text(Window w, int x, int top, const std::string& text, uint32_t rgb) {
    if (!g_font || text.empty()) return;
    g_x.XSetForeground(g_display, g_gc, colour(rgb));
    g_x.XDrawString(g_display, w, g_gc, x, top + g_font->ascent, text.data(), static_cast<int>(text.size()));
}

// --- windows ---------------------------------------------------------------------

Window make_popup(int x, int y, int w, int h, uint32_t background, long events) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = colour(background);
    a.border_pixel = colour(MenuBorder);
    a.save_under = True;
    a.event_mask = events;
    return g_x.XCreateWindow(g_display, g_root, x, y, static_cast<unsigned>(std::max(w, 1)),
                             static_cast<unsigned>(std::max(h, 1)), 1, CopyFromParent, InputOutput, nullptr,
                             CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWSaveUnder | CWEventMask, &a);
}

// A popup of [w] by [h] beside the pointer at [px], [py], kept on the screen
// and never under the pointer, so the release of the button that opened it
// does not pick anything.
void place_beside_pointer(int px, int py, int w, int h, int* x, int* y) {
    const int sw = g_x.XDisplayWidth(g_display, g_screen), sh = g_x.XDisplayHeight(g_display, g_screen);
    *x = px + 1 + w + 2 <= sw ? px + 1 : std::max(0, px - w - 3);
    *y = py + 1 + h + 2 <= sh ? py + 1 : std::max(0, py - h - 3);
}

bool pointer_position(int* x, int* y) {
    Window root_return, child;
    int wx, wy;
    unsigned mask;
    return g_x.XQueryPointer(g_display, g_root, &root_return, &child, x, y, &wx, &wy, &mask);
}

void hide_tip() {
    if (g_tip.timer) plat_timer_remove(g_tip.timer);
    if (g_tip.window) g_x.XDestroyWindow(g_display, g_tip.window);
    g_tip = Tip{};
}

std::string tip_shown(const std::string& tip) { return tip.size() > MaxTipShown ? tip.substr(0, MaxTipShown) : tip; }

void draw_tip() {
    auto it = g_icons.find(g_tip.icon);
    if (!g_tip.window || it == g_icons.end()) return;
    draw_text(g_tip.window, 4, 2, tip_shown(it->second.tip), MenuText);
}

void show_tip(void*) {
    g_tip.timer = 0;
    auto it = g_icons.find(g_tip.icon);
    if (!g_display || it == g_icons.end() || g_menu.window || it->second.tip.empty()) return;
    int px = 0, py = 0;
    if (!pointer_position(&px, &py)) return;
    const std::string text = tip_shown(it->second.tip);
    const int w = text_width(text) + 8, h = line_height() + 4;
    int x, y;
    place_beside_pointer(px + 8, py + 16, w, h, &x, &y);
    g_tip.window = make_popup(x, y, w, h, TipBackground, ExposureMask);
    set_class(g_tip.window, "KESTOTip");
    set_names(g_tip.window, it->second.tip);
    g_x.XMapRaised(g_display, g_tip.window);
}

// --- the menu -------------------------------------------------------------------

constexpr int ItemPadX = 12, ItemPadY = 3, RuleHeight = 7;

void draw_menu() {
    Menu& m = g_menu;
    for (size_t i = 0; i < m.entries.size(); ++i) {
        const int top = m.tops[i], height = m.tops[i + 1] - top;
        const bool hot = static_cast<int>(i) == m.hot;
        g_x.XSetForeground(g_display, g_gc, colour(hot ? MenuHot : MenuBackground));
        g_x.XFillRectangle(g_display, m.window, g_gc, 0, top, static_cast<unsigned>(m.width), static_cast<unsigned>(height));
        if (m.entries[i].separator) {
            g_x.XSetForeground(g_display, g_gc, colour(MenuRule));
            g_x.XFillRectangle(g_display, m.window, g_gc, 4, top + height / 2, static_cast<unsigned>(std::max(m.width - 8, 1)), 1);
        } else {
            draw_text(m.window, ItemPadX, top + ItemPadY, m.entries[i].text, hot ? MenuHotText : MenuText);
        }
    }
}

// The item at [y] in the menu (not a separator), or -1.
int item_at(int x, int y) {
    const Menu& m = g_menu;
    if (x < 0 || x >= m.width) return -1;
    for (size_t i = 0; i < m.entries.size(); ++i)
        if (y >= m.tops[i] && y < m.tops[i + 1]) return m.entries[i].separator ? -1 : static_cast<int>(i);
    return -1;
}

void set_hot(int item) {
    if (item == g_menu.hot) return;
    g_menu.hot = item;
    draw_menu();
}

void close_menu() {
    if (!g_menu.window) return;
    g_x.XUngrabPointer(g_display, CurrentTime);
    g_x.XUngrabKeyboard(g_display, CurrentTime);
    g_x.XDestroyWindow(g_display, g_menu.window);
    g_x.XFlush(g_display);
    g_menu = Menu{};
}

void choose(int item) {
    const int icon = g_menu.icon;
    close_menu();
    if (item >= 0 && g_on_menu) g_on_menu(icon, item);
}

// The next item from [from] in direction [step], wrapping; -1 when none.
int next_item(int from, int step) {
    const int n = static_cast<int>(g_menu.entries.size());
    const int start = from >= 0 ? from : step > 0 ? n - 1 : 0;
    for (int k = 1; k <= n; ++k) {
        const int i = ((start + step * k) % n + n) % n;
        if (!g_menu.entries[static_cast<size_t>(i)].separator) return i;
    }
    return -1;
}

void menu_event(XEvent& e) {
    switch (e.type) {
    case Expose:
        if (e.xexpose.count == 0) draw_menu();
        break;
    case MotionNotify: set_hot(item_at(e.xmotion.x, e.xmotion.y)); break;
    case ButtonPress:
        // A press outside cancels; on an item it marks it, and its release
        // chooses.
        if (e.xbutton.x < 0 || e.xbutton.y < 0 || e.xbutton.x >= g_menu.width || e.xbutton.y >= g_menu.tops.back()) close_menu();
        else set_hot(item_at(e.xbutton.x, e.xbutton.y));
        break;
    case ButtonRelease: {
        // The release of the press that opened the menu lands outside it.
        const int item = item_at(e.xbutton.x, e.xbutton.y);
        if (item >= 0) choose(item);
        break;
    }
    case KeyPress: {
        const KeySym key = g_x.XLookupKeysym(&e.xkey, 0);
        if (key == XK_Escape) close_menu();
        else if (key == XK_Up) set_hot(next_item(g_menu.hot, -1));
        else if (key == XK_Down) set_hot(next_item(g_menu.hot, 1));
        else if ((key == XK_Return || key == XK_KP_Enter) && g_menu.hot >= 0) choose(g_menu.hot);
        break;
    }
    default: break;
    }
}

// --- icons and the tray ---------------------------------------------------------

void dock(const Icon& icon) {
    if (!g_owner) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = g_owner;
    e.xclient.message_type = g_atoms.opcode;
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = SystemTrayRequestDock;
    e.xclient.data.l[2] = static_cast<long>(icon.window);
    g_x.XSendEvent(g_display, g_owner, False, NoEventMask, &e);
}

// Takes note of the tray now owning the selection (or of none) and docks
// every icon in it.
void find_tray() {
    g_x.XSync(g_display, False);
    g_owner = g_x.XGetSelectionOwner(g_display, g_atoms.selection);
    if (!g_owner) return;
    // To hear when it goes away.
    g_x.XSelectInput(g_display, g_owner, StructureNotifyMask);
    for (const auto& [number, icon] : g_icons) dock(icon);
    g_x.XFlush(g_display);
}

int icon_of(Window w) {
    for (const auto& [number, icon] : g_icons)
        if (icon.window == w) return number;
    return 0;
}

void icon_event(int number, XEvent& e) {
    Icon& icon = g_icons[number];
    switch (e.type) {
    case Expose:
        if (e.xexpose.count == 0) draw_icon(icon);
        break;
    case ConfigureNotify:
        icon.width = e.xconfigure.width;
        icon.height = e.xconfigure.height;
        break;
    case ReparentNotify:
        // Given back to the root window: the tray went away. Hidden until
        // the next tray takes it.
        if (e.xreparent.parent == g_root) g_x.XUnmapWindow(g_display, icon.window);
        break;
    case EnterNotify:
        if (!g_tip.window && !g_tip.timer && !g_menu.window) {
            g_tip.icon = number;
            g_tip.timer = plat_timer_add(plat_ticks_ms() + TipDelayMs, show_tip, nullptr);
        }
        break;
    case LeaveNotify: hide_tip(); break;
    case ButtonPress:
        hide_tip();
        if (e.xbutton.button == Button1 && g_on_click) g_on_click(number, TrayClick::Activate);
        else if (e.xbutton.button == Button3 && g_on_click) g_on_click(number, TrayClick::Menu);
        break;
    default: break;
    }
}

void handle_event(XEvent& e) {
    if (g_menu.window && e.xany.window == g_menu.window) {
        menu_event(e);
        return;
    }
    if (g_tip.window && e.xany.window == g_tip.window) {
        if (e.type == Expose && e.xexpose.count == 0) draw_tip();
        return;
    }
    if (e.type == ClientMessage && e.xclient.message_type == g_atoms.manager &&
        static_cast<Atom>(e.xclient.data.l[1]) == g_atoms.selection) {
        find_tray();  // a tray started: dock there
        return;
    }
    if (e.type == DestroyNotify && g_owner && e.xdestroywindow.window == g_owner) {
        g_owner = 0;
        return;
    }
    if (const int number = icon_of(e.xany.window)) icon_event(number, e);
}

void pump() {
    while (g_display && g_x.XPending(g_display) > 0) {
        XEvent e;
        g_x.XNextEvent(g_display, &e);
        handle_event(e);
    }
}

void on_readable(int, unsigned, void*) {
    pump();
    if (g_display) g_x.XFlush(g_display);
}

// Before the wait loop blocks: what Xlib has queued already is handled and
// our own requests are sent.
bool before_wait(void*) {
    if (!g_display) return false;
    if (g_x.XEventsQueued(g_display, QueuedAlready) > 0) pump();
    if (g_display) g_x.XFlush(g_display);
    return false;
}

void shut_down() {
    if (g_wait_handle) plat_wait_remove(g_wait_handle);
    if (g_prepare_handle) plat_wait_remove_prepare(g_prepare_handle);
    if (g_tip.timer) plat_timer_remove(g_tip.timer);
    g_wait_handle = g_prepare_handle = 0;
    g_tip = Tip{};
    g_menu = Menu{};
    g_owner = 0;
    g_state = State::Failed;
}

bool open_tray() {
    if (g_state != State::Closed) return g_state == State::Open;
    g_state = State::Failed;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name || !load_library()) return false;
    g_display = g_x.XOpenDisplay(name);
    if (!g_display) return false;
    g_previous_error_handler = g_x.XSetErrorHandler(on_x_error);
    if (g_x.XSetIOErrorExitHandler) g_x.XSetIOErrorExitHandler(g_display, on_connection_lost, nullptr);
    g_screen = g_x.XDefaultScreen(g_display);
    g_root = g_x.XRootWindow(g_display, g_screen);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(g_screen);
    g_atoms.selection = g_x.XInternAtom(g_display, selection.c_str(), False);
    g_atoms.opcode = g_x.XInternAtom(g_display, "_NET_SYSTEM_TRAY_OPCODE", False);
    g_atoms.manager = g_x.XInternAtom(g_display, "MANAGER", False);
    g_atoms.xembed_info = g_x.XInternAtom(g_display, "_XEMBED_INFO", False);
    g_atoms.net_wm_name = g_x.XInternAtom(g_display, "_NET_WM_NAME", False);
    g_atoms.utf8_string = g_x.XInternAtom(g_display, "UTF8_STRING", False);
    g_atoms.wm_name = XA_WM_NAME;
    g_atoms.string = XA_STRING;
    g_gc = g_x.XCreateGC(g_display, g_root, 0, nullptr);
    for (const char* font : {"-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso8859-1", "fixed"}) {
        if ((g_font = g_x.XLoadQueryFont(g_display, font))) break;
    }
    if (g_font) g_x.XSetFont(g_display, g_gc, g_font->fid);
    // A tray that starts later announces itself to the root window.
    g_x.XSelectInput(g_display, g_root, StructureNotifyMask);
    g_wait_handle = plat_wait_add(g_x.XConnectionNumber(g_display), WaitReadable, on_readable, nullptr);
    g_prepare_handle = plat_wait_add_prepare(before_wait, nullptr);
    g_state = State::Open;
    find_tray();
    return true;
}

}  // namespace

void plat_tray_set_handlers(TrayClickHandler on_click, TrayMenuHandler on_menu) {
    g_on_click = on_click;
    g_on_menu = on_menu;
}

void plat_tray_show(int number, const std::string& tip) {
    if (!open_tray()) return;
    auto found = g_icons.find(number);
    if (found == g_icons.end()) {
        Icon icon;
        XSetWindowAttributes a{};
        a.background_pixel = colour(IconBackground);
        a.event_mask = ExposureMask | ButtonPressMask | EnterWindowMask | LeaveWindowMask | StructureNotifyMask;
        icon.window = g_x.XCreateWindow(g_display, g_root, 0, 0, IconSize, IconSize, 0, CopyFromParent, InputOutput,
                                        nullptr, CWBackPixel | CWEventMask, &a);
        const long info[2] = {XEmbedVersion, XEmbedMapped};
        g_x.XChangeProperty(g_display, icon.window, g_atoms.xembed_info, g_atoms.xembed_info, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(info), 2);
        set_class(icon.window, "KESTOTray");
        // The size the tray gives the icon's place.
        XSizeHints size{};
        size.flags = PMinSize | PBaseSize;
        size.min_width = size.base_width = IconSize;
        size.min_height = size.base_height = IconSize;
        g_x.XSetWMNormalHints(g_display, icon.window, &size);
        found = g_icons.emplace(number, icon).first;
        found->second.tip = tip;
        set_names(found->second.window, tip);
        dock(found->second);
    } else {
        found->second.tip = tip;
        set_names(found->second.window, tip);
        if (g_tip.window && g_tip.icon == number) hide_tip();
    }
    g_x.XFlush(g_display);
}

void plat_tray_remove(int number) {
    auto found = g_icons.find(number);
    if (!g_display || found == g_icons.end()) return;
    if (g_tip.icon == number) hide_tip();
    if (g_menu.icon == number) close_menu();
    // Destroying the window is how an icon leaves the tray.
    g_x.XDestroyWindow(g_display, found->second.window);
    g_icons.erase(found);
    g_x.XFlush(g_display);
}

void plat_tray_popup(int number, const std::vector<TrayMenuEntry>& entries) {
    if (!g_display || !g_icons.count(number)) return;
    if (std::none_of(entries.begin(), entries.end(), [](const TrayMenuEntry& e) { return !e.separator; })) return;
    close_menu();
    hide_tip();
    Menu m;
    m.icon = number;
    m.entries = entries;
    int top = 2, widest = 0;
    for (const TrayMenuEntry& e : entries) {
        m.tops.push_back(top);
        top += e.separator ? RuleHeight : line_height() + 2 * ItemPadY;
        if (!e.separator) widest = std::max(widest, text_width(e.text));
    }
    m.tops.push_back(top);
    const int height = top + 2;
    m.width = std::max(widest + 2 * ItemPadX, 80);
    int px = 0, py = 0, x, y;
    pointer_position(&px, &py);
    place_beside_pointer(px, py, m.width, height, &x, &y);
    m.window = make_popup(x, y, m.width, height, MenuBackground,
                          ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask);
    set_class(m.window, "KESTOMenu");
    g_x.XMapRaised(g_display, m.window);
    g_x.XSync(g_display, False);
    // Every click and key goes to the menu until it closes, so a click
    // elsewhere cancels it.
    g_x.XGrabPointer(g_display, m.window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    g_x.XGrabKeyboard(g_display, m.window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    g_menu = m;
    g_x.XFlush(g_display);
}

/*
 * Reads and writes the clipboard as text, through SDL on an X11 display or in a string of this
 * process when there is none. The display is tried once, on the first clipboard call, and the
 * outcome is kept. Text going out is made UTF-8, and text coming in is turned back into
 * Windows-1252 when all its characters fit. While the display is in use, a hook in the wait loop
 * keeps SDL taking in events so that other programs get their answers.
 */
#include "platform/clipboard.h"

#include <cstdlib>
#include <cstring>

#include "platform/sdl/sdl_library.h"
#include "platform/shared_library.h"
#include "platform/wait_loop.h"

namespace {

// Windows-1252 bytes 0x80-0x9F; the five it leaves undefined stand for the
// C1 control characters of the same number, as Windows maps them.
const char32_t k_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t code_of(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? k_high[byte - 0x80] : byte; }

// The reverse of code_of: 0x20AC is found at index 0 and gives 0x80, while 0xE9 is its own byte.
// Gives -1 for a character Windows-1252 lacks.
int byte_of(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
    for (int i = 0; i < 32; ++i)
        if (k_high[i] == code) return 0x80 + i;
    return -1;
}

// Three bytes are enough because the input comes from code_of, whose largest value is 0x2122. For
// example 0x20AC becomes E2 82 AC.
void put_utf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 character at [i]; false for a malformed, overlong or
// surrogate sequence.
bool next_utf8(const std::string& s, size_t* i, char32_t* out) {
    // [i] must be inside the string. It moves past the character only on success; on failure both
    // [i] and [out] are left alone.
    const unsigned char b = static_cast<unsigned char>(s[*i]);
    int extra;
    char32_t c;
    if (b < 0x80) {
        *out = b;
        ++*i;
        return true;
    }
    // C0 and C1 could only begin overlong forms, and F5 and above would pass 0x10FFFF, so neither
    // is accepted as a first byte.
    if (b >= 0xC2 && b <= 0xDF) extra = 1, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) extra = 2, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) extra = 3, c = b & 0x07;
    else return false;
    // The index of the last continuation byte must lie inside the string, so a sequence cut off at
    // the end is malformed.
    if (*i + static_cast<size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[*i + k]);
        if ((t & 0xC0) != 0x80) return false;
        c = (c << 6) | (t & 0x3F);
    }
    // The smallest code that needs each number of extra bytes. E0 80 80 decodes to 0, below 0x800,
    // and is refused as overlong.
    static const char32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    *out = c;
    *i += static_cast<size_t>(extra) + 1;
    return true;
}

// --- the clipboard kept here when there is no display ---------------------------

std::string g_own_text;

// --- the display's clipboard ----------------------------------------------------------

const SdlLibrary* g_lib = nullptr;
bool g_tried = false;
void* g_display = nullptr;
int (*g_events_queued)(void*, int) = nullptr;

// Other programs ask us for the text we own through the display's
// connection: SDL answers them while it takes in events, before each poll
// and whenever the connection is readable.
bool pump(void*) {
    g_lib->SDL_PumpEvents();
    // The clipboard is read afresh on each request, so change notices are dropped instead of
    // piling up in SDL's queue.
    g_lib->SDL_FlushEvent(SDL_CLIPBOARDUPDATE);
    return g_display && g_events_queued && g_events_queued(g_display, 0) > 0;
}

void readable(int, unsigned, void*) { pump(nullptr); }

const SdlLibrary* display_clipboard() {
    if (g_tried) return g_lib;
    // Set before the attempt, so a failure is remembered too and later calls go straight to the
    // process's own text.
    g_tried = true;
    const char* x = std::getenv("DISPLAY");
    if (!x || !*x) return nullptr;
    const SdlLibrary* lib = sdl();
    if (!lib) return nullptr;
    lib->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    lib->SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (lib->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    // Must be set before pump is registered, since pump uses it unchecked.
    g_lib = lib;
    // A hidden window gives the display connection to wait on.
    SDL_Window* window = lib->SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    SDL_SysWMinfo info;
    std::memset(&info, 0, sizeof info);
    // SDL refuses to fill the structure unless it holds the version the caller was built with.
    SDL_VERSION(&info.version);
    plat_wait_add_prepare(pump, nullptr);
    // If this fails the clipboard still works; only the descriptor is missing from the wait loop,
    // and pump runs just before polls.
    if (window && lib->SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        g_display = info.info.x11.display;
        if (void* x11 = plat_open_library("libX11.so.6")) {
            auto number = reinterpret_cast<int (*)(void*)>(plat_library_symbol(x11, "XConnectionNumber"));
            g_events_queued = reinterpret_cast<int (*)(void*, int)>(plat_library_symbol(x11, "XEventsQueued"));
            if (number) plat_wait_add(number(g_display), WaitReadable, readable, nullptr);
        }
    }
    return g_lib;
}

}  // namespace

bool valid_utf8(const std::string& text) {
    size_t i = 0;
    char32_t c;
    while (i < text.size())
        if (!next_utf8(text, &i, &c)) return false;
    return true;
}

std::string utf8_from_windows_1252(const std::string& text) {
    std::string out;
    for (char ch : text) put_utf8(code_of(static_cast<unsigned char>(ch)), &out);
    return out;
}

// [out] is written only when the whole text converts, so a caller can fall back to its original
// text.
bool windows_1252_from_utf8(const std::string& text, std::string* out) {
    std::string result;
    size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        if (!next_utf8(text, &i, &c)) return false;
        const int b = byte_of(c);
        if (b < 0) return false;
        result += static_cast<char>(b);
    }
    *out = result;
    return true;
}

bool plat_clipboard_on_display() { return display_clipboard() != nullptr; }

std::string plat_clipboard_text() {
    const SdlLibrary* lib = display_clipboard();
    if (!lib) return g_own_text;
    pump(nullptr);
    if (!lib->SDL_HasClipboardText()) return std::string();
    char* text = lib->SDL_GetClipboardText();
    if (!text) return std::string();
    std::string utf8 = text;
    lib->SDL_free(text);
    std::string converted;
    // One character outside Windows-1252 makes the whole text come back as UTF-8, so nothing is
    // lost or replaced.
    if (windows_1252_from_utf8(utf8, &converted)) return converted;
    return utf8;
}

void plat_set_clipboard_text(const std::string& text) {
    // SDL takes a C string, so the text ends at the first NUL; the same cut is made for the
    // process's own copy. Without a NUL, find gives npos and the whole text is kept.
    const std::string until_nul = text.substr(0, text.find('\0'));
    const SdlLibrary* lib = display_clipboard();
    if (!lib) {
        g_own_text = until_nul;
        return;
    }
    // Valid UTF-8 is passed on unchanged and anything else is read as Windows-1252. A lone E9 is
    // malformed and becomes C3 A9, whereas the bytes C3 A9 are already valid and stay as they are.
    const std::string utf8 = valid_utf8(until_nul) ? until_nul : utf8_from_windows_1252(until_nul);
    lib->SDL_SetClipboardText(utf8.c_str());
    pump(nullptr);
}

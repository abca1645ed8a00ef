#pragma once
// Icons in the desktop's system tray (the notification area), each with a
// tip and a popup menu. Where no tray can be reached (no display, no tray
// running) the calls still succeed and nothing is shown; an icon added
// then is shown once a tray appears.
//
// Everything runs on the interpreter's thread: clicks and menu choices
// arrive through the wait loop, in the handlers given below.

#include <string>
#include <vector>

enum class TrayClick {
    Activate,  // the left button was pressed on the icon
    Menu,      // the right button: the owner may open the icon's menu
};

// [icon] is the number given to plat_tray_show.
using TrayClickHandler = void (*)(int icon, TrayClick click);
// [item] is the index, in the list given to plat_tray_popup, of the entry
// the user chose; a menu closed without a choice reports nothing.
using TrayMenuHandler = void (*)(int icon, int item);

void plat_tray_set_handlers(TrayClickHandler on_click, TrayMenuHandler on_menu);

// Shows icon [icon] (a number > 0 the caller picks) with the tip [tip], or
// changes the tip of the one already shown.
void plat_tray_show(int icon, const std::string& tip);
// Takes icon [icon] out of the tray; an unknown number does nothing.
void plat_tray_remove(int icon);

struct TrayMenuEntry {
    std::string text;
    bool separator = false;  // a line between items; [text] is not used
};

// Opens a popup menu of [entries] at the pointer, for [icon]. Returns at
// once; the choice arrives in the menu handler. Does nothing when the icon
// is not shown (or no tray can be reached) or [entries] holds no item.
void plat_tray_popup(int icon, const std::vector<TrayMenuEntry>& entries);

#pragma once
// The clipboard's text. With an X11 display it is the display's CLIPBOARD
// selection, shared with every other program; without one, a clipboard
// kept inside this process.
//
// The program's text is Windows-1252 where it is not UTF-8, the display's
// is UTF-8: text is converted at this edge only. Text going out passes as
// it is when it is valid UTF-8 and is converted from Windows-1252
// otherwise; text coming in is converted to Windows-1252 when every
// character has a Windows-1252 byte, and kept as UTF-8 otherwise, so
// nothing is lost either way.

#include <string>

// The clipboard's text up to its first NUL ("" when it holds none).
std::string plat_clipboard_text();
// Makes [text] (up to its first NUL) the clipboard's text.
void plat_set_clipboard_text(const std::string& text);

// Tests only: true when the display's clipboard is in use.
bool plat_clipboard_on_display();

// The conversions, for tests.
std::string utf8_from_windows_1252(const std::string& text);
// False, leaving [out] alone, when [text] is not valid UTF-8 or holds a
// character Windows-1252 has no byte for.
bool windows_1252_from_utf8(const std::string& text, std::string* out);
bool valid_utf8(const std::string& text);

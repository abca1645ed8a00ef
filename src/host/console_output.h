#pragma once
// The console's output: what the interpreter prints goes to standard
// output and, while `echo` has a file open (system/ports/echo), into that
// file too; the text on the terminal's current line is remembered so that
// an input read after it can redraw it.

#include <cstddef>
#include <string>

// Installs the console writer and the line reader the console port uses at
// a terminal. Idempotent.
void install_console_output();

// From now on Ctrl-C halts the running evaluation (back to the prompt, or
// out of a script) instead of ending the program. Idempotent.
void console_catch_interrupts();

// The text written since the last line end: the prompt or question that
// the next input line follows.
const std::string& console_line_fragment();

// An input line typed at the console ([text] without its line end): copied
// into the echo file after the prompt, so the file reads as the screen
// did; the terminal's line starts afresh.
void console_input_done(const std::string& text);

#pragma once
// The process's standard streams and terminal.

#include <cstddef>
#include <string>

void plat_write_stdout(const char* bytes, size_t length);
void plat_write_stderr(const char* bytes, size_t length);
void plat_flush_stdout();
// True when the console is a terminal: standard input and standard output
// both are one.
bool plat_stdin_is_terminal();
// Reads one line from standard input without its line end; false at end of
// input.
bool plat_read_line(std::string& line);
// Puts the terminal back the way the program found it (after raw mode).
void plat_terminal_restore();
// Switches a terminal on standard input to raw bytes (no echo, no line
// buffering; signals stay on). False when standard input is no terminal.
bool plat_terminal_raw();
bool plat_terminal_is_raw();
// One byte from standard input, -1 at end of input, or -2 when an
// interrupt (Ctrl-C) arrived while waiting.
int plat_read_byte();
// The same with a limit: -3 when no byte came within [timeout_ms]
// milliseconds (a negative limit waits for ever).
int plat_read_byte_within(int timeout_ms);
// From now on Ctrl-C (SIGINT) no longer ends the program: it is recorded
// for plat_take_interrupt.
void plat_catch_interrupts();
// True once after each interrupt.
bool plat_take_interrupt();
// Asked, on the interpreter's thread, about each interrupt as it is taken:
// true when the key meant something else (it is then no interrupt, and
// plat_take_interrupt, the reads and the waits go on as if it never came).
using InterruptFilter = bool (*)();
void plat_set_interrupt_filter(InterruptFilter filter);
// Readable once an interrupt is pending (-1 before plat_catch_interrupts):
// waits that poll it cannot miss an interrupt that came just before.
int plat_interrupt_fd();

#pragma once
// The process's standard streams and terminal.

#include <cstddef>
#include <string>

void plat_write_stdout(const char* bytes, size_t length);
void plat_write_stderr(const char* bytes, size_t length);
void plat_flush_stdout();
bool plat_stdin_is_terminal();
// Reads one line from standard input without its line end; false at end of
// input.
bool plat_read_line(std::string& line);
// Puts the terminal back the way the program found it (after raw mode).
void plat_terminal_restore();

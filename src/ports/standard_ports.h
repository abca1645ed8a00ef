#pragma once
// Start-up of the paths and the standard ports.

// Sets system/script/path, the home directories, system/options/boot,
// system/ports/input and output (console ports, or with [no_window] file
// ports on the standard input and output) and system/ports/serial.
void init_paths_and_standard_ports(bool no_window, const char* program_path);

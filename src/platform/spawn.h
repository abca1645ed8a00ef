#pragma once
// Starting other programs: always from an argument vector, never through a
// shell, so no byte of an argument can change what runs.

#include <string>
#include <vector>

// Starts [argv] (argv[0] a path, or a name looked up on PATH) in the
// directory [cwd] (the current one when empty) with this process's
// standard streams and environment; it runs on without being waited for.
// False when it could not be started (no such program, an argument
// holding a NUL byte, an empty vector).
bool plat_spawn(const std::vector<std::string>& argv, const std::string& cwd);

// Runs [argv] to its end with its standard output captured into [out]
// (at most [limit] bytes kept) and standard input and error closed; a
// child still running after [timeout_ms] is killed. Its exit status, or
// -1 when it could not be started or was killed.
int plat_run_capture(const std::vector<std::string>& argv, std::string* out, size_t limit, int timeout_ms);

// The full path of the program [name] found on PATH (a name holding "/"
// is checked as it is), or "" when there is none that may be executed.
std::string plat_find_program(const std::string& name);

// The path of the running executable, or "" when it cannot be told.
std::string plat_self_executable();

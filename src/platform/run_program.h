#pragma once
// Running a helper program (a dialog, say) and reading what it prints.

#include <string>
#include <vector>

// Runs [argv] (argv[0] looked up in PATH, no shell) with standard input
// from /dev/null, collects its standard output into [out] (as long as it
// is) and waits for it. False when it could not be started; otherwise
// [status] is its exit status (-1 when it was killed).
bool plat_run_program(const std::vector<std::string>& argv, std::string& out, int& status);

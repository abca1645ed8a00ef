#pragma once
// Process environment and working directory.

#include <string>

// The variable's value, or null when unset.
const char* plat_getenv(const char* name);
// The current working directory in the system's path form ("" on failure).
std::string plat_current_dir();

#include <vector>

// Every NAME=value entry of the environment.
std::vector<std::string> plat_environment();

#pragma once
// Resolving file! paths.

#include <string>

#include "values/value.h"

// The language's current directory: system/script/path when it is an
// absolute directory, else the process's current directory; ends in "/".
std::string script_dir();
// Resolves "." and ".." components; raises invalid-path (515) for a NUL
// byte, an empty component or a ".." with nothing left to remove. A text
// starting with several "/" takes its leading components from script_dir().
std::string clean_path(const std::string& text);
// The absolute, cleaned path of [file] relative to [base] (a file! ending
// in "/", or none for script_dir()).
std::string make_full_path(const ValueCell* base, const std::string& file);

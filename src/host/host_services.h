#pragma once
// Starting programs, opening documents and the browser, the registry and
// shortcuts: the host services offered to the start-up code and the
// components. Programs always start from an argument vector, never
// through a shell, and each start is checked on the shell level of the
// security policy; registry writes and shortcuts on the library level.

#include <string>
#include <vector>

#include "eval/function.h"

// Splits [line] into arguments as a POSIX shell would split plain words,
// without running anything or expanding anything: blanks separate
// arguments; inside '...' every byte is literal; inside "..." a backslash
// keeps the next ", \, $ or ` literal; elsewhere a backslash keeps the
// next byte literal. False for an unterminated quote or a NUL byte.
bool split_command_line(const std::string& line, std::vector<std::string>* out);

// The arguments that start a copy of this interpreter for `launch`: the
// program, the caller's security levels, the switches asked for, then
// "-l" and [value] as one argument.
struct LaunchRequest {
    std::string program;
    bool uninstall = false;
    bool secure_cmd = false;
    bool zivu = false;
    std::string zivu_url;
    std::string value;
};
std::vector<std::string> launch_arguments(const LaunchRequest& request);

// set-link-root, the Voze component's native.
ValueCell* native_set_link_root(Frame frame, EvalPos* position);

#pragma once
// The start-up option record and the command line.

#include <cstdint>
#include <string>
#include <vector>

#include "security/security.h"

enum OptionBits : uint32_t {
    OptNoWindow = 0x0001,
    OptTrace = 0x0004,
    OptQuiet = 0x0010,
    OptCgi = 0x0020,
    OptHelp = 0x0040,
    OptNoInstall = 0x0080,
    OptReinstall = 0x0100,
    OptUninstall = 0x0200,
    OptNoRestart = 0x0400,
    OptSecurityDefaults = 0x0800,
    OptNoSecurity = 0x1000,
    OptBadSwitch = 0x2000,  // a switch the program does not know (with OptHelp)
};

struct HostOptions {
    uint32_t flags = 0;
    const char* program_path = nullptr;  // argv[0]
    uint32_t script_index = 0;           // argv index of the script, 0 = none
    const char* do_arg = nullptr;
    const char* zivu_arg = nullptr;
    const char* server_arg = nullptr;
};

// Why the command line cannot be used: a boot error with its text.
struct CommandLineError {
    int code = 0;  // 0 = none
    std::string text;
};

// Fills [options] and [levels] from argv; stops at the script argument.
// Returns the boot error the command line calls for (code 0 when none).
CommandLineError read_command_line(int argc, char** argv, HostOptions& options, SecurityLevels& levels);
// As read_command_line, stopping the program with the boot error if any.
void parse_command_line(int argc, char** argv, HostOptions& options, SecurityLevels& levels);

// The script's arguments: `system/options/args` is [args] (none when
// [present] is false) and `system/script/args` is [joined]. Clears
// script_index when argv holds "--" in its place.
struct ScriptArgs {
    bool present = false;
    std::vector<std::string> args;
    std::string joined;
};
ScriptArgs script_arguments(int argc, char** argv, HostOptions& options);

// The home directory in the language's path form, ending in "/": $HOME,
// else the current directory. [registry_value] is the stored setting when
// there is one (a leading "%" marks the language's own path form).
std::string home_directory(const char* registry_value = nullptr);

// A path from the command line as a file path: "%name" is taken as it
// stands (without the "%"); anything else is converted from the system's
// form, which on Linux is already ours.
std::string path_from_argument(const char* text);

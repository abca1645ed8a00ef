#pragma once
// The security manager: the policy (a level per category, and for files a
// level per kind of access, by default and per path), the checks made
// before every file and network access, and the question put to the user.
// The command line sets the start-up levels; `secure` changes them.

#include <cstdint>
#include <string>
#include <vector>

enum SecurityLevel : uint32_t {
    LevelAllow = 1,
    LevelAsk = 2,
    LevelThrow = 3,
    LevelQuit = 4,
};

// A file policy packs three 4-bit levels: read (bits 0-3), write (4-7) and
// execute (8-11).
constexpr uint32_t file_policy_all(uint32_t level) { return level * 0x111; }

struct SecurityLevels {
    uint32_t net;
    uint32_t library;
    uint32_t shell;
    uint32_t file;  // the default file policy
    // Set when the command line chose the file levels; the start-up
    // defaults then leave them alone.
    bool file_from_command_line = false;
};

// Before the command line is read: everything allowed but writing and
// executing files, which ask.
constexpr SecurityLevels SecurityInitial = {LevelAllow, LevelAllow, LevelAllow, 0x221};

extern SecurityLevels g_security;

// One entry of the file path list: an absolute real path without a
// trailing "/" (the root stays "/") and the file policy under it.
struct SecurityPath {
    std::string path;
    uint32_t policy;
};
// The path list, in order; the last entry that covers a file wins.
extern std::vector<SecurityPath> g_security_paths;

// The level of a file policy for one kind: 0 read, 1 write, 2 execute.
constexpr uint32_t policy_level(uint32_t policy, unsigned kind) { return (policy >> (4 * kind)) & 0xF; }

// The file policy that applies to [real_path] under [default_policy] and
// [paths]: an entry applies when its path is the file's path or a
// directory above it. Paths compare byte for byte.
uint32_t file_policy_of(const std::string& real_path, uint32_t default_policy, const std::vector<SecurityPath>& paths);

// Every level becomes allow, the file policy 0x111 and the path list empty.
void allow_all();

// The start-up security defaults: every file level becomes allow unless the
// command line chose the file levels.
void apply_security_defaults();

// True when nobody can be asked: the program runs without a window or as
// a CGI program.
bool security_noninteractive();
// Set by the start sequence from the command line.
void set_security_noninteractive(bool noninteractive);

// The question put to the user: true for Yes, false for No; Allow all
// runs allow_all() and answers true; Quit ends the program with "KESTO -
// Security Abort". Without anybody to ask the program ends with "KESTO -
// Security Violation".
bool ask_permission(const char* text);

// Ends the program with "KESTO - Security Violation" (exit status 1).
[[noreturn]] void security_violation_quit();

// The level named by [word] ("allow" ... "quit"), or 0.
uint32_t security_level_from_word(const char* word);

// --- checks ----------------------------------------------------------------

// What a request wants to do; the text shown when asking follows it.
enum class SecurityAccess : uint32_t {
    Read = 0,       // "open a port for read only on: "
    ReadWrite = 1,  // "open a port for read/write on: "
    Delete = 2,     // "delete: "
    Rename = 3,     // "rename: "
    MakeDir = 4,    // "make a directory named: "
    Lower = 5,      // "lower security"
    Run = 6,        // "run the command: " (shell)
    Registry = 7,   // "change the registry key: " (library)
    Shortcut = 8,   // "make a shortcut named: " (library)
};

// Shell covers starting programs, Library the registry and shortcuts:
// each has one level.
enum class SecurityCategory : uint32_t { File, Net, Shell, Library };

// Returns when the access may proceed (allowed, or the user agreed); raises
// the security error (514) or quits the program otherwise. [target] is the
// full path for files, the host (or "listen port") for the network, the
// command for the shell, the key or shortcut for the library.
void security_check(SecurityAccess access, SecurityCategory category, const char* target);

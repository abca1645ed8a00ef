#pragma once
// The security policy levels. The command line sets the start-up levels;
// the security manager checks accesses against them.

#include <cstdint>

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
    uint32_t file;
};

// Before the command line is read: everything allowed but writing and
// executing files, which ask.
constexpr SecurityLevels SecurityInitial = {LevelAllow, LevelAllow, LevelAllow, 0x221};

extern SecurityLevels g_security;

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
};

enum class SecurityCategory : uint32_t { File, Net };

// Returns when the access may proceed (allowed, or the user agreed); raises
// the security error (514) or quits the program otherwise. [target] is the
// full path for files, the host (or "listen port") for the network.
void security_check(SecurityAccess access, SecurityCategory category, const char* target);

// FIXME: the security manager (per-directory policies, asking the user, the
// `secure` native) replaces this. Until then every check applies the plain
// start-up levels and refuses anything that would need asking.

#include "security/security.h"

#include "boot/fatal.h"
#include "eval/error.h"

void security_check(SecurityAccess access, SecurityCategory category, const char*) {
    uint32_t level;
    if (category == SecurityCategory::Net) level = g_security.net;
    else level = access == SecurityAccess::Read ? (g_security.file & 0xF) : ((g_security.file >> 4) & 0xF);
    if (level == LevelAllow) return;
    if (level == LevelQuit) quit_program("KESTO - Security Violation", 1);
    raise(ErrorCode::Security);
}

/*
 * Holds the security levels in force and turns a level's exact lower-case name into its number.
 */
#include "security/security.h"

#include <cstring>

SecurityLevels g_security = SecurityInitial;

uint32_t security_level_from_word(const char* word) {
    static const char* const names[] = {"allow", "ask", "throw", "quit"};
    for (uint32_t i = 0; i < 4; ++i)
        if (std::strcmp(word, names[i]) == 0) return i + 1;
    return 0;
}

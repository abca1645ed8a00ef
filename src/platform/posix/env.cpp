/*
 * Reads environment variables and the current directory.
 */
#include "platform/env.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <vector>

const char* plat_getenv(const char* name) { return std::getenv(name); }

std::string plat_current_dir() {
    std::vector<char> buf(4096);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
        // ERANGE means the buffer was too short: it doubles from 4096 bytes up to 2 MiB. Any other
        // error gives an empty string.
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
}

extern char** environ;

std::vector<std::string> plat_environment() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    return entries;
}

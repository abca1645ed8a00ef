/*
 * Finds the MIME type of a file suffix by scanning the user's .mime.types and then
 * /etc/mime.types, where the first match wins and an empty string means no match. Both are read
 * anew on each lookup, with ASCII case ignored.
 */
#include "platform/mime_types.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Lines are "type suffix suffix ..."; "#" starts a comment.
std::string look_up(const std::string& file, const std::string& suffix) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string type, word;
        if (!(words >> type)) continue;
        while (words >> word)
            if (lowered(word) == suffix) return type;
    }
    return std::string();
}

}  // namespace

std::string plat_mime_type_for_suffix(const std::string& suffix) {
    // The length 4 keeps the leading NUL in the set. A suffix holding a space or tab could never
    // equal a word split at white space.
    if (suffix.empty() || suffix.find_first_of(std::string("\0 \t/", 4)) != std::string::npos) return std::string();
    const std::string wanted = lowered(suffix);
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::string found = look_up(std::string(home) + "/.mime.types", wanted);
        if (!found.empty()) return found;
    }
    return look_up("/etc/mime.types", wanted);
}

/*
 * Resolves symbolic links, "." and ".." in an absolute path, one component at a time. The
 * components of a link's target go back onto the list still to walk, so links within links need no
 * recursion. From the first component that cannot be examined, the rest is joined as text, so a
 * path to a file not yet made still gets an answer.
 */
#include "platform/real_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// The components of an absolute path, without empty ones.
void split_into(const std::string& path, std::vector<std::string>& out) {
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t j = i;
        while (j < path.size() && path[j] != '/') ++j;
        if (j > i) out.emplace_back(path, i, j - i);
        i = j;
    }
}

constexpr int MaxLinks = 40;  // as many as the kernel follows in one lookup

}  // namespace

std::string plat_real_path(const std::string& path) {
    // Relative and empty paths come back unchanged; the current directory is not consulted.
    if (path.empty() || path[0] != '/') return path;
    const bool trailing = path.size() > 1 && path.back() == '/';

    // Components still to walk, last one first.
    std::vector<std::string> todo;
    {
        std::vector<std::string> parts;
        split_into(path, parts);
        todo.assign(parts.rbegin(), parts.rend());
    }
    std::string done;  // resolved so far, no trailing "/"
    bool exists = true;
    int links = 0;
    while (!todo.empty()) {
        const std::string name = todo.back();
        todo.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            const size_t slash = done.rfind('/');
            // Links in done are already resolved, so this steps to the real parent. At the root it
            // stays there.
            done.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        std::string next = done + "/" + name;
        if (exists) {
            struct stat st;
            if (lstat(next.c_str(), &st) != 0) {
                exists = false;  // nothing below can be a link
            } else if (S_ISLNK(st.st_mode)) {
                // A loop of links ends here, with the original path as the result.
                if (++links > MaxLinks) return path;
                // The extra byte reveals a cut-off target: a size of 10 gives 11 bytes, so 10 read
                // is complete, while 11 read means trying again with 22. Some file systems report
                // size 0 for links, hence the 255.
                std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
                ssize_t n;
                for (;;) {
                    n = readlink(next.c_str(), target.data(), target.size());
                    if (n < 0 || static_cast<size_t>(n) < target.size()) break;
                    target.resize(target.size() * 2);
                }
                if (n < 0) {
                    exists = false;
                } else {
                    std::string link(target.data(), static_cast<size_t>(n));
                    std::vector<std::string> parts;
                    split_into(link, parts);
                    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_back(*it);
                    // An absolute target starts over from the root; a relative one continues from
                    // done, the directory that holds the link.
                    if (!link.empty() && link[0] == '/') done.clear();
                    continue;
                }
            }
        }
        done = std::move(next);
    }
    if (done.empty()) return "/";
    if (trailing) done += '/';
    return done;
}

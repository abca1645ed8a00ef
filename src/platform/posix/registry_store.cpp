/*
 * Stores a tree of keys with typed values on disk: each key is a directory, and its values share
 * one file inside it. The operations on keys and values split the key, take a StoreLock, let
 * key_dir find the directory and only then read or change it; the helpers do no locking of their
 * own. Names match without regard to ASCII case but keep the spelling they were first stored with.
 * A changed value means reading the whole values file, editing the list in memory and replacing
 * the file.
 */
#include "platform/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Limits one component of a key, in bytes before encoding.
constexpr size_t MaxName = 255;
// The file of a key's values; "=" never appears in an encoded key name.
constexpr const char* ValuesFile = "=values";
constexpr const char* Magic = "KESTO-REGISTRY 1\n";

// Folds ASCII letters only, whatever the locale; bytes of 128 and above must match exactly.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Uses the same folding as same_name, so two names that count as equal also sort as equal.
bool less_name(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return fold(x) < fold(y); });
}

// A key name as a file name: letters, digits, space, "_", "-" and a "."
// that does not lead stay; every other byte becomes %XX, so no name can
// climb out of its directory or collide with the values file.
std::string encode(const std::string& name) {
    // For example "a/b" becomes "a%2Fb", ".x" becomes "%2Ex" and "a=b" becomes "a%3Db".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                           c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain) out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Reverses encode. False means an escape is cut short or its digits do not parse, and list_keys
// then skips that entry.
bool decode(const std::string& file, std::string* name) {
    name->clear();
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i] != '%') {
            *name += file[i];
            continue;
        }
        if (i + 2 >= file.size()) return false;
        const std::string digits = file.substr(i + 1, 2);
        char* end = nullptr;
        const long v = std::strtol(digits.c_str(), &end, 16);
        if (*end) return false;
        *name += static_cast<char>(v);
        i += 2;
    }
    return true;
}

// Empty components are dropped, so "\A\\B\" gives A and B, and an empty key gives no parts, which
// stands for the root itself. A NUL is refused because it would cut the path short in the system
// calls.
bool split_key(const std::string& key, std::vector<std::string>* parts) {
    parts->clear();
    if (key.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string::npos) end = key.size();
        if (end > start) {
            if (end - start > MaxName) return false;
            parts->push_back(key.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes each missing level in turn: "/a/b" tries "/a" and then "/a/b". The search starts at 1 to
// step over the leading slash, so the path has to be absolute.
bool make_dirs(const std::string& path) {
    size_t at = 1;
    for (;;) {
        const size_t slash = path.find('/', at);
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
        // EEXIST is accepted above even when a plain file has the name, so the last level is
        // checked here.
        if (slash == std::string::npos) return is_dir(path);
        at = slash + 1;
    }
}

// The entries of [dir] that are encoded key names (directories).
std::vector<std::pair<std::string, std::string>> list_keys(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> keys;  // (name, file name)
    DIR* d = opendir(dir.c_str());
    if (!d) return keys;
    while (dirent* e = readdir(d)) {
        const std::string file = e->d_name;
        // The "=" test skips the values file and the temporary files of save_values, whose names
        // all contain it.
        if (file == "." || file == ".." || file.find('=') != std::string::npos) continue;
        std::string name;
        if (!decode(file, &name) || !is_dir(dir + "/" + file)) continue;
        keys.emplace_back(name, file);
    }
    closedir(d);
    return keys;
}

// The directory of [root]\[parts]; with [create] the missing keys are
// made. "" when it does not exist (or cannot be made).
std::string key_dir(const char* root, const std::vector<std::string>& parts, bool create) {
    const std::string base = plat_registry_directory();
    // The root's name is used as a directory name without encoding, so a slash in it is refused.
    if (base.empty() || !root || !*root || std::strchr(root, '/')) return std::string();
    std::string dir = base + "/" + root;
    if (!is_dir(dir) && !(create && make_dirs(dir))) return std::string();
    for (const std::string& part : parts) {
        std::string found;
        // The directory is searched rather than opened by its encoded name, because the stored
        // spelling may differ in case: asking for "software" has to find "Software".
        for (const auto& [name, file] : list_keys(dir))
            if (same_name(name, part)) found = file;
        if (found.empty()) {
            if (!create) return std::string();
            found = encode(part);
            if (mkdir((dir + "/" + found).c_str(), 0700) != 0 && errno != EEXIST) return std::string();
        }
        dir += "/" + found;
    }
    return dir;
}

// Holds the store's lock, shared for reading, exclusive for writing.
class StoreLock {
public:
    // Waits without a time limit until the lock is granted. Even a reader creates the store's
    // directory and lock file if they are missing. On failure m_fd stays -1, so callers have to
    // check held(). Do not nest two of these when either is exclusive: each opens the file anew,
    // flock treats them as separate holders, and the inner one would wait forever.
    explicit StoreLock(bool exclusive) {
        const std::string base = plat_registry_directory();
        if (base.empty() || !make_dirs(base)) return;
        m_fd = open((base + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        while (flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~StoreLock() {
        // Closing the descriptor releases the flock. The lock file itself stays, so every process
        // keeps locking the same one.
        if (m_fd >= 0) close(m_fd);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

using Values = std::vector<std::pair<std::string, RegistryValue>>;

bool read_all(const std::string& path, std::string* out) {
    out->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file counts as success with empty text, which load_values turns into an empty
    // list; other errors are failures.
    if (fd < 0) return errno == ENOENT;  // no values yet
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        out->append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Reads a key's values. False for a file that cannot be read or does not
// parse: a write then refuses rather than replace what it cannot read.
bool load_values(const std::string& dir, Values* values) {
    values->clear();
    std::string text;
    if (!read_all(dir + "/" + ValuesFile, &text)) return false;
    if (text.empty()) return true;
    const size_t magic = std::strlen(Magic);
    if (text.compare(0, magic, Magic) != 0) return false;
    size_t at = magic;
    while (at < text.size()) {
        // <type> <name length> <data length>\n<name><data>\n
        const size_t lf = text.find('\n', at);
        // The shortest header is "s 0 0", 5 characters. The upper bound rejects damaged text
        // before it is parsed.
        if (lf == std::string::npos || lf - at < 5 || lf - at > 40) return false;
        const char type = text[at];
        if (type != 's' && type != 'e' && type != 'b') return false;
        const std::string head = text.substr(at + 1, lf - at - 1);
        unsigned long long name_len = 0, data_len = 0;
        char extra;
        // The %c converts only if something follows the second number, so a count of exactly 2
        // also proves that the header ends there.
        if (std::sscanf(head.c_str(), " %llu %llu%c", &name_len, &data_len, &extra) != 2) return false;
        const size_t body = lf + 1;
        // Each length is compared with the file size before the two are added, so a huge number
        // cannot wrap the sum around. The >= leaves room for the closing line feed, which has to
        // be there.
        if (name_len > text.size() || data_len > text.size() || body + name_len + data_len >= text.size() + 0 ||
            text[body + name_len + data_len] != '\n')
            return false;
        // In "s 4 2", a line feed, then "Namehi", the name is "Name" and the data "hi". Explicit
        // lengths let the data contain line feeds and NUL bytes.
        RegistryValue v{static_cast<RegistryType>(type), text.substr(body + name_len, data_len)};
        values->emplace_back(text.substr(body, name_len), std::move(v));
        at = body + name_len + data_len + 1;
    }
    return true;
}

// write may take only part of the text, so the loop goes on from done. A result of 0 counts as
// failure, as repeating it might never end.
bool write_whole(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the format that load_values reads, so the two have to change together. The caller must
// hold the exclusive lock.
bool save_values(const std::string& dir, const Values& values) {
    std::string text = Magic;
    for (const auto& [name, v] : values) {
        text += static_cast<char>(v.type);
        text += ' ' + std::to_string(name.size()) + ' ' + std::to_string(v.data.size()) + '\n';
        text += name;
        text += v.data;
        text += '\n';
    }
    const std::string final_path = dir + "/" + ValuesFile;
    // The temporary file is in the same directory because rename cannot cross file systems.
    const std::string temp = final_path + "." + std::to_string(getpid()) + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The data is flushed before the rename, so a crash should not leave the final name on a file
    // whose contents never reached the disk.
    const bool ok = write_whole(fd, text) && fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released whatever happened
    // before. The rename replaces the old file in one step; on any failure the old values remain
    // and the temporary file is removed.
    if (close(fd) != 0 || !ok || rename(temp.c_str(), final_path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// With HOME as /home/me and no XDG_CONFIG_HOME this gives /home/me/.config/kesto/registry.
// Relative settings are ignored. With neither variable usable the result is empty, StoreLock is
// then not held, and each operation on the store fails.
std::string plat_registry_directory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
    if (xdg && xdg[0] == '/') config = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/') config = std::string(home) + "/.config";
    else return std::string();
    while (config.size() > 1 && config.back() == '/') config.pop_back();
    return config + "/kesto/registry";
}

// Makes missing parent keys too, and also succeeds if the key is already there. If a later level
// fails, the levels made before it remain.
bool plat_registry_create_key(const char* root, const std::string& key) {
    std::vector<std::string> parts;
    if (!split_key(key, &parts)) return false;
    StoreLock lock(true);
    return lock.held() && !key_dir(root, parts, true).empty();
}

bool plat_registry_key_exists(const char* root, const std::string& key) {
    std::vector<std::string> parts;
    if (!split_key(key, &parts)) return false;
    StoreLock lock(false);
    return lock.held() && !key_dir(root, parts, false).empty();
}

// False means the key was not found or the store could not be locked; a key without sub keys gives
// true and an empty list.
bool plat_registry_sub_keys(const char* root, const std::string& key, std::vector<std::string>* names) {
    names->clear();
    std::vector<std::string> parts;
    if (!split_key(key, &parts)) return false;
    StoreLock lock(false);
    if (!lock.held()) return false;
    const std::string dir = key_dir(root, parts, false);
    if (dir.empty()) return false;
    for (const auto& entry : list_keys(dir)) names->push_back(entry.first);
    std::sort(names->begin(), names->end(), less_name);
    return true;
}

bool plat_registry_delete_key(const char* root, const std::string& key) {
    std::vector<std::string> parts;
    if (!split_key(key, &parts) || parts.empty()) return false;  // a root is never deleted
    StoreLock lock(true);
    if (!lock.held()) return false;
    const std::string dir = key_dir(root, parts, false);
    // Sub keys are looked for before anything is removed, so a refused deletion leaves the key's
    // values intact.
    if (dir.empty() || !list_keys(dir).empty()) return false;
    const std::string values = dir + "/" + ValuesFile;
    // A key that never had values has no such file, so ENOENT is fine. The file has to go first
    // because rmdir only removes an empty directory.
    if (unlink(values.c_str()) != 0 && errno != ENOENT) return false;
    return rmdir(dir.c_str()) == 0;
}

// An unreadable values file and a missing value both give false, and out is written only on a
// match.
bool plat_registry_get_value(const char* root, const std::string& key, const std::string& name, RegistryValue* out) {
    std::vector<std::string> parts;
    if (!split_key(key, &parts) || name.find('\0') != std::string::npos) return false;
    StoreLock lock(false);
    if (!lock.held()) return false;
    const std::string dir = key_dir(root, parts, false);
    Values values;
    if (dir.empty() || !load_values(dir, &values)) return false;
    for (const auto& [n, v] : values)
        if (same_name(n, name)) {
            *out = v;
            return true;
        }
    return false;
}

// The key has to exist already; it is not created here. The exclusive lock covers the load, the
// change and the save, so two processes setting different values cannot overwrite each other's
// work.
bool plat_registry_set_value(const char* root, const std::string& key, const std::string& name,
                             const RegistryValue& value) {
    std::vector<std::string> parts;
    if (!split_key(key, &parts) || name.find('\0') != std::string::npos || name.size() > 16383) return false;
    StoreLock lock(true);
    if (!lock.held()) return false;
    const std::string dir = key_dir(root, parts, false);
    Values values;
    if (dir.empty() || !load_values(dir, &values)) return false;
    bool replaced = false;
    for (auto& [n, v] : values)
        if (same_name(n, name)) {
            // Only the value is replaced; the name keeps the spelling and the place in the file it
            // had before.
            v = value;
            replaced = true;
        }
    if (!replaced) values.emplace_back(name, value);
    return save_values(dir, values);
}

/*
 * Opens directories as descriptors and does file work relative to them, so that a path is resolved
 * once and later calls take a single name below it. plat_dir_open gives the anchor, through
 * openat2 or walk_open, and refuses symbolic links on the way. The calls that end in _at check
 * their name with single_component before they use the anchor. A file is replaced whole in steps:
 * plat_replace_begin makes a private new file, the caller fills it through its descriptor, then
 * plat_replace_commit puts it in place or plat_replace_abandon drops it. Two flags shared by the
 * file choose between the newer kernel calls and their fallbacks.
 */
#include "platform/dir_handle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>  // struct open_how, RESOLVE_*
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/statx_info.h"

namespace {

// Cleared the first time the kernel (or a sandbox around us) refuses
// openat2; the walk below then does the same one component at a time.
bool g_openat2 = true;
bool g_unnamed = true;  // new files without a name (O_TMPFILE) where possible

// Keeps a name from leading out of its directory: null, empty, any slash and ".." are refused. "."
// passes and means the directory itself; delete and rename refuse it on their own.
bool single_component(const char* name) {
    return name && *name && !std::strchr(name, '/') && std::strcmp(name, "..") != 0;
}

bool is_directory_fd(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// O_PATH: the descriptor only anchors the calls made relative to it, so a
// directory we may search but not list still opens.
int open_component(int dir, const char* name) {
    int fd;
    do {
        fd = openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // With O_PATH, O_NOFOLLOW may hand back the link itself.
    if (fd >= 0 && !is_directory_fd(fd)) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = ENOTDIR;
        return -1;
    }
    return fd;
}

// Holds one descriptor at a time and opens each component relative to it, so a link at any level
// fails the walk. For "/usr/lib" it opens "/", then "usr" below it, then "lib", closing each
// parent after the step. A failed step leaves dir at -1, which ends the loop and is returned.
int walk_open(const char* path) {
    int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const char* p = path;
    while (dir >= 0 && *p) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end && *end != '/') ++end;
        // Only slashes were left, as in "/usr/": the directory already open is the answer.
        if (end == p) break;
        std::string name(p, end);
        if (name == "." || name == "..") {
            close(dir);
            errno = EINVAL;
            return -1;
        }
        const int next = open_component(dir, name.c_str());
        close(dir);
        dir = next;
        p = end;
    }
    return dir;
}

// The random part of a temporary name.
std::string random_suffix() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    // The name only has to be unlikely to clash, since the callers try another on EEXIST. So this
    // does not wait for the kernel's random pool; the process id, a counter and the time stand in
    // for it.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u +
                              static_cast<unsigned>(time(nullptr));
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string s;
    // The subtraction leaves out the terminating null: 62 characters, so byte 200 gives index 14,
    // the letter o.
    for (unsigned char b : bytes) s.push_back(alphabet[b % (sizeof alphabet - 1)]);
    return s;
}

constexpr const char* TempMarker = ".kesto-";

// Gives an unnamed replacement a temporary name, so it can be renamed.
bool name_replacement(Replacement* r, const std::string& base) {
    const std::string proc = "/proc/self/fd/" + std::to_string(r->fd);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = "." + base + TempMarker + random_suffix();
        // The first form needs /proc mounted; the second names the descriptor directly. Neither
        // replaces an existing name: a clash fails with EEXIST and the loop tries another suffix,
        // 16 times at most.
        if (linkat(AT_FDCWD, proc.c_str(), r->dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            linkat(r->fd, "", r->dir, temp.c_str(), AT_EMPTY_PATH) == 0) {
            r->temp_name = temp;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Writes at a given position and leaves the descriptor's own offset alone. A write of zero bytes
// counts as failure, or the loop might not end.
bool write_all_at(int fd, const char* p, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

// Copies the whole of [from] over the start of [to], then cuts [to] to
// that length. Room is reserved first, so a full disk fails before the old
// contents are touched.
bool copy_over(int from, int to) {
    struct stat st {};
    if (fstat(from, &st) != 0) return false;
    const off_t size = st.st_size;
    // KEEP_SIZE reserves the blocks without changing the visible length. Only a lack of room or
    // quota stops the copy; a file system that cannot reserve is no reason to give up.
    if (size > 0 && fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && (errno == ENOSPC || errno == EDQUOT))
        return false;
    off_t in = 0, out = 0;
    while (in < size) {
        // The call advances in and out itself, so after a partial copy the loop goes on where it
        // stopped.
        const ssize_t n = copy_file_range(from, &in, to, &out, static_cast<size_t>(size - in), 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return false;  // the file shrank under us
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
            return false;
        // No kernel copy between these files: through a buffer.
        std::vector<char> buffer(1 << 20);
        // Both positions began at 0 and moved together, so in serves for reading and writing, and
        // the bytes the kernel already copied are not copied again.
        while (in < size) {
            const ssize_t r = pread(from, buffer.data(), std::min<size_t>(buffer.size(), size - in), in);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || !write_all_at(to, buffer.data(), static_cast<size_t>(r), in)) return false;
            in += r;
        }
    }
    // Cut last: when the old contents were longer, their tail goes only after the new bytes are
    // all written.
    return ftruncate(to, size) == 0;
}

}  // namespace

int plat_dir_open(const char* path) {
    if (!path || path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    if (g_openat2) {
        open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        // This covers every component of the path, where O_NOFOLLOW would cover only the last.
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd;
        do {
            fd = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return static_cast<int>(fd);
        // Other errors, such as ENOENT or ELOOP, are the answer about the path. These four are
        // taken to mean that the call cannot be used here, so it is switched off for later calls
        // and the walk answers this one.
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EINVAL) return -1;
        g_openat2 = false;
    }
    return walk_open(path);
}

int plat_dir_open_at(int dir, const char* name) {
    if (!single_component(name)) {
        errno = EINVAL;
        return -1;
    }
    return open_component(dir, name);
}

void plat_dir_close(int dir) {
    if (dir >= 0) close(dir);
}

int plat_file_open_at(int dir, const char* name, unsigned flags, unsigned permissions) {
    if (!single_component(name)) {
        errno = EINVAL;
        return -1;
    }
    // A link under this name makes the open fail instead of leading to its target.
    int oflags = O_CLOEXEC | O_NOFOLLOW;
    oflags |= (flags & FileWrite) ? O_RDWR : O_RDONLY;
    if (flags & FileCreate) oflags |= O_CREAT;
    if (flags & FileTruncate) oflags |= O_TRUNC;
    for (;;) {
        const int fd = openat(dir, name, oflags, permissions);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

bool plat_list_dir_at(int dir, std::vector<std::string>* names) {
    // An O_PATH descriptor cannot be read, so the directory is opened again for listing. From
    // fdopendir on, the stream owns fd and closedir closes it; dir stays open for the caller.
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        std::string name = e->d_name;
        bool is_dir = e->d_type == DT_DIR;
        // Some file systems do not report the type, and a link has to be followed to learn what it
        // leads to. A link to a directory gets the slash too; a dangling one stays a plain name.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            if (fstatat(fd, e->d_name, &st, 0) == 0) is_dir = S_ISDIR(st.st_mode);
        }
        if (is_dir) name.push_back('/');
        names->push_back(std::move(name));
    }
    closedir(d);
    // Entries the caller already had in names are kept and sorted in with the rest. The order is
    // by bytes with the slash included, so "a.txt" comes before "a/".
    std::sort(names->begin(), names->end());
    return true;
}

bool plat_make_dir_at(int dir, const char* name) { return single_component(name) && mkdirat(dir, name, 0777) == 0; }

bool plat_delete_at(int dir, const char* name, bool directory) {
    if (!single_component(name) || !std::strcmp(name, ".")) return false;
    // A link to a directory is listed as a directory; deleting it removes the link.
    if (directory && !plat_is_symlink_at(dir, name)) return unlinkat(dir, name, AT_REMOVEDIR) == 0;
    return unlinkat(dir, name, 0) == 0;
}

bool plat_rename_at(int dir, const char* from, const char* to) {
    if (!single_component(from) || !single_component(to) || !std::strcmp(from, ".") || !std::strcmp(to, "."))
        return false;
    return renameat(dir, from, dir, to) == 0;
}

bool plat_info_at(int dir, const char* name, FileInfo* out) {
    if (!single_component(name)) return false;
    // For "." the empty name asks about the descriptor itself. Any other name is looked up without
    // following a link, so a link is described as a link.
    const bool self = !std::strcmp(name, ".");
    struct statx sx {};
    if (statx(dir, self ? "" : name, self ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &sx) != 0)
        return false;
    plat_fill_file_info(&sx, out);
    return true;
}

bool plat_is_symlink_at(int dir, const char* name) {
    struct stat st {};
    return single_component(name) && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

bool plat_set_permissions_at(int dir, const char* name, unsigned permissions) {
    if (!single_component(name)) return false;
    return fchmodat(dir, name, permissions, AT_SYMLINK_NOFOLLOW) == 0;
}

bool plat_set_times_at(int dir, const char* name, const int64_t* access_sec, const int32_t* access_nsec,
                       const int64_t* modify_sec, const int32_t* modify_nsec) {
    if (!single_component(name)) return false;
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = 0;
    // A time whose seconds pointer is null stays as it is. When the seconds are given, the
    // nanoseconds pointer must be valid too.
    ts[0].tv_nsec = ts[1].tv_nsec = UTIME_OMIT;
    if (access_sec) {
        ts[0].tv_sec = *access_sec;
        ts[0].tv_nsec = *access_nsec;
    }
    if (modify_sec) {
        ts[1].tv_sec = *modify_sec;
        ts[1].tv_nsec = *modify_nsec;
    }
    const bool self = !std::strcmp(name, ".");
    return utimensat(dir, self ? "" : name, ts, self ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW) == 0;
}

// With false, plat_dir_open goes straight to walk_open. With true, a refusal by the kernel still
// clears the flag again.
void plat_dir_use_openat2(bool use) { g_openat2 = use; }
void plat_replace_use_unnamed(bool use) { g_unnamed = use; }

// --- replacing a file whole --------------------------------------------------

bool plat_replace_begin(int dir, const char* name, Replacement* out) {
    if (!single_component(name)) return false;
    // Until it is put in place the new file is private to us; a new file
    // then gets the usual mode (the umask applies).
    struct stat old {};
    const bool exists = fstatat(dir, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
    const mode_t mode = exists ? 0600 : 0666;
    // The descriptor is kept, not duplicated, so dir must stay open until the replacement is
    // committed or abandoned.
    out->dir = dir;
    out->temp_name.clear();
    int fd = -1;
    // With g_unnamed off the loop opens nothing, and this value is what leads into the hidden-name
    // branch below.
    errno = EOPNOTSUPP;
    while (g_unnamed && (fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode)) < 0 && errno == EINTR) {
    }
    // No permission, a read-only file system or a full disk would stop a named file as well, so
    // those errors end the attempt here.
    if (fd < 0 && errno != EACCES && errno != EROFS && errno != ENOSPC && errno != EDQUOT) {
        // The file system has no unnamed files: a hidden name.
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            std::string temp = std::string(".") + name + TempMarker + random_suffix();
            fd = openat(dir, temp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) out->temp_name = temp;
            else if (errno != EEXIST && errno != EINTR) break;
        }
    }
    out->fd = fd;
    return fd >= 0;
}

// An unnamed file vanishes with its descriptor; a named one has to be unlinked. The fields are
// reset, so a second call does nothing.
void plat_replace_abandon(Replacement* r) {
    if (!r->temp_name.empty()) unlinkat(r->dir, r->temp_name.c_str(), 0);
    if (r->fd >= 0) close(r->fd);
    r->fd = -1;
    r->temp_name.clear();
}

// Tries to rename the new file over the old, and copies the contents in place when that cannot
// keep the owner, the mode or the other links. Returns the new file's descriptor after a rename,
// otherwise the one copied into: original when that is not negative, else one opened here for
// writing only. Returns -1 on failure. The replacement is used up in each case, and original is
// not closed here.
int plat_replace_commit(Replacement* r, const char* name, int original) {
    struct stat old {};
    const bool exists = fstatat(r->dir, name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    bool rename_ok = true;
    if (exists) {
        struct stat mine {};
        if (fstat(r->fd, &mine) != 0) rename_ok = false;
        // Renaming would leave the other names with the old contents.
        if (old.st_nlink > 1) rename_ok = false;
        // The owner first: changing it clears the set-id bits.
        if (rename_ok && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            fchown(r->fd, old.st_uid, old.st_gid) != 0)
            rename_ok = false;
        if (rename_ok && fchmod(r->fd, old.st_mode & 07777) != 0) rename_ok = false;
    }
    if (rename_ok && (!r->temp_name.empty() || name_replacement(r, name)) &&
        renameat(r->dir, r->temp_name.c_str(), r->dir, name) == 0) {
        r->temp_name.clear();
        const int fd = r->fd;
        r->fd = -1;
        return fd;
    }
    // In place: the old file keeps its inode, and so its links and owner.
    int target = original;
    if (target < 0) {
        // Opened without O_TRUNC, because copy_over must reserve room before the old contents are
        // touched. When no regular file was found, O_EXCL makes the open fail if something has the
        // name by now.
        target = openat(r->dir, name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL), 0666);
        if (target < 0) {
            plat_replace_abandon(r);
            return -1;
        }
    }
    const bool ok = copy_over(r->fd, target);
    // Abandoning unlinks and closes, which may overwrite the error that the caller should see.
    const int saved = errno;
    plat_replace_abandon(r);
    if (!ok) {
        if (target != original) close(target);
        errno = saved;
        return -1;
    }
    return target;
}

/*
 * Wraps the system's file calls for descriptors and paths, and adds path resolution, a steady
 * millisecond clock and a hint for large buffers. Reads and writes start again after a signal; a
 * read may still return fewer bytes than asked, while a write finishes the whole length or fails.
 */
#include "platform/file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/statx_info.h"

// Permissions go to fchmod unconverted, so the shared bits must equal the system's.
static_assert(PermOwnerWrite == S_IWUSR);

int64_t plat_file_read(int fd, void* buffer, size_t length) {
    for (;;) {
        ssize_t n = read(fd, buffer, length);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool plat_file_write(int fd, const void* buffer, size_t length) {
    const char* p = static_cast<const char*>(buffer);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// A negative offset means the end of the file.
bool plat_file_seek(int fd, int64_t offset) {
    return offset < 0 ? lseek(fd, 0, SEEK_END) >= 0 : lseek(fd, offset, SEEK_SET) >= 0;
}
bool plat_file_truncate(int fd, int64_t length) { return ftruncate(fd, length) == 0; }
void plat_file_close(int fd) {
    if (fd >= 0) close(fd);
}
bool plat_file_chmod(int fd, unsigned permissions) { return fchmod(fd, permissions) == 0; }

bool plat_file_info(const char* path, FileInfo* out) {
    struct statx sx {};
    if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    plat_fill_file_info(&sx, out);
    return true;
}

bool plat_fd_info(int fd, FileInfo* out) {
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    plat_fill_file_info(&sx, out);
    return true;
}


bool plat_make_dir(const char* path) { return mkdir(path, 0777) == 0; }
bool plat_rename(const char* from, const char* to) { return rename(from, to) == 0; }



// Resolves the longest leading part that exists and puts the rest back unchanged. If /link leads
// to /data and "new" does not exist, "/link/new/a.txt" fails twice, rest becomes "new/a.txt", and
// the result is "/data/new/a.txt".
std::string plat_real_path(const char* path) {
    std::string p = path;
    std::string rest;
    for (;;) {
        char buffer[PATH_MAX];
        if (!p.empty() && realpath(p.c_str(), buffer)) {
            std::string r = buffer;
            if (!rest.empty()) {
                if (r.empty() || r.back() != '/') r.push_back('/');
                r += rest;
            }
            return r;
        }
        size_t slash = p.find_last_of('/');
        // No leading part of a relative path exists, so it is returned as given.
        if (slash == std::string::npos) return path;
        std::string last = p.substr(slash + 1);
        rest = rest.empty() ? last : last + "/" + rest;
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
}

int64_t plat_ticks_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}


// Rounds inwards to whole 2 MiB pages, so memory beside the buffer is not included: 5 MiB starting
// at 3 MiB advises only 4 to 8 MiB. A buffer without one whole page is left alone.
void plat_advise_large_buffer(void* address, size_t length) {
    constexpr uintptr_t Huge = 2u << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(address) + Huge - 1) & ~(Huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + length) & ~(Huge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}


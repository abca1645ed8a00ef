#include "platform/file.h"

#include "platform/console.h"  // interrupts

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(PermOwnerWrite == S_IWUSR);

namespace {

void fill_info(const struct statx& sx, FileInfo* out) {
    out->size = static_cast<int64_t>(sx.stx_size);
    out->directory = S_ISDIR(sx.stx_mode);
    out->mode = sx.stx_mode & 07777;
    out->access_seconds = sx.stx_atime.tv_sec;
    out->access_nanos = static_cast<int32_t>(sx.stx_atime.tv_nsec);
    out->modify_seconds = sx.stx_mtime.tv_sec;
    out->modify_nanos = static_cast<int32_t>(sx.stx_mtime.tv_nsec);
    if (sx.stx_mask & STATX_BTIME) {
        out->birth_seconds = sx.stx_btime.tv_sec;
        out->birth_nanos = static_cast<int32_t>(sx.stx_btime.tv_nsec);
    } else {
        out->birth_seconds = out->modify_seconds;
        out->birth_nanos = out->modify_nanos;
    }
}

}  // namespace

int plat_file_open(const char* path, unsigned flags, unsigned permissions) {
    int oflags = O_CLOEXEC | O_NOFOLLOW;
    oflags |= (flags & FileWrite) ? O_RDWR : O_RDONLY;
    if (flags & FileCreate) oflags |= O_CREAT;
    if (flags & FileTruncate) oflags |= O_TRUNC;
    for (;;) {
        int fd = open(path, oflags, permissions);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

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

bool plat_file_seek(int fd, int64_t offset) {
    return offset < 0 ? lseek(fd, 0, SEEK_END) >= 0 : lseek(fd, offset, SEEK_SET) >= 0;
}
bool plat_file_truncate(int fd, int64_t length) { return ftruncate(fd, length) == 0; }
bool plat_file_sync(int fd) { return fsync(fd) == 0 || errno == EINVAL; }
void plat_file_close(int fd) {
    if (fd >= 0) close(fd);
}
bool plat_file_chmod(int fd, unsigned permissions) { return fchmod(fd, permissions) == 0; }

bool plat_file_info(const char* path, FileInfo* out) {
    struct statx sx {};
    if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    fill_info(sx, out);
    return true;
}

bool plat_fd_info(int fd, FileInfo* out) {
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    fill_info(sx, out);
    return true;
}

bool plat_list_dir(const char* path, std::vector<std::string>* names) {
    DIR* dir = opendir(path);
    if (!dir) return false;
    const int dfd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        std::string name = e->d_name;
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            if (fstatat(dfd, e->d_name, &st, 0) == 0) is_dir = S_ISDIR(st.st_mode);
        }
        if (is_dir) name.push_back('/');
        names->push_back(std::move(name));
    }
    closedir(dir);
    std::sort(names->begin(), names->end());
    return true;
}

bool plat_make_dir(const char* path) { return mkdir(path, 0777) == 0; }
bool plat_delete_file(const char* path) { return unlink(path) == 0; }
bool plat_delete_dir(const char* path) { return rmdir(path) == 0; }
bool plat_rename(const char* from, const char* to) { return rename(from, to) == 0; }

bool plat_set_times(const char* path, const int64_t* access_sec, const int32_t* access_nsec, const int64_t* modify_sec,
                    const int32_t* modify_nsec) {
    struct timespec ts[2];
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_OMIT;
    if (access_sec) {
        ts[0].tv_sec = *access_sec;
        ts[0].tv_nsec = *access_nsec;
    }
    if (modify_sec) {
        ts[1].tv_sec = *modify_sec;
        ts[1].tv_nsec = *modify_nsec;
    }
    return utimensat(AT_FDCWD, path, ts, AT_SYMLINK_NOFOLLOW) == 0;
}

bool plat_set_permissions(const char* path, unsigned permissions) { return chmod(path, permissions) == 0; }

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

int plat_temp_file_beside(const char* path, std::string* temp_path) {
    std::string p = path;
    size_t slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string pattern = dir + "." + name + ".kesto-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (stat(path, &st) == 0) fchmod(fd, st.st_mode & 07777);
    *temp_path = buffer.data();
    return fd;
}

void plat_advise_large_buffer(void* address, size_t length) {
    constexpr uintptr_t Huge = 2u << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(address) + Huge - 1) & ~(Huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + length) & ~(Huge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

bool plat_is_symlink(const char* path) {
    struct stat st {};
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

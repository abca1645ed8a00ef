#pragma once
// Files, directories and waiting on descriptors. Paths are NUL-terminated
// POSIX paths; descriptors are plain integers. Every call reports failure
// through its result and never raises.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Open flags.
constexpr unsigned FileRead = 0x1;
constexpr unsigned FileWrite = 0x2;    // read and write
constexpr unsigned FileCreate = 0x4;
constexpr unsigned FileTruncate = 0x8;

// A descriptor, or -1. The last component is never followed when it is a
// symbolic link, so the name that was checked is the one opened.
// The owner-write permission bit (owner-write of `set-modes`).
constexpr unsigned PermOwnerWrite = 0200;

int plat_file_open(const char* path, unsigned flags, unsigned permissions);
// Bytes read (0 at the end), or -1. Retries interrupted calls.
int64_t plat_file_read(int fd, void* buffer, size_t length);
// Writes all [length] bytes, retrying short and interrupted writes; false
// when the system refuses (a full disk, say).
bool plat_file_write(int fd, const void* buffer, size_t length);
// Moves to [offset] from the start, or to the end when [offset] is -1.
bool plat_file_seek(int fd, int64_t offset);
bool plat_file_truncate(int fd, int64_t length);
bool plat_file_sync(int fd);
void plat_file_close(int fd);
// Changes the permission bits of an open descriptor.
bool plat_file_chmod(int fd, unsigned permissions);

struct FileInfo {
    int64_t size;
    bool directory;
    unsigned mode;  // permission bits
    int64_t birth_seconds;  // the modification time where the system has no birth time
    int32_t birth_nanos;
    int64_t access_seconds;
    int32_t access_nanos;
    int64_t modify_seconds;
    int32_t modify_nanos;
};
bool plat_file_info(const char* path, FileInfo* out);
bool plat_fd_info(int fd, FileInfo* out);

// The names in a directory (without "." and ".."), directories marked with
// a trailing "/", sorted by name. False when it cannot be listed.
bool plat_list_dir(const char* path, std::vector<std::string>* names);
bool plat_make_dir(const char* path);
bool plat_delete_file(const char* path);
bool plat_delete_dir(const char* path);
bool plat_rename(const char* from, const char* to);
// Sets the access and modification times; a null pair leaves that time alone.
bool plat_set_times(const char* path, const int64_t* access_sec, const int32_t* access_nsec, const int64_t* modify_sec,
                    const int32_t* modify_nsec);
bool plat_set_permissions(const char* path, unsigned permissions);

// The real path of [path] with symbolic links resolved in its longest
// existing prefix; the part that does not exist yet is appended as given.
std::string plat_real_path(const char* path);

// Milliseconds from a steady clock.
int64_t plat_ticks_ms();

// A new empty file beside [path] (same directory), open for writing, with
// [path]'s permission bits when it exists; its name goes to [temp_path].
// -1 on failure.
int plat_temp_file_beside(const char* path, std::string* temp_path);

// Tells the system that [length] bytes at [address], about to be filled for
// the first time, are one large buffer (fewer, larger pages).
void plat_advise_large_buffer(void* address, size_t length);

// True when [path] itself is a symbolic link.
bool plat_is_symlink(const char* path);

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

// The owner-write permission bit (owner-write of `set-modes`).
constexpr unsigned PermOwnerWrite = 0200;

// Bytes read (0 at the end), or -1. Retries interrupted calls.
int64_t plat_file_read(int fd, void* buffer, size_t length);
// Writes all [length] bytes, retrying short and interrupted writes; false
// when the system refuses (a full disk, say).
bool plat_file_write(int fd, const void* buffer, size_t length);
// Moves to [offset] from the start, or to the end when [offset] is -1.
bool plat_file_seek(int fd, int64_t offset);
bool plat_file_truncate(int fd, int64_t length);
void plat_file_close(int fd);
// Changes the permission bits of an open descriptor.
bool plat_file_chmod(int fd, unsigned permissions);

struct FileInfo {
    int64_t size;
    bool directory;
    bool regular;  // a plain file: not a directory, device, pipe or socket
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

bool plat_make_dir(const char* path);
bool plat_rename(const char* from, const char* to);

// The real path of [path] with symbolic links resolved in its longest
// existing prefix; the part that does not exist yet is appended as given.
std::string plat_real_path(const char* path);

// Milliseconds from a steady clock.
int64_t plat_ticks_ms();

// Tells the system that [length] bytes at [address], about to be filled for
// the first time, are one large buffer (fewer, larger pages).
void plat_advise_large_buffer(void* address, size_t length);

// Writes [text] to a temporary file beside [path] and renames it over
// [path], so the file is either the old one or all of the new; [mode] the
// new file's permission bits. False when any step fails.
bool plat_write_file_atomically(const std::string& path, const std::string& text, unsigned mode);

#pragma once
// Filling a FileInfo from the system's description of a file (shared by
// the POSIX file and directory code only).

#include <sys/stat.h>

#include "platform/file.h"

inline void plat_fill_file_info(const struct statx* sx, FileInfo* out) {
    out->size = static_cast<int64_t>(sx->stx_size);
    out->directory = S_ISDIR(sx->stx_mode);
    out->regular = S_ISREG(sx->stx_mode);
    out->mode = sx->stx_mode & 07777;
    out->access_seconds = sx->stx_atime.tv_sec;
    out->access_nanos = static_cast<int32_t>(sx->stx_atime.tv_nsec);
    out->modify_seconds = sx->stx_mtime.tv_sec;
    out->modify_nanos = static_cast<int32_t>(sx->stx_mtime.tv_nsec);
    if (sx->stx_mask & STATX_BTIME) {
        out->birth_seconds = sx->stx_btime.tv_sec;
        out->birth_nanos = static_cast<int32_t>(sx->stx_btime.tv_nsec);
    } else {
        out->birth_seconds = out->modify_seconds;
        out->birth_nanos = out->modify_nanos;
    }
}

/*
 * Writes the text to a temporary file beside the target and renames it over, so a reader finds the
 * old contents or the new.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool plat_write_file_atomically(const std::string& path, const std::string& text, unsigned mode) {
    if (path.empty() || path.find('\0') != std::string::npos || path.back() == '/') return false;
    const std::string temp = path + "." + std::to_string(getpid()) + ".kesto-tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Synced before the rename, so the name does not come to stand for data not yet on disk.
    bool ok = plat_file_write(fd, text.data(), text.size()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

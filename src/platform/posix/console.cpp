#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

void write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a closed pipe loses output, never the program
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

void plat_write_stdout(const char* bytes, size_t length) { write_all(STDOUT_FILENO, bytes, length); }
void plat_write_stderr(const char* bytes, size_t length) { write_all(STDERR_FILENO, bytes, length); }
void plat_flush_stdout() { std::fflush(stdout); }
bool plat_stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool plat_read_line(std::string& line) {
    line.clear();
    for (;;) {
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (c == '\n') break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void plat_terminal_restore() {
    // Raw mode belongs to the line editor; nothing to undo until it exists.
}

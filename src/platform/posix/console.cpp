#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <termios.h>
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

namespace {
struct termios g_saved_mode;
bool g_raw = false;
}  // namespace

bool plat_terminal_raw() {
    if (g_raw) return true;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return false;
    struct termios raw = g_saved_mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return false;
    g_raw = true;
    return true;
}

void plat_terminal_restore() {
    if (!g_raw) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_mode);
    g_raw = false;
}

namespace {
volatile sig_atomic_t g_interrupted = 0;
bool g_catching = false;

void on_interrupt(int) { g_interrupted = 1; }
}  // namespace

void plat_catch_interrupts() {
    if (g_catching) return;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a read waiting at the terminal returns
    sigaction(SIGINT, &sa, nullptr);
    g_catching = true;
}

bool plat_take_interrupt() {
    if (!g_interrupted) return false;
    g_interrupted = 0;
    return true;
}

int plat_read_byte() {
    for (;;) {
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) {
            if (plat_take_interrupt()) return -2;
            continue;
        }
        return -1;
    }
}

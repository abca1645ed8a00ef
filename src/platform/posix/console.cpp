#include "platform/console.h"

#include "platform/file.h"  // plat_ticks_ms
#include "platform/wait_loop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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
// The line editor's redrawing belongs on the screen: with output going to
// a pipe or file, input is read as plain lines (the terminal echoes them).
bool plat_stdin_is_terminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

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
volatile sig_atomic_t g_raw = 0;

// A signal that ends or stops the program while the terminal is raw puts
// the terminal back first, so the shell is never left without echo.
constexpr int RestoringSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction g_previous[sizeof RestoringSignals / sizeof RestoringSignals[0]];
// Ctrl-C ends the program until plat_catch_interrupts: while the terminal
// is raw it puts the terminal back first, like the signals above.
bool g_catching = false;
bool g_interrupt_restores = false;
struct sigaction g_previous_interrupt;

void set_raw_mode() {
    struct termios raw = g_saved_mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead while the last input ran
    // are the user's next line and must not be thrown away.
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void on_fatal_signal(int sig) {
    const int saved_errno = errno;
    if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    if (sig == SIGTSTP) {
        // Stop for real with the terminal cooked; raw again on return.
        signal(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTSTP, &sa, nullptr);
        if (g_raw) set_raw_mode();
        errno = saved_errno;
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void catch_fatal_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < sizeof RestoringSignals / sizeof RestoringSignals[0]; ++i)
        sigaction(RestoringSignals[i], &sa, &g_previous[i]);
    g_interrupt_restores = !g_catching;
    if (g_interrupt_restores) sigaction(SIGINT, &sa, &g_previous_interrupt);
}

void release_fatal_signals() {
    for (size_t i = 0; i < sizeof RestoringSignals / sizeof RestoringSignals[0]; ++i)
        sigaction(RestoringSignals[i], &g_previous[i], nullptr);
    if (g_interrupt_restores) sigaction(SIGINT, &g_previous_interrupt, nullptr);
    g_interrupt_restores = false;
}

}  // namespace

bool plat_terminal_raw() {
    if (g_raw) return true;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return false;
    catch_fatal_signals();
    g_raw = 1;
    set_raw_mode();
    struct termios now;
    if (tcgetattr(STDIN_FILENO, &now) != 0 || (now.c_lflag & ICANON)) {
        g_raw = 0;
        release_fatal_signals();
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
        return false;
    }
    return true;
}

bool plat_terminal_is_raw() { return g_raw != 0; }

void plat_terminal_restore() {
    if (!g_raw) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    g_raw = 0;
    release_fatal_signals();
}

namespace {
volatile sig_atomic_t g_interrupted = 0;
// The handler also writes a byte here, so a wait that polls this pipe wakes
// even when the signal came just before it started waiting.
int g_interrupt_pipe[2] = {-1, -1};

void on_interrupt(int) {
    const int saved_errno = errno;
    g_interrupted = 1;
    if (g_interrupt_pipe[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(g_interrupt_pipe[1], &b, 1);
    }
    errno = saved_errno;
}
}  // namespace

void plat_catch_interrupts() {
    if (g_catching) return;
    if (pipe2(g_interrupt_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_interrupt_pipe[0] = g_interrupt_pipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a read waiting at the terminal returns
    sigaction(SIGINT, &sa, nullptr);
    g_catching = true;
    g_interrupt_restores = false;  // this handler stays when the terminal is cooked again
}

int plat_interrupt_fd() { return g_interrupt_pipe[0]; }

namespace {
InterruptFilter g_interrupt_filter = nullptr;
}  // namespace

void plat_set_interrupt_filter(InterruptFilter filter) { g_interrupt_filter = filter; }

bool plat_take_interrupt() {
    if (!g_interrupted) return false;
    g_interrupted = 0;
    if (g_interrupt_pipe[0] >= 0) {
        char drain[64];
        while (read(g_interrupt_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    return !(g_interrupt_filter && g_interrupt_filter());
}

int plat_read_byte_within(int timeout_ms) {
    // The terminal waits in the one wait loop, so whatever else is
    // registered (sockets, lookups, windows) is served while a line is typed.
    const int64_t deadline = timeout_ms < 0 ? -1 : plat_ticks_ms() + timeout_ms;
    for (;;) {
        if (plat_take_interrupt()) return -2;
        const int fd = STDIN_FILENO;
        bool ready = false;
        const int64_t left = deadline < 0 ? -1 : std::max<int64_t>(0, deadline - plat_ticks_ms());
        const int n = plat_wait_readable(&fd, 1, left, &ready);
        if (n == -2) return -2;
        if (n == 0 || !ready) {
            if (deadline >= 0 && plat_ticks_ms() >= deadline) return -3;
            continue;
        }
        unsigned char c;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got == 1) return c;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return -1;
    }
}

int plat_read_byte() { return plat_read_byte_within(-1); }

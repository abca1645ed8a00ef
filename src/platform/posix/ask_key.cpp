#include "platform/ask_key.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

void write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// The terminal to ask on: the controlling terminal, else standard input
// and output when they are a terminal.
struct Terminal {
    int in = -1;
    int out = -1;
    bool owned = false;

    Terminal() {
        int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            in = out = fd;
            owned = true;
        } else if (isatty(STDIN_FILENO)) {
            in = STDIN_FILENO;
            out = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDERR_FILENO;
        }
    }
    ~Terminal() {
        if (owned) close(in);
    }
};

// One key at a time, without echo, for as long as it lives.
struct KeyMode {
    int fd;
    termios saved{};
    bool changed = false;

    explicit KeyMode(int f) : fd(f) {
        if (tcgetattr(fd, &saved) != 0) return;
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        changed = tcsetattr(fd, TCSANOW, &raw) == 0;
    }
    ~KeyMode() {
        if (changed) tcsetattr(fd, TCSANOW, &saved);
    }
};

// A hang-up while asking must end in a clean Quit, not kill the program
// before its ports are closed: the signal is ignored while the question is
// open, and the read then reports the hang-up.
struct IgnoreHangUp {
    struct sigaction saved {};
    IgnoreHangUp() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGHUP, &ignore, &saved);
    }
    ~IgnoreHangUp() { sigaction(SIGHUP, &saved, nullptr); }
};

}  // namespace

int plat_ask_key(const char* prompt, const char* keys) {
    IgnoreHangUp hang_up;
    Terminal term;
    if (term.in < 0) return -1;
    int answer = 0;
    {
        // Keys first, then the question: a Ctrl-C typed as soon as the
        // question shows must arrive as a key, not as a signal.
        KeyMode mode(term.in);
        write_all(term.out, prompt, std::strlen(prompt));
        for (;;) {
            unsigned char c;
            ssize_t n = read(term.in, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // end of input or hang-up
            if (c == 3) {  // Ctrl-C: the person said no, not quit
                answer = AskInterrupted;
                break;
            }
            if (c == 4) break;  // Ctrl-D: end of input
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
            if (c && std::strchr(keys, c)) {
                answer = c;
                break;
            }
        }
    }
    const char end_line = '\n';
    if (answer > 0) {
        const char shown[2] = {static_cast<char>(answer), end_line};
        write_all(term.out, shown, 2);
    } else {
        write_all(term.out, &end_line, 1);
    }
    return answer;
}

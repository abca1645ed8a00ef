/*
 * Opens a serial line, sets it up and moves bytes over it through a non-blocking descriptor. The
 * descriptor is opened, then configured, then read and written without waiting: a result of 0
 * means nothing was moved and -1 a failure. No state is kept here besides the descriptor, which
 * the caller holds until closing it.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Only exact speeds match: 9600 gives B9600, while 9601 falls through to B0, which the caller
// takes as unsupported.
speed_t speed_constant(int speed) {
    static const struct {
        int bps;
        speed_t constant;
    } table[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& e : table)
        if (e.bps == speed) return e.constant;
    return B0;
}

}  // namespace

int plat_serial_open(const char* path) {
    // O_NOCTTY keeps the line from becoming our controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for carrier.
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool plat_serial_configure(int fd, const SerialLine& line) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    const speed_t speed = speed_constant(line.speed);
    if (speed == B0) return false;
    // Raw bytes both ways: no line editing, echo, signals or translation.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Settings left on the line are cleared first, since the steps below only add bits: 7 data
    // bits, 'e' and 2 stop bits give CS7, PARENB and CSTOPB.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= line.data_bits == 7 ? CS7 : CS8;
    if (line.parity == 'o') t.c_cflag |= PARENB | PARODD;
    else if (line.parity == 'e') t.c_cflag |= PARENB;
    if (line.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (line.rts_cts) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
    if (!line.rts_cts) {
        // Without handshaking RTS is held on.
        int rts = TIOCM_RTS;
        ioctl(fd, TIOCMBIS, &rts);  // a line without modem control (a pty) has none to set
    }
    return true;
}

int64_t plat_serial_pending(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return -1;
    return n;
}

int64_t plat_serial_read(int fd, void* buffer, size_t length) {
    for (;;) {
        const ssize_t n = read(fd, buffer, length);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

// May take fewer bytes than asked, leaving the rest to the caller: 60 of 100 accepted returns 60.
int64_t plat_serial_write(int fd, const void* buffer, size_t length) {
    for (;;) {
        const ssize_t n = write(fd, buffer, length);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

void plat_serial_close(int fd) {
    if (fd < 0) return;
    // Exclusive use is a mark on the terminal, not on this descriptor, so it is lifted before
    // closing.
    ioctl(fd, TIOCNXCL);
    close(fd);
}

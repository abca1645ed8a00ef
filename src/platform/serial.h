#pragma once
// Serial lines: terminal devices opened without becoming the controlling
// terminal, held exclusively, never blocking.

#include <cstddef>
#include <cstdint>

// Opens the terminal device [path] for reading and writing, non-blocking
// and close-on-exec, and takes it exclusively. -1 when it does not exist,
// is not a terminal, or is held by another program.
int plat_serial_open(const char* path);

struct SerialLine {
    int speed;      // bits per second
    int data_bits;  // 7 or 8
    char parity;    // 'n', 'o' or 'e'
    int stop_bits;  // 1 or 2
    bool rts_cts;   // hardware flow control
};

// Puts the line in raw byte mode with [line]'s settings. False when the
// settings cannot be read or applied (a speed the system has no setting for
// included).
bool plat_serial_configure(int fd, const SerialLine& line);

// The number of bytes received and waiting, or -1.
int64_t plat_serial_pending(int fd);
// Bytes read (0 when none), or -1 on failure. Never blocks.
int64_t plat_serial_read(int fd, void* buffer, size_t length);
// Bytes written (0 when the line takes none now), or -1 on failure.
int64_t plat_serial_write(int fd, const void* buffer, size_t length);
void plat_serial_close(int fd);

/*
 * Ends the program in two ways: crash and boot_error build a message and leave through fatal_exit,
 * while quit_program and halt_program throw signals that unwind the stack.
 */
#include "base/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console_sink.h"
#include "base/format.h"
#include "platform/console.h"
#include "platform/display.h"

namespace {
bool g_in_fatal = false;
bool g_message_box = true;
}

void set_fatal_message_box(bool shown) { g_message_box = shown; }

void fatal_exit(const char* text) {
    // A fault while reporting a fault must not loop.
    if (!g_in_fatal) {
        // Set before the reporting starts, so a second fault raised by any step below goes
        // straight to the exit.
        g_in_fatal = true;
        plat_flush_stdout();
        plat_terminal_restore();
        std::string line = "KESTO - Fatal System Error: ";
        line += text;
        line += '\n';
        plat_write_stderr(line.data(), line.size());
        if (g_message_box) plat_fatal_message_box("KESTO - Fatal System Error", text);
    }
    // _Exit runs no destructors or atexit handlers, which is why standard output is flushed and
    // the terminal restored by hand above.
    std::_Exit(FatalExitStatus);
}

void crash(const char* format, ...) {
    static const char prefix[] = "** CRASH (Should not happen) - ";
    char text[1024];
    std::memcpy(text, prefix, sizeof prefix);
    va_list args;
    va_start(args, format);
    // sizeof prefix counts its NUL, so the message starts on top of that NUL. At the longest, the
    // new NUL lands in the last byte of text.
    format_text_v(text + sizeof prefix - 1, sizeof text - sizeof prefix, format, args);
    va_end(args);
    fatal_exit(text);
}

void boot_error(int code, const char* text) {
    char message[1024];
    format_text(message, sizeof message - 1, "*** Boot Error %d: %s", code, text ? text : "");
    fatal_exit(message);
}

void quit_program(const char* message, int exit_status) {
    if (message) {
        if (print_buffers_ready()) {
            print_formatted("%s", message);
        } else {
            plat_write_stdout(message, std::strlen(message));
            plat_write_stdout("\n", 1);
        }
    }
    throw QuitSignal{message ? 2 : 1, exit_status};
}

void halt_program() { throw HaltSignal{2}; }

#pragma once
// Fatal stops and the exceptions that leave the interpreter.
//
// A fatal stop writes "KESTO - Fatal System Error: <text>" to standard error,
// shows a message box when a display is usable, restores the terminal and
// exits with status 100. It never returns and never unwinds.

// Internal inconsistency: "** CRASH (Should not happen) - " + the message
// formatted like the host's messages (%d %s %c %x).
[[noreturn]] void crash(const char* format, ...);
// A start-up definition error: "*** Boot Error %d: %s".
[[noreturn]] void boot_error(int code, const char* text);
[[noreturn]] void fatal_exit(const char* text);
// Whether a fatal stop also shows a message box (not with --nowindow).
void set_fatal_message_box(bool shown);

constexpr int FatalExitStatus = 100;

// `quit`: unwinds to the top-level catch point. Never caught by `try`.
struct QuitSignal {
    int code;         // 2 with a message, 1 without
    int exit_status;  // the process exit status
};
// `halt`: unwinds to the console catch point once the console runs (boot
// phase above 2), else to the top level. Never caught by `try`.
struct HaltSignal {
    int code;
};

// Prints [message] (when given) and a line end, then throws QuitSignal.
[[noreturn]] void quit_program(const char* message, int exit_status = 0);
// Throws HaltSignal with code 2.
[[noreturn]] void halt_program();

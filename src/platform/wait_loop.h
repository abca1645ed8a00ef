#pragma once
// The one place the program blocks. Whatever waits (a port `wait`, a socket
// read with its time-out, a name-lookup completion, window events, a serial
// line, the sound device) registers its descriptor here and runs the loop:
// one poll over every registered descriptor, the wake-up descriptor that
// worker threads and signal handlers post to, and the interrupt descriptor
// of the console. Timers are deadlines that bound the poll's time-out, so an
// idle program makes no wake-ups at all.
//
// Everything here runs on the interpreter's thread except plat_wait_post,
// which any thread or signal handler may call.

#include <cstddef>
#include <cstdint>

enum : unsigned {
    WaitReadable = 1u,
    WaitWritable = 2u,
    // Reported only, never asked for: the peer hung up or the descriptor
    // failed. A callback that gets it must read, close or remove.
    WaitHangup = 4u,
};

// Called with the events of [fd] that are ready.
using WaitCallback = void (*)(int fd, unsigned events, void* data);
using TimerCallback = void (*)(void* data);
// Run before every poll (for example to drain queued window events);
// returns true while it still has work queued, so the poll must not block.
using PrepareHook = bool (*)(void* data);

// Registers [fd] for [events] (WaitReadable | WaitWritable); returns a
// handle > 0, or 0 when [fd] is negative. Callbacks may add and remove
// registrations, their own included; a removed registration is never called
// again, even within the round that removed it.
int plat_wait_add(int fd, unsigned events, WaitCallback callback, void* data);
// Changes the events wanted; 0 keeps the registration but stops polling it.
void plat_wait_modify(int handle, unsigned events);
void plat_wait_remove(int handle);

// A timer due at [deadline_ms] on the clock of plat_ticks_ms; it fires once.
int plat_timer_add(int64_t deadline_ms, TimerCallback callback, void* data);
void plat_timer_remove(int handle);

int plat_wait_add_prepare(PrepareHook hook, void* data);
void plat_wait_remove_prepare(int handle);

// Makes the running (or the next) plat_wait_once return: thread- and
// async-signal-safe. Posting twice before a wait still wakes it once.
void plat_wait_post();

enum class WaitOutcome {
    Dispatched,   // at least one descriptor or timer callback ran
    Posted,       // only a wake-up arrived
    TimedOut,     // [timeout_ms] passed with nothing to do, or a prepare hook has work left
    Interrupted,  // Ctrl-C, once the console catches interrupts: the caller halts
};

// One round: runs the prepare hooks, then polls every registered descriptor
// for at most [timeout_ms] (negative: no limit but the nearest timer), then
// runs the callbacks of the ready descriptors and of the due timers. Must not
// be called from one of its own callbacks. A round with [timeout_ms] 0 is a
// mere look: it leaves a pending interrupt to the evaluator's next check.
WaitOutcome plat_wait_once(int64_t timeout_ms);

// Runs rounds until one of [fds] is readable (or hung up) or [timeout_ms]
// passes (negative: no limit); other registrations are served meanwhile.
// Fills [ready] with a flag per descriptor. Returns the number ready, 0 on
// time-out, or -2 when an interrupt ended the wait.
int plat_wait_readable(const int* fds, size_t count, int64_t timeout_ms, bool* ready);

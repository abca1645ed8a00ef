#include "platform/wait_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/console.h"  // the interrupt descriptor
#include "platform/file.h"     // plat_ticks_ms

namespace {

// Made before main, so a thread or a signal handler that posts never races
// its creation.
const int g_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

// A registration lives in a slot; a slot freed while callbacks run is
// reused only after the round, and every poll entry remembers the serial
// number of the registration it was made for, so a result never reaches a
// registration that replaced a removed one.
struct Registration {
    int fd = -1;
    unsigned events = 0;
    WaitCallback callback = nullptr;
    void* data = nullptr;
    uint32_t serial = 0;  // 0: the slot is free
};

struct PollEntry {
    uint32_t slot;
    uint32_t serial;
    uint32_t poll_index;  // several registrations of one descriptor share its poll entry
};

struct Timer {
    TimerCallback callback;
    void* data;
};

struct Prepare {
    int handle;
    PrepareHook hook;
    void* data;
};

std::vector<Registration> g_slots;
std::vector<uint32_t> g_free_slots;
std::vector<uint32_t> g_freed_in_round;
uint32_t g_next_serial = 1;
bool g_dispatching = false;

// The poll set is rebuilt only after a registration changed.
bool g_poll_dirty = true;
std::vector<pollfd> g_polls;
std::vector<PollEntry> g_poll_entries;  // one per registration being polled

// Timers in deadline order; equal deadlines fire in the order they were
// added (handles grow).
std::map<std::pair<int64_t, int>, Timer> g_timers;
std::unordered_map<int, int64_t> g_timer_deadlines;
int g_next_timer = 1;

std::vector<Prepare> g_prepares;
int g_next_prepare = 1;

// Handles are slot + 1 in the low 20 bits and the low bits of the serial
// above them, so a stale handle does not remove a newer registration.
constexpr int SlotBits = 20;
constexpr uint32_t SlotMask = (1u << SlotBits) - 1;

int make_handle(uint32_t slot, uint32_t serial) {
    return static_cast<int>(((serial & 0x3ffu) << SlotBits) | (slot + 1));
}

Registration* registration_of(int handle) {
    if (handle <= 0) return nullptr;
    const uint32_t slot = (static_cast<uint32_t>(handle) & SlotMask) - 1;
    if (slot >= g_slots.size()) return nullptr;
    Registration& r = g_slots[slot];
    if (r.serial == 0 || make_handle(slot, r.serial) != handle) return nullptr;
    return &r;
}

short poll_events(unsigned events) {
    short e = 0;
    if (events & WaitReadable) e |= POLLIN;
    if (events & WaitWritable) e |= POLLOUT;
    return e;
}

// One poll entry per descriptor, asking for what all its registrations
// want: a descriptor registered many times never makes the set too large.
void rebuild_polls() {
    g_polls.clear();
    g_poll_entries.clear();
    std::unordered_map<int, uint32_t> index_of;
    for (uint32_t i = 0; i < g_slots.size(); ++i) {
        const Registration& r = g_slots[i];
        if (r.serial == 0 || r.events == 0) continue;
        auto [it, fresh] = index_of.try_emplace(r.fd, static_cast<uint32_t>(g_polls.size()));
        if (fresh) g_polls.push_back({r.fd, 0, 0});
        g_polls[it->second].events |= poll_events(r.events);
        g_poll_entries.push_back({i, r.serial, it->second});
    }
    g_poll_dirty = false;
}

void drain_wake_fd() {
    uint64_t count;
    while (read(g_wake_fd, &count, sizeof count) > 0) {
    }
}

// Runs the timers due at [now], in order; a timer that an earlier callback
// removed is skipped, one added by a callback waits for the next round.
bool run_due_timers(int64_t now) {
    std::vector<int> due;
    for (const auto& [key, timer] : g_timers) {
        if (key.first > now) break;
        due.push_back(key.second);
    }
    bool ran = false;
    for (int handle : due) {
        auto found = g_timer_deadlines.find(handle);
        if (found == g_timer_deadlines.end()) continue;
        auto it = g_timers.find({found->second, handle});
        const Timer timer = it->second;
        g_timers.erase(it);
        g_timer_deadlines.erase(found);
        timer.callback(timer.data);
        ran = true;
    }
    return ran;
}

}  // namespace

int plat_wait_add(int fd, unsigned events, WaitCallback callback, void* data) {
    if (fd < 0 || !callback) return 0;
    uint32_t slot;
    if (!g_free_slots.empty()) {
        slot = g_free_slots.back();
        g_free_slots.pop_back();
    } else {
        slot = static_cast<uint32_t>(g_slots.size());
        if (slot >= SlotMask) return 0;
        g_slots.emplace_back();
    }
    uint32_t serial = g_next_serial++;
    if (g_next_serial == 0) g_next_serial = 1;
    g_slots[slot] = {fd, events & (WaitReadable | WaitWritable), callback, data, serial};
    g_poll_dirty = true;
    return make_handle(slot, serial);
}

void plat_wait_modify(int handle, unsigned events) {
    Registration* r = registration_of(handle);
    if (!r) return;
    events &= WaitReadable | WaitWritable;
    if (r->events == events) return;
    r->events = events;
    g_poll_dirty = true;
}

void plat_wait_remove(int handle) {
    Registration* r = registration_of(handle);
    if (!r) return;
    const uint32_t slot = static_cast<uint32_t>(r - g_slots.data());
    *r = Registration{};
    (g_dispatching ? g_freed_in_round : g_free_slots).push_back(slot);
    g_poll_dirty = true;
}

int plat_timer_add(int64_t deadline_ms, TimerCallback callback, void* data) {
    if (!callback) return 0;
    const int handle = g_next_timer++;
    if (g_next_timer == INT_MAX) g_next_timer = 1;
    g_timers[{deadline_ms, handle}] = {callback, data};
    g_timer_deadlines[handle] = deadline_ms;
    return handle;
}

void plat_timer_remove(int handle) {
    auto found = g_timer_deadlines.find(handle);
    if (found == g_timer_deadlines.end()) return;
    g_timers.erase({found->second, handle});
    g_timer_deadlines.erase(found);
}

int plat_wait_add_prepare(PrepareHook hook, void* data) {
    if (!hook) return 0;
    const int handle = g_next_prepare++;
    g_prepares.push_back({handle, hook, data});
    return handle;
}

void plat_wait_remove_prepare(int handle) {
    for (size_t i = 0; i < g_prepares.size(); ++i) {
        if (g_prepares[i].handle == handle) {
            g_prepares.erase(g_prepares.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void plat_wait_post() {
    const int saved_errno = errno;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(g_wake_fd, &one, sizeof one);
    errno = saved_errno;
}

WaitOutcome plat_wait_once(int64_t timeout_ms) {
    // A mere look (no time-out) leaves a pending interrupt to the
    // evaluator's next check instead of taking it here.
    const bool watch_interrupt = timeout_ms != 0;
    const int64_t deadline = timeout_ms < 0 ? -1 : plat_ticks_ms() + timeout_ms;
    for (;;) {
        if (watch_interrupt && plat_take_interrupt()) return WaitOutcome::Interrupted;

        bool busy = false;
        for (size_t i = 0; i < g_prepares.size(); ++i) {
            // A hook may remove itself; copy before the call.
            const Prepare p = g_prepares[i];
            if (p.hook(p.data)) busy = true;
        }

        const int64_t now = plat_ticks_ms();
        int64_t limit = deadline < 0 ? -1 : std::max<int64_t>(0, deadline - now);
        if (!g_timers.empty()) {
            const int64_t to_timer = std::max<int64_t>(0, g_timers.begin()->first.first - now);
            if (limit < 0 || to_timer < limit) limit = to_timer;
        }
        if (busy) limit = 0;

        if (g_poll_dirty) rebuild_polls();
        const size_t registered = g_polls.size();
        g_polls.push_back({g_wake_fd, POLLIN, 0});
        const int interrupt_fd = watch_interrupt ? plat_interrupt_fd() : -1;
        if (interrupt_fd >= 0) g_polls.push_back({interrupt_fd, POLLIN, 0});

        const int n = poll(g_polls.data(), g_polls.size(),
                           limit < 0 ? -1 : static_cast<int>(std::min<int64_t>(limit, INT_MAX)));
        const int poll_errno = errno;
        const bool posted = (g_polls[registered].revents & POLLIN) != 0;
        const bool interrupted = interrupt_fd >= 0 && (g_polls[registered + 1].revents & POLLIN) != 0;
        g_polls.resize(registered);
        if (n < 0 && poll_errno != EINTR) {
            // Out of kernel memory, say: wait a little instead of spinning.
            usleep(static_cast<useconds_t>(std::min<int64_t>(limit < 0 ? 10 : limit, 10) * 1000));
            return WaitOutcome::TimedOut;
        }
        if (posted) drain_wake_fd();
        if (interrupted) {
            if (plat_take_interrupt()) return WaitOutcome::Interrupted;
            char stale[64];  // written after the flag was last taken
            while (read(interrupt_fd, stale, sizeof stale) > 0) {
            }
        }

        bool dispatched = false;
        if (n > 0) {
            g_dispatching = true;
            // Callbacks may add and remove registrations: the poll results
            // are walked by position, each checked against its serial.
            const std::vector<pollfd> results(g_polls.begin(), g_polls.begin() + static_cast<std::ptrdiff_t>(registered));
            const std::vector<PollEntry> entries = g_poll_entries;
            for (const PollEntry& e : entries) {
                const short re = results[e.poll_index].revents;
                if (!re) continue;
                const Registration& r = g_slots[e.slot];
                if (r.serial != e.serial) continue;
                unsigned events = 0;
                if ((re & POLLIN) && (r.events & WaitReadable)) events |= WaitReadable;
                if ((re & POLLOUT) && (r.events & WaitWritable)) events |= WaitWritable;
                if (re & (POLLHUP | POLLERR | POLLNVAL)) events |= WaitHangup;
                if (!events) continue;
                const WaitCallback callback = r.callback;
                void* data = r.data;
                callback(results[e.poll_index].fd, events, data);
                dispatched = true;
            }
            g_dispatching = false;
            for (uint32_t slot : g_freed_in_round) g_free_slots.push_back(slot);
            g_freed_in_round.clear();
        }
        if (run_due_timers(plat_ticks_ms())) dispatched = true;

        if (dispatched) return WaitOutcome::Dispatched;
        if (posted) return WaitOutcome::Posted;
        if (busy) return WaitOutcome::TimedOut;
        // Woken early (a signal, or a timer's deadline rounded down): go on
        // until the caller's own time is up.
        if (deadline >= 0 && plat_ticks_ms() >= deadline) return WaitOutcome::TimedOut;
    }
}

namespace {

struct ReadableFlag {
    bool* ready;
    size_t* count;
};

void mark_readable(int, unsigned, void* data) {
    auto* flag = static_cast<ReadableFlag*>(data);
    if (!*flag->ready) ++*flag->count;
    *flag->ready = true;
}

}  // namespace

int plat_wait_readable(const int* fds, size_t count, int64_t timeout_ms, bool* ready) {
    size_t hits = 0;
    std::vector<ReadableFlag> flags(count);
    std::vector<int> handles(count);
    for (size_t i = 0; i < count; ++i) {
        ready[i] = false;
        flags[i] = {&ready[i], &hits};
        handles[i] = plat_wait_add(fds[i], WaitReadable, mark_readable, &flags[i]);
    }
    const int64_t deadline = timeout_ms < 0 ? -1 : plat_ticks_ms() + timeout_ms;
    int result = 0;
    for (;;) {
        const int64_t left = deadline < 0 ? -1 : std::max<int64_t>(0, deadline - plat_ticks_ms());
        if (plat_wait_once(left) == WaitOutcome::Interrupted) {
            result = -2;
            break;
        }
        if (hits > 0) {
            result = static_cast<int>(hits);
            break;
        }
        if (deadline >= 0 && plat_ticks_ms() >= deadline) break;
    }
    for (int handle : handles) plat_wait_remove(handle);
    return result;
}

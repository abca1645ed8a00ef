// The wait loop: descriptor readiness, registrations changed from inside
// callbacks, timer order, wake-ups from other threads, prepare hooks, and
// that an idle wait makes no wake-ups.

#include "platform/wait_loop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/file.h"

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    int reader() const { return fds[0]; }
    int writer() const { return fds[1]; }
    void put(const char* text = "x") const { ASSERT_GT(write(fds[1], text, 1), 0); }
    void close_writer() {
        close(fds[1]);
        fds[1] = -1;
    }
};

struct Seen {
    std::vector<std::string> log;
    unsigned events = 0;
};

struct Tagged {
    Seen* seen;
    std::string tag;
    int remove_handle = 0;  // removed by this callback
};

void record(int, unsigned events, void* data) {
    auto* t = static_cast<Tagged*>(data);
    t->seen->log.push_back(t->tag);
    t->seen->events |= events;
    if (t->remove_handle) plat_wait_remove(t->remove_handle);
}

void record_timer(void* data) {
    auto* t = static_cast<Tagged*>(data);
    t->seen->log.push_back(t->tag);
    if (t->remove_handle) plat_timer_remove(t->remove_handle);
}

int rounds = 0;
bool count_rounds(void*) {
    ++rounds;
    return false;
}

}  // namespace

TEST(WaitLoop, ReportsReadyDescriptorsOnly) {
    Pipe a, b;
    Seen seen;
    Tagged ta{&seen, "a"}, tb{&seen, "b"};
    const int ha = plat_wait_add(a.reader(), WaitReadable, record, &ta);
    const int hb = plat_wait_add(b.reader(), WaitReadable, record, &tb);
    ASSERT_GT(ha, 0);
    EXPECT_EQ(plat_wait_once(30), WaitOutcome::TimedOut);
    EXPECT_TRUE(seen.log.empty());
    b.put();
    EXPECT_EQ(plat_wait_once(1000), WaitOutcome::Dispatched);
    EXPECT_EQ(seen.log, std::vector<std::string>{"b"});
    EXPECT_EQ(seen.events, WaitReadable);

    // Events 0 keeps the registration but stops polling it.
    plat_wait_modify(hb, 0);
    seen.log.clear();
    EXPECT_EQ(plat_wait_once(20), WaitOutcome::TimedOut);
    plat_wait_modify(hb, WaitReadable);
    EXPECT_EQ(plat_wait_once(20), WaitOutcome::Dispatched);

    // A writable descriptor, and a hang-up reported without being asked for.
    Seen out;
    Tagged tw{&out, "w"};
    const int hw = plat_wait_add(a.writer(), WaitWritable, record, &tw);
    plat_wait_remove(hb);
    plat_wait_remove(ha);
    EXPECT_EQ(plat_wait_once(1000), WaitOutcome::Dispatched);
    EXPECT_EQ(out.events, WaitWritable);
    plat_wait_remove(hw);

    Pipe c;
    Seen hung;
    Tagged th{&hung, "h"};
    const int hh = plat_wait_add(c.reader(), WaitReadable, record, &th);
    c.close_writer();
    EXPECT_EQ(plat_wait_once(1000), WaitOutcome::Dispatched);
    EXPECT_TRUE(hung.events & WaitHangup);
    plat_wait_remove(hh);

    EXPECT_EQ(plat_wait_add(-1, WaitReadable, record, &th), 0);
}

TEST(WaitLoop, OneDescriptorRegisteredManyTimes) {
    // Each registration hears only the events it asked for, and thousands
    // of registrations of one descriptor still make one poll entry.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Seen reading, writing;
    Tagged tr{&reading, "r"}, tw{&writing, "w"};
    std::vector<int> handles;
    for (int i = 0; i < 3000; ++i) handles.push_back(plat_wait_add(pair[0], WaitReadable, record, &tr));
    handles.push_back(plat_wait_add(pair[0], WaitWritable, record, &tw));
    EXPECT_EQ(plat_wait_once(1000), WaitOutcome::Dispatched);
    EXPECT_TRUE(reading.log.empty());
    EXPECT_EQ(writing.events, WaitWritable);
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    EXPECT_EQ(plat_wait_once(1000), WaitOutcome::Dispatched);
    EXPECT_EQ(reading.log.size(), 3000u);
    EXPECT_EQ(reading.events, WaitReadable);
    for (int h : handles) plat_wait_remove(h);
    close(pair[0]);
    close(pair[1]);
}

TEST(WaitLoop, RemovalInsideCallbackIsHonouredAtOnce) {
    Pipe a, b;
    Seen seen;
    Tagged ta{&seen, "a"}, tb{&seen, "b"};
    int ha = plat_wait_add(a.reader(), WaitReadable, record, &ta);
    int hb = plat_wait_add(b.reader(), WaitReadable, record, &tb);
    // Both ready in one round, each removing the other: whichever runs
    // first, the other is not called.
    ta.remove_handle = hb;
    tb.remove_handle = ha;
    a.put();
    b.put();
    EXPECT_EQ(plat_wait_once(1000), WaitOutcome::Dispatched);
    EXPECT_EQ(seen.log.size(), 1u);
    plat_wait_remove(ha);
    plat_wait_remove(hb);

    // A callback that removes itself; a registration then added in its slot
    // is not touched by the old handle.
    seen.log.clear();
    ha = plat_wait_add(a.reader(), WaitReadable, record, &ta);
    ta.remove_handle = ha;
    EXPECT_EQ(plat_wait_once(1000), WaitOutcome::Dispatched);
    EXPECT_EQ(seen.log, std::vector<std::string>{"a"});
    Tagged tc{&seen, "c"};
    const int hc = plat_wait_add(b.reader(), WaitReadable, record, &tc);
    plat_wait_remove(ha);
    plat_wait_remove(hb);
    seen.log.clear();
    EXPECT_EQ(plat_wait_once(1000), WaitOutcome::Dispatched);
    EXPECT_EQ(seen.log, std::vector<std::string>{"c"});
    plat_wait_remove(hc);
}

TEST(WaitLoop, TimersFireInDeadlineOrder) {
    Seen seen;
    const int64_t now = plat_ticks_ms();
    Tagged t30{&seen, "30"}, t10a{&seen, "10a"}, t10b{&seen, "10b"}, t20{&seen, "20"}, gone{&seen, "gone"};
    plat_timer_add(now + 30, record_timer, &t30);
    plat_timer_add(now + 10, record_timer, &t10a);
    plat_timer_add(now + 10, record_timer, &t10b);
    const int h_gone = plat_timer_add(now + 20, record_timer, &gone);
    plat_timer_add(now + 20, record_timer, &t20);
    t10b.remove_handle = h_gone;  // removed by an earlier timer: never fires
    // No descriptor and no time-out of its own: the timers bound the wait.
    while (seen.log.size() < 4) ASSERT_EQ(plat_wait_once(-1), WaitOutcome::Dispatched);
    EXPECT_EQ(seen.log, (std::vector<std::string>{"10a", "10b", "20", "30"}));
    EXPECT_GE(plat_ticks_ms(), now + 30);
    EXPECT_EQ(plat_wait_once(20), WaitOutcome::TimedOut);

    const int h = plat_timer_add(plat_ticks_ms() + 10, record_timer, &t30);
    plat_timer_remove(h);
    EXPECT_EQ(plat_wait_once(40), WaitOutcome::TimedOut);
}

TEST(WaitLoop, PostFromAnotherThreadWakesTheWait) {
    const int64_t start = plat_ticks_ms();
    std::thread poster([] {
        usleep(50 * 1000);
        plat_wait_post();
    });
    EXPECT_EQ(plat_wait_once(10000), WaitOutcome::Posted);
    poster.join();
    EXPECT_LT(plat_ticks_ms() - start, 5000);
    // Two posts before a wait wake it once.
    plat_wait_post();
    plat_wait_post();
    EXPECT_EQ(plat_wait_once(0), WaitOutcome::Posted);
    EXPECT_EQ(plat_wait_once(0), WaitOutcome::TimedOut);
}

TEST(WaitLoop, PrepareHooksRunBeforeEveryPollAndKeepItFromBlocking) {
    struct Queue {
        int queued = 3;
        int drained = 0;
    } q;
    auto drain = [](void* data) {
        auto* queue = static_cast<Queue*>(data);
        if (queue->queued > 0) {
            --queue->queued;
            ++queue->drained;
        }
        return queue->queued > 0;
    };
    const int h = plat_wait_add_prepare(drain, &q);
    // Two rounds with work left do not block; the third drains the last
    // item and waits, here until a post.
    const int64_t start = plat_ticks_ms();
    EXPECT_EQ(plat_wait_once(10000), WaitOutcome::TimedOut);
    EXPECT_EQ(plat_wait_once(10000), WaitOutcome::TimedOut);
    EXPECT_LT(plat_ticks_ms() - start, 5000);
    EXPECT_EQ(q.drained, 2);
    plat_wait_post();
    EXPECT_EQ(plat_wait_once(10000), WaitOutcome::Posted);
    EXPECT_EQ(q.drained, 3);
    plat_wait_remove_prepare(h);
}

TEST(WaitLoop, IdleWaitMakesNoWakeUps) {
    // Many idle descriptors, a far timer: one poll for the whole time-out.
    std::vector<Pipe> pipes(200);
    Seen seen;
    Tagged t{&seen, "idle"};
    std::vector<int> handles;
    for (const Pipe& p : pipes) handles.push_back(plat_wait_add(p.reader(), WaitReadable, record, &t));
    const int timer = plat_timer_add(plat_ticks_ms() + 60000, record_timer, &t);
    rounds = 0;
    const int hook = plat_wait_add_prepare(count_rounds, nullptr);
    const int64_t start = plat_ticks_ms();
    EXPECT_EQ(plat_wait_once(300), WaitOutcome::TimedOut);
    EXPECT_GE(plat_ticks_ms() - start, 300);
    EXPECT_EQ(rounds, 1);
    EXPECT_TRUE(seen.log.empty());
    plat_wait_remove_prepare(hook);
    plat_timer_remove(timer);
    for (int h : handles) plat_wait_remove(h);
}

TEST(WaitLoop, InterruptEndsTheWait) {
    plat_catch_interrupts();
    std::thread sender([] {
        usleep(50 * 1000);
        kill(getpid(), SIGINT);
    });
    EXPECT_EQ(plat_wait_once(10000), WaitOutcome::Interrupted);
    sender.join();
    // A look without a time-out leaves an interrupt for the evaluator.
    kill(getpid(), SIGINT);
    EXPECT_NE(plat_wait_once(0), WaitOutcome::Interrupted);
    EXPECT_TRUE(plat_take_interrupt());

    Pipe p;
    const int fd = p.reader();
    bool ready = false;
    kill(getpid(), SIGINT);
    EXPECT_EQ(plat_wait_readable(&fd, 1, 10000, &ready), -2);
    p.put();
    EXPECT_EQ(plat_wait_readable(&fd, 1, 10000, &ready), 1);
    EXPECT_TRUE(ready);
}

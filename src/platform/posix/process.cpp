#include "platform/process.h"

#include <malloc.h>
#include <pthread.h>
#include <csignal>
#include <sys/resource.h>

namespace {

size_t g_thread_stack = 0;

struct ThreadCall {
    int (*fn)(void*);
    void* arg;
    int result;
};

void* thread_main(void* p) {
    ThreadCall* call = static_cast<ThreadCall*>(p);
    call->result = call->fn(call->arg);
    return nullptr;
}

}  // namespace

size_t plat_stack_size() {
    if (g_thread_stack) return g_thread_stack;
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<size_t>(limit.rlim_cur);
}

int plat_run_with_stack(size_t bytes, int (*fn)(void*), void* arg) {
    ThreadCall call{fn, arg, 0};
    // The interpreter thread is the one that allocates. A thread of its own
    // would get a malloc arena of its own too, grown a page range at a time
    // with a system call each; the main arena grows in large steps.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, 1 << 20);
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) == 0) {
        const bool sized = pthread_attr_setstacksize(&attr, bytes) == 0;
        if (sized && pthread_create(&thread, &attr, thread_main, &call) == 0) {
            g_thread_stack = bytes;
            pthread_attr_destroy(&attr);
            // Interrupts belong to the interpreter's thread: there they cut
            // a wait or a read short, where this one only waits to join.
            sigset_t interrupts;
            sigemptyset(&interrupts);
            sigaddset(&interrupts, SIGINT);
            pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
            pthread_join(thread, nullptr);
            return call.result;
        }
        pthread_attr_destroy(&attr);
    }
    return fn(arg);
}

#include "platform/process.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <csignal>

#if defined(__SANITIZE_ADDRESS__)
#define KESTO_OWN_STACK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTO_OWN_STACK 0
#endif
#endif
#ifndef KESTO_OWN_STACK
#define KESTO_OWN_STACK 1
#endif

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

#if KESTO_OWN_STACK
ThreadCall* g_context_call = nullptr;

void context_main() { g_context_call->result = g_context_call->fn(g_context_call->arg); }

// Runs [call] on a stack of [bytes] that this thread switches to itself: a
// second thread would have to be made, scheduled and joined, which is a
// good part of a short run's time. A guard page below the stack stops an
// overflow. False (nothing run) when the stack cannot be had. The address
// sanitizer cannot follow such a switch; its builds use the thread.
bool run_on_own_stack(size_t bytes, ThreadCall& call) {
    const long page = sysconf(_SC_PAGESIZE);
    const size_t guard = page > 0 ? static_cast<size_t>(page) : 4096;
    void* base = mmap(nullptr, bytes + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                      -1, 0);
    if (base == MAP_FAILED) return false;
    ucontext_t caller;
    ucontext_t callee;
    if (mprotect(base, guard, PROT_NONE) != 0 || getcontext(&callee) != 0) {
        munmap(base, bytes + guard);
        return false;
    }
    callee.uc_stack.ss_sp = static_cast<char*>(base) + guard;
    callee.uc_stack.ss_size = bytes;
    callee.uc_link = &caller;
    makecontext(&callee, context_main, 0);
    g_context_call = &call;
    g_thread_stack = bytes;
    if (swapcontext(&caller, &callee) != 0) {
        g_thread_stack = 0;
        munmap(base, bytes + guard);
        return false;
    }
    munmap(base, bytes + guard);
    return true;
}
#endif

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
#if KESTO_OWN_STACK
    if (run_on_own_stack(bytes, call)) return call.result;
#endif
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) == 0) {
        const bool sized = pthread_attr_setstacksize(&attr, bytes) == 0;
        // Known before the thread starts: its first stack check reads it,
        // and a check that read the process's smaller limit would keep it.
        if (sized) g_thread_stack = bytes;
        if (sized && pthread_create(&thread, &attr, thread_main, &call) == 0) {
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
        g_thread_stack = 0;
        pthread_attr_destroy(&attr);
    }
    return fn(arg);
}

// The C maths library, opened when the program first calls into it.
//
// Loading a shared library at start costs every run its mapping, its
// relocations and its symbol look-ups (a few per cent of an empty script's
// run), and most runs never compute a sine. The functions the program
// uses are defined here, under their own names, and forward to the
// system's own, so every result is bit for bit the library's; the library
// itself is opened on the first call. The build links with --as-needed, so
// the library is only loaded at start again if code starts using a function
// that is not listed here.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

// name, result, parameters, arguments
#define KESTO_MATH_FUNCTIONS(X)                                    \
    X(acos, double, (double x), (x))                               \
    X(asin, double, (double x), (x))                               \
    X(atan, double, (double x), (x))                               \
    X(ceil, double, (double x), (x))                               \
    X(cos, double, (double x), (x))                                \
    X(floor, double, (double x), (x))                              \
    X(log, double, (double x), (x))                                \
    X(log10, double, (double x), (x))                              \
    X(sin, double, (double x), (x))                                \
    X(sqrt, double, (double x), (x))                               \
    X(tan, double, (double x), (x))                                \
    X(fmod, double, (double x, double y), (x, y))                  \
    X(hypot, double, (double x, double y), (x, y))                 \
    X(pow, double, (double x, double y), (x, y))                   \
    X(frexp, double, (double x, int* exponent), (x, exponent))     \
    X(llround, long long, (double x), (x))                         \
    X(sincos, void, (double x, double* s, double* c), (x, s, c))   \
    X(fegetround, int, (), ())                                     \
    X(fesetround, int, (int mode), (mode))

namespace {

struct MathTable {
#define KESTO_MATH_POINTER(name, result, params, args) result(*name) params;
    KESTO_MATH_FUNCTIONS(KESTO_MATH_POINTER)
#undef KESTO_MATH_POINTER
};

MathTable g_table;
std::atomic<const MathTable*> g_loaded{nullptr};
std::once_flag g_once;

// Nothing can be computed without the library: a system without it cannot
// run the program at all, so this is a fatal stop like a failed start.
[[noreturn]] void missing(const char* what) {
    const char* text = "*** Cannot load the maths library: ";
    ssize_t ignored = write(2, text, std::strlen(text));
    ignored = write(2, what, std::strlen(what));
    ignored = write(2, "\n", 1);
    (void)ignored;
    _exit(100);
}

void open_library() {
    // Kept open for the life of the process; RTLD_LOCAL keeps its names
    // from standing in for anyone else's.
    void* handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!handle) missing("libm.so.6");
#define KESTO_MATH_LOOKUP(name, result, params, args)                          \
    g_table.name = reinterpret_cast<result(*) params>(dlsym(handle, #name)); \
    if (!g_table.name) missing(#name);
    KESTO_MATH_FUNCTIONS(KESTO_MATH_LOOKUP)
#undef KESTO_MATH_LOOKUP
    g_loaded.store(&g_table, std::memory_order_release);
}

const MathTable& math() {
    const MathTable* t = g_loaded.load(std::memory_order_acquire);
    if (t) [[likely]]
        return *t;
    std::call_once(g_once, open_library);
    return *g_loaded.load(std::memory_order_acquire);
}

}  // namespace

extern "C" {
#define KESTO_MATH_FORWARD(name, result, params, args) \
    result name params noexcept { return math().name args; }
KESTO_MATH_FUNCTIONS(KESTO_MATH_FORWARD)
#undef KESTO_MATH_FORWARD
}

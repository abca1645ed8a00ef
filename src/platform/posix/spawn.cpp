/*
 * Finds executables and starts programs in two ways: detached, with no later contact, or captured,
 * with output and exit code collected and a time limit on the reading. Both ways refuse an empty
 * argument list and embedded NUL bytes, then resolve argv[0] to a path, so a program that cannot
 * be found costs no child process. The detached route learns of success through a pipe from an
 * intermediate child; the captured route reads the program's output through a pipe and then reaps
 * it.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace {

bool has_nul(const std::vector<std::string>& argv) {
    for (const std::string& a : argv)
        if (a.find('\0') != std::string::npos) return true;
    return false;
}

// The pointers lead into argv's own strings, so argv must outlive the result and stay unchanged;
// the closing null ends the list for exec.
std::vector<char*> c_vector(const std::vector<std::string>& argv) {
    std::vector<char*> v;
    v.reserve(argv.size() + 1);
    for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

bool executable(const std::string& path) {
    struct stat st;
    // Directories can pass the X_OK test too, so the regular-file test keeps them out.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program path argv[0] names, resolved before the spawn so that a
// missing program is reported rather than left to a child that fails.
std::string resolve(const std::string& name) {
    if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
    return plat_find_program(name);
}

// Starts [path] with [argv] so that its parent is init rather than us: an
// intermediate child spawns it and exits at once, and is waited for here.
bool spawn_detached(const std::string& path, const std::vector<std::string>& argv, const std::string& cwd) {
    std::vector<char*> args = c_vector(argv);
    int report[2];  // the intermediate child tells whether the spawn worked
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t middle = fork();
    if (middle < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (middle == 0) {
        close(report[0]);
        // The directory is changed in the intermediate child, so our own working directory stays
        // as it was.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            const char no = 0;
            (void)!write(report[1], &no, 1);
            _exit(1);
        }
        // The new program starts with no signals blocked and default handling, rather than
        // inheriting our mask and ignored signals.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setsigmask(&attr, &none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t child;
        const int rc = posix_spawn(&child, path.c_str(), nullptr, &attr, args.data(), environ);
        const char ok = rc == 0 ? 1 : 0;
        (void)!write(report[1], &ok, 1);
        _exit(0);
    }
    // With our write end closed, a child that dies before reporting gives end of file, n == 0,
    // which counts as failure.
    close(report[1]);
    char ok = 0;
    ssize_t n;
    do n = read(report[0], &ok, 1);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    int status;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return n == 1 && ok == 1;
}

}  // namespace

std::string plat_find_program(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return std::string();
    if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty PATH entry means the current directory: "/a::/b" tries /a, then ., then /b.
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        if (executable(candidate)) return candidate;
        if (colon == std::string::npos) return std::string();
        start = colon + 1;
    }
}

std::string plat_self_executable() {
    char buffer[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

bool plat_spawn(const std::vector<std::string>& argv, const std::string& cwd) {
    if (argv.empty() || has_nul(argv) || cwd.find('\0') != std::string::npos) return false;
    const std::string path = resolve(argv[0]);
    if (path.empty()) return false;
    return spawn_detached(path, argv, cwd);
}

// Returns the exit code, or -1 if the program could not be started, ran out of time or died by a
// signal; output gathered before that stays in out.
int plat_run_capture(const std::vector<std::string>& argv, std::string* out, size_t limit, int timeout_ms) {
    out->clear();
    if (argv.empty() || has_nul(argv)) return -1;
    const std::string path = resolve(argv[0]);
    if (path.empty()) return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = c_vector(argv);
    pid_t child;
    const int rc = posix_spawn(&child, path.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool killed = false;
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and the sum still holds: from 10.9 s to 12.1 s it is
        // 2000 - 800 = 1200 ms.
        const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= timeout_ms) {
            kill(child, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(timeout_ms - elapsed));
        if (ready < 0 && errno == EINTR) continue;
        // A poll that times out goes back to the top, where the elapsed check does the kill.
        if (ready <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output past the limit is still read but dropped, so the program does not block on a full
        // pipe: with limit 5000, a second chunk of 4096 adds 904.
        const size_t room = limit > out->size() ? limit - out->size() : 0;
        out->append(chunk, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

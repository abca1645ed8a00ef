#pragma once
// Peers of the integration tests: a program started through the shell, its
// output read line by line, and a free port on 127.0.0.1 to give it.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fresh_home {

// A program started through the shell, its output read line by line; the
// whole process group is stopped when the peer goes.
class Peer {
public:
    Peer(const std::string& command, const std::filesystem::path& dir) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            if (chdir(dir.c_str()) != 0) _exit(126);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        m_out = fds[0];
    }
    ~Peer() {
        if (m_pid > 0) {
            kill(-m_pid, SIGTERM);
            int status;
            waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next line of output without its LF; empty after [timeout_ms] or
    // at the end.
    std::string line(int timeout_ms = 20000) {
        for (;;) {
            const size_t lf = m_buffer.find('\n');
            if (lf != std::string::npos) {
                std::string l = m_buffer.substr(0, lf);
                m_buffer.erase(0, lf + 1);
                return l;
            }
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return std::string();
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) return std::string();
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // Waits for the peer to end by itself; its exit status.
    int wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// A port nothing listens on (bound, then closed at once).
inline int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

// Whether [command] is on the PATH, the system directories included.
inline bool installed(const std::string& command) {
    return std::system(("PATH=\"$PATH:/usr/sbin:/sbin\" command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits up to ten seconds until something accepts connections on [port]
// of 127.0.0.1.
inline bool port_accepts(int port) {
    for (int i = 0; i < 200; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        close(fd);
        if (ok) return true;
        usleep(50000);
    }
    return false;
}

}  // namespace fresh_home

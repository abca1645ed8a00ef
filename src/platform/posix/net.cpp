/*
 * Wraps IPv4 sockets, their options, the interface list and name lookups. Sockets are made
 * non-blocking, so the accept and transfer calls return a descriptor or byte count, NetWouldBlock
 * when the caller has to wait and try again, or NetFailed; EINTR is retried on the spot. A stream
 * starts with plat_socket_connect and, while that is in progress, is followed up with
 * plat_socket_connect_result. Name lookups can block, so plat_lookup_start queues them for a few
 * detached threads, which fill in the shared job, set its done flag and then post to the wait
 * loop.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/wait_loop.h"  // lookups post their completion

namespace {

sockaddr_in to_sockaddr(const NetAddress& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    // The four address bytes are already in network order and are copied as they are; only the
    // port is swapped.
    std::memcpy(&sa.sin_addr.s_addr, a.ip, 4);
    return sa;
}

void from_sockaddr(const sockaddr_in& sa, NetAddress* out) {
    std::memcpy(out->ip, &sa.sin_addr.s_addr, 4);
    out->port = ntohs(sa.sin_port);
}

bool transient(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

}  // namespace

void plat_net_start() {
    // Nothing to start. Every send passes MSG_NOSIGNAL, so a closed peer
    // makes the send fail instead of raising SIGPIPE; the signal keeps its
    // default for the standard streams, where `kesto s.k | head` must still
    // end when head does.
}

int plat_socket_create(bool stream) {
    // Setting both flags at creation leaves no moment in which another thread's fork and exec
    // could inherit the descriptor.
    return socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

void plat_socket_close(int fd) {
    if (fd >= 0) close(fd);
}

// May be called again on the same socket: an attempt still running answers EALREADY and a finished
// one EISCONN, which become NetInProgress and 0. The retry after EINTR relies on the same two
// answers.
int plat_socket_connect(int fd, const NetAddress& to) {
    const sockaddr_in sa = to_sockaddr(to);
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EISCONN) return 0;
        if (errno == EINPROGRESS || errno == EALREADY || errno == EAGAIN) return static_cast<int>(NetInProgress);
        return static_cast<int>(NetFailed);
    }
}

// Reading SO_ERROR also clears it, so a caller has to remember a NetFailed result. An error of 0
// does not yet mean success, because it is also 0 while the handshake runs; plat_socket_connected
// tells the two apart.
int plat_socket_connect_result(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return static_cast<int>(NetFailed);
    if (error == 0) return plat_socket_connected(fd) ? 0 : static_cast<int>(NetInProgress);
    if (error == EINPROGRESS || error == EALREADY) return static_cast<int>(NetInProgress);
    return static_cast<int>(NetFailed);
}

bool plat_socket_bind(int fd, uint16_t port, int backlog) {
    int type = 0;
    socklen_t len = sizeof type;
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
    // For streams the option lets a listener take its port again while old connections linger in
    // TIME_WAIT. On Linux it would let two datagram sockets share one port, so those do not get
    // it.
    if (type == SOCK_STREAM) {
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    NetAddress any;
    any.port = port;
    const sockaddr_in sa = to_sockaddr(any);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return false;
    // A negative backlog means bind only, as for datagram sockets; 0 or more also starts
    // listening.
    return backlog < 0 || listen(fd, backlog) == 0;
}

int plat_socket_accept(int fd, NetAddress* peer) {
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both
        // flags are asked for again here.
        const int c = accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c >= 0) {
            if (peer) from_sockaddr(sa, peer);
            return c;
        }
        if (errno == EINTR) continue;
        // A connection that was reset before it was taken is not the
        // listener's failure: the caller waits for the next one.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return static_cast<int>(NetWouldBlock);
        return static_cast<int>(NetFailed);
    }
}

// The result can be smaller than length when the socket buffer is nearly full; the caller has to
// send the rest itself.
int64_t plat_socket_send(int fd, const void* bytes, size_t length) {
    for (;;) {
        const ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return transient(errno) ? NetWouldBlock : NetFailed;
    }
}

// A result of 0 for a nonzero length means the peer has closed a stream, but on a datagram socket
// it is an empty datagram.
int64_t plat_socket_receive(int fd, void* bytes, size_t length) {
    for (;;) {
        const ssize_t n = recv(fd, bytes, length, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return transient(errno) ? NetWouldBlock : NetFailed;
    }
}

int64_t plat_socket_send_to(int fd, const void* bytes, size_t length, const NetAddress& to) {
    const sockaddr_in sa = to_sockaddr(to);
    for (;;) {
        const ssize_t n = sendto(fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return transient(errno) ? NetWouldBlock : NetFailed;
    }
}

// Takes one datagram per call. If it is longer than length, the kernel drops the rest, and the
// return value does not show that. A null from skips the sender's address.
int64_t plat_socket_receive_from(int fd, void* bytes, size_t length, NetAddress* from) {
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        const ssize_t n = recvfrom(fd, bytes, length, 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n >= 0) {
            if (from) from_sockaddr(sa, from);
            return n;
        }
        if (errno == EINTR) continue;
        return transient(errno) ? NetWouldBlock : NetFailed;
    }
}

// For a stream this is the number of unread bytes, for a datagram socket the size of the next
// datagram. A failed query also gives 0, so 0 does not prove that the socket is healthy.
int64_t plat_socket_pending(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return 0;
    return n;
}

// getpeername fails with ENOTCONN until the handshake is complete, which makes it a test for a
// connected socket.
bool plat_socket_connected(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
}

bool plat_socket_local(int fd, NetAddress* out) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // The family is checked before the bytes are read as an IPv4 address; on failure out is left
    // untouched.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return false;
    from_sockaddr(sa, out);
    return true;
}

bool plat_socket_peer(int fd, NetAddress* out) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return false;
    from_sockaddr(sa, out);
    return true;
}

namespace {

struct OptionName {
    int level;
    int name;
    bool byte_sized;  // the IP multicast options that Linux also takes as one byte
};

// Maps each option to the level and name that getsockopt and setsockopt expect, so the getter and
// the setter cannot disagree about them.
OptionName option_name(NetOption option) {
    switch (option) {
    case NetOption::Broadcast: return {SOL_SOCKET, SO_BROADCAST, false};
    case NetOption::TypeOfService: return {IPPROTO_IP, IP_TOS, false};
    case NetOption::KeepAlive: return {SOL_SOCKET, SO_KEEPALIVE, false};
    case NetOption::ReceiveBuffer: return {SOL_SOCKET, SO_RCVBUF, false};
    case NetOption::SendBuffer: return {SOL_SOCKET, SO_SNDBUF, false};
    case NetOption::NoDelay: return {IPPROTO_TCP, TCP_NODELAY, false};
    case NetOption::MulticastTtl: return {IPPROTO_IP, IP_MULTICAST_TTL, false};
    case NetOption::MulticastLoopback: return {IPPROTO_IP, IP_MULTICAST_LOOP, false};
    case NetOption::MulticastInterface: return {IPPROTO_IP, IP_MULTICAST_IF, false};
    }
    return {SOL_SOCKET, 0, false};
}

}  // namespace

bool plat_socket_get_option(int fd, NetOption option, int32_t* value) {
    const OptionName o = option_name(option);
    if (option == NetOption::MulticastInterface) {
        in_addr a{};
        socklen_t len = sizeof a;
        if (getsockopt(fd, o.level, o.name, &a, &len) != 0) return false;
        std::memcpy(value, &a.s_addr, 4);
        return true;
    }
    int v = 0;
    socklen_t len = sizeof v;
    if (getsockopt(fd, o.level, o.name, &v, &len) != 0) return false;
    // A one-byte answer fills only the first byte of v in memory. Reading that byte directly gives
    // the right number on either byte order.
    if (len == 1) v = *reinterpret_cast<unsigned char*>(&v);
    *value = v;
    return true;
}

bool plat_socket_set_option(int fd, NetOption option, int32_t value) {
    const OptionName o = option_name(option);
    if (option == NetOption::MulticastInterface) {
        in_addr a{};
        std::memcpy(&a.s_addr, &value, 4);
        return setsockopt(fd, o.level, o.name, &a, sizeof a) == 0;
    }
    const int v = value;
    return setsockopt(fd, o.level, o.name, &v, sizeof v) == 0;
}

// Here local picks the interface by its address. Leaving a group needs the same pair that was used
// to join it.
bool plat_socket_membership(int fd, bool join, const uint8_t group[4], const uint8_t local[4]) {
    ip_mreq m{};
    std::memcpy(&m.imr_multiaddr.s_addr, group, 4);
    std::memcpy(&m.imr_interface.s_addr, local, 4);
    return setsockopt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &m, sizeof m) == 0;
}

// Appends to out without clearing it. An interface with two IPv4 addresses gives two entries with
// the same name and index, and one without an IPv4 address gives none.
bool plat_net_interfaces(std::vector<NetInterface>* out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs also lists interfaces that have no address, and for those ifa_addr is null.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        NetInterface n;
        n.name = i->ifa_name ? i->ifa_name : "";
        n.index = i->ifa_name ? if_nametoindex(i->ifa_name) : 0;
        std::memcpy(n.addr, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr, 4);
        if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
            std::memcpy(n.netmask, &reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr, 4);
        // The broadcast address shares its storage with the peer address of a point-to-point link,
        // so the flag has to be tested before the field is read as a broadcast address.
        if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET) {
            std::memcpy(n.broadcast, &reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr, 4);
            n.has_broadcast = true;
        }
        n.up = (i->ifa_flags & IFF_UP) != 0;
        n.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        n.point_to_point = (i->ifa_flags & IFF_POINTOPOINT) != 0;
        n.multicast = (i->ifa_flags & IFF_MULTICAST) != 0;
        out->push_back(n);
    }
    freeifaddrs(list);
    return true;
}

bool plat_host_name(std::string* out) {
    // The zeroed buffer and the size less one keep the name terminated even if gethostname fills
    // all the space it is given.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    *out = name;
    return true;
}

// --- the lookup workers --------------------------------------------------------

namespace {

// Bounds how many lookups run at once; further jobs wait in the queue.
constexpr unsigned MaxWorkers = 4;

// All fields are guarded by lock. Workers never end, so workers only grows, while idle counts
// those inside their wait for a job.
struct LookupPool {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::shared_ptr<NetLookup>> queue;
    unsigned workers = 0;
    unsigned idle = 0;
};

LookupPool& pool() {
    // Never destroyed: detached workers may still wait on it at exit.
    static LookupPool* p = new LookupPool;
    return *p;
}

// Runs without the pool's lock, since either resolver call can block for seconds. A failed lookup
// leaves the job's result fields as they were.
void run_lookup(NetLookup& job) {
    if (job.reverse) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        if (inet_pton(AF_INET, job.name.c_str(), &sa.sin_addr) == 1) {
            char host[NI_MAXHOST] = {};
            // NI_NAMEREQD makes an address without a name fail; otherwise the numeric text would
            // come back as if it were a host name.
            if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                            NI_NAMEREQD) == 0) {
                job.host = host;
                job.found = true;
            }
        }
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list each address once per type. Only the first
    // IPv4 address is used.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(job.name.c_str(), nullptr, &hints, &found) == 0 && found) {
        for (addrinfo* a = found; a; a = a->ai_next) {
            if (a->ai_family != AF_INET) continue;
            std::memcpy(job.addr, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr, 4);
            job.found = true;
            break;
        }
    }
    if (found) freeaddrinfo(found);
}

void worker() {
    // Signals (Ctrl-C above all) belong to the interpreter's thread.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    LookupPool& p = pool();
    for (;;) {
        std::shared_ptr<NetLookup> job;
        {
            std::unique_lock<std::mutex> hold(p.lock);
            // The count changes only under the lock, and the wait releases that lock, so
            // plat_lookup_start sees this worker as idle exactly while it waits.
            ++p.idle;
            p.ready.wait(hold, [&] { return !p.queue.empty(); });
            --p.idle;
            job = std::move(p.queue.front());
            p.queue.pop_front();
        }
        run_lookup(*job);
        // The release store comes after the results are written, so a thread that reads done as
        // true with acquire order also sees them. The worker does not touch the job's results
        // after this.
        job->done.store(true, std::memory_order_release);
        // The worker drops its reference before the post, so it no longer keeps the job alive
        // while it waits for the next one.
        job.reset();
        plat_wait_post();
    }
}

}  // namespace

bool plat_lookup_start(const std::shared_ptr<NetLookup>& lookup) {
    LookupPool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    // A notified worker still counts as idle until it wakes. With 1 idle worker and 1 job queued,
    // that worker is spoken for, so 1 <= 1 starts another; with 2 idle and 1 queued, none is
    // needed.
    if (p.idle <= p.queue.size() && p.workers < MaxWorkers) {
        try {
            // The new thread blocks on the lock held here, so by the time it looks at the queue
            // the job below is already in it.
            std::thread(worker).detach();
            ++p.workers;
        } catch (...) {
            // If no thread can be made, existing workers will still reach the job. With none at
            // all it would wait forever, so it is not queued and the caller is told.
            if (p.workers == 0) return false;
        }
    }
    p.queue.push_back(lookup);
    p.ready.notify_one();
    return true;
}

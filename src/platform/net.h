#pragma once
// Sockets, name lookups and the network interface list (IPv4 only).
// Sockets are non-blocking; waiting for them is the wait loop's job.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct NetAddress {
    uint8_t ip[4] = {0, 0, 0, 0};
    uint16_t port = 0;
};

// Results of the socket calls below that return counts or descriptors.
constexpr int64_t NetWouldBlock = -1;  // nothing can be done at once
constexpr int64_t NetFailed = -2;      // the call failed
constexpr int64_t NetInProgress = -3;  // a connect goes on in the background

// Called before the first socket or lookup. A send to a closed peer fails
// (MSG_NOSIGNAL) and never kills the process.
void plat_net_start();

// A non-blocking, close-on-exec stream or datagram socket; -1 on failure.
int plat_socket_create(bool stream);
void plat_socket_close(int fd);
// 0 when connected, NetInProgress, or NetFailed.
int plat_socket_connect(int fd, const NetAddress& to);
// After a connect in progress reported writability: 0 when it succeeded,
// NetInProgress while it still goes on, NetFailed otherwise.
int plat_socket_connect_result(int fd);
// Binds to [port] on every local address (0: the system picks), with
// address reuse for stream sockets; listens with [backlog] when >= 0.
bool plat_socket_bind(int fd, uint16_t port, int backlog);
// A new non-blocking socket for a waiting connection and its peer, or
// NetWouldBlock / NetFailed.
int plat_socket_accept(int fd, NetAddress* peer);
int64_t plat_socket_send(int fd, const void* bytes, size_t length);
// The count received (0: the peer closed), NetWouldBlock or NetFailed.
int64_t plat_socket_receive(int fd, void* bytes, size_t length);
int64_t plat_socket_send_to(int fd, const void* bytes, size_t length, const NetAddress& to);
int64_t plat_socket_receive_from(int fd, void* bytes, size_t length, NetAddress* from);
// Bytes waiting to be received (the size of the next datagram's queue for
// datagram sockets); 0 on failure.
int64_t plat_socket_pending(int fd);
bool plat_socket_connected(int fd);
bool plat_socket_local(int fd, NetAddress* out);
bool plat_socket_peer(int fd, NetAddress* out);

enum class NetOption {
    Broadcast,
    TypeOfService,
    KeepAlive,
    ReceiveBuffer,
    SendBuffer,
    NoDelay,
    MulticastTtl,
    MulticastLoopback,
    MulticastInterface,  // the value holds the four address bytes, first in the lowest
};
bool plat_socket_get_option(int fd, NetOption option, int32_t* value);
bool plat_socket_set_option(int fd, NetOption option, int32_t value);
// Joins ([join]) or leaves the multicast [group] on the interface [local].
bool plat_socket_membership(int fd, bool join, const uint8_t group[4], const uint8_t local[4]);

struct NetInterface {
    std::string name;
    unsigned index = 0;
    uint8_t addr[4] = {};
    uint8_t netmask[4] = {};
    uint8_t broadcast[4] = {};
    bool has_broadcast = false;
    bool up = false;
    bool loopback = false;
    bool point_to_point = false;
    bool multicast = false;
};
// The IPv4 addresses of the host's interfaces; false when they cannot be read.
bool plat_net_interfaces(std::vector<NetInterface>* out);
bool plat_host_name(std::string* out);

// A name lookup, run on a small pool of worker threads. The worker fills in
// the result, then sets [done] and posts a wake-up to the wait loop; the
// interpreter thread reads the result once [done] is set.
struct NetLookup {
    std::string name;      // asked for: a host name, or a dotted address when [reverse]
    bool reverse = false;  // address to name
    std::atomic<bool> done{false};
    bool found = false;
    uint8_t addr[4] = {};  // the first address found
    std::string host;      // the name found by a reverse lookup
};
// Hands [lookup] to a worker; false when no worker could be started.
bool plat_lookup_start(const std::shared_ptr<NetLookup>& lookup);

// The tcp, udp and listen schemes: spec parsing, the socket slot table,
// connecting with the port's time-out, reading and writing in pieces,
// accepting, datagrams, the network modes and the interface list.

#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/fatal.h"
#include "values/system.h"
#include "values/action_list.h"
#include "eval/error.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "platform/file.h"  // plat_ticks_ms
#include "platform/net.h"
#include "platform/wait_loop.h"
#include "ports/file_path.h"
#include "ports/net_internal.h"
#include "ports/net_tls.h"
#include "security/security.h"
#include "text/scanner.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

// The limit counts the sockets made by the opens and accepts here. Each of those takes a slot
// right after the descriptor exists, and closes the descriptor again when no slot is free.
constexpr int MaxSockets = 512;
constexpr int64_t Piece = 32000;  // sends and receives are cut into pieces of this size

// The socket slot table: one entry per open socket, so the limit holds
// whatever scripts do.
std::array<int, MaxSockets> g_socket_slots = [] {
    std::array<int, MaxSockets> a{};
    a.fill(-1);
    return a;
}();

// Puts the descriptor in the first free entry, a negative one. False means that all 512 entries
// are taken; the descriptor then still belongs to the caller, who has to close it before raising.
bool take_slot(int fd) {
    for (int& s : g_socket_slots) {
        if (s < 0) {
            s = fd;
            return true;
        }
    }
    return false;
}

// A descriptor that is not in the table is passed over without effect. Callers free the slot
// before they close the descriptor, while the number still stands for this socket.
void free_slot(int fd) {
    for (int& s : g_socket_slots) {
        if (s == fd) {
            s = -1;
            return;
        }
    }
}

// Table indexes of the schemes, found once they are registered.
int32_t g_tcp_func = -1;
// This stays -1 until lookup_funcs runs in the first socket_init. open_listen_port compares
// nothing with it but stores it in StFunc, so it relies on that init having come first.
int32_t g_udp_func = -1;
int32_t g_listen_func = -1;
// Unlike the three above, this is set by net_install_tls and not by lookup_funcs. It remains -1
// when no TLS transport is installed, which is_ssl and socket_init test for explicitly.
int32_t g_ssl_func = -1;

// --- TLS on ssl ports ------------------------------------------------------------
//
// An ssl port connects like a tcp port and then speaks TLS. The switch is
// the `secure` mode: true makes the handshake now; false keeps the
// connection plain for an exchange that must come first (a proxy's CONNECT
// or SOCKS request) until true is set; left alone, the first read or write
// makes the handshake, so an ssl port never sends a byte in the clear that
// it was not told to.

const TlsTransport* g_tls = nullptr;

// Undecided means that the first read or write makes the handshake. Plain is left only by setting
// `secure` to true, and Secure ends with the connection: set_tls_mode refuses to go back to Plain.
enum class TlsMode { Undecided, Plain, Secure };

// Lives as long as one connection: finish_connect puts a fresh entry in the map and drop_tls takes
// it out. Settings made on a port are therefore gone after a close and must be set again after the
// next open.
struct TlsState {
    TlsMode mode = TlsMode::Undecided;
    // Null until tls_secure starts a session. A session present while tls_secure finds the mode
    // not yet Secure is one whose handshake was broken off half-way.
    void* session = nullptr;
    bool verify = true;
    // Tells a name set by the script from the default. While false, tls_secure and get_tls_mode
    // use the port's host text instead of server_name.
    bool name_set = false;
    std::string server_name;
    std::string ca_file;
};
// Keyed by the address of the port's state, so an entry must go when the connection does. A
// leftover would be found again by a later state that happened to get the same address.
std::unordered_map<const Context*, TlsState> g_tls_states;

// The test for a non-negative index keeps a state whose StFunc is -1 from passing for an ssl port
// when the scheme was not registered.
bool is_ssl(Context* state) { return g_ssl_func >= 0 && state_int(state, StFunc) == g_ssl_func; }

// Does nothing for a port without an entry, so close_socket can call it for tcp and udp ports too.
// The session pointer is copied out first because erase destroys the TlsState that holds it; a
// port that stayed plain has no session to finish.
void drop_tls(Context* state) {
    const auto found = g_tls_states.find(state);
    if (found == g_tls_states.end()) return;
    void* session = found->second.session;
    g_tls_states.erase(found);
    if (session && g_tls) g_tls->finish(session);
}

// --- the misc record: [socket groups phase] ------------------------------------

constexpr uint32_t MiscSocket = 0;
// Holds the block of multicast groups the port has joined, as written by set_groups: one inner
// block per group with the group address and the local address.
constexpr uint32_t MiscGroups = 1;
constexpr uint32_t MiscPhase = 2;
enum Phase : int32_t { PhaseIdle = 0, PhaseConnecting = 1, PhaseConnected = 2 };

// Builds the record a port starts with, equal to [-1 [] 0]. The order of the three appends must
// agree with the Misc indexes. No shadow is made here: misc_block accepts a record without one as
// long as its socket is -1.
void make_misc(Context* state) {
    Series* misc = make_block(3);
    ValueCell mv;
    set_series(&mv, TypeBlock, misc, 0);
    // Keeps the half-built record from being collected when make_block allocates the groups block.
    // The series is reached through the kept cell from then on.
    ValueSave keep(&mv);
    set_integer(append_value(misc), -1);
    Series* groups = make_block(2);
    ValueCell gv;
    set_series(&gv, TypeBlock, groups, 0);
    *append_value(cell_series(&mv)) = gv;
    set_integer(append_value(cell_series(&mv)), PhaseIdle);
    *state_field(state, StMisc) = mv;
}

// The record is script-visible, so the host keeps its own copy of the
// socket and phase of each port holding one: a record a script changed is
// refused, and no port can be pointed at a descriptor it did not open.
struct SocketShadow {
    int fd;
    int phase;
};
// Holds entries only for ports with a socket: set_socket writes one for a descriptor of 0 or more
// and erases it for -1.
std::unordered_map<const Context*, SocketShadow> g_socket_shadows;

// The gate to the record: socket_of, phase_of, set_socket and the group modes all go through it.
// It checks the shape first and then compares socket and phase with the shadow. For example, a
// record changed from socket 7 to 8 is refused because the shadow still says 7, and a port without
// a shadow must show -1.
Series* misc_block(Context* state) {
    ValueCell* m = state_field(state, StMisc);
    if (m->type != TypeBlock || cell_series(m)->tail < 3 ||
        block_at(cell_series(m), MiscSocket)->type != TypeInteger ||
        block_at(cell_series(m), MiscGroups)->type != TypeBlock ||
        block_at(cell_series(m), MiscPhase)->type != TypeInteger)
        raise1(ErrorCode::InvalidSpec, m);
    const int fd = cell_int(block_at(cell_series(m), MiscSocket));
    const int phase = cell_int(block_at(cell_series(m), MiscPhase));
    const auto found = g_socket_shadows.find(state);
    const bool same = found == g_socket_shadows.end() ? fd == -1
                                                      : fd == found->second.fd && phase == found->second.phase;
    if (!same) raise1(ErrorCode::InvalidSpec, m);
    return cell_series(m);
}

int socket_of(Context* state) { return cell_int(block_at(misc_block(state), MiscSocket)); }
int phase_of(Context* state) { return cell_int(block_at(misc_block(state), MiscPhase)); }
// Writes the record and its shadow together. Changing one without the other would make the next
// misc_block call refuse the port, so socket and phase should be changed through here. The old
// record is checked first, by misc_block.
void set_socket(Context* state, int fd, int phase) {
    Series* m = misc_block(state);
    set_integer(block_at(m, MiscSocket), fd);
    set_integer(block_at(m, MiscPhase), phase);
    if (fd < 0) g_socket_shadows.erase(state);
    else g_socket_shadows[state] = SocketShadow{fd, phase};
}

// A socket descriptor the port owns; raises not-open when it has none.
int open_socket(const ValueCell* port) {
    const int fd = socket_of(port_state(port));
    if (fd < 0) raise_not_open(port);
    return fd;
}

// Can be called on a port without a socket, where it leaves the record at -1 and idle. The opens
// rely on this: they call it first to let go of a socket left from before, and again on their
// failure paths.
void close_socket(Context* state) {
    drop_tls(state);  // close_notify goes out while the socket is still there
    const int fd = socket_of(state);
    if (fd >= 0) {
        free_slot(fd);
        plat_socket_close(fd);
    }
    set_socket(state, -1, PhaseIdle);
}

// Every scheme but udp counts as a stream here, which covers tcp, ssl and a listen port. The
// scheme field is compared and not StFunc, because a port without a host runs under the listen
// handler while its scheme word still says tcp or udp.
bool stream_scheme(const ValueCell* port) {
    const ValueCell* s = port_field(port, PortScheme);
    return !(is_word_kind(s->type) && canonical(s->d1) == canonical(intern("udp")));
}

std::string host_or(const ValueCell* port, const char* fallback) {
    std::string text = net_host_text(port);
    return text.empty() ? std::string(fallback) : text;
}

[[noreturn]] void raise_text(ErrorCode code, const std::string& text) {
    ValueCell v;
    make_text_value(&v, TypeString, text.data(), text.size());
    // The text is a fresh value known only to this function, so it is held while raise1 builds the
    // error from it.
    ValueSave keep(&v);
    raise1(code, &v);
}

void set_integer_field(const ValueCell* port, uint32_t slot, int64_t value) {
    set_integer(port_field(port, slot), static_cast<int32_t>(value));
}

// Records both ends of a connection in the port's fields. Either query may fail by itself, and the
// fields of that end then keep what they had.
void fill_ends(const ValueCell* port, int fd) {
    NetAddress a;
    if (plat_socket_peer(fd, &a)) {
        net_set_address(port_field(port, PortRemoteIp), a.ip);
        set_integer_field(port, PortRemotePort, a.port);
    }
    if (plat_socket_local(fd, &a)) {
        net_set_address(port_field(port, PortLocalIp), a.ip);
        set_integer_field(port, PortLocalPort, a.port);
    }
}

// A datagram socket gets its local port with its first send.
void note_local_end(const ValueCell* port, int fd) {
    const ValueCell* p = port_field(port, PortLocalPort);
    // A non-zero local port means that the address was noted before, so the query is made only
    // until it has succeeded once.
    if (p->type == TypeInteger && cell_int(p) != 0) return;
    NetAddress a;
    if (plat_socket_local(fd, &a)) {
        net_set_address(port_field(port, PortLocalIp), a.ip);
        set_integer_field(port, PortLocalPort, a.port);
    }
}

// The address a udp port sends to: remote-ip and remote-port.
bool remembered_address(const ValueCell* port, NetAddress* out) {
    const ValueCell* ip = port_field(port, PortRemoteIp);
    const ValueCell* p = port_field(port, PortRemotePort);
    if (ip->type != TypeTuple || tuple_length(ip) != 4 || p->type != TypeInteger) return false;
    std::memcpy(out->ip, tuple_bytes(ip), 4);
    out->port = static_cast<uint16_t>(cell_int(p));
    return true;
}

// --- open ------------------------------------------------------------------------

void finish_connect(const ValueCell* port, Context* state, int fd) {
    set_socket(state, fd, PhaseConnected);
    // A fresh state replaces whatever was there, so the new connection starts Undecided with
    // verification on.
    if (is_ssl(state)) g_tls_states[state] = TlsState{};
    fill_ends(port, fd);
    // Without PfDirect, socket_wait_function would report the port as ready at once and not give
    // its descriptor to the wait loop.
    set_state_flags(state, state_flags(state) | PfDirect);
}

// Goes on with a connect in progress until it ends, within the port's
// time-out; with connect in async-modes, would-block instead of waiting.
void complete_connect(const ValueCell* port, Context* state, int fd, const std::string& host) {
    const uint32_t modes = net_async_bits(port);
    // The deadline is taken once before the loop, so several wake-ups share one time-out instead
    // of starting it anew. With 30 s and a wake-up after 12 s, the next wait gets about 18 s.
    const int64_t deadline = plat_ticks_ms() + net_timeout_ms(port);
    for (;;) {
        const int r = plat_socket_connect_result(fd);
        if (r == 0) {
            finish_connect(port, state, fd);
            return;
        }
        if (r != NetInProgress) break;
        // Leaves by raising, with the socket kept and the phase still Connecting. The next open
        // finds that phase in open_socket_port and comes back here with the same descriptor.
        if (modes & AsyncConnect) net_would_block(port);
        const int64_t left = deadline - plat_ticks_ms();
        if (left <= 0 || !net_wait_socket(fd, WaitWritable, left)) break;
    }
    // Reached when the connect failed or the time ran out. Closing resets the phase to idle, so
    // the next open starts with a new socket and not with this one.
    close_socket(state);
    raise_text(ErrorCode::NoConnect, host);
}

// Resumes a pending connect or starts anew: permission, socket, slot, lookup, then connect. A udp
// port stops after the lookup, since it only needs an address to send to.
void open_socket_port(const ValueCell* port, Context* state) {
    set_state_int(state, StTail, 0);
    // A port without a line ending of its own gets CR LF; one already set by the open is left
    // alone.
    if (!is_string_kind(state_field(state, StWith)->type)) make_text_value(state_field(state, StWith), TypeString, "\r\n", 2);
    const std::string host = net_host_text(port);
    const bool stream = stream_scheme(port);
    net_async_bits(port);  // a bad word is refused before a socket is made
    // A connect that would have blocked goes on with the same socket.
    if (stream && phase_of(state) == PhaseConnecting && socket_of(state) >= 0) {
        complete_connect(port, state, socket_of(state), host);
        return;
    }
    // Asked before the network layer starts and before the lookup, so a refused host causes no
    // traffic.
    security_check(SecurityAccess::ReadWrite, SecurityCategory::Net, host.c_str());
    net_start();
    // Gives back the socket and the slot of an earlier open; the new descriptor would otherwise
    // overwrite the only record of the old one.
    close_socket(state);
    const int fd = plat_socket_create(stream);
    if (fd < 0) raise_text(ErrorCode::SocketOpen, host);
    if (!take_slot(fd)) {
        plat_socket_close(fd);
        raise_text(ErrorCode::SocketOpen, host);
    }
    // Recorded before the lookup and the connect, so that close_socket can find and release the
    // descriptor and its slot on each failure path below.
    set_socket(state, fd, PhaseIdle);
    NetAddress to;
    const ValueCell* port_id = port_field(port, PortPortId);
    // A port without a port-id goes on with 0 here; net_parse_spec has already limited an integer
    // to 0..65535, so the cast loses nothing.
    to.port = port_id->type == TypeInteger ? static_cast<uint16_t>(cell_int(port_id)) : 0;
    if (!net_resolve(host, to.ip)) {
        close_socket(state);
        raise_text(ErrorCode::NoConnect, host);
    }
    // No connect is made for datagrams. The resolved address goes into the remote fields, where
    // remembered_address reads it for every send, and the phase becomes Connected only to mark the
    // port as usable.
    if (!stream) {
        net_set_address(port_field(port, PortRemoteIp), to.ip);
        set_integer_field(port, PortRemotePort, to.port);
        NetAddress local;
        if (plat_socket_local(fd, &local)) {
            net_set_address(port_field(port, PortLocalIp), local.ip);
            set_integer_field(port, PortLocalPort, local.port);
        }
        set_socket(state, fd, PhaseConnected);
        set_state_flags(state, state_flags(state) | PfDirect | PfPassThru);
        return;
    }
    const int r = plat_socket_connect(fd, to);
    if (r == 0) {
        finish_connect(port, state, fd);
        return;
    }
    if (r == NetInProgress) {
        // The phase must be stored before complete_connect runs, because that may leave with
        // would-block and the next open recognises the pending connect by it.
        set_socket(state, fd, PhaseConnecting);
        complete_connect(port, state, fd, host);
        return;
    }
    close_socket(state);
    raise_text(ErrorCode::NoConnect, host);
}

// --- transfer ----------------------------------------------------------------------

ValueCell* count_result(int64_t n) {
    ValueCell r;
    set_integer(&r, static_cast<int32_t>(n));
    return return_value(r);
}

[[noreturn]] void raise_ssl(const std::string& text) { raise_text(ErrorCode::SslError, text); }

// The TLS state of an open, connected ssl port.
TlsState& tls_of(const ValueCell* port, Context* state) {
    // Raises not-open when the port has no socket. The reference returned below is good only until
    // close_socket, which erases the entry it points into.
    open_socket(port);
    const auto found = g_tls_states.find(state);
    if (found == g_tls_states.end() || phase_of(state) != PhaseConnected) raise_not_open(port);
    return found->second;
}

// Makes the handshake within the port's time-out. A failure closes the
// connection: nothing can be sent on it after a broken handshake.
void tls_secure(const ValueCell* port, Context* state) {
    TlsState& t = tls_of(port, state);
    // Setting `secure` to true a second time is therefore harmless: no second handshake is
    // attempted.
    if (t.mode == TlsMode::Secure) return;
    const int fd = socket_of(state);
    if (!g_tls) raise_ssl("no TLS transport");
    // A handshake broken off by the user left the peer half-way through:
    // there is no starting it again on this connection.
    if (t.session) raise_ssl("the TLS handshake with " + net_host_text(port) + " was interrupted");
    TlsSettings settings;
    // The name is taken at the time of the handshake, so a `server-name` set any time before it
    // counts; without one the host text is used, in dotted form for a tuple host.
    settings.server_name = t.name_set ? t.server_name : net_host_text(port);
    settings.verify = t.verify;
    settings.ca_file = t.ca_file;
    std::string error;
    // The session is stored in the state at once, so that close_socket can finish it and so that a
    // handshake halted in the wait below can be recognised later. A null result skips the loop and
    // raises the text that start left in error.
    t.session = g_tls->start(fd, settings, &error);
    if (t.session) {
        const int64_t deadline = plat_ticks_ms() + net_timeout_ms(port);
        for (;;) {
            const TlsStatus st = g_tls->handshake(t.session, &error);
            if (st == TlsStatus::Done) {
                t.mode = TlsMode::Secure;
                return;
            }
            if (st == TlsStatus::Closed) error = "the TLS handshake with " + settings.server_name + " failed: the connection was closed";
            // Only the two Want results go round again. Closed has just set its own text, and any
            // other failure keeps the text that the handshake call gave.
            if (st != TlsStatus::WantRead && st != TlsStatus::WantWrite) break;
            const int64_t left = deadline - plat_ticks_ms();
            // The direction of the wait follows what TLS asks for, since a handshake both sends
            // and receives. Waiting for the wrong one could last until the time-out.
            if (left <= 0 || !net_wait_socket(fd, st == TlsStatus::WantRead ? WaitReadable : WaitWritable, left)) {
                error = "the TLS handshake with " + settings.server_name + " timed out";
                break;
            }
        }
    }
    // The texts are complete by now, so closing may erase the state that t refers to; t is not
    // used after this.
    close_socket(state);
    raise_ssl(error);
}

// The session of an ssl port that speaks TLS now (making the handshake
// when nothing was decided), or null while it is told to stay plain.
void* tls_session(const ValueCell* port, Context* state) {
    // tls_of has checked that the port is open and connected, so a caller need not test the phase
    // again.
    TlsState& t = tls_of(port, state);
    if (t.mode == TlsMode::Plain) return nullptr;
    if (t.mode == TlsMode::Undecided) tls_secure(port, state);
    // Looked up again after the handshake. A handshake that failed has raised and does not get
    // here.
    return g_tls_states[state].session;
}

// The TLS counterpart of the loop in socket_read. It waits only while nothing has been read yet;
// after the first bytes it takes what is there and returns.
ValueCell* tls_read(const ValueCell* port, Context* state, void* session, Series* s, int64_t want) {
    const int fd = socket_of(state);
    const int64_t timeout = (state_flags(state) & PfNoWait) ? 0 : net_timeout_ms(port);
    int64_t got = 0;
    for (;;) {
        // With 70000 bytes wanted and full reads, the pieces are 32000, 32000 and 6000. The caller
        // has limited want to the room in the buffer, so the writes at tail stay inside it.
        const int64_t ask = want - got < Piece ? want - got : Piece;
        size_t n = 0;
        std::string error;
        const TlsStatus st = g_tls->read(session, s->data + s->tail, static_cast<size_t>(ask), &n, &error);
        if (st == TlsStatus::Done) {
            s->tail += static_cast<uint32_t>(n);
            got += static_cast<int64_t>(n);
            if (got >= want) break;
            continue;  // take what else is waiting, without waiting for it
        }
        if (st == TlsStatus::Closed) break;
        if (st == TlsStatus::Failed) raise_ssl(error);
        // A Want result after some bytes ends the read with a short count instead of waiting for
        // more.
        if (got > 0) break;
        if (st == TlsStatus::WantRead) {
            if (net_async_bits(port) & AsyncRead) net_would_block(port);
            if (timeout == 0) return count_result(-4);
        }
        // TLS may need to write in order to go on reading, so the wait can be for either
        // direction. The limit applies to each wait by itself.
        if (!net_wait_socket(fd, st == TlsStatus::WantRead ? WaitReadable : WaitWritable, timeout)) raise(ErrorCode::Timeout);
    }
    terminate_series(s);
    return count_result(got);
}

// Returns how many bytes were taken, which is less than count when the peer closes, TLS fails or
// an async port would have to wait. Without async it waits with no time limit until everything is
// out.
int64_t tls_write(const ValueCell* port, Context* state, void* session, const uint8_t* bytes, int64_t count) {
    const int fd = socket_of(state);
    const bool async = (net_async_bits(port) & AsyncWrite) != 0;
    int64_t sent = 0;
    while (sent < count) {
        const int64_t ask = count - sent < Piece ? count - sent : Piece;
        size_t n = 0;
        std::string error;
        const TlsStatus st = g_tls->write(session, bytes + sent, static_cast<size_t>(ask), &n, &error);
        if (st == TlsStatus::Done) {
            sent += static_cast<int64_t>(n);
            continue;
        }
        if (st == TlsStatus::Closed || st == TlsStatus::Failed) break;  // the short count tells
        // Only a full output counts as would-block for an async write. When TLS must read first,
        // the code below waits even in async mode.
        if (async && st == TlsStatus::WantWrite) {
            // Would-block is raised only if nothing was sent. After a part it must not be, since
            // the raise would hide from the script how much is already gone.
            if (sent == 0) net_would_block(port);
            break;
        }
        net_wait_socket(fd, st == TlsStatus::WantRead ? WaitReadable : WaitWritable, -1);
    }
    return sent;
}

ValueCell* socket_read(Frame frame, const ValueCell* port, Context* state) {
    ValueCell* buffer = frame_arg(frame, 1);
    if (buffer->type != TypeString && buffer->type != TypeBinary) raise1(ErrorCode::InvalidArg, buffer);
    const int fd = open_socket(port);
    Series* s = cell_series(buffer);
    int64_t want = state_int(state, StNum);
    // One byte is kept back for the terminator that terminate_series writes. With a capacity of
    // 100 and a tail of 40, at most 59 bytes are read.
    const int64_t room = static_cast<int64_t>(series_capacity(s)) - s->tail - 1;
    if (want > room) want = room;
    // A full buffer, or a request for nothing, gives the same -4 as a no-wait read that finds
    // nothing waiting.
    if (want <= 0) return count_result(-4);
    if (is_ssl(state)) {
        // A null session means that the port was told to stay plain, and it then goes on with the
        // ordinary loop below.
        if (void* session = tls_session(port, state)) return tls_read(port, state, session, cell_series(buffer), want);
    }
    // A no-wait port gets a time-out of 0, which returns -4 below in place of waiting.
    const int64_t timeout = (state_flags(state) & PfNoWait) ? 0 : net_timeout_ms(port);
    int64_t got = 0;
    for (;;) {
        const int64_t ask = want - got < Piece ? want - got : Piece;
        const int64_t n = plat_socket_receive(fd, s->data + s->tail, static_cast<size_t>(ask));
        if (n > 0) {
            s->tail += static_cast<uint32_t>(n);
            got += n;
            if (got >= want) break;
            continue;  // take what else is waiting, without waiting for it
        }
        // Tested before the closed and failed cases, so bytes already read are delivered first and
        // the end or error is left for a later read to meet.
        if (got > 0) break;
        if (n == 0) break;  // the peer closed
        if (n == NetFailed) raise_text(ErrorCode::ReadError, host_or(port, "socket"));
        // Nothing waiting.
        if (net_async_bits(port) & AsyncRead) net_would_block(port);
        if (timeout == 0) return count_result(-4);
        if (!net_wait_socket(fd, WaitReadable, timeout)) raise(ErrorCode::Timeout);
    }
    terminate_series(s);
    return count_result(got);
}

ValueCell* socket_write(Frame frame, const ValueCell* port, Context* state) {
    const ValueCell* data = frame_arg(frame, 1);
    if (!is_string_kind(data->type)) raise1(ErrorCode::InvalidArg, data);
    const int fd = open_socket(port);
    Series* s = cell_series(data);
    // An index beyond the end of the series is pulled back to the tail, so that the subtraction
    // below cannot wrap round; nothing is left to send then.
    const uint32_t at = cell_index(data) < s->tail ? cell_index(data) : s->tail;
    int64_t count = state_int(state, StNum);
    // The requested number is limited to what follows the index. A series of 10 bytes at index 4
    // sends at most 6, whatever StNum says.
    if (count > s->tail - at) count = s->tail - at;
    if (count < 0) count = 0;
    // A datagram goes out in one call and is not cut into pieces, because each call makes a
    // separate datagram. A missing address gives -1 and a failed send gives 0.
    if (!stream_scheme(port)) {
        NetAddress to;
        if (!remembered_address(port, &to)) return count_result(-1);
        const int64_t n = plat_socket_send_to(fd, s->data + at, static_cast<size_t>(count), to);
        note_local_end(port, fd);
        return count_result(n < 0 ? 0 : n);
    }
    // Keeps bytes from a socket whose connect is still pending or which was never connected.
    if (phase_of(state) != PhaseConnected) return count_result(-1);
    if (is_ssl(state)) {
        if (void* session = tls_session(port, state)) {
            // The handshake ran no script, but the data is found afresh anyway.
            Series* d = cell_series(data);
            return count_result(tls_write(port, state, session, d->data + at, count));
        }
    }
    const bool async = (net_async_bits(port) & AsyncWrite) != 0;
    int64_t sent = 0;
    while (sent < count) {
        const int64_t ask = count - sent < Piece ? count - sent : Piece;
        // The buffer is read again each time: nothing here can move it, but
        // the wait below runs no script either, so [s] stays valid.
        const int64_t n = plat_socket_send(fd, s->data + at + sent, static_cast<size_t>(ask));
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n == NetFailed) break;  // a closed or reset peer: the short count tells
        if (async) {
            // Same rule as in tls_write: would-block only if nothing went out, otherwise the short
            // count tells the script where to go on.
            if (sent == 0) net_would_block(port);
            break;
        }
        // Waits without a limit: the port's time-out applies to connecting and reading but not to
        // a blocked write. Ctrl-C still ends it, through net_wait_socket.
        net_wait_socket(fd, WaitWritable, -1);
    }
    return count_result(sent);
}

ValueCell* udp_copy(const ValueCell* port, Context* state) {
    const int fd = open_socket(port);
    const int64_t timeout = (state_flags(state) & PfNoWait) ? 0 : net_timeout_ms(port);
    // A UDP length field has 16 bits, so 65536 bytes hold any datagram whole. A smaller buffer
    // would lose the rest of a longer one, because a receive takes one datagram and drops what
    // does not fit.
    std::vector<char> datagram(65536);
    NetAddress from;
    int64_t n = plat_socket_receive_from(fd, datagram.data(), datagram.size(), &from);
    // One wait and one more try at most. A no-wait port skips the wait, and its empty first try
    // ends in the time-out error below.
    if (n == NetWouldBlock && timeout > 0 && net_wait_socket(fd, WaitReadable, timeout))
        n = plat_socket_receive_from(fd, datagram.data(), datagram.size(), &from);
    if (n < 0) raise(ErrorCode::Timeout);
    // The sender becomes the remembered address, so an insert after a copy answers whoever sent
    // last and not the host given at the open.
    net_set_address(port_field(port, PortRemoteIp), from.ip);
    set_integer_field(port, PortRemotePort, from.port);
    ValueCell v;
    make_text_value(&v, TypeString, datagram.data(), static_cast<size_t>(n));
    return return_value(v);
}

ValueCell* udp_insert(Frame frame, const ValueCell* port, Context* state) {
    const int fd = open_socket(port);
    const ValueCell* value = frame_arg(frame, 1);
    // The value is turned into bytes before the address is looked at, so a value that cannot be
    // encoded is reported first.
    const std::string bytes = encode_for_write(state, value, -1);
    NetAddress to;
    if (!remembered_address(port, &to)) raise_port_error(ErrorCode::WriteError, port);
    const int64_t n = plat_socket_send_to(fd, bytes.data(), bytes.size(), to);
    // Comes before the check of the result, as the local port is noted whether or not the whole
    // datagram went out.
    note_local_end(port, fd);
    if (n != static_cast<int64_t>(bytes.size())) raise_text(ErrorCode::WriteError, host_or(port, "datagram"));
    return return_value(*port);
}

// --- listen ports --------------------------------------------------------------------

void open_listen_port(const ValueCell* port, Context* state) {
    security_check(SecurityAccess::ReadWrite, SecurityCategory::Net, "listen port");
    net_async_bits(port);
    net_start();
    const bool stream = stream_scheme(port);
    // Opening again releases the earlier socket first, which matters for bind as well: the old
    // socket could still hold the same local port.
    close_socket(state);
    const int fd = plat_socket_create(stream);
    if (fd < 0) raise_text(ErrorCode::SocketOpen, "listen port");
    if (!take_slot(fd)) {
        plat_socket_close(fd);
        raise_text(ErrorCode::SocketOpen, "listen port");
    }
    set_socket(state, fd, PhaseIdle);
    const ValueCell* id = port_field(port, PortPortId);
    const ValueCell* backlog_field = port_field(port, PortBacklog);
    // The backlog is 5 unless the field holds an integer, and at least 1 in any case. Datagram
    // sockets have no queue of connections and pass -1 to the bind instead.
    int backlog = backlog_field->type == TypeInteger ? cell_int(backlog_field) : 5;
    if (backlog < 1) backlog = 1;
    if (!plat_socket_bind(fd, id->type == TypeInteger ? static_cast<uint16_t>(cell_int(id)) : 0, stream ? backlog : -1)) {
        close_socket(state);
        raise_text(ErrorCode::SocketOpen, "listen port");
    }
    NetAddress local;
    if (plat_socket_local(fd, &local)) {
        // With no port-id the bind is asked for port 0, for which the system picks a free one.
        // Writing the real number back lets the script see which port it got.
        set_integer_field(port, PortPortId, local.port);
        net_set_address(port_field(port, PortLocalIp), local.ip);
        set_integer_field(port, PortLocalPort, local.port);
    }
    if (stream) {
        set_state_flags(state, state_flags(state) | PfDirect | PfPassThru);
    } else {
        set_socket(state, fd, PhaseConnected);
        set_state_flags(state, state_flags(state) | PfRead | PfWrite | PfDirect | PfPassThru);
        // From here on the port is an ordinary udp port: reads, writes, copy and insert go to
        // net_scheme, which listen_scheme does not offer.
        set_integer(state_field(state, StFunc), g_udp_func);
    }
}

// Waits for a connection and wraps it in a new tcp port. The descriptor passes through three
// hands: first this function, then the Owner guard, and in the end the new port's record.
ValueCell* accept_connection(const ValueCell* listener, Context* state) {
    const int fd = open_socket(listener);
    NetAddress peer;
    int c;
    for (;;) {
        c = plat_socket_accept(fd, &peer);
        if (c >= 0) break;
        // Other negative results mean that no connection is waiting. An async listener raises
        // would-block for that, and any other waits with no time limit.
        if (c == NetFailed) raise_text(ErrorCode::NoConnect, "listen port");
        if (net_async_bits(listener) & AsyncAccept) net_would_block(listener);
        net_wait_socket(fd, WaitReadable, -1);
    }
    if (!take_slot(c)) {
        plat_socket_close(c);
        raise_text(ErrorCode::NoConnect, "listen port");
    }
    // Until the new port owns it, the socket is closed if anything fails.
    struct Owner {
        int fd;
        ~Owner() {
            if (fd >= 0) {
                free_slot(fd);
                plat_socket_close(fd);
            }
        }
    } owner{c};

    Context* object = make_object(nullptr, 0, cell_context(system_field(SysStandard, "port")), ObjectMode::Evaluate);
    ValueCell spec;
    set_object(&spec, object);
    ValueSave keep_spec(&spec);
    *block_at(context_values(object), PortScheme) = *port_field(listener, PortScheme);
    if (!is_word_kind(block_at(context_values(object), PortScheme)->type) ||
        find_scheme(block_at(context_values(object), PortScheme)->d1) == g_listen_func)
        set_unbound_word(block_at(context_values(object), PortScheme), TypeWord, intern("tcp"));
    // The peer's address as host keeps socket_init from taking the new port for one without a
    // host, which it would turn into another listener.
    net_set_address(block_at(context_values(object), PortHost), peer.ip);
    set_integer(block_at(context_values(object), PortPortId), peer.port);
    *block_at(context_values(object), PortTimeout) = *port_field(listener, PortTimeout);
    ValueCell made;
    make_port(&spec, 0, &made);
    if (made.type != TypePort) raise_text(ErrorCode::NoConnect, "listen port");
    ValueSave keep_made(&made);
    // The record that set_socket needs was built by socket_init during make_port; the connection
    // is only attached to it afterwards.
    Context* st = port_state(&made);
    // Only these four flags pass from the listener to the connection. The others, such as
    // PfPassThru, describe the listener itself and are left out.
    const uint32_t inherited = state_flags(state) & (PfBinary | PfLines | PfWith | PfNoWait);
    set_state_flags(st, PfOpen | PfDirect | PfRead | PfWrite | inherited);
    if (is_string_kind(state_field(state, StWith)->type) && (state_flags(state) & PfWith)) {
        ValueCell w = *state_field(state, StWith);
        *state_field(port_state(&made), StWith) = w;
    } else {
        make_text_value(state_field(port_state(&made), StWith), TypeString, "\r\n", 2);
    }
    st = port_state(&made);
    // Makes accepted connections run under the tcp handler, whatever scheme word was copied from
    // the listener.
    set_integer(state_field(st, StFunc), g_tcp_func);
    set_socket(st, c, PhaseConnected);
    // The port's record owns the descriptor now. Without this line the guard would close the
    // socket on return and leave the port with a dead descriptor.
    owner.fd = -1;
    fill_ends(&made, c);
    // On the open-port list like every other open port, so the collector
    // and the shutdown close accepted connections too.
    open_list_add(&made);
    return return_value(made);
}

// --- modes ----------------------------------------------------------------------------

enum class ModeKind { Logic, Integer, Tuple, Groups, Interfaces, Async };

struct NetMode {
    const char* word;
    ModeKind kind;
    // Read only for the Logic, Integer and Tuple kinds. The rows of other kinds carry Broadcast
    // merely to fill the place.
    NetOption option;
    // These two say which ports offer the mode: find_mode and the network-modes list test the tcp
    // one for every stream port, ssl included, and the udp one for datagram ports.
    bool tcp;
    bool udp;
};

const NetMode k_modes[] = {
    {"broadcast", ModeKind::Logic, NetOption::Broadcast, false, true},
    {"type-of-service", ModeKind::Integer, NetOption::TypeOfService, true, true},
    {"keep-alive", ModeKind::Logic, NetOption::KeepAlive, true, false},
    {"receive-buffer-size", ModeKind::Integer, NetOption::ReceiveBuffer, true, true},
    {"send-buffer-size", ModeKind::Integer, NetOption::SendBuffer, true, true},
    {"no-delay", ModeKind::Logic, NetOption::NoDelay, true, false},
    {"multicast-ttl", ModeKind::Integer, NetOption::MulticastTtl, false, true},
    {"multicast-loopback", ModeKind::Logic, NetOption::MulticastLoopback, false, true},
    {"multicast-interface", ModeKind::Tuple, NetOption::MulticastInterface, false, true},
    {"multicast-groups", ModeKind::Groups, NetOption::Broadcast, false, true},
    {"interfaces", ModeKind::Interfaces, NetOption::Broadcast, true, true},
    {"async-modes", ModeKind::Async, NetOption::Broadcast, true, false},
};

// A known word of the wrong kind of port gives null just like an unknown one: no-delay on a udp
// port is refused with the same error as a misspelt word.
const NetMode* find_mode(uint32_t symbol, bool stream) {
    const uint32_t c = canonical(symbol);
    for (const NetMode& m : k_modes)
        if (canonical(intern(m.word)) == c) return (stream ? m.tcp : m.udp) ? &m : nullptr;
    return nullptr;
}

ValueCell* g_interface_proto = nullptr;

// Made on first use and kept in a root cell, so later calls clone from the same template.
Context* interface_proto() {
    if (!g_interface_proto) {
        g_interface_proto = root_cell();
        // The single none at the end is assigned to all six fields through the chain of set-words.
        const char* text = "make object! [ name: addr: netmask: broadcast: dest-addr: flags: none]";
        ValueCell block = *scan_text(text, std::strlen(text));
        ValueSave keep(&block);
        bind_block(global_context(), block_at(cell_series(&block), 0), true);
        *g_interface_proto = *do_block(cell_series(&block), 0);
    }
    return cell_context(g_interface_proto);
}

// The slot of field [name] of [object] (one of the template's fields).
ValueCell* field_slot(Context* object, const char* name) {
    ValueCell w;
    set_unbound_word(&w, TypeWord, intern(name));
    ValueCell* slot = find_value(object, &w);
    if (!slot) crash("interface template lacks a field");
    return slot;
}

bool all_zero(const uint8_t b[4]) { return !(b[0] | b[1] | b[2] | b[3]); }

// Fills [out] with one object per interface. The block and each object are held by ValueSave as
// soon as they exist, since each later step may allocate.
void interface_list(ValueCell* out) {
    std::vector<NetInterface> list;
    plat_net_interfaces(&list);
    Series* block = make_block(list.size() + 1);
    set_series(out, TypeBlock, block, 0);
    ValueSave keep(out);
    for (const NetInterface& n : list) {
        Context* object = clone_context(interface_proto(), false);
        ValueCell ov;
        set_object(&ov, object);
        ValueSave keep_object(&ov);
        // Each field is interned before its value is made: nothing then
        // holds a new value unguarded across an allocation.
        make_text_value(field_slot(object, "name"), TypeString, n.name.data(), n.name.size());
        net_set_address(field_slot(object, "addr"), n.addr);
        ValueCell* netmask = field_slot(object, "netmask");
        // A mask or broadcast address of four zero bytes is shown as none, not as a tuple.
        if (all_zero(n.netmask)) set_none(netmask);
        else net_set_address(netmask, n.netmask);
        ValueCell* broadcast = field_slot(object, "broadcast");
        if (!n.has_broadcast || all_zero(n.broadcast)) set_none(broadcast);
        else net_set_address(broadcast, n.broadcast);
        set_none(field_slot(object, "dest-addr"));
        Series* flags = make_block(4);
        ValueCell fv;
        set_series(&fv, TypeBlock, flags, 0);
        ValueSave keep_flags(&fv);
        const struct {
            bool on;
            const char* word;
        } words[] = {{n.has_broadcast, "broadcast"}, {n.multicast, "multicast"}, {n.loopback, "loopback"},
                     {n.point_to_point, "point-to-point"}};
        for (const auto& w : words) {
            if (!w.on) continue;
            ValueCell word;
            set_unbound_word(&word, TypeWord, intern(w.word));
            *append_value(cell_series(&fv)) = word;
        }
        *field_slot(object, "flags") = fv;
        *append_value(cell_series(out)) = ov;
    }
}

// A port without a socket cannot answer for its options; the error names the mode word the script
// asked for.
int socket_for_modes(const ValueCell* port, const ValueCell* word) {
    const int fd = socket_of(port_state(port));
    if (fd < 0) raise1(ErrorCode::InvalidArg, word);
    return fd;
}

void get_mode(const ValueCell* port, const NetMode& m, const ValueCell* word, ValueCell* out) {
    switch (m.kind) {
    case ModeKind::Logic:
    case ModeKind::Integer:
    case ModeKind::Tuple: {
        int32_t v = 0;
        if (!plat_socket_get_option(socket_for_modes(port, word), m.option, &v)) raise1(ErrorCode::InvalidArg, word);
        if (m.kind == ModeKind::Logic) set_logic(out, v != 0);
        else if (m.kind == ModeKind::Integer) set_integer(out, v);
        else {
            // The four address bytes lie in the integer in memory order, and set_mode packs them
            // the same way. Copying bytes instead of shifting keeps the byte order of the machine
            // out of it.
            uint8_t ip[4];
            std::memcpy(ip, &v, 4);
            net_set_address(out, ip);
        }
        return;
    }
    case ModeKind::Groups: {
        // The answer comes from the record and not from the socket, and it is given as a copy so
        // that the record's own list is not handed out.
        Series* g = cell_series(block_at(misc_block(port_state(port)), MiscGroups));
        set_series(out, TypeBlock, copy_block(g, 0, 0, true), 0);
        return;
    }
    case ModeKind::Interfaces: interface_list(out); return;
    case ModeKind::Async: {
        const ValueCell* a = port_field(port, PortAsyncModes);
        if (a->type == TypeBlock) set_series(out, TypeBlock, copy_block(cell_series(a), cell_index(a), 0, false), 0);
        else *out = *a;
        return;
    }
    }
}

bool address_of(const ValueCell* v, uint8_t out[4]) {
    if (v->type != TypeTuple || tuple_length(v) != 4) return false;
    std::memcpy(out, tuple_bytes(v), 4);
    return true;
}

// Compares the wanted list with the joined one and changes only the difference. With A and B
// joined and B and C wanted, it leaves A, joins C and does not touch B.
void set_groups(const ValueCell* port, const ValueCell* word, const ValueCell* value) {
    if (value->type != TypeBlock) raise1(ErrorCode::InvalidArg, value);
    struct Group {
        uint8_t group[4];
        uint8_t local[4];
    };
    // Each entry must be a block with at least two four-byte tuples, group and local address. The
    // read starts at the block's index, so a block handed over at a later position counts from
    // there.
    auto read_groups = [&](const ValueCell* block, std::vector<Group>* out) {
        Series* b = cell_series(block);
        for (uint32_t i = cell_index(block); i < b->tail; ++i) {
            const ValueCell* e = block_at(b, i);
            Group g;
            if (e->type != TypeBlock || cell_series(e)->tail - cell_index(e) < 2 ||
                !address_of(block_at(cell_series(e), cell_index(e)), g.group) ||
                !address_of(block_at(cell_series(e), cell_index(e) + 1), g.local))
                raise1(ErrorCode::InvalidArg, e);
            out->push_back(g);
        }
    };
    std::vector<Group> wanted, joined;
    // Both lists are read in full before any membership changes, so a malformed entry is refused
    // while the socket is still as it was.
    read_groups(value, &wanted);
    Context* state = port_state(port);
    ValueCell current = *block_at(misc_block(state), MiscGroups);
    read_groups(&current, &joined);
    const int fd = socket_for_modes(port, word);
    auto same = [](const Group& a, const Group& b) {
        return std::memcmp(a.group, b.group, 4) == 0 && std::memcmp(a.local, b.local, 4) == 0;
    };
    for (const Group& g : joined) {
        bool kept = false;
        for (const Group& w : wanted) kept = kept || same(g, w);
        // The result is not looked at: a group that cannot be left does not stop the others. A
        // failed join below does raise.
        if (!kept) plat_socket_membership(fd, false, g.group, g.local);
    }
    for (const Group& w : wanted) {
        bool already = false;
        for (const Group& g : joined) already = already || same(g, w);
        if (!already && !plat_socket_membership(fd, true, w.group, w.local)) raise1(ErrorCode::InvalidArg, word);
    }
    // The record gets a copy, so the script may go on changing its own block without altering what
    // counts as joined.
    ValueCell copy;
    set_series(&copy, TypeBlock, copy_block(cell_series(value), cell_index(value), 0, true), 0);
    *block_at(misc_block(port_state(port)), MiscGroups) = copy;
}

void set_mode(const ValueCell* port, const NetMode& m, const ValueCell* word, const ValueCell* value) {
    switch (m.kind) {
    case ModeKind::Logic:
    case ModeKind::Integer:
    case ModeKind::Tuple: {
        int32_t v = 0;
        // Checks are strict: a logic mode wants a logic value and an integer mode an integer, with
        // no conversion from one to the other.
        if (m.kind == ModeKind::Logic) {
            if (value->type != TypeLogic) raise1(ErrorCode::InvalidArg, value);
            v = value->d1 ? 1 : 0;
        } else if (m.kind == ModeKind::Integer) {
            if (value->type != TypeInteger) raise1(ErrorCode::InvalidArg, value);
            v = cell_int(value);
        } else {
            uint8_t ip[4];
            if (!address_of(value, ip)) raise1(ErrorCode::InvalidArg, value);
            std::memcpy(&v, ip, 4);
        }
        if (!plat_socket_set_option(socket_for_modes(port, word), m.option, v)) raise1(ErrorCode::InvalidArg, word);
        return;
    }
    case ModeKind::Groups: set_groups(port, word, value); return;
    // The interface list can only be asked for, not set.
    case ModeKind::Interfaces: raise1(ErrorCode::InvalidArg, word);
    case ModeKind::Async: {
        ValueCell* field = port_field(port, PortAsyncModes);
        if (value->type == TypeBlock) {
            ValueCell copy;
            set_series(&copy, TypeBlock, copy_block(cell_series(value), cell_index(value), 0, false), 0);
            *port_field(port, PortAsyncModes) = copy;
        } else if (is_word_kind(value->type) || value->type == TypeNone) {
            *field = *value;
            // Whatever kind of word was given, such as a set-word, is stored as a plain word.
            if (is_word_kind(value->type)) field->type = TypeWord;
        } else {
            raise1(ErrorCode::InvalidArg, value);
        }
        net_async_bits(port);  // a bad word is refused now, not at the next operation
        return;
    }
    }
}

// The modes of an ssl port's TLS side, answered before the socket modes.
const char* const k_tls_modes[] = {"secure", "verify", "ca-file", "server-name"};

bool is_tls_mode(const ValueCell* word) {
    for (const char* m : k_tls_modes)
        if (canonical(intern(m)) == canonical(word->d1)) return true;
    return false;
}

bool word_is(const ValueCell* word, const char* name) { return canonical(intern(name)) == canonical(word->d1); }

void get_tls_mode(const ValueCell* port, Context* state, const ValueCell* word, ValueCell* out) {
    // Raises not-open unless the port is connected, so the TLS modes can be asked for and set only
    // between the open and the close.
    const TlsState& t = tls_of(port, state);
    // True only once the handshake is done. Undecided and Plain both read as false.
    if (word_is(word, "secure")) set_logic(out, t.mode == TlsMode::Secure);
    else if (word_is(word, "verify")) set_logic(out, t.verify);
    else if (word_is(word, "ca-file")) {
        if (t.ca_file.empty()) set_none(out);
        else make_text_value(out, TypeFile, t.ca_file.data(), t.ca_file.size());
    } else {
        const std::string name = t.name_set ? t.server_name : net_host_text(port);
        make_text_value(out, TypeString, name.data(), name.size());
    }
}

// Settings of the handshake count only before it: after it they are
// refused rather than silently ignored.
void set_tls_mode(const ValueCell* port, Context* state, const ValueCell* word, const ValueCell* value) {
    TlsState& t = tls_of(port, state);
    if (word_is(word, "secure")) {
        // True makes the handshake at once and raises if it fails. False holds it back until true
        // is set, and is refused once the connection is secure, as there is no going back to plain
        // bytes.
        if (value->type != TypeLogic) raise1(ErrorCode::InvalidArg, value);
        if (value->d1) {
            tls_secure(port, state);
        } else {
            if (t.mode == TlsMode::Secure) raise1(ErrorCode::InvalidArg, word);
            t.mode = TlsMode::Plain;
        }
        return;
    }
    if (t.mode == TlsMode::Secure) raise1(ErrorCode::InvalidArg, word);
    if (word_is(word, "verify")) {
        if (value->type != TypeLogic) raise1(ErrorCode::InvalidArg, value);
        t.verify = value->d1 != 0;
    } else if (word_is(word, "ca-file")) {
        if (value->type == TypeNone) {
            t.ca_file.clear();
            return;
        }
        if (value->type != TypeFile && value->type != TypeString) raise1(ErrorCode::InvalidArg, value);
        std::string path = value_text(value);
        if (path.empty() || path.find('\0') != std::string::npos) raise1(ErrorCode::InvalidArg, value);
        // The path is made full before the check, so the permission asked for and the path kept
        // for the handshake are the same text.
        path = make_full_path(nullptr, path);
        security_check(SecurityAccess::Read, SecurityCategory::File, path.c_str());
        g_tls_states[state].ca_file = path;
    } else {
        // What remains is `server-name`. None returns to the default, the host text, by clearing
        // name_set.
        if (value->type == TypeNone) {
            t.name_set = false;
            t.server_name.clear();
            return;
        }
        if (!is_string_kind(value->type) && value->type != TypeTuple) raise1(ErrorCode::InvalidArg, value);
        std::string name;
        if (value->type == TypeTuple) {
            for (unsigned i = 0; i < tuple_length(value); ++i) name += (i ? "." : "") + std::to_string(tuple_bytes(value)[i]);
        } else {
            name = value_text(value);
        }
        // The length is given because the zero byte would otherwise end the literal at once and
        // leave nothing to search for. A name holding a zero byte, a space or a slash is refused.
        if (name.empty() || name.find_first_of(std::string("\0 /", 3)) != std::string::npos) raise1(ErrorCode::InvalidArg, value);
        t.name_set = true;
        t.server_name = name;
    }
}

// Walks a block of word and value pairs for both getting and setting. When getting, the answers
// replace the unset values in that same block, which is also what is returned.
ValueCell* modes_command(Frame frame, const ValueCell* port, unsigned action) {
    ValueCell pairs = *frame_arg(frame, 1);
    ValueSave keep(&pairs);
    if (pairs.type != TypeBlock) raise1(ErrorCode::InvalidArg, &pairs);
    const bool stream = stream_scheme(port);
    const bool ssl = is_ssl(port_state(port));
    const uint32_t network_modes = canonical(intern("network-modes"));
    // A last word without a value is passed over, because the loop needs both cells: a block of
    // five cells makes two rounds.
    for (uint32_t i = cell_index(&pairs); i + 1 < cell_series(&pairs)->tail; i += 2) {
        ValueCell word = *block_at(cell_series(&pairs), i);
        ValueCell value = *block_at(cell_series(&pairs), i + 1);
        ValueSave keep_value(&value);
        word.type = TypeWord;
        // On an ssl port these words must be caught here, as find_mode does not know them and
        // would have them refused.
        if (ssl && is_tls_mode(&word)) {
            if (action == PortGetModes) {
                if (value.type != TypeUnset) continue;
                ValueCell out;
                set_none(&out);
                ValueSave keep_out(&out);
                get_tls_mode(port, port_state(port), &word, &out);
                *block_at(cell_series(&pairs), i + 1) = out;
            } else {
                set_tls_mode(port, port_state(port), &word, &value);
            }
            continue;
        }
        if (action == PortGetModes) {
            if (value.type != TypeUnset) continue;  // answered by the generic layer
            ValueCell out;
            set_none(&out);
            ValueSave keep_out(&out);
            if (canonical(word.d1) == network_modes) {
                // Room for 12 words is enough: seven modes for a stream port plus four for TLS
                // make eleven, and a udp port has nine.
                Series* b = make_block(12);
                SeriesGuard keep_b(b);
                set_series(&out, TypeBlock, b, 0);
                for (const NetMode& m : k_modes) {
                    if (!(stream ? m.tcp : m.udp)) continue;
                    ValueCell w;
                    set_unbound_word(&w, TypeWord, intern(m.word));
                    *append_value(b) = w;
                }
                for (const char* m : k_tls_modes) {
                    if (!ssl) break;
                    ValueCell w;
                    set_unbound_word(&w, TypeWord, intern(m));
                    *append_value(b) = w;
                }
            } else {
                const NetMode* m = find_mode(word.d1, stream);
                if (!m) raise1(ErrorCode::InvalidArg, &word);
                get_mode(port, *m, &word, &out);
            }
            *block_at(cell_series(&pairs), i + 1) = out;
        } else {
            const NetMode* m = find_mode(word.d1, stream);
            if (!m) raise1(ErrorCode::InvalidArg, &word);
            set_mode(port, *m, &word, &value);
        }
    }
    return return_value(pairs);
}

// --- the handlers ------------------------------------------------------------------------

void lookup_funcs() {
    if (g_tcp_func >= 0) return;
    g_tcp_func = find_scheme(intern("tcp"));
    g_udp_func = find_scheme(intern("udp"));
    g_listen_func = find_scheme(intern("listen"));
}

// Sets up a port for either handler. The schemes' indexes must be known before StFunc is compared,
// and the spec parsed before the host is tested.
ValueCell* socket_init(Frame frame, const ValueCell* port, Context* state) {
    lookup_funcs();
    net_parse_spec(port, frame_arg(frame, 1));
    make_misc(state);
    const ValueCell* host = port_field(port, PortHost);
    // An empty string as host counts as none, so that a spec given as a block with "" listens like
    // a url without a host.
    const bool no_host = host->type == TypeNone || (is_string_kind(host->type) && net_host_text(port).empty());
    const int32_t func = state_int(state, StFunc);
    // TLS here is the client side only: an ssl port with no host would
    // listen, and its connections would not be secured.
    if (no_host && func == g_ssl_func && g_ssl_func >= 0) raise1(ErrorCode::InvalidSpec, frame_arg(frame, 1));
    // A tcp url whose rest is ":8000" has an empty host and port-id 8000. It becomes a listener
    // here by switching StFunc, so the coming open goes to listen_scheme.
    if (no_host && (func == g_tcp_func || func == g_udp_func)) {
        set_none(port_field(port, PortHost));
        set_integer(state_field(state, StFunc), g_listen_func);
        set_state_flags(state, state_flags(state) | PfPassThru);
    }
    return unset_cell();
}

ValueCell* net_scheme(Frame frame, unsigned action) {
    // A copy of the port value held for the whole action, so the handlers do not depend on the
    // frame's cell staying as it is.
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit: return socket_init(frame, &port, state);
    case PortOpen: {
        const ValueCell* s = port_field(&port, PortScheme);
        // The icmp scheme shares this handler and gets through init, but its open is refused here.
        if (!is_word_kind(s->type) || canonical(s->d1) == canonical(intern("icmp"))) raise1(ErrorCode::InvalidSpec, s);
        open_socket_port(&port, state);
        return unset_cell();
    }
    case PortRead: return socket_read(frame, &port, state);
    case PortWrite: return socket_write(frame, &port, state);
    case PortClose: close_socket(state); return unset_cell();
    case PortQuery: {
        const int fd = socket_of(state);
        // The status field becomes true or none, not false. A listener differs: listen_scheme
        // gives a logic value either way.
        if (fd >= 0 && plat_socket_connected(fd)) set_logic(port_field(&port, PortStatus), true);
        else set_none(port_field(&port, PortStatus));
        return none_cell();
    }
    case PortUpdate: return unset_cell();
    case PortAwake: return none_cell();
    case PortGetModes:
    case PortSetModes: return modes_command(frame, &port, action);
    case ActCopy:
        // Copy and insert work on whole datagrams, so only udp ports take them here; streams are
        // refused.
        if (stream_scheme(&port)) cannot_use(TypePort, action);
        return udp_copy(&port, state);
    case ActInsert:
        if (stream_scheme(&port)) cannot_use(TypePort, action);
        return udp_insert(frame, &port, state);
    default: cannot_use(TypePort, action);
    }
}

ValueCell* listen_scheme(Frame frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit: return socket_init(frame, &port, state);
    case PortOpen: open_listen_port(&port, state); return unset_cell();
    case PortClose: close_socket(state); return unset_cell();
    case PortQuery: {
        const int fd = socket_of(state);
        set_logic(port_field(&port, PortStatus), fd >= 0);
        return none_cell();
    }
    case PortAwake: return none_cell();
    case PortGetModes:
    case PortSetModes: return modes_command(frame, &port, action);
    // Picking from a listener takes the next connection. The index given to pick is not looked at.
    case ActPick: return accept_connection(&port, state);
    default: cannot_use(TypePort, action);
    }
}

// The read-ahead of a direct port holds what a read would take now.
bool read_ahead_ready(Context* state) {
    const ValueCell* b = state_field(state, StInBuffer);
    if (b->type != TypeString && b->type != TypeBinary) return false;
    Series* s = cell_series(b);
    if (s->tail == 0) return false;
    // A port in lines mode is ready only with a complete line: "abc" alone is not enough, while
    // "abc" followed by a newline is.
    if (!(state_flags(state) & PfLines)) return true;
    return std::memchr(s->data, '\n', s->tail) != nullptr;
}

// Turns the async words into wait events: read and accept mean readable, write and connect
// writable. With none of them set, the port waits for readable.
unsigned wanted_events(uint32_t modes) {
    unsigned events = 0;
    if (modes & (AsyncRead | AsyncAccept)) events |= WaitReadable;
    if (modes & (AsyncWrite | AsyncConnect)) events |= WaitWritable;
    return events ? events : WaitReadable;
}

// Returns 1 when the port can be served now without waiting, and 0 otherwise. With 0, a descriptor
// and events in the request say what to wait for; where none were filled in, there is nothing to
// wait for.
int socket_wait_function(WaitRequest* request, const ValueCell* port) {
    Context* state = port_state(port);
    const uint32_t flags = state_flags(state);
    const uint32_t modes = net_async_bits(port);
    const int fd = socket_of(state);
    const int phase = phase_of(state);
    request->type = WaitSocketSlot;
    // A port whose connect is pending is let through without PfOpen, since its open ended in
    // would-block and has not finished.
    if ((modes & AsyncIgnore) || fd < 0 || !((flags & PfOpen) || phase == PhaseConnecting)) return 0;
    if (phase == PhaseConnecting) {
        request->fd = fd;
        // A socket turns writable when its connect ends, well or badly. The next open then learns
        // the result in complete_connect.
        request->events = WaitWritable;
        return 0;
    }
    // At the end of data or with bytes read ahead, the socket itself might stay silent, so waiting
    // on it could miss what the port already has.
    if (!(flags & PfDirect) || (flags & PfAtEnd) || read_ahead_ready(state)) return 1;
    if (is_ssl(state)) {
        // Bytes the session has decrypted wait in it, not in the socket; and
        // a port that has not made its handshake is read at once, so that
        // the read makes it.
        const auto found = g_tls_states.find(state);
        if (found != g_tls_states.end()) {
            if (found->second.mode == TlsMode::Undecided) return 1;
            if (found->second.session && g_tls->pending(found->second.session) > 0) return 1;
        }
    }
    request->fd = fd;
    request->events = wanted_events(modes);
    return 0;
}

int listen_wait_function(WaitRequest* request, const ValueCell* port) {
    Context* state = port_state(port);
    const int fd = socket_of(state);
    request->type = WaitSocketSlot;
    if ((net_async_bits(port) & AsyncIgnore) || fd < 0 || !(state_flags(state) & PfOpen)) return 0;
    request->fd = fd;
    // A listening socket becomes readable when a connection is waiting to be accepted.
    request->events = WaitReadable;
    return 0;
}

}  // namespace

// Clears the scheme indexes and the TLS transport, so net_install_tls has to be called after this
// and again whenever this is called again.
void register_network_schemes() {
    register_scheme("tcp", net_scheme, socket_wait_function);
    register_scheme("udp", net_scheme, socket_wait_function);
    register_scheme("icmp", net_scheme, socket_wait_function);
    register_scheme("listen", listen_scheme, listen_wait_function);
    register_scheme("dns", dns_scheme, dns_wait_function);
    g_tcp_func = g_udp_func = g_listen_func = g_ssl_func = -1;
    g_tls = nullptr;
}

// Makes the ssl scheme known, with the same handler and wait function as tcp. From then on is_ssl
// tells the ports apart by the index stored here.
void net_install_tls(const TlsTransport* transport) {
    g_tls = transport;
    register_scheme("ssl", net_scheme, socket_wait_function);
    g_ssl_func = find_scheme(intern("ssl"));
}

// --- shared helpers -----------------------------------------------------------------------

void net_start() { plat_net_start(); }

bool net_parse_address(const std::string& text, uint8_t out[4]) {
    int part = 0;
    int value = -1;
    for (size_t i = 0; i <= text.size(); ++i) {
        // A dot is supplied after the last character, so the fourth number is stored by the same
        // branch as the others. An empty text meets that dot with no digits and is refused.
        const char c = i < text.size() ? text[i] : '.';
        if (c >= '0' && c <= '9') {
            // The value -1 stands for no digit yet, which tells an empty part from a zero: "1..2"
            // is refused but "0" is fine. Testing against 255 after each digit also keeps the
            // number from overflowing.
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 255) return false;
        } else if (c == '.') {
            // The count is tested before the store, so a fifth part does not write past [out]. On
            // failure some bytes of [out] may already be set.
            if (value < 0 || part >= 4) return false;
            out[part++] = static_cast<uint8_t>(value);
            value = -1;
        } else {
            return false;
        }
    }
    return part == 4;
}

void net_set_address(ValueCell* cell, const uint8_t ip[4]) { set_tuple(cell, ip, 4); }

std::string net_host_text(const ValueCell* port) {
    const ValueCell* host = port_field(port, PortHost);
    if (host->type == TypeTuple) {
        std::string t;
        for (unsigned i = 0; i < tuple_length(host); ++i) {
            if (i) t += '.';
            t += std::to_string(tuple_bytes(host)[i]);
        }
        return t;
    }
    if (is_string_kind(host->type)) return value_text(host);
    return std::string();
}

// A url is split first and overwrites the host and port-id fields. For any other spec the fields
// are taken as they stand, and the checks below apply to both.
void net_parse_spec(const ValueCell* port, const ValueCell* spec) {
    if (spec->type == TypeUrl) {
        const std::string text = value_text(spec);
        if (text.find('\0') != std::string::npos) raise1(ErrorCode::InvalidSpec, spec);
        // Skips the scheme up to the first colon, then two slashes if present. What is left, say
        // "localhost:80/", is cut at its next colon into the host "localhost" and the id "80",
        // after one closing slash is dropped.
        size_t at = text.find(':');
        at = at == std::string::npos ? 0 : at + 1;
        if (text.compare(at, 2, "//") == 0) at += 2;
        const std::string rest = text.substr(at);
        const size_t colon = rest.find(':');
        const std::string host = rest.substr(0, colon);
        std::string id = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
        if (!id.empty() && id.back() == '/') id.pop_back();
        if (host.empty()) set_none(port_field(port, PortHost));
        else make_text_value(port_field(port, PortHost), TypeString, host.data(), host.size());
        if (id.empty()) {
            set_none(port_field(port, PortPortId));
        } else {
            int64_t n = 0;
            for (char c : id) {
                // The test of n before each digit keeps it small however long the text is.
                // "999999" is refused at its sixth digit, while "99999" leaves the loop and is
                // refused by the test after it.
                if (c < '0' || c > '9' || n > 65535) raise1(ErrorCode::InvalidSpec, spec);
                n = n * 10 + (c - '0');
            }
            if (n > 65535) raise1(ErrorCode::InvalidSpec, spec);
            set_integer(port_field(port, PortPortId), static_cast<int32_t>(n));
        }
    }
    ValueCell* host = port_field(port, PortHost);
    if (is_string_kind(host->type)) {
        const std::string text = value_text(host);
        if (text.find('\0') != std::string::npos) raise1(ErrorCode::InvalidSpec, host);
        // A host of digits and dots alone must be a full dotted address: "1.2.3" is an error here
        // and is not passed on as a name to look up.
        if (!text.empty() && text.find_first_not_of("0123456789.") == std::string::npos) {
            uint8_t ip[4];
            if (!net_parse_address(text, ip)) raise1(ErrorCode::InvalidSpec, host);
            net_set_address(port_field(port, PortHost), ip);
        }
    } else if (host->type == TypeTuple) {
        if (tuple_length(host) != 4) raise1(ErrorCode::InvalidSpec, host);
    } else if (host->type != TypeNone) {
        raise1(ErrorCode::InvalidSpec, host);
    }
    const ValueCell* id = port_field(port, PortPortId);
    if (id->type != TypeNone && (id->type != TypeInteger || cell_int(id) < 0 || cell_int(id) > 65535))
        raise1(ErrorCode::InvalidSpec, id);
    ValueCell* target = port_field(port, PortTarget);
    // A target that was not given defaults to the host text. A port without a host keeps none.
    if (target->type == TypeNone) {
        const std::string name = net_host_text(port);
        if (!name.empty()) make_text_value(port_field(port, PortTarget), TypeString, name.data(), name.size());
    }
}

int64_t net_timeout_ms(const ValueCell* port) {
    const ValueCell* t = port_field(port, PortTimeout);
    if (t->type != TypeInteger) {
        t = nullptr;
        if (ValueCell* schemes = system_slot(SysSchemes); schemes && schemes->type == TypeObject) {
            ValueCell w;
            set_unbound_word(&w, TypeWord, intern("default"));
            ValueCell* d = find_value(cell_context(schemes), &w);
            if (d && d->type == TypeObject) {
                // The default scheme's object is read with the same field index as a port, so its
                // fields must lie in the same order.
                const ValueCell* dt = block_at(context_values(cell_context(d)), PortTimeout);
                if (dt->type == TypeInteger) t = dt;
            }
        }
    }
    const int64_t seconds = t ? cell_int(t) : 30;
    // The field counts in seconds, so 30 gives 30000. A negative value becomes 0 here, because
    // net_wait_socket would take a negative limit as no limit at all.
    return seconds < 0 ? 0 : seconds * 1000;
}

namespace {
// The callback for the wait loop. Its data pointer is the address of a flag in the net_wait_socket
// call that is waiting.
void mark_ready(int, unsigned, void* data) { *static_cast<bool*>(data) = true; }
}  // namespace

bool net_wait_socket(int fd, unsigned events, int64_t timeout_ms) {
    bool ready = false;
    // The loop now holds the address of a local variable, so the entry must be removed on each way
    // out, including the one that halts.
    const int handle = plat_wait_add(fd, events, mark_ready, &ready);
    const int64_t deadline = timeout_ms < 0 ? -1 : plat_ticks_ms() + timeout_ms;
    while (!ready) {
        // Recomputed on every round, because plat_wait_once may return for other work of the loop
        // without this socket being ready. A limit of 0 ends before the first wait and gives
        // false.
        const int64_t left = deadline < 0 ? -1 : deadline - plat_ticks_ms();
        if (deadline >= 0 && left <= 0) break;
        if (plat_wait_once(left) == WaitOutcome::Interrupted) {
            // Must come before halt_program, which does not come back here; the entry would
            // otherwise outlive the flag it points to.
            plat_wait_remove(handle);
            halt_program();
        }
    }
    plat_wait_remove(handle);
    return ready;
}

// Accepts nothing, a single word or a block of words. The block [read write] gives 1 | 2 = 3, and
// a repeated word changes nothing. Since a bad word raises, the opens call this early just for the
// check.
uint32_t net_async_bits(const ValueCell* port) {
    const ValueCell* a = port_field(port, PortAsyncModes);
    static const struct {
        const char* word;
        uint32_t bit;
    } words[] = {{"read", AsyncRead}, {"write", AsyncWrite}, {"accept", AsyncAccept}, {"connect", AsyncConnect},
                 {"ignore", AsyncIgnore}};
    auto bit_of = [&](const ValueCell* w) -> uint32_t {
        if (!is_word_kind(w->type)) raise1(ErrorCode::InvalidArg, w);
        for (const auto& e : words)
            if (canonical(intern(e.word)) == canonical(w->d1)) return e.bit;
        raise1(ErrorCode::InvalidArg, w);
    };
    if (a->type == TypeNone || a->type == TypeUnset) return 0;
    if (a->type == TypeBlock) {
        uint32_t bits = 0;
        Series* b = cell_series(a);
        // Counting starts at the block's index, so words before the current position are ignored.
        for (uint32_t i = cell_index(a); i < b->tail; ++i) bits |= bit_of(block_at(b, i));
        return bits;
    }
    return bit_of(a);
}

void net_set_async(const ValueCell* port, uint32_t bits) {
    if (!bits) {
        set_none(port_field(port, PortAsyncModes));
        return;
    }
    Series* b = make_block(2);
    ValueCell bv;
    set_series(&bv, TypeBlock, b, 0);
    // The block is held because intern and append_value may allocate before the port's field
    // refers to it.
    ValueSave keep(&bv);
    if (bits & AsyncRead) {
        ValueCell w;
        set_unbound_word(&w, TypeWord, intern("read"));
        *append_value(b) = w;
    }
    if (bits & AsyncWrite) {
        ValueCell w;
        set_unbound_word(&w, TypeWord, intern("write"));
        *append_value(b) = w;
    }
    *port_field(port, PortAsyncModes) = bv;
}

void net_would_block(const ValueCell* port) {
    const std::string host = net_host_text(port);
    raise_text(ErrorCode::WouldBlock, host.empty() ? std::string("listen port") : host);
}

#pragma once
// The TLS layer of the ssl scheme. The port layer owns the socket, waits in
// the wait loop and raises the errors; a session only turns bytes into TLS
// records and back. Sessions live in a higher layer, which installs its
// functions at start-up (net_install_tls); until then the ssl scheme does
// not exist.

#include <cstddef>
#include <string>

enum class TlsStatus {
    Done,       // the step finished
    WantRead,   // wait until the socket is readable, then repeat the step
    WantWrite,  // wait until the socket is writable, then repeat the step
    Closed,     // the peer ended the session (close_notify or end of stream)
    Failed,     // the session is broken; the error text says why
};

struct TlsSettings {
    std::string server_name;  // sent as SNI and checked against the certificate (a name or dotted address)
    bool verify = true;       // check the certificate chain and the name
    std::string ca_file;      // trusted certificates besides the system store; empty: none
};

struct TlsTransport {
    // A client session over the connected, non-blocking socket [fd]; null
    // with [error] set when none can be made.
    void* (*start)(int fd, const TlsSettings& settings, std::string* error);
    TlsStatus (*handshake)(void* session, std::string* error);
    // Done with [*count] > 0 bytes moved, or another status.
    TlsStatus (*read)(void* session, void* bytes, size_t length, size_t* count, std::string* error);
    TlsStatus (*write)(void* session, const void* bytes, size_t length, size_t* count, std::string* error);
    // Bytes decrypted and held in the session, readable without the socket.
    size_t (*pending)(void* session);
    // Sends close_notify (without waiting for the peer's) and frees the
    // session; the socket stays open.
    void (*finish)(void* session);
};

// Installs [transport] and registers the ssl scheme.
void net_install_tls(const TlsTransport* transport);

#include "crypto/tls_transport.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "crypto/libcrypto.h"
#include "crypto/libssl.h"
#include "platform/net.h"
#include "ports/net_tls.h"

// The records travel through a BIO of our own over the platform's socket
// calls rather than the library's socket BIO: those send without
// MSG_NOSIGNAL, and a peer that goes away mid-write would kill the program.

namespace {

struct Session {
    SSL* ssl = nullptr;
    int fd = -1;
    std::string name;
    bool verify = true;
    bool established = false;
    bool broken = false;
    bool at_end = false;  // the socket reached the end of its stream
};

BIO_METHOD* g_method = nullptr;

int bio_write(BIO* bio, const char* data, size_t length, size_t* written) {
    const LibCrypto* c = libcrypto();
    auto* s = static_cast<Session*>(c->BIO_get_data(bio));
    c->BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    *written = 0;
    const int64_t n = plat_socket_send(s->fd, data, length);
    if (n > 0) {
        *written = static_cast<size_t>(n);
        return 1;
    }
    if (n == NetWouldBlock) c->BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
    return 0;
}

int bio_read(BIO* bio, char* data, size_t length, size_t* got) {
    const LibCrypto* c = libcrypto();
    auto* s = static_cast<Session*>(c->BIO_get_data(bio));
    c->BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    *got = 0;
    const int64_t n = plat_socket_receive(s->fd, data, length);
    if (n > 0) {
        *got = static_cast<size_t>(n);
        return 1;
    }
    if (n == NetWouldBlock) c->BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    if (n == 0) s->at_end = true;
    return 0;  // 0 with no retry flag: the end of the stream, or a failed socket
}

// The library asks whether a read that gave nothing was the end of the
// stream (as against a failure) before it treats it as a close.
long bio_ctrl(BIO* bio, int command, long, void*) {
    if (command == BIO_CTRL_FLUSH) return 1;
    if (command == BIO_CTRL_EOF) return static_cast<Session*>(libcrypto()->BIO_get_data(bio))->at_end ? 1 : 0;
    return 0;
}

BIO_METHOD* bio_method() {
    if (!g_method) {
        const LibCrypto* c = libcrypto();
        BIO_METHOD* m = c->BIO_meth_new(c->BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kesto socket");
        if (!m) return nullptr;
        c->BIO_meth_set_write_ex(m, bio_write);
        c->BIO_meth_set_read_ex(m, bio_read);
        c->BIO_meth_set_ctrl(m, bio_ctrl);
        g_method = m;
    }
    return g_method;
}

// The library's first queued error as text, the queue emptied.
std::string library_error() {
    const LibCrypto* c = libcrypto();
    const unsigned long code = c->ERR_get_error();
    c->ERR_clear_error();
    if (!code) return std::string();
    char text[256];
    c->ERR_error_string_n(code, text, sizeof text);
    return text;
}

// One context per CA file ("" for the system store alone), and one that
// trusts nothing for sessions that check nothing: loading the store is the
// slow part of a first connection, and it never changes.
std::map<std::string, SSL_CTX*> g_contexts;
SSL_CTX* g_unchecked = nullptr;

// At exit, before the library's own clean-up (registered earlier, so run
// later): what is still held then would never be released.
void free_contexts() {
    const LibSsl* l = libssl();
    for (auto& [file, ctx] : g_contexts) l->SSL_CTX_free(ctx);
    g_contexts.clear();
    if (g_unchecked) l->SSL_CTX_free(g_unchecked);
    g_unchecked = nullptr;
    if (g_method) libcrypto()->BIO_meth_free(g_method);
    g_method = nullptr;
}

SSL_CTX* context_for(const std::string& ca_file, bool verify, std::string* error) {
    static const bool registered = (std::atexit(free_contexts), true);
    (void)registered;
    if (!verify && g_unchecked) return g_unchecked;
    if (verify)
        if (auto found = g_contexts.find(ca_file); found != g_contexts.end()) return found->second;
    const LibSsl* l = libssl();
    SSL_CTX* ctx = l->SSL_CTX_new(l->TLS_client_method());
    if (!ctx) {
        *error = "cannot make a TLS context: " + library_error();
        return nullptr;
    }
    l->SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    l->SSL_CTX_ctrl(ctx, SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    // Records are taken from the socket in as few reads as it allows, not
    // header and body apart.
    l->SSL_CTX_ctrl(ctx, SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
    // Most servers close without close_notify once their reply is whole;
    // the reply's own length or chunking tells whether it is.
    l->SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!verify) {
        g_unchecked = ctx;
        return ctx;
    }
    // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR.
    l->SSL_CTX_set_default_verify_paths(ctx);
    libcrypto()->ERR_clear_error();  // a missing default directory is no failure
    if (!ca_file.empty() && l->SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr) != 1) {
        *error = "cannot read the CA file " + ca_file + ": " + library_error();
        l->SSL_CTX_free(ctx);
        return nullptr;
    }
    g_contexts[ca_file] = ctx;
    return ctx;
}

bool is_address(const std::string& name) {
    return !name.empty() && (name.find_first_not_of("0123456789.") == std::string::npos ||
                             name.find(':') != std::string::npos);
}

void* tls_start(int fd, const TlsSettings& settings, std::string* error) {
    const LibSsl* l = libssl();
    const LibCrypto* c = libcrypto();
    if (!l || !c) {
        *error = "the TLS library libssl.so.3 cannot be loaded";
        return nullptr;
    }
    c->ERR_clear_error();
    if (settings.verify && settings.server_name.empty()) {
        *error = "no host name to verify the certificate against";
        return nullptr;
    }
    SSL_CTX* ctx = context_for(settings.ca_file, settings.verify, error);
    BIO_METHOD* method = ctx ? bio_method() : nullptr;
    if (!ctx) return nullptr;
    auto s = std::make_unique<Session>();
    s->fd = fd;
    s->name = settings.server_name;
    s->verify = settings.verify;
    s->ssl = method ? l->SSL_new(ctx) : nullptr;
    BIO* bio = s->ssl ? c->BIO_new(method) : nullptr;
    if (!bio) {
        if (s->ssl) l->SSL_free(s->ssl);
        *error = "cannot start a TLS session: " + library_error();
        return nullptr;
    }
    c->BIO_set_data(bio, s.get());
    c->BIO_set_init(bio, 1);
    l->SSL_set_bio(s->ssl, bio, bio);
    const bool address = is_address(s->name);
    bool named = true;
    if (settings.verify) {
        l->SSL_set_verify(s->ssl, SSL_VERIFY_PEER, nullptr);
        named = address ? c->X509_VERIFY_PARAM_set1_ip_asc(l->SSL_get0_param(s->ssl), s->name.c_str()) == 1
                        : l->SSL_set1_host(s->ssl, s->name.c_str()) == 1;
    } else {
        l->SSL_set_verify(s->ssl, SSL_VERIFY_NONE, nullptr);
    }
    // Server Name Indication is for names; an address is never sent.
    if (named && !address && !s->name.empty())
        named = l->SSL_ctrl(s->ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                            const_cast<char*>(s->name.c_str())) == 1;
    if (!named) {
        l->SSL_free(s->ssl);
        *error = "cannot use the host name " + settings.server_name + ": " + library_error();
        return nullptr;
    }
    l->SSL_set_connect_state(s->ssl);
    return s.release();
}

// What a failed call of [s] returned [r] means.
TlsStatus failure(Session* s, int r, const char* what, std::string* error) {
    const LibSsl* l = libssl();
    const int e = l->SSL_get_error(s->ssl, r);
    if (e == SSL_ERROR_WANT_READ) return TlsStatus::WantRead;
    if (e == SSL_ERROR_WANT_WRITE) return TlsStatus::WantWrite;
    if (e == SSL_ERROR_ZERO_RETURN) {
        libcrypto()->ERR_clear_error();
        return TlsStatus::Closed;
    }
    s->broken = true;
    const long verified = l->SSL_get_verify_result(s->ssl);
    if (!s->established && s->verify && verified != X509_V_OK) {
        libcrypto()->ERR_clear_error();
        *error = "certificate verify failed for " + s->name + ": " +
                 libcrypto()->X509_verify_cert_error_string(verified);
        return TlsStatus::Failed;
    }
    std::string text = library_error();
    if (text.empty()) text = e == SSL_ERROR_SYSCALL ? "the connection was closed or reset" : "unknown failure";
    *error = std::string(what) + " with " + s->name + " failed: " + text;
    return TlsStatus::Failed;
}

TlsStatus tls_handshake(void* session, std::string* error) {
    auto* s = static_cast<Session*>(session);
    libcrypto()->ERR_clear_error();
    const int r = libssl()->SSL_do_handshake(s->ssl);
    if (r == 1) {
        s->established = true;
        return TlsStatus::Done;
    }
    return failure(s, r, "the TLS handshake", error);
}

TlsStatus tls_read(void* session, void* bytes, size_t length, size_t* count, std::string* error) {
    auto* s = static_cast<Session*>(session);
    *count = 0;
    libcrypto()->ERR_clear_error();
    const int r = libssl()->SSL_read_ex(s->ssl, bytes, length, count);
    if (r == 1) return TlsStatus::Done;
    return failure(s, r, "reading", error);
}

TlsStatus tls_write(void* session, const void* bytes, size_t length, size_t* count, std::string* error) {
    auto* s = static_cast<Session*>(session);
    *count = 0;
    libcrypto()->ERR_clear_error();
    const int r = libssl()->SSL_write_ex(s->ssl, bytes, length, count);
    if (r == 1) return TlsStatus::Done;
    return failure(s, r, "writing", error);
}

// Read-ahead may hold whole records not yet decrypted: those count too, or
// a wait on the socket would sleep on data already taken from it.
size_t tls_pending(void* session) {
    SSL* ssl = static_cast<Session*>(session)->ssl;
    const int n = libssl()->SSL_pending(ssl);
    if (n > 0) return static_cast<size_t>(n);
    return libssl()->SSL_has_pending(ssl) ? 1 : 0;
}

void tls_finish(void* session) {
    std::unique_ptr<Session> s(static_cast<Session*>(session));
    if (!s->ssl) return;
    // One try at close_notify: a socket that cannot take it now is being
    // closed anyway.
    if (s->established && !s->broken) libssl()->SSL_shutdown(s->ssl);
    libcrypto()->ERR_clear_error();
    libssl()->SSL_free(s->ssl);  // frees the BIO too
}

const TlsTransport k_transport = {tls_start, tls_handshake, tls_read, tls_write, tls_pending, tls_finish};

}  // namespace

void register_tls_transport() { net_install_tls(&k_transport); }

#pragma once
// OpenSSL's libssl, opened on first use like libcrypto (crypto/libcrypto.h):
// only a script that speaks TLS pays for loading it, and a machine without
// it still runs everything else.
//
// `libssl()` returns the table with every pointer set, or null when the
// library or one of its functions is missing. The socket BIO, the
// certificate checks' texts and the error queue are libcrypto's and are
// listed there.

#include <openssl/ssl.h>

#define KESTO_LIBSSL_FUNCTIONS(X)                                              \
    X(TLS_client_method, const SSL_METHOD*, (void))                            \
    X(SSL_CTX_new, SSL_CTX*, (const SSL_METHOD*))                              \
    X(SSL_CTX_free, void, (SSL_CTX*))                                          \
    X(SSL_CTX_set_options, uint64_t, (SSL_CTX*, uint64_t))                     \
    X(SSL_CTX_ctrl, long, (SSL_CTX*, int, long, void*))                        \
    X(SSL_CTX_set_default_verify_paths, int, (SSL_CTX*))                       \
    X(SSL_CTX_load_verify_locations, int, (SSL_CTX*, const char*, const char*)) \
    X(SSL_new, SSL*, (SSL_CTX*))                                               \
    X(SSL_free, void, (SSL*))                                                  \
    X(SSL_ctrl, long, (SSL*, int, long, void*))                                \
    X(SSL_set_bio, void, (SSL*, BIO*, BIO*))                                   \
    X(SSL_set_verify, void, (SSL*, int, SSL_verify_cb))                        \
    X(SSL_set1_host, int, (SSL*, const char*))                                 \
    X(SSL_get0_param, X509_VERIFY_PARAM*, (SSL*))                              \
    X(SSL_set_connect_state, void, (SSL*))                                     \
    X(SSL_do_handshake, int, (SSL*))                                           \
    X(SSL_read_ex, int, (SSL*, void*, size_t, size_t*))                        \
    X(SSL_write_ex, int, (SSL*, const void*, size_t, size_t*))                 \
    X(SSL_pending, int, (const SSL*))                                          \
    X(SSL_has_pending, int, (const SSL*))                                      \
    X(SSL_get_error, int, (const SSL*, int))                                   \
    X(SSL_shutdown, int, (SSL*))                                               \
    X(SSL_get_verify_result, long, (const SSL*))

struct LibSsl {
#define KESTO_LIBSSL_POINTER(name, result, params) result(*name) params;
    KESTO_LIBSSL_FUNCTIONS(KESTO_LIBSSL_POINTER)
#undef KESTO_LIBSSL_POINTER
};

const LibSsl* libssl();

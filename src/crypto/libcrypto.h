#pragma once
// OpenSSL's libcrypto, opened on first use instead of being linked: loading
// and relocating it costs more than the rest of start-up, and most scripts
// never take a digest.
//
// Each function the crypto code calls is listed once here; `libcrypto()`
// returns the table with every pointer set, or null when the library or one
// of the functions is missing (callers then report the operation failed).

#include <openssl/evp.h>

#define KESTO_LIBCRYPTO_FUNCTIONS(X)                                                 \
    X(EVP_sha1, const EVP_MD*, (void))                                               \
    X(EVP_md5, const EVP_MD*, (void))                                                \
    X(EVP_MD_CTX_new, EVP_MD_CTX*, (void))                                           \
    X(EVP_MD_CTX_free, void, (EVP_MD_CTX*))                                          \
    X(EVP_DigestInit_ex, int, (EVP_MD_CTX*, const EVP_MD*, ENGINE*))                 \
    X(EVP_DigestUpdate, int, (EVP_MD_CTX*, const void*, size_t))                     \
    X(EVP_DigestFinal_ex, int, (EVP_MD_CTX*, unsigned char*, unsigned int*))

struct LibCrypto {
#define KESTO_LIBCRYPTO_POINTER(name, result, params) result(*name) params;
    KESTO_LIBCRYPTO_FUNCTIONS(KESTO_LIBCRYPTO_POINTER)
#undef KESTO_LIBCRYPTO_POINTER
};

const LibCrypto* libcrypto();

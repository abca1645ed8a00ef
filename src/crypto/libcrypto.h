/*
 * Turns one list of names, result types and parameter lists into a table of typed function
 * pointers through which OpenSSL is called. The list is a macro that takes another macro: here it
 * declares the table's members, and in libcrypto.cpp it looks up the symbol for each of them. A
 * caller first asks `libcrypto()` for the table, must test the pointer for null, and then calls
 * through the members. All callers share that one table, filled once. Ciphers from the legacy
 * provider need `libcrypto_legacy_ciphers()` as a further step, since finding the functions does
 * not load that provider.
 */
#pragma once
// OpenSSL's libcrypto, opened on first use instead of being linked: loading
// and relocating it costs more than the rest of start-up, and most scripts
// never take a digest.
//
// Each function the crypto code calls is listed once here; `libcrypto()`
// returns the table with every pointer set, or null when the library or one
// of the functions is missing (callers then report the operation failed).
// The low-level RSA, DH and DSA calls are the library's own, reached through
// the table, so the deprecation of their declarations does not apply.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509_vfy.h>

#define KESTO_LIBCRYPTO_FUNCTIONS(X)                                                                  \
    X(EVP_sha1, const EVP_MD*, (void))                                                                \
    X(EVP_md5, const EVP_MD*, (void))                                                                 \
    X(EVP_MD_CTX_new, EVP_MD_CTX*, (void))                                                            \
    X(EVP_MD_CTX_free, void, (EVP_MD_CTX*))                                                           \
    X(EVP_DigestInit_ex, int, (EVP_MD_CTX*, const EVP_MD*, ENGINE*))                                  \
    X(EVP_DigestUpdate, int, (EVP_MD_CTX*, const void*, size_t))                                      \
    X(EVP_DigestFinal_ex, int, (EVP_MD_CTX*, unsigned char*, unsigned int*))                          \
    /* ciphers */                                                                                     \
    X(OSSL_PROVIDER_load, OSSL_PROVIDER*, (OSSL_LIB_CTX*, const char*))                               \
    X(OSSL_PROVIDER_unload, int, (OSSL_PROVIDER*))                                                    \
    X(EVP_CIPHER_fetch, EVP_CIPHER*, (OSSL_LIB_CTX*, const char*, const char*))                       \
    X(EVP_CIPHER_free, void, (EVP_CIPHER*))                                                           \
    X(EVP_CIPHER_CTX_new, EVP_CIPHER_CTX*, (void))                                                    \
    X(EVP_CIPHER_CTX_free, void, (EVP_CIPHER_CTX*))                                                   \
    X(EVP_CIPHER_CTX_set_key_length, int, (EVP_CIPHER_CTX*, int))                                     \
    X(EVP_CIPHER_CTX_set_padding, int, (EVP_CIPHER_CTX*, int))                                        \
    X(EVP_CipherInit_ex, int,                                                                         \
      (EVP_CIPHER_CTX*, const EVP_CIPHER*, ENGINE*, const unsigned char*, const unsigned char*, int)) \
    X(EVP_CipherUpdate, int, (EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int))      \
    /* big numbers */                                                                                 \
    X(BN_new, BIGNUM*, (void))                                                                        \
    X(BN_free, void, (BIGNUM*))                                                                       \
    X(BN_clear_free, void, (BIGNUM*))                                                                 \
    X(BN_dup, BIGNUM*, (const BIGNUM*))                                                               \
    X(BN_bin2bn, BIGNUM*, (const unsigned char*, int, BIGNUM*))                                       \
    X(BN_bn2bin, int, (const BIGNUM*, unsigned char*))                                                \
    X(BN_set_word, int, (BIGNUM*, BN_ULONG))                                                          \
    X(BN_get_word, BN_ULONG, (const BIGNUM*))                                                         \
    X(BN_num_bits, int, (const BIGNUM*))                                                              \
    X(BN_cmp, int, (const BIGNUM*, const BIGNUM*))                                                    \
    X(BN_is_odd, int, (const BIGNUM*))                                                                \
    X(BN_set_bit, int, (BIGNUM*, int))                                                                \
    X(BN_div, int, (BIGNUM*, BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*))                         \
    X(BN_mod_exp, int, (BIGNUM*, const BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*))               \
    X(BN_CTX_new, BN_CTX*, (void))                                                                    \
    X(BN_CTX_free, void, (BN_CTX*))                                                                   \
    X(BN_GENCB_new, BN_GENCB*, (void))                                                                \
    X(BN_GENCB_free, void, (BN_GENCB*))                                                               \
    X(BN_GENCB_set, void, (BN_GENCB*, int (*)(int, int, BN_GENCB*), void*))                           \
    /* RSA */                                                                                         \
    X(RSA_new, RSA*, (void))                                                                          \
    X(RSA_free, void, (RSA*))                                                                         \
    X(RSA_size, int, (const RSA*))                                                                    \
    X(RSA_set0_key, int, (RSA*, BIGNUM*, BIGNUM*, BIGNUM*))                                           \
    X(RSA_set0_factors, int, (RSA*, BIGNUM*, BIGNUM*))                                                \
    X(RSA_set0_crt_params, int, (RSA*, BIGNUM*, BIGNUM*, BIGNUM*))                                    \
    X(RSA_get0_key, void, (const RSA*, const BIGNUM**, const BIGNUM**, const BIGNUM**))               \
    X(RSA_get0_factors, void, (const RSA*, const BIGNUM**, const BIGNUM**))                           \
    X(RSA_get0_crt_params, void, (const RSA*, const BIGNUM**, const BIGNUM**, const BIGNUM**))        \
    X(RSA_generate_key_ex, int, (RSA*, int, BIGNUM*, BN_GENCB*))                                      \
    X(RSA_public_encrypt, int, (int, const unsigned char*, unsigned char*, RSA*, int))                \
    X(RSA_private_encrypt, int, (int, const unsigned char*, unsigned char*, RSA*, int))               \
    X(RSA_public_decrypt, int, (int, const unsigned char*, unsigned char*, RSA*, int))                \
    X(RSA_private_decrypt, int, (int, const unsigned char*, unsigned char*, RSA*, int))               \
    X(RSA_padding_add_PKCS1_type_1, int, (unsigned char*, int, const unsigned char*, int))            \
    X(RSA_padding_check_PKCS1_type_1, int, (unsigned char*, int, const unsigned char*, int, int))     \
    X(RSA_padding_add_PKCS1_type_2, int, (unsigned char*, int, const unsigned char*, int))            \
    /* Diffie-Hellman */                                                                              \
    X(DH_new, DH*, (void))                                                                            \
    X(DH_free, void, (DH*))                                                                           \
    X(DH_set0_pqg, int, (DH*, BIGNUM*, BIGNUM*, BIGNUM*))                                             \
    X(DH_set0_key, int, (DH*, BIGNUM*, BIGNUM*))                                                      \
    X(DH_get0_pqg, void, (const DH*, const BIGNUM**, const BIGNUM**, const BIGNUM**))                 \
    X(DH_get0_key, void, (const DH*, const BIGNUM**, const BIGNUM**))                                 \
    X(DH_generate_parameters_ex, int, (DH*, int, int, BN_GENCB*))                                     \
    X(DH_generate_key, int, (DH*))                                                                    \
    X(DH_compute_key, int, (unsigned char*, const BIGNUM*, DH*))                                      \
    /* DSA */                                                                                         \
    X(DSA_new, DSA*, (void))                                                                          \
    X(DSA_free, void, (DSA*))                                                                         \
    X(DSA_set0_pqg, int, (DSA*, BIGNUM*, BIGNUM*, BIGNUM*))                                           \
    X(DSA_set0_key, int, (DSA*, BIGNUM*, BIGNUM*))                                                    \
    X(DSA_get0_pqg, void, (const DSA*, const BIGNUM**, const BIGNUM**, const BIGNUM**))               \
    X(DSA_get0_key, void, (const DSA*, const BIGNUM**, const BIGNUM**))                               \
    X(DSA_generate_parameters_ex, int,                                                                \
      (DSA*, int, const unsigned char*, int, int*, unsigned long*, BN_GENCB*))                        \
    X(DSA_generate_key, int, (DSA*))                                                                  \
    X(DSA_do_sign, DSA_SIG*, (const unsigned char*, int, DSA*))                                       \
    X(DSA_do_verify, int, (const unsigned char*, int, DSA_SIG*, DSA*))                                \
    X(DSA_SIG_new, DSA_SIG*, (void))                                                                  \
    X(DSA_SIG_free, void, (DSA_SIG*))                                                                 \
    X(DSA_SIG_get0, void, (const DSA_SIG*, const BIGNUM**, const BIGNUM**))                           \
    X(DSA_SIG_set0, int, (DSA_SIG*, BIGNUM*, BIGNUM*))                                                \
    /* random bytes */                                                                                \
    X(RAND_bytes, int, (unsigned char*, int))                                                         \
    /* the socket side of TLS sessions, and the texts of their failures */                            \
    X(BIO_get_new_index, int, (void))                                                                 \
    X(BIO_meth_new, BIO_METHOD*, (int, const char*))                                                  \
    X(BIO_meth_free, void, (BIO_METHOD*))                                                             \
    X(BIO_meth_set_write_ex, int, (BIO_METHOD*, int (*)(BIO*, const char*, size_t, size_t*)))         \
    X(BIO_meth_set_read_ex, int, (BIO_METHOD*, int (*)(BIO*, char*, size_t, size_t*)))                \
    X(BIO_meth_set_ctrl, int, (BIO_METHOD*, long (*)(BIO*, int, long, void*)))                        \
    X(BIO_new, BIO*, (const BIO_METHOD*))                                                             \
    X(BIO_free, int, (BIO*))                                                                          \
    X(BIO_set_data, void, (BIO*, void*))                                                              \
    X(BIO_get_data, void*, (BIO*))                                                                    \
    X(BIO_set_init, void, (BIO*, int))                                                                \
    X(BIO_set_flags, void, (BIO*, int))                                                               \
    X(BIO_clear_flags, void, (BIO*, int))                                                             \
    X(X509_VERIFY_PARAM_set1_ip_asc, int, (X509_VERIFY_PARAM*, const char*))                          \
    X(X509_verify_cert_error_string, const char*, (long))                                             \
    X(ERR_get_error, unsigned long, (void))                                                           \
    X(ERR_error_string_n, void, (unsigned long, char*, size_t))                                       \
    /* the error queue, emptied after a failure so it never grows */                                  \
    X(ERR_clear_error, void, (void))

// Holds nothing but function pointers named after the functions, so a call reads `lib.BN_new()`.
// The members have no initialisers: the shared instance starts as null pointers because it is a
// static object. While loading, it can be partly filled, with some members set and others null, so
// code must take it from `libcrypto()`, which hands it out only when complete. The loader does not
// close the library again, so the pointers can be kept in references such as `DhKey::lib` for as
// long as a key lives.
struct LibCrypto {
// Makes one member from one entry: X(BN_cmp, int, (const BIGNUM*, const BIGNUM*)) becomes `int
// (*BN_cmp)(const BIGNUM*, const BIGNUM*);`. The parentheses round `*name` are needed, or the line
// would declare a member function returning a pointer. The loader casts each looked-up address to
// the type written in the list, so the compiler does not compare it with the prototype in the
// OpenSSL header. An entry with a wrong type still compiles, and calling through it is undefined;
// copy the prototype exactly when adding one.
#define KESTO_LIBCRYPTO_POINTER(name, result, params) result(*name) params;
    // The member types and the casts in `open_library` come from the same entries, so the two
    // cannot drift apart, and a new function needs one new entry and no edit here. The order of
    // the list sets the layout of the struct and nothing else, since lookups go by name. Code
    // built against an older list would disagree about the offsets, so everything that includes
    // this header has to be rebuilt together after a change to the list. The helper macro is
    // undefined right afterwards and does not reach the including files.
    KESTO_LIBCRYPTO_FUNCTIONS(KESTO_LIBCRYPTO_POINTER)
#undef KESTO_LIBCRYPTO_POINTER
};

// The first call opens the library and later calls return the stored pointer. Threads that arrive
// during the first call wait until it has finished, so none sees a half-filled table. A failure is
// final for the process: the once flag is spent even when nothing was found, and null comes back
// from then on without another attempt. The table is static and belongs to the loader, so callers
// do not free it. The providers have a once flag of their own, because their loading calls this
// function from inside its own guarded step.
const LibCrypto* libcrypto();

// Blowfish lives in the library's legacy provider. Loads it (and the
// default provider, which stops loading itself once any provider is loaded
// by hand) on first call; false when the legacy provider is not installed.
bool libcrypto_legacy_ciphers();

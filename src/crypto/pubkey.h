#pragma once
// The public-key natives of the RSA and DH/DSA components, their native
// tables (in the order the components' native definitions take them) and
// the components' init hooks, which make the key templates.

#include <cstdint>

#include "eval/function.h"

#define KESTO_DHDSA_NATIVES(X)                          \
    X("dh-make-key", native_dh_make_key)                \
    X("dh-generate-key", native_dh_generate_key)        \
    X("dh-compute-key", native_dh_compute_key)          \
    X("dsa-make-key", native_dsa_make_key)              \
    X("dsa-generate-key", native_dsa_generate_key)      \
    X("dsa-make-signature", native_dsa_make_signature)  \
    X("dsa-verify-signature", native_dsa_verify_signature)

#define KESTO_RSA_NATIVES(X)                    \
    X("rsa-make-key", native_rsa_make_key)      \
    X("rsa-generate-key", native_rsa_generate_key) \
    X("rsa-encrypt", native_rsa_encrypt)

#define KESTO_DECLARE_KEY_NATIVE(word, name) ValueCell* name(Frame frame, EvalPos* position);
KESTO_DHDSA_NATIVES(KESTO_DECLARE_KEY_NATIVE)
KESTO_RSA_NATIVES(KESTO_DECLARE_KEY_NATIVE)
#undef KESTO_DECLARE_KEY_NATIVE

const NativeFn* dhdsa_native_table();
uint32_t dhdsa_native_count();
const NativeFn* rsa_native_table();
uint32_t rsa_native_count();

// Init hooks: make the templates (once) and agree to the load.
bool init_dhdsa_component();
bool init_rsa_component();

#include "crypto/libcrypto.h"

#include <mutex>

#include "platform/shared_library.h"

namespace {

LibCrypto g_table;
const LibCrypto* g_loaded = nullptr;
std::once_flag g_once;
std::once_flag g_legacy_once;
bool g_legacy = false;

void open_library() {
    void* handle = plat_open_library("libcrypto.so.3");
    if (!handle) return;
    bool complete = true;
#define KESTO_LIBCRYPTO_LOOKUP(name, result, params)                                     \
    g_table.name = reinterpret_cast<result(*) params>(plat_library_symbol(handle, #name)); \
    complete = complete && g_table.name != nullptr;
    KESTO_LIBCRYPTO_FUNCTIONS(KESTO_LIBCRYPTO_LOOKUP)
#undef KESTO_LIBCRYPTO_LOOKUP
    if (complete) g_loaded = &g_table;
}

void load_legacy() {
    const LibCrypto* lib = libcrypto();
    if (!lib) return;
    // The default provider first: digests and AES keep working whatever
    // becomes of the legacy one.
    lib->OSSL_PROVIDER_load(nullptr, "default");
    g_legacy = lib->OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
    if (!g_legacy) lib->ERR_clear_error();
}

}  // namespace

const LibCrypto* libcrypto() {
    std::call_once(g_once, open_library);
    return g_loaded;
}

bool libcrypto_legacy_ciphers() {
    std::call_once(g_legacy_once, load_legacy);
    return g_legacy;
}

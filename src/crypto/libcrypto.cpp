#include "crypto/libcrypto.h"

#include <cstdlib>
#include <mutex>

#include "platform/shared_library.h"

namespace {

LibCrypto g_table;
const LibCrypto* g_loaded = nullptr;
std::once_flag g_once;
std::once_flag g_legacy_once;
bool g_legacy = false;
OSSL_PROVIDER* g_default_provider = nullptr;
OSSL_PROVIDER* g_legacy_provider = nullptr;

// At exit, before the library's own clean-up (registered earlier, so run
// later): a provider still held then would never be released.
void unload_providers() {
    if (g_legacy_provider) g_table.OSSL_PROVIDER_unload(g_legacy_provider);
    if (g_default_provider) g_table.OSSL_PROVIDER_unload(g_default_provider);
    g_legacy_provider = g_default_provider = nullptr;
}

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
    g_default_provider = lib->OSSL_PROVIDER_load(nullptr, "default");
    g_legacy_provider = lib->OSSL_PROVIDER_load(nullptr, "legacy");
    g_legacy = g_legacy_provider != nullptr;
    if (!g_legacy) lib->ERR_clear_error();
    std::atexit(unload_providers);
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

#include "crypto/libcrypto.h"

#include <mutex>

#include "platform/shared_library.h"

namespace {

LibCrypto g_table;
const LibCrypto* g_loaded = nullptr;
std::once_flag g_once;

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

}  // namespace

const LibCrypto* libcrypto() {
    std::call_once(g_once, open_library);
    return g_loaded;
}

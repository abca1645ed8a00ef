/*
 * Expands the header's function list into one symbol lookup per entry, run a single time under
 * g_once. g_loaded stays null unless every lookup succeeded, so callers never see a half-filled
 * g_table, and a failed load isn't retried.
 */
#include "crypto/libssl.h"

#include <mutex>

#include "platform/shared_library.h"

namespace {

LibSsl g_table;
const LibSsl* g_loaded = nullptr;
std::once_flag g_once;

void open_library() {
    void* handle = plat_open_library("libssl.so.3");
    if (!handle) return;
    bool complete = true;
#define KESTO_LIBSSL_LOOKUP(name, result, params)                                          \
    g_table.name = reinterpret_cast<result(*) params>(plat_library_symbol(handle, #name)); \
    complete = complete && g_table.name != nullptr;
    KESTO_LIBSSL_FUNCTIONS(KESTO_LIBSSL_LOOKUP)
#undef KESTO_LIBSSL_LOOKUP
    if (complete) g_loaded = &g_table;
}

}  // namespace

const LibSsl* libssl() {
    std::call_once(g_once, open_library);
    return g_loaded;
}

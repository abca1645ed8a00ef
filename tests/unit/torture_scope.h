#pragma once
// Collect before every allocation for the lifetime of the scope. Torture
// mode poisons released buffers and never hands them back, so what it
// allocates is kept from the leak checker's report.

#include "values/series.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

class TortureScope {
public:
    TortureScope() : m_limit(g_memory.ballast_limit), m_ballast(g_memory.ballast) {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
        g_memory.ballast_limit = 0;
        g_memory.ballast = 0;
    }
    ~TortureScope() {
        g_memory.ballast_limit = m_limit;
        g_memory.ballast = m_ballast;
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    TortureScope(const TortureScope&) = delete;
    TortureScope& operator=(const TortureScope&) = delete;

private:
    int32_t m_limit;
    int32_t m_ballast;
};

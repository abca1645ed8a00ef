#pragma once
// Table-driven checks of natives through source text, shared by the native
// test files; each table also runs collecting before every allocation.

#include <gtest/gtest.h>

#include <string>

#include "test_eval.h"

struct NativeCase {
    const char* source;
    const char* expected;
};

inline void run_cases(const NativeCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(eval_text(cases[i].source), cases[i].expected) << cases[i].source;
}

// The same table with the collector running before every allocation, so a
// value a native holds without a guard is caught.
inline void run_cases_tortured(const NativeCase* cases, size_t n) {
    eval_text("");  // boot outside torture mode
    const int32_t limit = g_memory.ballast_limit;
    const int32_t ballast = g_memory.ballast;
    g_memory.ballast_limit = 0;
    g_memory.ballast = 0;
    run_cases(cases, n);
    g_memory.ballast_limit = limit;
    g_memory.ballast = ballast;
}

// Integer arithmetic and the series actions come with the datatype
// handlers; cases that need them wait until those exist.
inline bool arithmetic_ready() { return eval_text("1 + 1") == "2"; }
inline bool series_actions_ready() { return eval_text("length? [a]") == "1"; }

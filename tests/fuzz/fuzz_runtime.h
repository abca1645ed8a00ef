#pragma once
// The booted interpreter for fuzz targets that reach the language: built
// once per process, with helpers to hand an input to KESTO code and run it.
// What an input makes is left to the collector; every input is run under a
// catch point, so a raised error is an expected result and only a crash,
// a sanitizer report or a failed check (`fuzz_fail`) is a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../support/leak_roots.h"
#include "boot/boot.h"
#include "base/fatal.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "platform/file.h"  // plat_ticks_ms
#include "text/mold.h"
#include "text/scanner.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

// An input may run for this long; then it is halted as Ctrl-C halts it.
// Rules that take exponential time are the script's own doing, not a fault.
constexpr int64_t FuzzInputMs = 500;
inline int64_t g_fuzz_deadline = 0;

inline bool fuzz_out_of_time() { return g_fuzz_deadline && plat_ticks_ms() > g_fuzz_deadline; }

inline void fuzz_boot() {
    boot_interpreter();
    register_header_arena_with_leak_checker();
    set_escape_poll(fuzz_out_of_time);
}

// Starts the time of one input.
inline void fuzz_begin_input() { g_fuzz_deadline = plat_ticks_ms() + FuzzInputMs; }

// A root copy of [source] scanned and bound to the global context, for code
// the target runs on every input.
inline ValueCell* fuzz_prepare(const char* source) {
    ValueCell* root = root_cell();
    *root = *scan_text(source, std::strlen(source));
    bind_block(global_context(), block_at(cell_series(root), 0), true);
    return root;
}

// Sets the global word [name] to [value].
inline void fuzz_set_global(const char* name, const ValueCell* value) {
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern(name));
    bind_word(global_context(), &word, true);
    set_var(&word, value);
}

// A new binary! or string! value holding [size] bytes from [data].
inline void fuzz_bytes_value(ValueCell* out, const uint8_t* data, size_t size, bool binary) {
    make_string_value(out, reinterpret_cast<const char*>(data), size);
    if (binary) out->type = TypeBinary;
}

// Runs [fn] under a catch point: true when it returned, false when it
// raised or was halted.
template <typename Fn>
bool fuzz_try(Fn fn) {
    CatchPoint point;
    try {
        fn();
        return true;
    } catch (const RaisedError&) {
        point.restore();
        return false;
    } catch (const HaltSignal&) {
        point.restore();
        return false;
    }
}

inline std::string fuzz_text(const Series* s) { return std::string(reinterpret_cast<const char*>(s->data), s->tail); }

// A broken property: reports it and stops, so libFuzzer keeps the input.
[[noreturn]] inline void fuzz_fail(const char* what, const std::string& a, const std::string& b = std::string()) {
    std::fprintf(stderr, "fuzz check failed: %s\n  first:  %s\n  second: %s\n", what, a.c_str(), b.c_str());
    std::abort();
}

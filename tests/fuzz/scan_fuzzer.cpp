// Scans arbitrary bytes. Syntax errors (and the overflow error of decimals)
// are expected results; a crash, an out-of-bounds read, undefined behaviour
// or a leak is a fault. Each input is scanned whole, then value by value as
// load/next does, and handed to every value builder in a buffer of exactly
// its length (no NUL after it), which checks that builders never read past
// their token.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "../support/leak_roots.h"
#include "eval/error.h"
#include "text/scanner.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// Headers that outlive an input: those in use after start-up and a warm-up
// scan, and the spellings of every symbol interned since. Anything else in
// use after an input was made by that input.
std::vector<uint8_t> g_lasting;  // 1 = lasting
uint32_t g_symbols_seen = 0;

void mark_lasting(uint32_t handle) {
    if (handle >= g_lasting.size()) g_lasting.resize(handle + 1024, 0);
    g_lasting[handle] = 1;
}

void snapshot_lasting_headers() {
    const uint32_t high = header_high_water();
    for (uint32_t h = 1; h < high; ++h)
        if (series_from_handle(h)->width != 0) mark_lasting(h);
    g_symbols_seen = symbol_count();
}

// The collector frees nothing yet, so release what the input made, except
// the spellings of the symbols it interned: those stay for good. Not traced
// for coverage: its loop over every header would dominate the run time and
// tell the fuzzer nothing about the scanner.
__attribute__((no_sanitize("coverage"))) void release_input_series() {
    for (unsigned i = 0; i < 3; ++i) set_unset(const_cast<ValueCell*>(last_error_arg(i)));
    for (uint32_t sym = g_symbols_seen + 1; sym <= symbol_count(); ++sym) mark_lasting(series_handle(symbol_spelling(sym)));
    g_symbols_seen = symbol_count();
    const uint32_t high = header_high_water();
    for (uint32_t h = 1; h < high; ++h) {
        Series* s = series_from_handle(h);
        if (s->width == 0 || (h < g_lasting.size() && g_lasting[h])) continue;
        free_series(s);
    }
}

template <typename Fn>
void expecting_errors(Fn fn) {
    CatchPoint point;
    try {
        fn();
    } catch (const RaisedError&) {
        point.restore();
    }
}

void scan_whole(const uint8_t* text, size_t size) {
    expecting_errors([&] {
        ValueCell out;
        scan_text(text, size, &out);
    });
}

void scan_value_by_value(const uint8_t* text, size_t size) {
    ScanState state;
    init_scan_state(&state, text, size);
    expecting_errors([&] {
        for (;;) {
            const uint8_t* before = state.begin;
            state.one_value = ScanOneValue;
            Series* block = scan_block(&state, ScanMode::None);
            if (block->tail == 0 || state.begin <= before) break;
        }
    });
}

void run_builders(const uint8_t* data, size_t size) {
    using Builder = const uint8_t* (*)(const uint8_t*, size_t, ValueCell*);
    static const Builder builders[] = {scan_integer, scan_decimal, scan_money, scan_time,  scan_date,
                                       scan_char,    scan_string,  scan_binary, scan_pair, scan_tuple,
                                       scan_file,    scan_email,   scan_url};
    // An exact-size copy: the sanitizer reports any read past its end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    for (Builder b : builders) {
        expecting_errors([&] {
            ValueCell out;
            const uint8_t* after = b(exact.get(), size, &out);
            if (after && (after < exact.get() || after > exact.get() + size)) __builtin_trap();
            if (!after && out.type != TypeEnd) __builtin_trap();
        });
    }
    for (unsigned base : {2u, 16u, 64u}) expecting_errors([&] { decode_base_text(exact.get(), size, base); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init_memory();
    init_symbols();
    register_header_arena_with_leak_checker();
    // The scanner makes its lasting series (its stack, the near cell) on
    // first use: a warm-up scan puts them, and its few values, in the snapshot.
    const char warm[] = "a [b] 12abc";
    scan_whole(reinterpret_cast<const uint8_t*>(warm), sizeof warm - 1);
    snapshot_lasting_headers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> text(data, data + size);
    text.push_back(0);
    scan_whole(text.data(), size);
    scan_value_by_value(text.data(), size);
    run_builders(data, size);
    release_input_series();
    return 0;
}

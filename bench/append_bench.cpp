// Time per append at the tail of a series that already holds N elements:
// one character to a string!, one value to a block!, through the evaluator
// (`insert tail s #"a"`). Amortised growth keeps the time per append flat
// as N goes from a thousand to a million.
//
// Build by hand against the release library, for example:
//   g++ -O2 -std=c++20 -Isrc bench/append_bench.cpp build/release/libkesto_core.a \
//       $(pkg-config --libs sdl2) -lz -lbenchmark -lpthread -o build/release/append_bench

#include <benchmark/benchmark.h>

#include <string>

#include "boot/boot.h"
#include "eval/eval.h"
#include "text/scanner.h"
#include "values/context.h"
#include "values/series.h"

namespace {

// A bound, root-held block of [source].
Series* compile(const std::string& source) {
    ValueCell block = *scan_text(source.data(), source.size());
    Series* b = cell_series(&block);
    add_root_block(b);
    bind_block(global_context(), block_at(b, 0), true);
    return b;
}

// Sets the global word [name] to a series of [n] elements.
void fill(const char* name, bool block, int64_t n) {
    Series* s;
    if (block) {
        s = make_block(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) set_integer(block_at(s, static_cast<uint32_t>(i)), static_cast<int32_t>(i));
        s->tail = static_cast<uint32_t>(n);
        set_end(block_at(s, s->tail));
    } else {
        std::string text(static_cast<size_t>(n), 'x');
        s = make_string(text.data(), text.size());
    }
    ValueCell value;
    set_series(&value, block ? TypeBlock : TypeString, s, 0);
    ValueSave keep(&value);
    Series* word = compile(name);
    set_var(block_at(word, 0), &value);
}

void append_one(benchmark::State& state, bool block) {
    boot_interpreter();
    fill(block ? "b" : "s", block, state.range(0));
    Series* step = compile(block ? "insert tail b 1" : "insert tail s #\"a\"");
    for (auto _ : state) benchmark::DoNotOptimize(do_block(step, 0));
    state.SetItemsProcessed(state.iterations());
}

void BM_AppendChar(benchmark::State& state) { append_one(state, false); }
void BM_AppendValue(benchmark::State& state) { append_one(state, true); }

}  // namespace

BENCHMARK(BM_AppendChar)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_AppendValue)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_MAIN();

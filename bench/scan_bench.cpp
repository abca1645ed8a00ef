// Scanner throughput on a generated 1 MB script (words, numbers, strings,
// nested blocks, paths, dates), and the cost of interning a spelling that
// already exists, which must allocate nothing.
//
// Target: at least 50 MB/s on one core (the bytes_per_second column).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "text/scanner.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// A deterministic script of about [bytes] bytes.
std::string make_script(size_t bytes) {
    // The list holds 14 words, the bound that both next(14) draws below rely on.
    static const char* const words[] = {"print", "either", "foreach", "value", "append", "copy", "length?",
                                        "insert", "find", "select", "make", "object!", "func", "return"};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        // The arithmetic wraps at 32 bits. The result comes from bit 16 upwards, because the low
        // bits of this kind of generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::string out = "KESTO [title: \"benchmark\"]\n\n";
    int depth = 0;
    // The size is tested before each token, so the script can pass [bytes] by one token, its
    // separator and up to six closing brackets.
    while (out.size() < bytes) {
        switch (next(12)) {
        case 0: case 1: case 2: out += words[next(14)]; break;
        case 3: out += "item-" + std::to_string(next(500)) + ":"; break;
        case 4: out += std::to_string(next(100000)); break;
        case 5: out += std::to_string(next(1000)) + "." + std::to_string(next(100)); break;
        case 6: out += "\"some text " + std::to_string(next(1000)) + " with ^\"quotes^\" and^/escapes\""; break;
        case 7: out += "system/options/" + std::string(words[next(14)]); break;
        // Days run from 1 to 28 and years from 2010 to 2029, so each date exists in the calendar.
        case 8: out += std::to_string(1 + next(28)) + "-Mar-20" + std::to_string(10 + next(20)) + "/10:30"; break;
        case 9:
            // Nesting stops at six open blocks, which also bounds the recursion of free_deep. At
            // that depth the draw yields a lit word instead.
            if (depth < 6) out += "[", ++depth;
            else out += "'lit";
            break;
        case 10:
            if (depth > 0) out += "]", --depth;
            else out += "%file.txt";
            break;
        // A comment reaches to the end of its line, so the token brings its own line feed, and
        // `continue` skips the separator.
        case 11: out += "; a comment\n"; continue;
        }
        // Seven draws in eight give a space, and a zero starts a new indented line.
        out += next(8) ? " " : "\n    ";
    }
    while (depth-- > 0) out += "]";
    return out;
}

// The collector does not free yet: give back what one scan made.
void free_deep(Series* block) {
    // Children are freed before the block because their cells are read from it. A series must be
    // reachable by one path only, or it would be freed twice.
    for (uint32_t i = 0; i < block->tail; ++i) {
        ValueCell* v = block_at(block, i);
        if (is_block_kind(v->type)) free_deep(cell_series(v));
        else if (is_string_kind(v->type)) free_series(cell_series(v));
    }
    free_series(block);
}

// Each benchmark calls this itself, so a filtered run of just one still has its memory and symbols
// ready.
void ensure_memory() {
    init_memory();
    init_symbols();
}

void BM_ScanScript(benchmark::State& state) {
    ensure_memory();
    const std::string script = make_script(1 << 20);
    for (auto _ : state) {
        ValueCell out;
        scan_text(script.data(), script.size(), &out);
        // Freeing is left out of the measured time, but it has to happen in each iteration or
        // memory would grow with the iteration count.
        state.PauseTiming();
        free_deep(cell_series(&out));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_ScanScript)->Unit(benchmark::kMillisecond);

// Adds free and total units over the pools below PoolSystem. Taking one unit from a free list
// lowers the sum by one, so comparing two sums reveals pool use.
uint64_t free_units() {
    uint64_t n = 0;
    for (unsigned p = 0; p < PoolSystem; ++p) n += pool_stats(p).free_count + pool_stats(p).total_units;
    return n;
}

void BM_InternExisting(benchmark::State& state) {
    ensure_memory();
    const char* spellings[] = {"foreach", "ForEach", "length?", "system", "a-longer-word-spelling"};
    // Interning each spelling once first means the timed loop meets none for the first time.
    for (const char* s : spellings) intern(s);
    // The snapshots come after that warm-up, so the counters below show only what the loop itself
    // used.
    const int32_t ballast = g_memory.ballast;
    const uint32_t headers = header_high_water();
    const uint32_t symbols = symbol_count();
    const uint64_t units = free_units();
    const uint64_t system_bytes = stats_total_bytes();
    uint32_t i = 0;
    // The 5 must equal the number of spellings.
    for (auto _ : state) benchmark::DoNotOptimize(intern(spellings[i++ % 5]));
    // The ballast falls as memory is handed out, so the old value minus the new one is the bytes
    // allocated.
    state.counters["bytes_allocated"] = static_cast<double>(ballast - g_memory.ballast);
    state.counters["new_headers"] = static_cast<double>(header_high_water() - headers);
    state.counters["new_symbols"] = static_cast<double>(symbol_count() - symbols);
    state.counters["pool_units_changed"] = static_cast<double>(free_units() != units);
    state.counters["system_bytes_added"] = static_cast<double>(stats_total_bytes() - system_bytes);
}
BENCHMARK(BM_InternExisting);

}  // namespace

BENCHMARK_MAIN();

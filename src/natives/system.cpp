// Host-facing natives: getenv, stats and recycle.

#include <climits>

#include "natives/native_util.h"
#include "natives/natives.h"
#include "platform/env.h"
#include "types/dispatch.h"
#include "values/collector.h"

// Lets a script read the host's environment, measure the interpreter's memory use and steer its
// collector. Each native finds its arguments and refinements in the frame by position; where
// several refinements are given, the first in the order tested wins. Without a refinement, stats
// gives one total in bytes and recycle runs in Collect mode.
ValueCell* native_getenv(Frame frame, EvalPos*) {
    const ValueCell var = *frame_arg(frame, 0);
    Series* s = cell_series(&var);
    const uint32_t at = cell_index(&var) < s->tail ? cell_index(&var) : s->tail;
    const std::string name(reinterpret_cast<const char*>(series_unit(s, at)), s->tail - at);
    // The lookup takes a NUL-terminated name, so an embedded NUL would make it search for the
    // shorter text before it.
    if (name.find('\0') != std::string::npos) return none_cell();
    const char* value = plat_getenv(name.c_str());
    if (!value) return none_cell();
    return make_string_value(nullptr, value, std::strlen(value));
}

ValueCell* native_stats(Frame frame, EvalPos*) {
    Series* block = nullptr;
    if (arg_given(frame, 0)) block = stats_pools_block();
    else if (arg_given(frame, 1)) {
        uint32_t counts[TypeCount];
        // Counted before the result block is made, so that block is not in its own figures.
        stats_types(counts);
        block = make_block(2 * TypeCount);
        SeriesGuard guard(block);
        for (unsigned t = 0; t < TypeCount; ++t) {
            *append_value(block) = *datatype_word(t);
            ValueCell* n = append_value(block);
            set_integer(n, counts[t] > INT32_MAX ? INT32_MAX : static_cast<int32_t>(counts[t]));
        }
    } else if (arg_given(frame, 2)) block = stats_series_block();
    else if (arg_given(frame, 3)) block = stats_frames_block();
    else if (arg_given(frame, 4)) block = stats_recycle_block();
    ValueCell* r = result_cell();
    if (block) {
        set_series(r, TypeBlock, block, 0);
        return r;
    }
    const uint64_t total = stats_total_bytes();
    // Integer cells are filled from an int32_t, so a total of 2147483648 or more comes back as a
    // decimal instead of wrapping.
    if (total <= INT32_MAX) set_integer(r, static_cast<int32_t>(total));
    else set_decimal(r, static_cast<double>(total));
    return r;
}

ValueCell* native_recycle(Frame frame, EvalPos*) {
    RecycleMode mode = RecycleMode::Collect;
    if (arg_given(frame, 0)) mode = RecycleMode::Off;
    else if (arg_given(frame, 1)) mode = RecycleMode::On;
    else if (arg_given(frame, 2)) mode = RecycleMode::Torture;
    recycle(mode);
    return unset_cell();
}

/*
 * Keeps the last raised error and its arguments in root cells, so that a throw need carry no data.
 * init_error_cells makes the cells and installs the hooks; after that record_raise fills them for
 * a numbered raise, and raise_error fills the error cell itself before it throws. The other two
 * hooks save the stack depths in a CatchState and wind the stacks back to them.
 */
#include "values/last_error.h"

#include "base/fatal.h"
#include "values/context.h"
#include "values/series.h"

namespace {

ErrorBuilder g_builder = nullptr;
ValueCell* g_last_error = nullptr;
ValueCell* g_last_args[3] = {nullptr, nullptr, nullptr};

void record_raise(int number, const ValueCell* const* args, unsigned count) {
    // Runs over all three cells whatever [count] is, so no argument of an earlier raise lingers:
    // with a count of 1, cells 1 and 2 become unset, as does a cell whose argument is null.
    for (unsigned i = 0; i < 3; ++i) {
        if (i < count && args[i]) *g_last_args[i] = *args[i];
        else set_unset(g_last_args[i]);
    }
    if (g_builder) {
        // The builder allocates, so hand it the root copies, not the
        // caller's cells, which may sit in a series that moves.
        const ValueCell* copies[3] = {g_last_args[0], g_last_args[1], g_last_args[2]};
        // [copies] has no null entries, so only [count] tells the builder which arguments were
        // given.
        g_builder(number, copies, count, g_last_error);
    } else {
        reset_cell(g_last_error, TypeError);
        g_last_error->d1 = g_last_error->d2 = 0;
        g_last_error->d3 = static_cast<uint32_t>(number);
    }
}

void save_stacks(CatchState& state) {
    const GuardTops tops = guard_tops();
    state.guard_bytes = tops.bytes;
    state.guard_blocks = tops.blocks;
    state.guard_saves = tops.saves;
    state.object_frames = object_frame_depth();
    const ArgumentMark mark = argument_mark();
    state.argument_chunk = mark.chunk;
    state.argument_offset = mark.offset;
}

void restore_stacks(const CatchState& state) {
    restore_guard_tops({state.guard_bytes, state.guard_blocks, state.guard_saves});
    unwind_object_frames(state.object_frames);
    // Windows taken without an entry (native arguments, handler frames).
    release_windows({state.argument_chunk, state.argument_offset});
}

}  // namespace

void set_error_builder(ErrorBuilder builder) { g_builder = builder; }
bool error_builder_ready() { return g_builder != nullptr; }

void init_error_cells() {
    g_last_error = root_cell();
    for (auto& a : g_last_args) a = root_cell();
    set_raise_recorder(record_raise);
    set_catch_hooks(CatchLayer::Values, save_stacks, restore_stacks);
}

void raise_error(const ValueCell* error) {
    // A null cell means init_error_cells has not run and there is nowhere to keep the error.
    if (!g_last_error) crash("Error %d during start-up", static_cast<int>(error->d3));
    *g_last_error = *error;
    throw RaisedError{};
}

ValueCell* last_error_cell() { return g_last_error; }
// Gives 0 while the error cell does not exist yet.
int last_error_number() { return g_last_error ? static_cast<int>(g_last_error->d3) : 0; }
const ValueCell* last_error_arg(unsigned index) { return index < 3 ? g_last_args[index] : nullptr; }

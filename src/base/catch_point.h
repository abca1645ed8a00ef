#pragma once
// Catch points: the host state that an error returning to a try/catch must
// roll back.
//
// A catch point is a try/catch with a CatchPoint object made on entry; the
// handler calls restore(). Each layer that keeps such state (the guard
// stacks and object frames, the evaluator's position) installs a saver that
// fills its part of CatchState and a restorer that puts it back.

#include <cstdint>

struct Series;

struct CatchState {
    uint32_t guard_bytes = 0;  // guard stack tops
    uint32_t guard_blocks = 0;
    uint32_t guard_saves = 0;
    uint32_t object_frames = 0;  // object-frame depth
    uint32_t argument_chunk = 0;  // the argument stack's top
    uint32_t argument_offset = 0;
    Series* eval_series = nullptr;  // the evaluator's current position
    uint32_t eval_index = 0;
    int32_t trace_depth = 0;
    const void* where = nullptr;  // the evaluator's `where` word
};

using CatchSaver = void (*)(CatchState& state);
using CatchRestorer = void (*)(const CatchState& state);

enum class CatchLayer : unsigned { Values, Eval, Count };
// Installs the saver and restorer of [layer]; restore runs the layers in
// their order (values first).
void set_catch_hooks(CatchLayer layer, CatchSaver save, CatchRestorer restore);

class CatchPoint {
public:
    CatchPoint();
    // Restores the saved state and unwinds the object-frame stack.
    void restore() const;

private:
    CatchState m_state;
};

#pragma once
// Raising errors and catching them.
//
// Raising stores the error value in the last-raised-error root cell and
// throws RaisedError, which carries nothing. A catch point is a try/catch
// with a CatchPoint object that restores the guard stacks and the
// object-frame stack on the way back in. Signals (break, return, exit,
// throw) are returned error! values, never exceptions.

#include <cstdint>

#include "eval/error_codes.h"
#include "eval/eval.h"
#include "values/series.h"

struct RaisedError {};

// Builds the error value for [number] with up to three arguments into [out].
// Installed by the evaluator once the error prototype exists; until then
// raising is the crash "Error %d during start-up" at the outermost catch.
using ErrorBuilder = void (*)(int number, const ValueCell* const* args, unsigned count, ValueCell* out);
void set_error_builder(ErrorBuilder builder);
bool error_builder_ready();

[[noreturn]] void raise(ErrorCode code);
[[noreturn]] void raise1(ErrorCode code, const ValueCell* arg1);
[[noreturn]] void raise2(ErrorCode code, const ValueCell* arg1, const ValueCell* arg2);
[[noreturn]] void raise3(ErrorCode code, const ValueCell* arg1, const ValueCell* arg2, const ValueCell* arg3);
// Raises an error value already made.
[[noreturn]] void raise_error(const ValueCell* error);

// The last raised error (an error! cell; before the builder exists its d3
// holds the number and d1 is 0).
ValueCell* last_error_cell();
int last_error_number();
// The arguments of the last raise, as given (unset when not given).
const ValueCell* last_error_arg(unsigned index);

// Creates the root cells that raising needs. Part of memory start-up.
void init_error_cells();

// The host state that a catch point saves on entry and restores when an
// error returns to it: the guard tops, the object-frame depth and the
// evaluator's position, running function and trace depth.
class CatchPoint {
public:
    CatchPoint();
    // Restores the saved state and unwinds the object-frame stack.
    void restore() const;

private:
    GuardTops m_tops;
    uint32_t m_frames;
    EvalPos m_current;
    ValueCell m_where;
    int32_t m_trace_depth;
};

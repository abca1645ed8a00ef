// Natives that leave: break, exit, return, throw (returned signals), and
// halt and quit (exceptions that try never catches).

#include "base/fatal.h"
#include "base/raise.h"
#include "eval/error_value.h"
#include "eval/frame.h"
#include "natives/natives.h"
#include "values/context.h"

namespace {

// A signal: an error! numbered by its kind whose arg1 (and arg2) carry values.
ValueCell* make_signal(Signal kind, const ValueCell* arg1, const ValueCell* arg2) {
    ValueCell out;
    make_error(static_cast<int>(kind), &out);
    Series* values = context_values(cell_context(&out));
    if (arg1) *block_at(values, ErrSlotArg1) = *arg1;
    else set_unset(block_at(values, ErrSlotArg1));
    if (arg2) *block_at(values, ErrSlotArg2) = *arg2;
    else set_unset(block_at(values, ErrSlotArg2));
    ValueCell* r = result_cell();
    *r = out;
    return r;
}

}  // namespace

ValueCell* native_break(Frame frame, EvalPos*) {
    const bool has_value = arg_given(frame, 0);
    ValueCell value = *frame_arg(frame, 1);
    return make_signal(Signal::Break, has_value ? &value : nullptr, nullptr);
}

ValueCell* native_exit(Frame, EvalPos*) { return make_signal(Signal::Return, nullptr, nullptr); }

ValueCell* native_return(Frame frame, EvalPos*) {
    ValueCell value = *frame_arg(frame, 0);
    return make_signal(Signal::Return, &value, nullptr);
}

ValueCell* native_throw(Frame frame, EvalPos*) {
    ValueCell value = *frame_arg(frame, 0);
    const bool named = arg_given(frame, 1);
    ValueCell name = *frame_arg(frame, 2);
    return make_signal(Signal::Throw, &value, named ? &name : nullptr);
}

ValueCell* native_halt(Frame, EvalPos*) { halt_program(); }

ValueCell* native_quit(Frame frame, EvalPos*) {
    int status = 0;
    if (arg_given(frame, 0)) {
        // An exit status is one byte: anything else would arrive changed.
        const ValueCell* given = frame_arg(frame, 1);
        if (cell_int(given) < 0 || cell_int(given) > 255) raise1(ErrorCode::OutOfRange, given);
        status = cell_int(given);
    }
    quit_program(nullptr, status);
}

// The handler of error! values: only make and to, which build an error
// from a string (a user error) or a [category id args...] block.

#include "eval/error_value.h"
#include "eval/function.h"
#include "types/dispatch.h"
#include "values/action_list.h"

namespace {

ValueCell* error_handler(Frame frame, unsigned action) {
    if (action != ActMake && action != ActTo) cannot_use(TypeError, action);
    const ValueCell spec = *frame_arg(frame, 1);
    ValueCell* out = result_cell();
    make_error_from_spec(&spec, out);
    return out;
}

}  // namespace

void register_error_handler() { set_action_handler(TypeError, error_handler); }

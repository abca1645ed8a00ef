// The handler of datatype! values: comparisons, and make/to handed on to
// the handler of the datatype named.

#include "eval/function.h"
#include "types/dispatch.h"
#include "values/action_list.h"
#include "values/series.h"

namespace {

ValueCell* datatype_handler(Frame frame, unsigned action) {
    const ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    switch (action) {
    case ActSameQ:
    case ActEqualQ:
    case ActStrictEqualQ:
        return logic_cell(b->type == TypeDatatype && b->d1 == a->d1);
    case ActNotEqualQ:
    case ActStrictNotEqualQ:
        return logic_cell(!(b->type == TypeDatatype && b->d1 == a->d1));
    case ActMake:
    case ActTo: {
        const unsigned target = a->d1;
        // datatype! itself and the type sets name no single type to make.
        if (target == TypeDatatype || is_type_set(target) || target >= TypeCount) cannot_use(TypeDatatype, action);
        return action_handler(target)(frame, action);
    }
    default:
        cannot_use(TypeDatatype, action);
    }
}

}  // namespace

void register_datatype_handler() { set_action_handler(TypeDatatype, datatype_handler); }

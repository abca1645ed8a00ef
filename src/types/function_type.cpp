// The handler of native!, action!, op! and function! values.

#include "types/scalar.h"
#include "values/series.h"

namespace {

// Compares identity, not content: two functions match when all three payload words agree. The
// right-hand value can be of any datatype, so its type is tested before its payload counts.
bool same_function(const ValueCell* a, const ValueCell* b) {
    return is_function_kind(b->type) && b->type != TypeRoutine && a->d1 == b->d1 && a->d2 == b->d2 && a->d3 == b->d3;
}

// The argument words as a new block of plain unbound words.
ValueCell* argument_words(const ValueCell* f) {
    ValueCell* out = result_cell();
    Context* args = context_from_handle(f->d2);
    if (!args) {
        set_series(out, TypeBlock, make_block(0), 0);
        return out;
    }
    // Works on a copy, so that unbinding the words below leaves the function's own context
    // untouched.
    Series* words = copy_block(context_words(args), 0, 0, false);
    for (uint32_t i = 0; i < words->tail; ++i) {
        ValueCell* w = block_at(words, i);
        // Keeps the word's type and symbol and drops just its binding.
        set_unbound_word(w, w->type, w->d1);
    }
    set_series(out, TypeBlock, words, 0);
    return out;
}

// Parts run from 1 to 3; zero, negative or larger numbers raise PastEnd. Part 2 depends on the
// type: a block for function!, a number for action! and op!, none for native!.
ValueCell* function_part(const ValueCell* f, int64_t n) {
    ValueCell* out = result_cell();
    switch (n) {
    case 1:
        return argument_words(f);
    case 2:
        if (f->type == TypeFunction) {
            // Hands out the function's own series, not a copy, so edits through the result reach
            // the function.
            set_series(out, TypeBlock, series_from_handle(f->d3), 0);
            return out;
        }
        if (f->type == TypeAction || f->type == TypeOp) {  // ops are copies of actions
            set_integer(out, static_cast<int32_t>(f->d3));
            return out;
        }
        return none_cell();
    case 3:
        set_series(out, TypeBlock, series_from_handle(f->d1), 0);
        return out;
    default:
        raise(ErrorCode::PastEnd);
    }
}

ValueCell* function_handler(Frame frame, unsigned action) {
    const ValueCell* a = frame_arg(frame, 0);
    const ValueCell* b = frame_arg(frame, 1);
    switch (action) {
    case ActSameQ:
    case ActEqualQ:
    case ActStrictEqualQ:
        return logic_cell(same_function(a, b));
    case ActNotEqualQ:
    case ActStrictNotEqualQ:
        return logic_cell(!same_function(a, b));
    case ActFirst:
    case ActSecond:
    case ActThird:
        // Relies on the three action numbers being consecutive: ActThird - ActFirst + 1 gives 3.
        return function_part(a, action - ActFirst + 1);
    case ActPick: {
        const int64_t n = pick_index(b);
        return function_part(a, n);
    }
    default:
        // Passes the value's own type, as four datatypes share this handler.
        cannot_use(a->type, action);
    }
}

}  // namespace

void register_function_handler() {
    set_action_handler(TypeNative, function_handler);
    set_action_handler(TypeAction, function_handler);
    set_action_handler(TypeOp, function_handler);
    set_action_handler(TypeFunction, function_handler);
}

/*
 * Lets catch points cover the evaluator: one hook copies its position, trace depth and `where` out
 * of g_eval, the other puts them back, and init_eval_catch_state registers both.
 */
#include "eval/error.h"

#include <cstring>

#include "eval/eval.h"

namespace {


void save_eval(CatchState& state) {
    state.eval_series = g_eval.current.series;
    state.eval_index = g_eval.current.index;
    state.trace_depth = g_eval.trace_depth;
    state.where = g_eval.where;
}

void restore_eval(const CatchState& state) {
    g_eval.current = {state.eval_series, state.eval_index};
    g_eval.where = static_cast<const ValueCell*>(state.where);
    g_eval.trace_depth = state.trace_depth;
}

}  // namespace

void init_eval_catch_state() { set_catch_hooks(CatchLayer::Eval, save_eval, restore_eval); }

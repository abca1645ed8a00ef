/*
 * Lets a catch point carry the evaluator's position, `where` value and trace depth, through a save
 * and a restore hook registered for the Eval layer.
 */
#include "eval/error.h"

#include <cstring>

#include "eval/eval.h"

namespace {

static_assert(sizeof(CatchState::where) == sizeof(ValueCell));

void save_eval(CatchState& state) {
    state.eval_series = g_eval.current.series;
    state.eval_index = g_eval.current.index;
    state.trace_depth = g_eval.trace_depth;
    ValueCell where;
    // Until init_evaluator makes the root cell there is no `where`, so none is saved.
    if (g_eval.where) where = *g_eval.where;
    else set_none(&where);
    std::memcpy(state.where, &where, sizeof where);
}

void restore_eval(const CatchState& state) {
    g_eval.current = {state.eval_series, state.eval_index};
    if (g_eval.where) std::memcpy(static_cast<void*>(g_eval.where), state.where, sizeof state.where);
    g_eval.trace_depth = state.trace_depth;
}

}  // namespace

void init_eval_catch_state() { set_catch_hooks(CatchLayer::Eval, save_eval, restore_eval); }

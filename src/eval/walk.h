#pragma once
// The evaluator's inner steps shared by the block walk and argument
// gathering, inline in both.

#include "eval/eval.h"
#include "eval/error.h"
#include "values/signal.h"
#include "values/context.h"
#include "values/symbols.h"

// The stack check, the port closing and the escape poll, every
// CheckInterval steps.
[[gnu::noinline]] void run_checks();
// The counters shared by the block walk and every step keep the checks off
// the common path.
[[gnu::always_inline]] inline void run_counters() {
    if (--g_eval.check_count == 0) [[unlikely]]
        run_checks();
}

// Runs [block] from [index]: each expression in turn, the last one's value
// returned (an error! that is no signal is raised; a signal stops the
// block and is returned).
[[gnu::always_inline]] inline ValueCell* run_block(Series* block, uint32_t index) {
    const EvalPos saved = g_eval.current;
    EvalPos pos{block, index};
    // Only the last expression's value is returned, and nothing runs after
    // it: the cell eval_next gave still holds it, so no copy is kept per
    // expression.
    ValueCell* r = unset_cell();
    while (!pos.at_end()) {
        g_eval.current = pos;
        r = eval_next(&pos, false);
        if (r->type == TypeError) {
            if (!is_signal(r)) raise_error(r);
            g_eval.current = saved;
            return r;
        }
    }
    g_eval.current = saved;
    return r == result_cell() ? r : set_result(r);
}

// The slot a bound word names (its context is live, so no handle is 0).
inline ValueCell* bound_value(const ValueCell* word) {
    return block_at(series_at(context_at(word->d3)->values), word->d2);
}

// What eval_next would give at [pos] when that needs no evaluation: a value
// written out, a lit-word, a word whose value stands for itself or a
// get-word, with no op after it. Then [out] holds it, [pos] has moved on
// and the result is true; otherwise nothing has changed.
[[gnu::always_inline]] inline bool eval_plain(EvalPos* pos, ValueCell* out) {
    Series* s = pos->series;
    const uint32_t i = pos->index;
    if (i >= s->tail || g_eval.trace || g_eval.check_count <= 1) return false;
    const ValueCell* c = block_at(s, i);
    // The value after it must not be an op, which would take this one as
    // its left operand.
    if (i + 1 < s->tail) {
        const ValueCell* next = c + 1;
        if (next->type == TypeWord) {
            const uint32_t canon = canonical(next->d1);
            if (canon >= g_eval.op_first && canon <= g_eval.op_last) return false;
        }
    }
    if (c->type == TypeWord) {
        if (!word_is_bound(c)) return false;
        const ValueCell* value = bound_value(c);
        const uint8_t t = value->type;
        if (t < TypeObject || t == TypeLitWord || t == TypeLitPath) return false;
        *out = *value;
    } else if (c->type == TypeGetWord) {
        // Its variable's value as it is, functions included; an unbound
        // word or no value is left to eval_next and its errors.
        if (!word_is_bound(c)) return false;
        const ValueCell* value = bound_value(c);
        if (value->type == TypeUnset) return false;
        *out = *value;
    } else if ((c->type >= TypeRefinement && c->type <= TypeBlock) || c->type == TypeHash || c->type == TypeList) {
        *out = *c;
        out->flags1 = 0;  // a value keeps its flags2 (line breaks)
    } else if (c->type == TypeLitWord) {
        *out = *c;  // the word, its binding (flags1) kept
        out->type = TypeWord;
    } else {
        return false;
    }
    pos->index = i + 1;
    g_eval.check_count -= 1;
    return true;
}

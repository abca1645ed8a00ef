#pragma once
// The evaluator's inner steps shared by the block walk and argument
// gathering, inline in both.

#include "eval/eval.h"
#include "values/context.h"
#include "values/symbols.h"

// canonical(), read straight from the symbol table: the test for an op
// runs after nearly every value.
inline uint32_t canonical_of(uint32_t symbol) { return block_at(symbol_table(), symbol)->d1; }

// The slot a bound word names (its context is live, so no handle is 0).
inline ValueCell* bound_value(const ValueCell* word) {
    return block_at(series_at(context_at(word->d3)->values), word->d2);
}

// What eval_next would give at [pos] when that needs no evaluation: a value
// written out, or a word whose value stands for itself, with no op after
// it. Then [out] holds it, [pos] has moved on and the result is true;
// otherwise nothing has changed.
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
            const uint32_t canon = canonical_of(next->d1);
            if (canon >= g_eval.op_first && canon <= g_eval.op_last) return false;
        }
    }
    if (c->type == TypeWord) {
        if (!word_is_bound(c)) return false;
        const ValueCell* value = bound_value(c);
        const uint8_t t = value->type;
        if (t < TypeObject || t == TypeLitWord || t == TypeLitPath) return false;
        *out = *value;
    } else if ((c->type >= TypeRefinement && c->type <= TypeBlock) || c->type == TypeHash || c->type == TypeList) {
        *out = *c;
        out->flags1 = 0;  // a value keeps its flags2 (line breaks)
    } else {
        return false;
    }
    pos->index = i + 1;
    g_eval.check_count -= 1;
    return true;
}

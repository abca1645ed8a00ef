#pragma once
// The evaluator's inner steps shared by the block walk and argument
// gathering, inline in both.

#include "base/fatal.h"
#include "eval/eval.h"
#include "eval/error.h"
#include "eval/function.h"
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

// The slot a bound word names (its context is live, so no handle is 0),
// through the buffer address its context keeps. The sanitizer build checks
// that address against the value list at every read.
inline ValueCell* bound_value(const ValueCell* word) {
    const Context* c = context_at(word->d3);
#ifdef __SANITIZE_ADDRESS__
    if (c->cells != series_cells(series_at(c->values))) crash("A context's cells are not its value list's");
#endif
    return c->cells + word->d2;
}

// A value at [c] that needs no evaluation: a value written out, a lit-word,
// a word whose value stands for itself or a get-word. Then [out] holds what
// eval_next would give for it and the result is true; an op after it is the
// caller's to look for.
constexpr uint64_t type_bit(unsigned t) { return uint64_t{1} << t; }
constexpr uint64_t PlainKinds = type_bit(TypeWord) | type_bit(TypeGetWord) | type_bit(TypeLitWord) |
                                ((type_bit(TypeBlock + 1) - 1) & ~(type_bit(TypeRefinement) - 1)) | type_bit(TypeHash) |
                                type_bit(TypeList);

[[gnu::always_inline]] inline bool plain_value(const ValueCell* c, ValueCell* out) {
    // One test turns away what is never plain (a set-word, a paren, a path...).
    if (c->type >= TypeCount || !(PlainKinds >> c->type & 1)) return false;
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
    } else if (c->type == TypeLitWord) {
        *out = *c;  // the word, its binding (flags1) kept
        out->type = TypeWord;
    } else {
        copy_clearing_flags1(out, c);  // a value written out
    }
    return true;
}

// True when [c] is a word in the operator range: an op may follow a value
// and take it as its left operand.
[[gnu::always_inline]] inline bool op_word(const ValueCell* c) {
    if (c->type != TypeWord) return false;
    const uint32_t canon = canonical(c->d1);
    return canon >= g_eval.op_first && canon <= g_eval.op_last;
}

// The ops from [pos] on (an op word is there) applied to [left] as eval_next
// applies them, for an expression whose first value was taken without it.
// The result may be a signal.
ValueCell* apply_ops(const ValueCell* left, EvalPos* pos);

// What eval_next(pos, false) gives: a plain value is taken without a full
// evaluation step, and so are the ops after it whose right operands are
// numbers; the rest as eval_next takes them. [scratch] may hold the result.
[[gnu::always_inline]] inline ValueCell* eval_expression(EvalPos* pos, ValueCell* scratch) {
    Series* s = pos->series;
    const uint32_t i = pos->index;
    if (i >= s->tail || g_eval.trace || g_eval.check_count <= 1) return eval_next(pos, false);
    const ValueCell* c = block_at(s, i);
    if (!plain_value(c, scratch)) return eval_next(pos, false);
    pos->index = i + 1;
    g_eval.check_count -= 1;
    if (i + 1 < s->tail && op_word(c + 1)) return apply_ops(scratch, pos);
    return scratch;
}

// Assigning [v] to set-word [word]: set_var's checks, inline for the
// common case of a live slot of a word that is not protected.
inline void store_set_word(const ValueCell* word, const ValueCell* v) {
    Context* c = word_context(word);
    Series* values = context_values(c);
    Series* words = context_words(c);
    const uint32_t slot = word->d2;
    if (values && words && slot < values->tail && slot < words->tail &&
        !(block_at(words, slot)->flags2 & FlagProtected)) {
        ValueCell* target = block_at(values, slot);
        *target = *v;
        target->flags1 &= static_cast<uint8_t>(~FlagUntouched);
    } else {
        set_var(word, v);
    }
}

// The value of an expression at [pos] that starts with the word of a
// function or with a plain value, for eval_block_step: the call or the
// value, and the ops after it. Null when it starts otherwise (nothing has
// changed then). The caller has checked that two steps may be counted.
//
// A plain value is copied to [scratch], a local of the walk, which is
// cheaper to write and read than the result cell. The result cell's old
// value is dropped all the same, as eval_next would overwrite it: the
// collector keeps only the latest result alive through that cell.
[[gnu::always_inline]] inline ValueCell* quick_expression(EvalPos* pos, ValueCell* scratch) {
    Series* s = pos->series;
    const uint32_t i = pos->index;
    const ValueCell* c = block_at(s, i);
    ValueCell* r;
    const ValueCell* value = c->type == TypeWord && word_is_bound(c) ? bound_value(c) : nullptr;
    if (value && (value->type == TypeNative || value->type == TypeAction || value->type == TypeFunction)) {
        // The word's copy is the call's head for as long as the call runs;
        // the slot is handed over as it is (call_function copies the
        // function first).
        const ValueCell head = *c;
        pos->index = i + 1;
        g_eval.check_count -= 1;
        r = call_function(value, pos, &head, nullptr);
    } else {
        if (!plain_value(c, scratch)) return nullptr;
        result_cell()->type = TypeNone;
        pos->index = i + 1;
        g_eval.check_count -= 1;
        r = scratch;
    }
    if (pos->index < s->tail && op_word(block_at(s, pos->index))) return apply_ops(r, pos);
    return r;
}

// [r], which the caller has made sure is not its scratch cell. The
// optimizer cannot tell, and warns of a local's address returned.
[[gnu::always_inline]] inline ValueCell* not_scratch(ValueCell* r) {
    asm("" : "+r"(r));
    return r;
}

// One expression of a block walk at [pos], what eval_next(pos, false)
// gives: a call of the function a word names, and a plain value with the
// ops after it, each perhaps after one set-word, are taken without a full
// evaluation step. [scratch] may hold the result.
[[gnu::always_inline]] inline ValueCell* eval_block_step(EvalPos* pos, ValueCell* scratch) {
    if (g_eval.trace || g_eval.check_count <= 2) return eval_next(pos, false);
    Series* s = pos->series;
    const uint32_t i = pos->index;
    const ValueCell* c = block_at(s, i);
    if (c->type != TypeSetWord) {
        ValueCell* r = quick_expression(pos, scratch);
        return r ? r : eval_next(pos, false);
    }
    // One set-word and the value after it (a row of them takes eval_next).
    if (!word_is_bound(c) || i + 1 >= s->tail || c[1].type == TypeSetWord) return eval_next(pos, false);
    const ValueCell word = *c;
    // The set-word's step is counted now: once the value has run, the
    // count may be anywhere, and a decrement then could pass zero.
    pos->index = i + 1;
    g_eval.check_count -= 1;
    ValueCell* r = quick_expression(pos, scratch);
    if (!r) {
        pos->index = i;
        g_eval.check_count += 1;
        return eval_next(pos, false);
    }
    if (r->type <= TypeUnset) raise1(ErrorCode::NeedValue, &word);
    if (is_signal(r)) return r;
    store_set_word(&word, r);
    return r;
}

// Runs [block] from [index]: each expression in turn, the last one's value
// returned (an error! that is no signal is raised; a signal stops the
// block and is returned).
[[gnu::always_inline]] inline ValueCell* run_block(Series* block, uint32_t index) {
    // Saved and put back field by field, as it is written below.
    Series* const saved_series = g_eval.current.series;
    const uint32_t saved_index = g_eval.current.index;
    EvalPos pos{block, index};
    // Only the last expression's value is returned, and nothing runs after
    // it: the cell eval_next gave still holds it, so no copy is kept per
    // expression.
    ValueCell* r = unset_cell();
    ValueCell scratch;
    while (!pos.at_end()) {
        // Field by field: the index was just written on its own, and a
        // whole copy would wait for that store.
        g_eval.current.series = pos.series;
        g_eval.current.index = pos.index;
        r = eval_block_step(&pos, &scratch);
        if (r->type == TypeError) {
            if (!is_signal(r)) raise_error(r);
            break;
        }
    }
    g_eval.current.series = saved_series;
    g_eval.current.index = saved_index;
    if (r == &scratch) return set_result(&scratch);
    r = not_scratch(r);
    // A signal is handed on where it lies.
    if (r->type == TypeError) return r;
    return r == result_cell() ? r : set_result(r);
}

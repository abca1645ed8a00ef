#pragma once
// What the text layer asks of the layers above it.
//
// The parse dialect runs paren actions and compares block items, and the
// loader checks a script header's needs against the components. The
// evaluator, the comparison of values and the component table all live
// above this layer, so they are reached through this table, which the start
// sequence fills in before any script is loaded.

#include <cstdint>

#include "values/value.h"

struct TextHooks {
    ValueCell* (*do_block)(Series* block, uint32_t index);
    int (*compare_values)(const ValueCell* a, const ValueCell* b, bool case_sensitive);
    void (*make_error_args)(int number, const ValueCell* arg1, const ValueCell* arg2, ValueCell* out);
    Context* (*find_component)(const ValueCell* word);
    void (*check_stack)();  // raises when the host stack is near its budget
    const bool* trace;  // the evaluator's "Trace:" switch
    // A function! from a spec and a body, for the #[function! ...] construct.
    void (*make_function)(ValueCell* out, Series* spec, uint32_t spec_index, Series* body, uint32_t body_index);
    // A new block! of a list!'s values from its position, for `into`.
    void (*list_values)(const ValueCell* list, ValueCell* out);
    // Counts one evaluation step (the stack check and the escape poll), so
    // long work that evaluates nothing can be stopped with Ctrl-C. May halt.
    void (*count_step)();
};

void set_text_hooks(const TextHooks& hooks);
// The hooks; using one before they are set is the crash "Text hooks not set".
const TextHooks& text_hooks();

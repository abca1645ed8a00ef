#pragma once
// Function values: natives, actions, ops and user functions, and the call
// protocol that gathers their arguments.
//
// All four share one layout: d1 the spec block, d2 the argument context
// (null when the spec has no words), d3 the host-function index (natives),
// the action number (actions, ops) or the body block (functions).

#include <cstdint>

#include "eval/eval.h"
#include "values/series.h"

// A native: [frame] holds its arguments, argument i in cell i (refinements
// and their arguments in the order of the spec). [position] is the caller's
// position, so a native may take further values from the caller's block.
using NativeFn = ValueCell* (*)(Frame frame, EvalPos* position);

inline ValueCell* frame_arg(Frame frame, uint32_t i) { return frame + i; }
// The argument context of the native or action called with [frame] (its
// word list names the slots): the call keeps the function value in the
// cell before the arguments. Only for frames made by a call.
inline Context* frame_function_context(Frame frame) { return context_from_handle(frame[-1].d2); }

// --- native tables ---------------------------------------------------------
// `native` takes the next entry of the current table; every function taken
// is registered once, and a native! value holds its registry index.

void set_native_table(const NativeFn* functions, uint32_t count);
uint32_t native_table_next();
uint32_t register_native(NativeFn fn);
NativeFn native_at(uint32_t index);

// --- making ----------------------------------------------------------------

// Builds the argument context of [spec] from [index]; converts type blocks
// in place. Raises 305 on a set-word or a type word that names no datatype,
// 327 on a duplicated word. Null when the spec holds no words. May collect.
Context* make_arg_context(Series* spec, uint32_t index);
// The bodies of the boot natives `native`, `action` and `infix`.
ValueCell* make_native(Series* spec, uint32_t index);
ValueCell* make_action(Series* spec, uint32_t index);
ValueCell* make_infix(const ValueCell* name, const ValueCell* word);
// A function! value: spec and body are copied deep, the body bound to the
// argument context. Into [out].
void make_function(ValueCell* out, Series* spec, uint32_t spec_index, Series* body, uint32_t body_index);
// Defines a global word from "name spec..." with [kind] (native! or action!)
// and d3 [payload]. Boot errors 950 (already a native) and 951 (not a word).
void define_host_function(const char* text, uint8_t kind, uint32_t payload);
// The same for an unbound word [name_word] and the rest of the definition,
// [spec], already made; [what] names it in a boot error.
void define_host_spec(const ValueCell* name_word, Series* spec, uint8_t kind, uint32_t payload, const char* what);
// The copy of [function] made when an object holding it is cloned.
void copy_function_for_object(ValueCell* function, Context* new_object, Context* old_object);

// Resets the action counter; each `action` takes the next number.
void reset_action_counter();

// --- calling ---------------------------------------------------------------

// Calls [function] taking its arguments at [position]. [head] is the word
// that named it (for messages; may be null); [refinements] the remaining
// path elements or null.
ValueCell* call_function(const ValueCell* function, EvalPos* position, const ValueCell* head, EvalPos* refinements);
// Calls a function! with arguments from host code (null = none).
ValueCell* call_function_args(const ValueCell* function, const ValueCell* const* args, unsigned count);
// What a call of the function! [function] gives for the body result
// [result]: a `return` (or, with the catch and throw attributes, other
// signals) taken as the function's own.
ValueCell* apply_return_rules(const ValueCell* function, ValueCell* result);

// The attribute block of a function spec (first value when a block, second
// when the first is a string), or null.
const ValueCell* function_attributes(const ValueCell* function);

// The action-name table: the word of each action number, filled as the
// boot image defines them.
const ValueCell* action_name(unsigned number);
void record_action_name(unsigned number, uint32_t symbol);

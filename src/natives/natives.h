#pragma once
// The natives of the main table, in the order of their definitions in the
// boot image (see native_list.h).

#include <cstdint>

#include "eval/function.h"

#define KESTO_NATIVE_DECLARE(index, word, name) ValueCell* name(Context* frame, EvalPos* position);
#define X KESTO_NATIVE_DECLARE
#include "natives/native_list.h"
#undef X
#undef KESTO_NATIVE_DECLARE

const NativeFn* main_native_table();
uint32_t main_native_count();

// A refinement or optional argument slot is "used" when it is not none.
inline bool arg_given(Context* frame, uint32_t i) { return frame_arg(frame, i)->type != TypeNone; }
// Truth: none and false are false; every other value is true.
// The network trace switch of `trace/net`.
extern bool g_net_trace;

inline bool is_true(const ValueCell* v) { return !(v->type == TypeNone || (v->type == TypeLogic && v->d1 == 0)); }

// One expression of [block] from [index]: a block of its value and the
// position after it (do/next).
ValueCell* do_next(Series* block, uint32_t index);
// Runs the script file or URL [source] with its own system/script object;
// [args] (null: none) becomes system/script/args. The script's result, or
// an error! value when it cannot be read or has no header.
ValueCell* run_script(const ValueCell* source, const ValueCell* args, bool next);

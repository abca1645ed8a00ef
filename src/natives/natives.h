#pragma once
// The natives of the main table, in the order of their definitions in the
// boot image (see native_list.h).

#include <cstdint>

#include "eval/frame.h"
#include "eval/function.h"

#define KESTO_NATIVE_DECLARE(index, word, name) ValueCell* name(Frame frame, EvalPos* position);
#define X KESTO_NATIVE_DECLARE
#include "natives/native_list.h"
#undef X
#undef KESTO_NATIVE_DECLARE

const NativeFn* main_native_table();
uint32_t main_native_count();

// The network trace switch of `trace/net`.
extern bool g_net_trace;

// One expression of [block] from [index]: a block of its value and the
// position after it (do/next).
ValueCell* do_next(Series* block, uint32_t index);
// Runs the script file or URL [source] with its own system/script object;
// [args] (null: none) becomes system/script/args. The script's result, or
// an error! value when it cannot be read or has no header.
ValueCell* run_script(const ValueCell* source, const ValueCell* args, bool next);

#pragma once
// The evaluator: runs blocks one expression at a time.
//
// A position is a series and an index, never a raw cell pointer: code may
// change the block it is running (append to it, say), which can move the
// buffer. Every entry returns a pointer to the shared result cell (or a
// constant cell), valid until the next evaluation step: copy it to keep it.

#include <cstdint>

#include "values/series.h"
#include "values/signal.h"

struct EvalPos {
    Series* series;
    uint32_t index;

    ValueCell* cell() const { return block_at(series, index); }
    bool at_end() const { return index >= series->tail; }
};

// Evaluates every expression from [pos] to the end and returns the last
// result (unset for an empty block). An error! result that is no signal is
// raised; a signal stops the block and is returned.
ValueCell* do_block(Series* block, uint32_t index = 0);
// As do_block, for a block its caller keeps reachable for the whole run
// (a native's own argument, a running function's body): no guard is pushed.
ValueCell* do_block_held(Series* block, uint32_t index = 0);
// Binds [block] to the global context, adding its words, then do_block.
ValueCell* do_block_global(Series* block, uint32_t index = 0);
// Evaluates one expression at [pos] and advances it. With [no_infix],
// operators after the value are left for the caller.
ValueCell* eval_next(EvalPos* pos, bool no_infix);
// Evaluates every expression and collects the results in a new block.
ValueCell* reduce_block(Series* block, uint32_t index = 0);


// --- evaluator state -------------------------------------------------------

struct EvalState {
    EvalPos current;        // where the innermost do_block's expression began
    // The word the running user function was called by, or null: a copy
    // its caller holds for the whole call (the step's own copy of the cell).
    const ValueCell* where;
    bool trace;             // "Trace:" lines
    bool function_trace;    // call nesting lines
    int32_t trace_depth;    // never below 0
    uint32_t check_count;   // counts down to the stack check
    uint32_t escape_count;  // counts down to the escape poll
    uintptr_t stack_base;   // an address near the bottom of the host stack
    uint32_t op_first;      // canonical numbers of the operator words
    uint32_t op_last;
    ValueCell* negate;      // root copy of the negate action
};
extern EvalState g_eval;

// Records [base] (the address of a local of the program entry) as the
// bottom of the host stack; the stack check measures from it.
void set_stack_base(const void* base);
// Raises 902 when the host stack in use is near its budget.
void check_stack();
// Counts one step toward the stack check and the escape poll, as every
// evaluation step does, for natives that may work a long time without
// evaluating anything (parse), so Ctrl-C halts them too. May halt.
void count_eval_step();

// Polled every 100 blocks: true when the user asked to interrupt. Set by
// the console layer; until it exists nothing interrupts.
using EscapePoll = bool (*)();
void set_escape_poll(EscapePoll poll);
// Polls now, for host code that runs long outside the evaluator: true when
// the user asked to interrupt.
bool escape_requested();

// Builds the evaluator's root cells. Part of start-up, after the words.
void init_evaluator();

// Takes the operator range from the interned operator words.
void init_operator_range();

#pragma once
// Error values: an object {code, type, id, arg1, arg2, arg3, near, where}
// cloned from the error prototype. Numbers are category x 100 + position,
// mapped to words through `system/error`.

#include "values/series.h"

// Slots of an error object (0 is self).
enum ErrorSlot : uint32_t {
    ErrSlotCode = 1,
    ErrSlotType,
    ErrSlotId,
    ErrSlotArg1,
    ErrSlotArg2,
    ErrSlotArg3,
    ErrSlotNear,
    ErrSlotWhere,
};

// Makes the prototype from its source text and installs the builder that
// raise() uses. Needs the scanner, the words and the evaluator.
void init_error_prototype();
bool error_prototype_ready();

// An error! for [number] into [out]: code, type and id filled in, the
// arguments none. May collect.
void make_error(int number, ValueCell* out);
// As make_error, with arg1 (a set-word stored as a word), arg2, where and
// near (up to five values from the current position).
void make_error_args(int number, const ValueCell* arg1, const ValueCell* arg2, ValueCell* out);
// `make error!`: a string gives a user error (800) with it as arg1; a block
// [category id arg1 arg2 arg3] names the error. Raises 305 otherwise.
ValueCell* make_error_from_spec(const ValueCell* spec, ValueCell* out);

// Runs [block] under a new catch point; returns the caught error value or
// the block's result. With [keep_errors], an error! result of an expression
// ends the block and is returned instead of raised.
ValueCell* try_block(Series* block, uint32_t index, bool keep_errors);

// Writes the console report of [error] ("** Script Error: ..." and its
// Where and Near lines).
void report_error(const ValueCell* error);
// report_error, then halt.
[[noreturn]] void print_error(const ValueCell* error);

// Appends NUL-terminated [text] to the byte series [out].
void append_text(Series* out, const char* text);

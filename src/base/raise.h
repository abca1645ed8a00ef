#pragma once
// Raising errors.
//
// Raising hands the number and arguments to the recorder the values layer
// installs (it keeps them in the last-raised-error root cells and builds the
// error value), then throws RaisedError, which carries nothing. Until a
// recorder exists raising is the crash "Error %d during start-up". Signals
// (break, return, exit, throw) are returned error! values, never exceptions.

#include "base/error_codes.h"

struct ValueCell;

struct RaisedError {};

[[noreturn]] void raise(ErrorCode code);
[[noreturn]] void raise1(ErrorCode code, const ValueCell* arg1);
[[noreturn]] void raise2(ErrorCode code, const ValueCell* arg1, const ValueCell* arg2);
[[noreturn]] void raise3(ErrorCode code, const ValueCell* arg1, const ValueCell* arg2, const ValueCell* arg3);

// Keeps the error of a raise before it is thrown. [args] holds [count]
// cells (a null entry is an argument not given).
using RaiseRecorder = void (*)(int number, const ValueCell* const* args, unsigned count);
void set_raise_recorder(RaiseRecorder recorder);

#pragma once
// The last raised error and the values side of raising and catching.
//
// The raise functions (base/raise.h) keep each error here before they throw:
// the error value in the last-raised-error root cell, the arguments as
// given in root cells of their own. A catch point (base/catch_point.h)
// rolls the guard stacks and the object-frame stack back through the hooks
// installed here.

#include "base/catch_point.h"
#include "base/raise.h"
#include "values/value.h"

// Builds the error value for [number] with up to three arguments into [out].
// Installed by the evaluator once the error prototype exists; until then
// raising is the crash "Error %d during start-up" at the outermost catch.
using ErrorBuilder = void (*)(int number, const ValueCell* const* args, unsigned count, ValueCell* out);
void set_error_builder(ErrorBuilder builder);
bool error_builder_ready();

// Raises an error value already made.
[[noreturn]] void raise_error(const ValueCell* error);

// The last raised error (an error! cell; before the builder exists its d3
// holds the number and d1 is 0).
ValueCell* last_error_cell();
int last_error_number();
// The arguments of the last raise, as given (unset when not given).
const ValueCell* last_error_arg(unsigned index);

// Creates the root cells that raising needs and installs the recorder and
// the catch-point hooks of this layer. Part of memory start-up.
void init_error_cells();

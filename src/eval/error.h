#pragma once
// Raising errors and catching them, for the evaluator and the layers above
// it: the raise functions and the catch point live on the ground floor
// (base/), the last raised error in values/. The evaluator adds its own
// state (position, `where`, trace depth) to what a catch point restores.

#include "base/catch_point.h"
#include "base/error_codes.h"
#include "base/raise.h"
#include "values/last_error.h"

// Makes catch points save and restore the evaluator's state. Installed
// with the error builder.
void init_eval_catch_state();

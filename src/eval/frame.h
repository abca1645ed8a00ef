#pragma once
// Helpers over a call's argument frame, shared by natives, action handlers
// and scheme handlers.

#include <cstdint>

#include "eval/function.h"

// A refinement or optional argument slot is "used" when it is not none.
inline bool arg_given(Context* frame, uint32_t i) { return frame_arg(frame, i)->type != TypeNone; }

// Truth: none and false are false; every other value is true.
inline bool is_true(const ValueCell* v) { return !(v->type == TypeNone || (v->type == TypeLogic && v->d1 == 0)); }

#pragma once
// Host fast paths for a few library functions written in the language
// (append, repend, join, replace, rejoin, reform), which scripts call in
// their inner loops.
//
// The functions stay what they are: function! values with their own spec
// and body, which `source`, `second` and redefinition see as before. A fast
// path runs in place of the body only while the body, every block in it and
// the value of every global word it uses (and, through them, the library
// functions it calls) are exactly as they were at start-up, so it computes
// what the body would; anything it is not sure of, it leaves to the body.

#include <cstdint>

#include "values/value.h"

// On the body series of a function that has a fast path.
constexpr uint8_t SeriesIntrinsic = 0x08;

// Pins the library functions just defined by the boot: each whose body and
// argument words still read as expected gets its fast path. May collect.
void register_intrinsics();

// The fast path for [function] (a function! whose body carries
// SeriesIntrinsic), its arguments already gathered and checked in [frame]:
// the result, or null when the body must run instead.
ValueCell* run_intrinsic(const ValueCell* function, Context* frame);

// Whether registered fast paths run at all (they do unless switched off,
// which tests use to compare them with the bodies).
void set_intrinsics_enabled(bool enabled);

// How many fast paths were registered, and how many calls they have
// answered (for tests).
uint32_t intrinsic_count();
uint64_t intrinsic_runs();

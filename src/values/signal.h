#pragma once
// Signals: break, return/exit and throw travel back through the evaluator
// as error! values whose number is their kind. Every other error! number
// is a raised error's.

#include <cstdint>

#include "values/value.h"

enum class Signal : uint32_t { Break = 0, Return = 1, Throw = 2 };
constexpr uint32_t SignalKinds = 3;

inline bool is_signal(const ValueCell* v) { return v->type == TypeError && v->d3 < SignalKinds; }
inline bool is_signal(const ValueCell* v, Signal kind) {
    return v->type == TypeError && v->d3 == static_cast<uint32_t>(kind);
}
// An error! value that is an error, not a signal: evaluating it raises it.
inline bool is_raised_kind(const ValueCell* v) { return v->type == TypeError && v->d3 >= SignalKinds; }

#pragma once
// Small builders for unit tests that need blocks of words and values.

#include <initializer_list>

#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

inline ValueCell word_cell(uint8_t type, const char* name) {
    ValueCell c;
    set_unbound_word(&c, type, intern(name));
    return c;
}

inline ValueCell int_cell(int32_t v) {
    ValueCell c;
    set_integer(&c, v);
    return c;
}

inline ValueCell series_cell(uint8_t type, Series* s, uint32_t index = 0) {
    ValueCell c;
    set_series(&c, type, s, index);
    return c;
}

// A block of [cells], pushed on the block guard stack: hold a GuardScope.
inline Series* guarded_block(std::initializer_list<ValueCell> cells) {
    Series* b = make_block(cells.size(), cells.begin());
    guard_push(b);
    return b;
}

// Guards [c]'s value list until the enclosing GuardScope ends (RAII guards
// would pop out of order among the pushes of guarded_block).
inline Context* keep_alive(Context* c) {
    guard_push(context_values(c));
    return c;
}

// An object made without evaluation from set-word/value pairs.
inline Context* construct(std::initializer_list<ValueCell> body, Context* prototype = nullptr) {
    GuardScope scope;
    Series* b = guarded_block(body);
    return make_object(b, 0, prototype, ObjectMode::Construct);
}

inline ValueCell* field(Context* object, const char* name) {
    ValueCell w = word_cell(TypeWord, name);
    return find_value(object, &w);
}

// A chain of [depth] blocks, each holding the next; the innermost holds
// [innermost]. The outermost is guarded (hold a GuardScope).
inline Series* nested_chain(uint32_t depth, const ValueCell& innermost, Series** inner_out = nullptr) {
    Series* outer = make_block(1);
    guard_push(outer);
    Series* at = outer;
    for (uint32_t i = 1; i < depth; ++i) {
        Series* next = make_block(1);  // may collect; the chain so far is reachable
        *block_at(at, 0) = series_cell(TypeBlock, next);
        at->tail = 1;
        set_end(block_at(at, 1));
        at = next;
    }
    *block_at(at, 0) = innermost;
    at->tail = 1;
    set_end(block_at(at, 1));
    if (inner_out) *inner_out = at;
    return outer;
}

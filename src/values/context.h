#pragma once
// Words, contexts and objects.
//
// A context is a word list and a value list of the same length; a word is
// bound when its d3 names a context and d2 a slot in it. The global context
// has room for GlobalCapacity slots and never moves; its slots are found
// through the global index table. Every other context is small and searched
// linearly. Slot 0 of an object is `self`.
//
// A context lives exactly as long as its value list is reachable: host code
// that holds a new context only in a C++ variable guards its value list
// (ContextGuard) before anything that allocates.

#include <cstdint>

#include "values/series.h"
#include "values/value.h"

constexpr uint32_t GlobalCapacity = 8000;

// Builds the global context, interns the operator words and the well-known
// words and makes the base object. Runs init_memory() and init_symbols()
// first when they have not run. Idempotent.
void init_words();
bool words_ready();

Context* global_context();
// The default prototype of `make object!` and `construct`: one slot, `self`.
Context* base_object();

// Keeps [context] alive for its own lifetime.
class ContextGuard {
public:
    explicit ContextGuard(Context* context) : m_guard(context_values(context)) {}

private:
    SeriesGuard m_guard;
};

// --- slots -----------------------------------------------------------------

// Fills a word-list entry: [kind] (word! for objects, the spec word's kind
// for argument contexts), unbound, d1 the symbol, d3 its canonical number.
void set_slot_word(ValueCell* entry, uint8_t kind, uint32_t symbol);

// The slot of [word]'s canonical number in [context], or -1.
int32_t find_slot(Context* context, const ValueCell* word);
// The value cell of that slot, or null.
ValueCell* find_value(Context* context, const ValueCell* word);

// The value cell of global slot [slot]. Never moves.
ValueCell* global_value(int32_t slot);
// Appends a global slot for [symbol] (value unset) and returns it. The
// symbol must not have one yet. Raises 903 past GlobalCapacity.
int32_t add_global_slot(uint32_t symbol);
// A host definition at start-up: a new global word [name] holding a cell of
// [type] with [d1]. A name that already has a global slot stops start-up
// with boot error 950.
ValueCell* define_global(const char* name, uint8_t type, uint32_t d1);

// --- binding ---------------------------------------------------------------
// None of these allocates (except to raise 903), so cell pointers stay valid.

// Binds [word] to its slot in [context]. Without a slot: with [add] (global
// context only) a slot is appended; otherwise the word keeps whatever
// binding it had.
void bind_word(Context* context, ValueCell* word, bool add);
// Binds every word, set-word, get-word and lit-word of [cells] up to the end
// marker, descending into blocks, parens and paths from their index (not
// into hash! or list!). Refinements are left alone.
void bind_block(Context* context, ValueCell* cells, bool add);
// Moves every word bound to [old_context] to the same slot of
// [new_context], descending like bind_block.
void rebind_block(Context* new_context, ValueCell* cells, Context* old_context);
// rebind_block and then bind_block to [args] (no adding), in one walk: what
// a function copied for a new object needs.
void rebind_and_bind(Context* new_context, ValueCell* cells, Context* old_context, Context* args);

// --- variables -------------------------------------------------------------

// The value of [word]. Raises 309 when unbound, 300 when unset.
ValueCell* get_var(const ValueCell* word);
// As get_var without the unset test (get/any).
ValueCell* get_var_any(const ValueCell* word);
// Copies [value] into [word]'s slot and clears its untouched flag. Raises
// 309 when unbound, 325 when the slot is protected.
void set_var(const ValueCell* word, const ValueCell* value);
// Sets or clears the protection of [word]'s slot; every word bound to that
// slot is affected. Raises 309 when unbound.
void protect_word(const ValueCell* word, bool on);

// --- making contexts ---------------------------------------------------------
// Each result is held only by the caller: guard it before allocating.

// [slots] unset values; a fresh zero-filled word list of [slots] cells for
// the caller to fill, or with [share_words] the parent's word list (whose
// length must be [slots]). May collect.
Context* make_context(Context* parent, uint32_t slots, bool share_words);
// Same flags (less the in-use mark: no call owns the copy) and parent, a
// deep copy of the values, the same word list or with [copy_words] a deep
// copy of it. May collect.
Context* clone_context(Context* context, bool copy_words);
// One unset slot per word or set-word of [cells] (top level, up to the end
// marker), for `use`. May collect.
Context* context_from_words(Context* parent, const ValueCell* cells);

// --- objects -----------------------------------------------------------------

enum class ObjectMode : uint8_t {
    Serialized = 0,  // construct from a serialized form
    Evaluate = 1,    // bind the body and evaluate it
    Construct = 2,   // bind the body and store set-word/value pairs literally
};

// Evaluates [body] from [index] for make_object's evaluate mode; installed
// by the evaluator. Errors propagate as usual.
using ObjectBodyEvaluator = void (*)(Series* body, uint32_t index, Context* object);
void set_object_body_evaluator(ObjectBodyEvaluator evaluator);
ObjectBodyEvaluator object_body_evaluator();

// A new object from [prototype] (null: the base object) and [body] from
// [index] (null: no body). Series values of the prototype are copied, with
// words bound to the prototype moved to the new object; functions get a
// re-bound copy of their body and a clone of their argument context. Every
// value slot of the result carries the untouched flag. May collect; raises
// whatever evaluating the body raises.
Context* make_object(Series* body, uint32_t index, Context* prototype, ObjectMode mode);

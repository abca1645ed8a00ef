// The global context, slots, variables and making contexts.

#include "values/context.h"

#include <cstring>

#include "base/fatal.h"
#include "base/raise.h"
#include "values/context_internal.h"
#include "values/symbols.h"

namespace {

// Null until init_global_context has run. find_slot compares against it to choose the symbol index
// over a scan of the word list.
Context* g_global = nullptr;

Series* values_of(Context* c) { return context_values(c); }

// The slot cell [word] is bound to, or null when the binding does not name
// a live slot. A binding can outlive its slot only through host mistakes,
// but reading past a value list would be worse than reporting not-defined.
ValueCell* bound_slot(const ValueCell* word) {
    if (!word_is_bound(word)) return nullptr;
    Context* c = word_context(word);
    // sweep_contexts zeroes the value list of a context it frees, so a zero here means the unit is
    // no longer in use.
    if (c->values == 0) return nullptr;
    Series* v = values_of(c);
    if (word->d2 >= v->tail) return nullptr;
    return block_at(v, word->d2);
}

// The word list runs parallel to the value list, so d2 picks the matching cell in both. The
// binding itself is not checked here: callers go through bound_slot first.
ValueCell* bound_entry(const ValueCell* word) {
    Context* c = word_context(word);
    Series* w = context_words(c);
    if (!w || word->d2 >= w->tail) return nullptr;
    return block_at(w, word->d2);
}

Series* make_fixed_block(uint32_t cells) {
    Series* s = make_block(cells);
    s->flags |= SeriesFixed | SeriesNoGuard;
    add_root_block(s);
    return s;
}

}  // namespace

// --- the global context ------------------------------------------------------

void init_global_context() {
    // A repeated call keeps the existing context, so pointers already taken into its lists stay
    // good.
    if (g_global) return;
    // Both lists get their full capacity now: the global context must never
    // move, because bound words and host code hold pointers into it.
    Series* words = make_fixed_block(GlobalCapacity);
    Series* values = make_fixed_block(GlobalCapacity);
    Context* c = static_cast<Context*>(pool_alloc(PoolContexts));
    c->flags = 0;
    c->parent = 0;
    c->words = series_handle(words);
    c->values = series_handle(values);
    c->cells = series_cells(values);
    g_global = c;
}

Context* global_context() { return g_global; }

// The slot must be one that exists: the -1 that find_slot gives for a miss would become index
// 4294967295.
ValueCell* global_value(int32_t slot) { return block_at(values_of(g_global), static_cast<uint32_t>(slot)); }

// Adds the same slot number to both lists, so they must grow together. A symbol that already has a
// slot is not noticed here; define_global checks for that before calling.
int32_t add_global_slot(uint32_t symbol) {
    Series* words = context_words(g_global);
    Series* values = values_of(g_global);
    // Raised before anything is written, so a full context is left as it was.
    if (words->tail >= GlobalCapacity) raise(ErrorCode::GlobalsFull);
    const int32_t slot = static_cast<int32_t>(words->tail);
    // Both lists were made with room for every slot: written in place.
    set_slot_word(block_at(words, words->tail), TypeWord, symbol);
    // The end marker sits just past the last used cell. With tail 5 the word goes into cell 5,
    // tail becomes 6 and the marker goes into cell 6.
    words->tail += 1;
    set_end(block_at(words, words->tail));
    set_unset(block_at(values, values->tail));
    values->tail += 1;
    set_end(block_at(values, values->tail));
    set_global_index(canonical(symbol), slot);
    return slot;
}

ValueCell* define_global(const char* name, uint8_t type, uint32_t d1) {
    const uint32_t sym = intern(name);
    if (global_index(canonical(sym)) >= 0) boot_error(950, name);
    ValueCell* cell = global_value(add_global_slot(sym));
    reset_cell(cell, type);
    cell->d1 = d1;
    // Zero is the handle that marking skips, so a type whose d2 or d3 names a series or context
    // starts with none.
    cell->d2 = 0;
    cell->d3 = 0;
    return cell;
}

// --- slots -------------------------------------------------------------------

void set_slot_word(ValueCell* entry, uint8_t kind, uint32_t symbol) {
    reset_cell(entry, kind);
    // d3 holds the canonical symbol here, where a bound word keeps its context handle. The flag
    // keeps marking from following it as a context.
    entry->flags1 = FlagUnbound;
    entry->d1 = symbol;
    entry->d2 = 0;
    entry->d3 = canonical(symbol);
}

// Looks up by symbol alone and ignores what the word is bound to. Returns -1 when the context has
// no such word.
int32_t find_slot(Context* context, const ValueCell* word) {
    const uint32_t canon = canonical(word->d1);
    if (context == g_global) return global_index(canon);
    Series* words = context_words(context);
    if (!words) return -1;
    // The first match wins when a word list holds the same word twice.
    for (uint32_t i = 0; i < words->tail; ++i)
        if (block_at(words, i)->d3 == canon) return static_cast<int32_t>(i);
    return -1;
}

ValueCell* find_value(Context* context, const ValueCell* word) {
    const int32_t slot = find_slot(context, word);
    if (slot < 0) return nullptr;
    Series* v = values_of(context);
    if (!v || static_cast<uint32_t>(slot) >= v->tail) return nullptr;
    return block_at(v, static_cast<uint32_t>(slot));
}

// --- variables ---------------------------------------------------------------

ValueCell* get_var_any(const ValueCell* word) {
    ValueCell* slot = bound_slot(word);
    if (!slot) raise1(ErrorCode::NotDefined, word);
    return slot;
}

ValueCell* get_var(const ValueCell* word) {
    ValueCell* slot = get_var_any(word);
    if (slot->type == TypeUnset) raise1(ErrorCode::NoValue, word);
    return slot;
}

void set_var(const ValueCell* word, const ValueCell* value) {
    ValueCell* slot = bound_slot(word);
    if (!slot) raise1(ErrorCode::NotDefined, word);
    // Protection is kept on the word-list entry, not on the value, so it holds for every word
    // bound to this slot and survives a change of value.
    const ValueCell* entry = bound_entry(word);
    if (entry && (entry->flags2 & FlagProtected)) raise1(ErrorCode::LockedWord, word);
    *slot = *value;
    // The copy above brings the flags of the source value with it, so the flag is cleared after
    // it, not before.
    slot->flags1 &= static_cast<uint8_t>(~FlagUntouched);
}

void protect_word(const ValueCell* word, bool on) {
    ValueCell* entry = bound_slot(word) ? bound_entry(word) : nullptr;
    if (!entry) raise1(ErrorCode::NotDefined, word);
    if (on) entry->flags2 |= FlagProtected;
    else entry->flags2 &= static_cast<uint8_t>(~FlagProtected);
}

// --- making contexts ---------------------------------------------------------

Context* make_context(Context* parent, uint32_t slots, bool share_words) {
    // The new context is returned unguarded, so the caller must guard it before allocating again.
    GuardScope scope;
    Series* words;
    if (share_words) {
        // The parent's own word list is used, not a copy, so the slot count must match it: 4 slots
        // over a 3-word list crash, as does a null parent.
        words = parent ? context_words(parent) : nullptr;
        if (!words || words->tail != slots) crash("Unbalanced object frame");
    } else {
        words = make_block(slots);
        // The tail counts these cells before the caller has filled them, and allocating the value
        // list may start a collection that scans them, so they must not hold leftover bytes.
        std::memset(words->data, 0, static_cast<size_t>(slots) * sizeof(ValueCell));
        words->tail = slots;
        set_end(block_at(words, slots));
    }
    guard_push(words);
    Series* values = make_block(slots);
    for (uint32_t i = 0; i < slots; ++i) set_unset(block_at(values, i));
    values->tail = slots;
    set_end(block_at(values, slots));
    // Taken last: nothing allocates between here and the caller's guard.
    Context* c = static_cast<Context*>(pool_alloc(PoolContexts));
    c->flags = 0;
    c->parent = context_handle(parent);
    c->words = series_handle(words);
    c->values = series_handle(values);
    c->cells = series_cells(values);
    return c;
}

Context* clone_context(Context* context, bool copy_words) {
    GuardScope scope;
    Series* old_words = context_words(context);
    Series* old_values = values_of(context);
    guard_push(old_words);
    guard_push(old_values);
    Series* values = copy_block(old_values, 0, 0, true);
    guard_push(values);
    // Without a copy both contexts use one word list, so protecting a word through either of them
    // protects it in both.
    Series* words = copy_words ? copy_block(old_words, 0, 0, true) : old_words;
    Context* c = static_cast<Context*>(pool_alloc(PoolContexts));
    // A running call owns the original's in-use mark, never the copy's:
    // copying it would make every call of the copy take the recursion path.
    c->flags = context->flags & ~ContextInUse;
    c->parent = context->parent;
    c->words = series_handle(words);
    c->values = series_handle(values);
    c->cells = series_cells(values);
    return c;
}

// Makes one slot for each word or set-word at the top level of the cells, which must finish with
// an end cell. Nested blocks are not searched. The cells are read again after make_context has
// allocated, so the caller must keep them alive.
Context* context_from_words(Context* parent, const ValueCell* cells) {
    uint32_t n = 0;
    for (const ValueCell* p = cells; p->type != TypeEnd; ++p)
        if (p->type == TypeWord || p->type == TypeSetWord) ++n;
    // Repeated words are counted each time: a: 1 b: 2 a: 3 gives n = 3, with a in slots 0 and 2,
    // and find_slot then answers 0 for a.
    Context* c = make_context(parent, n, false);
    Series* words = context_words(c);
    uint32_t i = 0;
    for (const ValueCell* p = cells; p->type != TypeEnd; ++p)
        if (p->type == TypeWord || p->type == TypeSetWord) set_slot_word(block_at(words, i++), TypeWord, p->d1);
    return c;
}

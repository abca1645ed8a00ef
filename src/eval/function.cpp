// Making function values (they are called through eval/frame.h).

#include "eval/function.h"

#include <cstring>
#include <vector>

#include "base/fatal.h"
#include "values/action_list.h"
#include "eval/error.h"
#include "base/console_sink.h"
#include "eval/frame.h"
#include "text/scanner.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

// Natives taken from any table, so a native! names its host function by index.
std::vector<NativeFn> g_registry;
// The table is borrowed, not copied: make_native reads it through this pointer, so the array must
// stay alive while natives are being made from it.
const NativeFn* g_table = nullptr;
uint32_t g_table_count = 0;
uint32_t g_table_next = 0;
uint32_t g_action_counter = 0;
ValueCell* g_action_names = nullptr;  // root block of words, by action number

}  // namespace

// --- native tables -------------------------------------------------------------

void set_native_table(const NativeFn* functions, uint32_t count) {
    g_table = functions;
    g_table_count = count;
    g_table_next = 0;
}

uint32_t native_table_next() { return g_table_next; }

uint32_t register_native(NativeFn fn) {
    g_registry.push_back(fn);
    // Entries are only appended, so an index stored in a native's d3 keeps naming the same host
    // function after another table is set.
    return static_cast<uint32_t>(g_registry.size() - 1);
}

NativeFn native_at(uint32_t index) { return index < g_registry.size() ? g_registry[index] : nullptr; }

// Numbering restarts at 1, because make_action increments before use; names already recorded stay
// until they are overwritten.
void reset_action_counter() { g_action_counter = 0; }

const ValueCell* action_name(unsigned number) {
    if (!g_action_names) return none_cell();
    Series* b = cell_series(g_action_names);
    return number < b->tail ? block_at(b, number) : none_cell();
}

void record_action_name(unsigned number, uint32_t symbol) {
    if (!g_action_names) {
        // One cell more than ActionLimit lets an action number serve directly as the index.
        // Filling the cells with none makes a number without a recorded name read as none.
        Series* b = make_block(ActionLimit + 1);
        for (uint32_t i = 0; i <= ActionLimit; ++i) set_none(block_at(b, i));
        b->tail = ActionLimit + 1;
        set_end(block_at(b, b->tail));
        g_action_names = add_root_block(b);
    }
    Series* b = cell_series(g_action_names);
    if (number < b->tail) set_unbound_word(block_at(b, number), TypeWord, symbol);
}

// --- making ------------------------------------------------------------------

Context* make_arg_context(Series* spec, uint32_t index) {
    SeriesGuard guard_spec(spec);
    uint32_t n = 0;
    // This pass sizes the context. With no words it ends here, before any type block is converted:
    // ["text" [catch]] gives null and [catch] keeps its words.
    for (uint32_t i = index; i < spec->tail; ++i)
        if (block_at(spec, i)->type >= TypeSymbol && block_at(spec, i)->type <= TypeRefinement) ++n;
    if (n == 0) return nullptr;
    Context* ctx = make_context(global_context(), n, false);
    ContextGuard guard(ctx);
    uint32_t slot = 0;
    for (uint32_t i = index; i < spec->tail; ++i) {
        ValueCell* v = block_at(spec, i);
        if (v->type < TypeSymbol || v->type > TypeRefinement) continue;
        if (v->type == TypeSetWord) raise1(ErrorCode::InvalidArg, v);
        const uint32_t canon = canonical(v->d1);
        Series* words = context_words(ctx);
        // Only the slots filled so far are compared, by canonical symbol and whatever the word
        // kind: [a b /a] raises at /a, which matches slot 0.
        for (uint32_t j = 0; j < slot; ++j)
            if (block_at(words, j)->d3 == canon) raise1(ErrorCode::DupVars, v);
        ValueCell* entry = block_at(words, slot);
        // The word kind is kept because it tells refinements, lit-words and get-words apart later;
        // only a plain symbol is turned into a word.
        set_slot_word(entry, v->type == TypeSymbol ? static_cast<uint8_t>(TypeWord) : v->type, v->d1);
        // Zero means no type block. It cannot be confused with a real position, since the block
        // follows its word and so sits at index 1 or later: in [a [integer!] b], a gets 1 and b
        // gets 0.
        entry->d2 = 0;
        // Only a block directly after a word is taken as types, so an attribute block ahead of the
        // first word is left as it is.
        if (i + 1 < spec->tail && block_at(spec, i + 1)->type == TypeBlock) {
            entry->d2 = i + 1;
            ValueCell* types = block_at(spec, i + 1);
            Series* tb = cell_series(types);
            for (uint32_t k = cell_index(types); k < tb->tail; ++k) {
                ValueCell* t = block_at(tb, k);
                if (t->type == TypeDatatype) continue;  // already converted: a reused spec keeps its types
                if (t->type == TypeWord) {
                    const int32_t g = global_index(canonical(t->d1));
                    const ValueCell* dt = g >= 0 ? global_value(g) : nullptr;
                    if (!dt || dt->type != TypeDatatype) raise1(ErrorCode::InvalidArg, t);
                    // The datatype overwrites the whole cell, so the flags2 belonging to this
                    // place in the block is put back afterwards.
                    const uint8_t flags2 = t->flags2;
                    *t = *dt;
                    t->flags2 = flags2;
                } else {
                    const uint8_t flags2 = t->flags2;
                    // A value that is neither word nor datatype stands for its own type: an
                    // integer in the block becomes the integer datatype.
                    set_datatype(t, t->type);
                    t->flags2 = flags2;
                }
            }
        }
        ++slot;
    }
    make_arg_plan(ctx, spec);
    return ctx;
}

namespace {

ValueCell* make_host_value(uint8_t kind, Series* spec, uint32_t index, uint32_t payload) {
    SeriesGuard guard(spec);
    Context* ctx = make_arg_context(spec, index);
    ValueCell* r = result_cell();
    reset_cell(r, kind);
    // The spec is shared with the caller, unlike in make_function, so the caller's own block is
    // the one whose types were converted.
    r->d1 = series_handle(spec);
    r->d2 = context_handle(ctx);
    r->d3 = payload;
    return r;
}

}  // namespace

ValueCell* make_native(Series* spec, uint32_t index) {
    if (!g_table || g_table_next >= g_table_count) boot_error(951, "native table exhausted");
    // The registry index goes into the value, not the table position: if a first table registered
    // three natives, the next table's entry 0 gets index 3.
    const uint32_t id = register_native(g_table[g_table_next++]);
    return make_host_value(TypeNative, spec, index, id);
}

ValueCell* make_action(Series* spec, uint32_t index) {
    // Numbers run from 1 to ActionLimit inclusive, the highest index the name table holds.
    g_action_counter += 1;
    if (g_action_counter > ActionLimit) boot_error(999, "action overflow");
    return make_host_value(TypeAction, spec, index, g_action_counter);
}

ValueCell* make_infix(const ValueCell* name, const ValueCell* word) {
    Series* s = cell_series(name);
    const uint32_t sym = find_symbol(reinterpret_cast<const char*>(s->data) + cell_index(name), s->tail - cell_index(name));
    const int32_t slot = sym ? global_index(canonical(sym)) : -1;
    if (slot < 0) boot_error(998, "missing infix");
    // Copying the whole value and changing only its type leaves the op with the same spec,
    // argument context and action number as the original, which keeps its own type.
    ValueCell op = *get_var(word);
    op.type = TypeOp;
    *global_value(slot) = op;
    return set_result(&op);
}

void make_function(ValueCell* out, Series* spec, uint32_t spec_index, Series* body, uint32_t body_index) {
    // Copying comes first because make_arg_context converts type blocks in place; the caller's
    // spec must not change.
    Series* spec_copy = copy_block(spec, spec_index, 0, true);
    SeriesGuard guard_spec(spec_copy);
    Series* body_copy = copy_block(body, body_index, 0, true);
    SeriesGuard guard_body(body_copy);
    Context* ctx = make_arg_context(spec_copy, 0);
    if (ctx) bind_block(ctx, block_at(body_copy, 0), false);
    // The output is written last, so an error raised for a bad spec leaves it untouched.
    reset_cell(out, TypeFunction);
    out->d1 = series_handle(spec_copy);
    out->d2 = context_handle(ctx);
    out->d3 = series_handle(body_copy);
}

void define_host_function(const char* text, uint8_t kind, uint32_t payload) {
    ValueCell block = *scan_text(text, std::strlen(text));
    ValueSave keep(&block);
    Series* b = cell_series(&block);
    if (b->tail == 0 || block_at(b, 0)->type != TypeWord) boot_error(951, text);
    ValueCell name = *block_at(b, 0);
    // Dropping the name makes the spec start at its head, where both define_host_spec and
    // function_attributes begin reading.
    remove_units(b, 0, 1);
    define_host_spec(&name, b, kind, payload, text);
}

void define_host_spec(const ValueCell* name_word, Series* spec, uint8_t kind, uint32_t payload, const char* what) {
    SeriesGuard guard(spec);
    ValueCell name = *name_word;
    bind_word(global_context(), &name, true);
    ValueCell* slot = get_var_any(&name);
    // Only an existing native is refused; a word holding any other value is redefined.
    if (slot->type == TypeNative) boot_error(950, what);
    Series* b = spec;
    Context* ctx = make_arg_context(b, 0);
    // The slot is looked up again because make_arg_context allocates and may collect, so the
    // earlier pointer is not carried across it.
    ValueCell* target = get_var_any(&name);
    reset_cell(target, kind);
    target->d1 = series_handle(b);
    target->d2 = context_handle(ctx);
    target->d3 = payload;
}

void copy_function_for_object(ValueCell* function, Context* new_object, Context* old_object) {
    Context* args = context_from_handle(function->d2);
    Series* body = copy_block(series_from_handle(function->d3), 0, 0, true);
    SeriesGuard guard_body(body);
    Context* clone = args ? clone_context(args, false) : nullptr;
    // The flag marks a context whose own value list is taken by a running call. No call runs on
    // the new clone, even if the function is being called while it is copied.
    if (clone) clone->flags &= ~ContextInUse;
    rebind_block(new_object, block_at(body, 0), old_object);
    // Without this second pass the copied body would still use the argument words of the original
    // function. The spec in d1 stays shared by both.
    if (clone) rebind_block(clone, block_at(body, 0), args);
    function->d2 = context_handle(clone);
    function->d3 = series_handle(body);
}

const ValueCell* function_attributes(const ValueCell* function) {
    Series* spec = cell_series(function);
    if (!spec) return nullptr;
    uint32_t i = 0;  // a function's spec always starts at its head
    // At most one leading string is skipped: ["text" [catch] a] gives the block at index 1, while
    // two strings before the block give null. The result points into the spec itself.
    if (i < spec->tail && block_at(spec, i)->type == TypeString) ++i;
    if (i < spec->tail && block_at(spec, i)->type == TypeBlock) return block_at(spec, i);
    return nullptr;
}


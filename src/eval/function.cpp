// Making function values and calling them.

#include "eval/function.h"

#include <cstring>
#include <vector>

#include "boot/fatal.h"
#include "eval/action_list.h"
#include "eval/error.h"
#include "eval/format.h"
#include "text/scanner.h"
#include "types/dispatch.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

// Natives taken from any table, so a native! names its host function by index.
std::vector<NativeFn> g_registry;
const NativeFn* g_table = nullptr;
uint32_t g_table_count = 0;
uint32_t g_table_next = 0;
uint32_t g_action_counter = 0;
ValueCell* g_action_names = nullptr;  // root block of words, by action number

// The argument of a signal (slot arg1 of its error object), or null.
constexpr uint32_t ErrorSlotArg1 = 4;
const ValueCell* signal_arg1(const ValueCell* signal) {
    Context* c = cell_context(signal);
    if (!c) return nullptr;
    Series* values = context_values(c);
    return values->tail > ErrorSlotArg1 ? block_at(values, ErrorSlotArg1) : nullptr;
}

bool attribute_has(const ValueCell* function, uint32_t canon) {
    const ValueCell* attrs = function_attributes(function);
    if (!attrs) return false;
    Series* b = cell_series(attrs);
    for (uint32_t i = cell_index(attrs); i < b->tail; ++i) {
        const ValueCell* w = block_at(b, i);
        if (w->type == TypeWord && canonical(w->d1) == canon) return true;
    }
    return false;
}

// Applies the return rules of a user function to a signal result.
ValueCell* function_return(const ValueCell* function, ValueCell* result) {
    if (!is_signal(result)) return result;
    static uint32_t catch_canon = 0, throw_canon = 0;
    if (!catch_canon) {
        catch_canon = canonical(intern("catch"));
        throw_canon = canonical(intern("throw"));
    }
    ValueCell signal = *result;
    const ValueCell* arg = signal_arg1(&signal);
    if (arg && arg->type == TypeError && attribute_has(function, catch_canon)) raise_error(arg);
    if (is_signal(&signal, Signal::Return)) {
        if (attribute_has(function, throw_canon)) return set_result(&signal);
        if (arg) return set_result(arg);
        return unset_cell();
    }
    return set_result(&signal);
}

bool type_allowed(const ValueCell* type_block, uint8_t code) {
    Series* b = series_at(type_block->d1);  // a block value always has its series
    for (uint32_t i = cell_index(type_block); i < b->tail; ++i) {
        const ValueCell* t = block_at(b, i);
        if (t->type != TypeDatatype) continue;
        if (is_type_set(t->d1) ? (code >= t->d2 && code <= t->d3) : code == t->d1) return true;
    }
    return false;
}

// The spec word (entry of the word list) and its type block.
void check_argument(const ValueCell* function, const ValueCell* head, const ValueCell* spec_word, const ValueCell* arg) {
    // Most arguments name no type block: the spec is looked at only for
    // those that do.
    const uint32_t at = spec_word->d2;
    Series* spec = at ? cell_series(function) : nullptr;
    if (at == 0 || at >= spec->tail) {
        if (arg->type == TypeError) raise_error(arg);
        if (arg->type <= TypeUnset) {
            ValueCell name;
            set_unbound_word(&name, TypeWord, spec_word->d1);
            raise2(ErrorCode::NoArg, head ? head : none_cell(), &name);
        }
        return;
    }
    const ValueCell* types = block_at(spec, spec_word->d2);
    if (types->type != TypeBlock || type_allowed(types, arg->type)) return;
    ValueCell name;
    set_unbound_word(&name, TypeWord, spec_word->d1);
    ValueCell type_block = *types;
    raise3(ErrorCode::ExpectArg, head ? head : none_cell(), &name, &type_block);
}

// Gathers one argument for [spec_word] at [pos] into [out].
void gather_one(const ValueCell* spec_word, EvalPos* pos, ValueCell* out) {
    switch (spec_word->type) {
    case TypeWord:
        if (!eval_plain(pos, out)) *out = *eval_next(pos, false);
        return;
    case TypeLitWord:
        if (pos->at_end()) {
            set_unset(out);
            return;
        }
        *out = *pos->cell();
        pos->index += 1;
        if (out->type == TypeGetWord) *out = *get_var(out);
        return;
    case TypeGetWord:
        if (pos->at_end()) {
            set_unset(out);
            return;
        }
        *out = *pos->cell();
        pos->index += 1;
        if (out->type == TypeWord && word_is_bound(out)) *out = *get_var_any(out);
        return;
    default: {
        ValueCell w = *spec_word;
        w.flags1 = 0;
        raise1(ErrorCode::InvalidArg, &w);
    }
    }
}

// Gathers arguments into the slots from [first] until the next refinement or
// the end; returns a signal that came back, or null.
const ValueCell* gather_run(const ValueCell* function, const ValueCell* head, Context* ctx, Series* target, uint32_t first,
                            EvalPos* pos, ValueCell* signal_out) {
    Series* words = series_at(ctx->words);  // a live context always has its word list
    for (uint32_t i = first; i < words->tail; ++i) {
        const ValueCell spec_word = *block_at(words, i);
        if (spec_word.type == TypeRefinement) break;
        ValueCell arg;
        gather_one(&spec_word, pos, &arg);
        if (is_signal(&arg)) {
            *signal_out = arg;
            return signal_out;
        }
        check_argument(function, head, &spec_word, &arg);
        *block_at(target, i) = arg;
    }
    return nullptr;
}

ValueCell* run_type_test(const ValueCell* function, Context* ctx) {
    Series* spec = cell_series(function);
    const ValueCell* code_cell = nullptr;
    for (uint32_t i = 0; i < spec->tail; ++i)
        if (block_at(spec, i)->type == TypeInteger) code_cell = block_at(spec, i);
    const uint8_t code = block_at(context_values(ctx), 0)->type;
    if (!code_cell) return false_cell();
    const unsigned t = static_cast<unsigned>(cell_int(code_cell));
    return logic_cell(type_matches(t, code));
}

void trace_call(const ValueCell* head) {
    for (int32_t i = 0; i < g_eval.trace_depth; ++i) prin_formatted("  ");
    if (head && is_word_kind(head->type)) print_formatted("%s", symbol_name(head->d1));
    else print_formatted("");
    g_eval.trace_depth += 1;
}

// `make function! spec body`: the body is the value after make's own two
// arguments.
ValueCell* make_function_form(Context* ctx, EvalPos* pos) {
    const ValueCell spec = *block_at(context_values(ctx), 1);
    if (pos->at_end()) raise1(ErrorCode::InvalidArg, unset_cell());
    ValueSave keep_spec_arg(&spec);
    // The body is the next expression, so `make function! spec body` works
    // with a word as well as with a literal block.
    ValueCell body = *eval_next(pos, false);
    if (body.type != TypeBlock) raise1(ErrorCode::InvalidArg, &body);
    if (spec.type != TypeBlock) raise1(ErrorCode::InvalidArg, &spec);
    ValueSave keep_body(&body);
    ValueSave keep_spec(&spec);
    ValueCell out;
    make_function(&out, cell_series(&spec), cell_index(&spec), cell_series(&body), cell_index(&body));
    return set_result(&out);
}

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
    return static_cast<uint32_t>(g_registry.size() - 1);
}

NativeFn native_at(uint32_t index) { return index < g_registry.size() ? g_registry[index] : nullptr; }

void reset_action_counter() { g_action_counter = 0; }

const ValueCell* action_name(unsigned number) {
    if (!g_action_names) return none_cell();
    Series* b = cell_series(g_action_names);
    return number < b->tail ? block_at(b, number) : none_cell();
}

void record_action_name(unsigned number, uint32_t symbol) {
    if (!g_action_names) {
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
        for (uint32_t j = 0; j < slot; ++j)
            if (block_at(words, j)->d3 == canon) raise1(ErrorCode::DupVars, v);
        ValueCell* entry = block_at(words, slot);
        set_slot_word(entry, v->type == TypeSymbol ? static_cast<uint8_t>(TypeWord) : v->type, v->d1);
        entry->d2 = 0;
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
                    const uint8_t flags2 = t->flags2;
                    *t = *dt;
                    t->flags2 = flags2;
                } else {
                    const uint8_t flags2 = t->flags2;
                    set_datatype(t, t->type);
                    t->flags2 = flags2;
                }
            }
        }
        ++slot;
    }
    return ctx;
}

namespace {

ValueCell* make_host_value(uint8_t kind, Series* spec, uint32_t index, uint32_t payload) {
    SeriesGuard guard(spec);
    Context* ctx = make_arg_context(spec, index);
    ValueCell* r = result_cell();
    reset_cell(r, kind);
    r->d1 = series_handle(spec);
    r->d2 = context_handle(ctx);
    r->d3 = payload;
    return r;
}

}  // namespace

ValueCell* make_native(Series* spec, uint32_t index) {
    if (!g_table || g_table_next >= g_table_count) boot_error(951, "native table exhausted");
    const uint32_t id = register_native(g_table[g_table_next++]);
    return make_host_value(TypeNative, spec, index, id);
}

ValueCell* make_action(Series* spec, uint32_t index) {
    g_action_counter += 1;
    if (g_action_counter > ActionLimit) boot_error(999, "action overflow");
    return make_host_value(TypeAction, spec, index, g_action_counter);
}

ValueCell* make_infix(const ValueCell* name, const ValueCell* word) {
    Series* s = cell_series(name);
    const uint32_t sym = find_symbol(reinterpret_cast<const char*>(s->data) + cell_index(name), s->tail - cell_index(name));
    const int32_t slot = sym ? global_index(canonical(sym)) : -1;
    if (slot < 0) boot_error(998, "missing infix");
    ValueCell op = *get_var(word);
    op.type = TypeOp;
    *global_value(slot) = op;
    return set_result(&op);
}

void make_function(ValueCell* out, Series* spec, uint32_t spec_index, Series* body, uint32_t body_index) {
    Series* spec_copy = copy_block(spec, spec_index, 0, true);
    SeriesGuard guard_spec(spec_copy);
    Series* body_copy = copy_block(body, body_index, 0, true);
    SeriesGuard guard_body(body_copy);
    Context* ctx = make_arg_context(spec_copy, 0);
    if (ctx) bind_block(ctx, block_at(body_copy, 0), false);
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
    remove_units(b, 0, 1);
    define_host_spec(&name, b, kind, payload, text);
}

void define_host_spec(const ValueCell* name_word, Series* spec, uint8_t kind, uint32_t payload, const char* what) {
    SeriesGuard guard(spec);
    ValueCell name = *name_word;
    bind_word(global_context(), &name, true);
    ValueCell* slot = get_var_any(&name);
    if (slot->type == TypeNative) boot_error(950, what);
    Series* b = spec;
    Context* ctx = make_arg_context(b, 0);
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
    if (clone) clone->flags &= ~ContextInUse;
    rebind_block(new_object, block_at(body, 0), old_object);
    if (clone) rebind_block(clone, block_at(body, 0), args);
    function->d2 = context_handle(clone);
    function->d3 = series_handle(body);
}

const ValueCell* function_attributes(const ValueCell* function) {
    Series* spec = cell_series(function);
    if (!spec) return nullptr;
    uint32_t i = 0;  // a function's spec always starts at its head
    if (i < spec->tail && block_at(spec, i)->type == TypeString) ++i;
    if (i < spec->tail && block_at(spec, i)->type == TypeBlock) return block_at(spec, i);
    return nullptr;
}

// --- calling -----------------------------------------------------------------

ValueCell* call_function(const ValueCell* fn_cell, EvalPos* pos, const ValueCell* head, EvalPos* refinements) {
    const ValueCell function = *fn_cell;
    ValueSave keep_function(&function);
    if (g_eval.function_trace) trace_call(head);
    Context* ctx = context_from_handle(function.d2);
    const uint32_t depth = object_frame_depth();

    if (ctx) {
        Series* own = series_at(ctx->values);  // a function's context is live
        const uint32_t n = own->tail;
        // Arguments go straight into the context's own list, unless a call
        // of this function is running: then they are gathered into a fresh
        // list (held by the frame entry, since argument expressions still
        // read the running call's variables) that is swapped in only when
        // the call starts.
        Series* target = own;
        if (ctx->flags & ContextInUse) {
            target = take_argument_list(n);
            push_object_frame(nullptr, target);
        } else {
            ctx->flags |= ContextInUse;
            push_object_frame(ctx, nullptr);
            for (uint32_t i = 0; i < n; ++i) set_none(block_at(own, i));
        }

        ValueCell signal;
        if (gather_run(&function, head, ctx, target, 0, pos, &signal)) {
            unwind_object_frames(depth);
            return set_result(&signal);
        }
        if (refinements) {
            Series* path = refinements->series;
            for (uint32_t i = refinements->index; i < path->tail; ++i) {
                const ValueCell ref = *block_at(path, i);
                if (ref.type != TypeWord) break;
                Series* words = context_words(ctx);
                const uint32_t canon = canonical(ref.d1);
                uint32_t slot = words->tail;
                for (uint32_t j = 0; j < words->tail; ++j) {
                    const ValueCell* w = block_at(words, j);
                    if (w->type == TypeRefinement && w->d3 == canon) {
                        slot = j;
                        break;
                    }
                }
                if (slot == words->tail) raise2(ErrorCode::NoRefine, head ? head : none_cell(), &ref);
                set_logic(block_at(target, slot), true);
                if (gather_run(&function, head, ctx, target, slot + 1, pos, &signal)) {
                    unwind_object_frames(depth);
                    return set_result(&signal);
                }
            }
        }
        if (target != own) {
            ValueCell* entry = object_frame_at(depth);
            entry->d1 = context_handle(ctx);
            entry->d2 = series_handle(context_values(ctx));  // the displaced list
            ctx->values = series_handle(target);
        }
    }

    ValueCell* result;
    switch (function.type) {
    case TypeNative:
        result = native_at(function.d3)(ctx, pos);
        break;
    case TypeFunction: {
        const ValueCell saved_where = *g_eval.where;
        if (head) *g_eval.where = *head;
        else set_none(g_eval.where);
        // The body is held by the saved function value.
        Series* body = series_at(function.d3);
        result = do_block_held(body, 0);
        *g_eval.where = saved_where;
        break;
    }
    default: {
        const unsigned action = function.d3;
        if (action == ActTypeTest) {
            result = run_type_test(&function, ctx);
            break;
        }
        const ValueCell* first = block_at(context_values(ctx), 0);
        if (action == ActMake && first->type == TypeDatatype &&
            (first->d1 == TypeFunction || first->d1 == TypeStruct || first->d1 == TypeRoutine)) {
            if (first->d1 != TypeFunction) raise1(ErrorCode::FeatureNa, first);  // external routines are not built
            result = make_function_form(ctx, pos);
            break;
        }
        result = action_handler(first->type)(ctx, action);
        break;
    }
    }
    // Unwinding touches no value cell but may release the argument list,
    // which a native's result can point into: only such a result is copied
    // out first.
    ValueCell* r = result;
    if (r == result_cell()) {
        unwind_object_frames(depth);
    } else {
        const ValueCell out = *result;
        unwind_object_frames(depth);
        r = set_result(&out);
    }
    if (function.type == TypeFunction && r->type == TypeError) r = function_return(&function, r);
    if (g_eval.function_trace && g_eval.trace_depth > 0) g_eval.trace_depth -= 1;
    if (g_eval.trace) {
        ValueCell shown = *r;
        ValueSave keep(&shown);
        if (shown.type >= TypeSymbol) print_formatted("Result: %r (%s)", &shown, type_name(shown.type));
        else print_formatted("Result: (%s)", type_name(shown.type));
        *result_cell() = shown;
        r = result_cell();
    }
    return r;
}

ValueCell* call_function_args(const ValueCell* fn_cell, const ValueCell* const* args, unsigned count) {
    const ValueCell function = *fn_cell;
    ValueSave keep_function(&function);
    if (function.type != TypeFunction) raise1(ErrorCode::InvalidArg, &function);
    Context* ctx = context_from_handle(function.d2);
    const uint32_t depth = object_frame_depth();
    if (ctx) {
        // The call protocol of call_function: the context's own list when it
        // is free, a fresh one (with the running call's list displaced)
        // when a call of this function is running. Either way the frame
        // entry lets an error unwinding through restore it.
        const uint32_t n = context_values(ctx)->tail;
        Series* target = context_values(ctx);
        if (ctx->flags & ContextInUse) {
            target = take_argument_list(n);
            SeriesGuard guard_target(target);  // pushing the frame may grow the stack, and so collect
            push_object_frame(ctx, context_values(ctx));
        } else {
            ctx->flags |= ContextInUse;
            push_object_frame(ctx, nullptr);
        }
        Series* words = context_words(ctx);
        bool in_args = true;
        for (uint32_t i = 0; i < n; ++i) {
            ValueCell* slot = block_at(target, i);
            if (block_at(words, i)->type == TypeRefinement) in_args = false;
            if (in_args && i < count && args[i]) *slot = *args[i];
            else set_none(slot);
        }
        ctx->values = series_handle(target);
    }
    const ValueCell saved_where = *g_eval.where;
    ValueCell* result = do_block(series_from_handle(function.d3), 0);
    *g_eval.where = saved_where;
    ValueCell out = *result;
    unwind_object_frames(depth);
    ValueCell* r = set_result(&out);
    if (r->type == TypeError) r = function_return(&function, r);
    return r;
}

ValueCell* apply_return_rules(const ValueCell* function, ValueCell* result) { return function_return(function, result); }

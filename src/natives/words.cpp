// Word natives: set, get, unset, value?, type?, in, bind, alias, protect,
// unprotect, trace and construct.

#include "eval/error.h"
#include "natives/native_util.h"
#include "natives/natives.h"
#include "types/dispatch.h"
#include "values/context.h"
#include "values/symbols.h"
#include "values/system.h"

// Works on words as values: reads and writes the variables they are bound to, moves them to other
// contexts, and switches protection and tracing. Variable access goes through get_var, get_var_any
// and set_var, and a word's binding is tested first where an unbound word should not raise an
// error. Arguments are mostly copied out of the frame before anything is changed. The trace
// switches are global state, set here one at a time.
bool g_net_trace = false;

namespace {

// The word block element [w] set to [value] by `set`.
void set_one(const ValueCell* w, const ValueCell* value) {
    // A get-word element given a word takes that word's value instead of the word itself: setting
    // [:a] to the word b gives a what b holds.
    if (w->type == TypeGetWord && is_word_kind(value->type)) {
        const ValueCell target = *get_var_any(value);
        set_var(w, &target);
        return;
    }
    set_var(w, value);
}

}  // namespace

ValueCell* native_set(Frame frame, EvalPos*) {
    const ValueCell target = *frame_arg(frame, 0);
    const ValueCell value = *frame_arg(frame, 1);
    // Types up to TypeUnset count as no value, and are accepted only with the refinement.
    if (value.type <= TypeUnset && !arg_given(frame, 2)) raise1(ErrorCode::NeedValue, &target);
    if (target.type != TypeBlock) {
        set_var(&target, &value);
        return return_value(value);
    }
    Series* words = cell_series(&target);
    // Check the whole block first so a bad element changes nothing.
    for (uint32_t i = cell_index(&target); i < words->tail; ++i) {
        const ValueCell* w = block_at(words, i);
        if (w->type != TypeWord && w->type != TypeLitWord && w->type != TypeGetWord) raise1(ErrorCode::InvalidArg, w);
    }
    if (value.type == TypeBlock) {
        Series* values = cell_series(&value);
        uint32_t v = cell_index(&value);
        for (uint32_t i = cell_index(&target); i < words->tail; ++i, ++v) {
            const ValueCell w = *block_at(words, i);
            // Words and values pair up by position. Words beyond the last value get none, and
            // surplus values are ignored: [a b c] set to [1 2] leaves c as none.
            const ValueCell item = v < values->tail ? *block_at(values, v) : *none_cell();
            set_one(&w, &item);
        }
    } else {
        for (uint32_t i = cell_index(&target); i < words->tail; ++i) {
            const ValueCell w = *block_at(words, i);
            set_one(&w, &value);
        }
    }
    return return_value(value);
}

ValueCell* native_get(Frame frame, EvalPos*) {
    const ValueCell word = *frame_arg(frame, 0);
    return return_value(arg_given(frame, 1) ? *get_var_any(&word) : *get_var(&word));
}

ValueCell* native_unset(Frame frame, EvalPos*) {
    const ValueCell target = *frame_arg(frame, 0);
    if (target.type == TypeWord) {
        // An unbound word has no variable to clear, so it is passed over without an error.
        if (word_is_bound(&target)) set_var(&target, unset_cell());
        return unset_cell();
    }
    Series* s = cell_series(&target);
    for (uint32_t i = cell_index(&target); i < s->tail; ++i) {
        const ValueCell w = *block_at(s, i);
        if (w.type == TypeWord && word_is_bound(&w)) set_var(&w, unset_cell());
    }
    return unset_cell();
}

ValueCell* native_value_q(Frame frame, EvalPos*) {
    const ValueCell* v = frame_arg(frame, 0);
    if (!is_word_kind(v->type)) return logic_cell(v->type != TypeUnset);
    // Tested before the variable is read, so an unbound word answers false instead of reaching
    // get_var_any.
    if (!word_is_bound(v)) return false_cell();
    return logic_cell(get_var_any(v)->type != TypeUnset);
}

ValueCell* native_type_q(Frame frame, EvalPos*) {
    const unsigned type = frame_arg(frame, 0)->type;
    if (arg_given(frame, 1)) {
        ValueCell w = *datatype_word(type);
        return return_value(w);
    }
    ValueCell* r = result_cell();
    set_datatype(r, type);
    return r;
}

ValueCell* native_in(Frame frame, EvalPos*) {
    Context* object = cell_context(frame_arg(frame, 0));
    ValueCell word = *frame_arg(frame, 1);
    const int32_t slot = find_slot(object, &word);
    if (slot < 0) return none_cell();
    // Keeps the symbol but points the word at the object's slot. The result is a plain word,
    // whatever kind of word was given.
    set_word(&word, TypeWord, word.d1, object, static_cast<uint32_t>(slot));
    return return_value(word);
}

ValueCell* native_bind(Frame frame, EvalPos*) {
    ValueCell target = *frame_arg(frame, 0);
    const ValueCell known = *frame_arg(frame, 1);
    if (!word_is_bound(&known)) raise1(ErrorCode::NotDefined, &known);
    Context* ctx = word_context(&known);
    if (target.type == TypeWord) {
        // A word the context doesn't hold is returned with the binding it had.
        if (find_slot(ctx, &target) >= 0) bind_word(ctx, &target, false);
        return return_value(target);
    }
    Series* s = cell_series(&target);
    if (arg_given(frame, 2)) {
        // With the refinement a copy is bound, so the caller's block keeps its own bindings.
        s = copy_block(s, 0, 0, true);
        set_series(&target, target.type, s, 0);
    }
    // Binding starts at the block's head whatever index the argument had, and the returned value
    // is set to the head to match.
    bind_block(ctx, block_at(s, 0), false);
    target.d2 = 0;
    return return_value(target);
}

ValueCell* native_alias(Frame frame, EvalPos*) {
    ValueCell word = *frame_arg(frame, 0);
    const ValueCell name = *frame_arg(frame, 1);
    Series* text = cell_series(&name);
    const uint32_t at = cell_index(&name) < text->tail ? cell_index(&name) : text->tail;
    const uint32_t length = text->tail - at;
    if (length == 0) raise1(ErrorCode::InvalidArg, &name);
    // The new name is attached to the canonical symbol, so giving a word or one of its aliases
    // leads to the same symbol. The result 0 means the name could not be taken and is reported as
    // already used.
    const uint32_t symbol = alias(canonical(word.d1), reinterpret_cast<const char*>(series_unit(text, at)), length);
    if (symbol == 0) raise1(ErrorCode::AlreadyUsed, &name);
    // Only the symbol changes; the returned word keeps the type and binding of the one given.
    word.d1 = symbol;
    return return_value(word);
}

namespace {

ValueCell* protection(Frame frame, bool on) {
    const ValueCell target = *frame_arg(frame, 0);
    if (target.type == TypeWord) {
        protect_word(&target, on);
        return unset_cell();
    }
    Series* s = cell_series(&target);
    for (uint32_t i = cell_index(&target); i < s->tail; ++i) {
        const ValueCell w = *block_at(s, i);
        // Elements that are not plain words are skipped without an error, unlike in set, which
        // rejects a block holding other kinds of element.
        if (w.type == TypeWord) protect_word(&w, on);
    }
    return unset_cell();
}

}  // namespace

ValueCell* native_protect(Frame frame, EvalPos*) { return protection(frame, true); }
ValueCell* native_unprotect(Frame frame, EvalPos*) { return protection(frame, false); }

ValueCell* native_trace(Frame frame, EvalPos*) {
    const bool mode = is_true(frame_arg(frame, 0));
    if (arg_given(frame, 1)) {
        g_net_trace = mode;
    } else if (arg_given(frame, 2)) {
        g_eval.function_trace = mode;
        // Reset both when switching on and when switching off, so a new trace doesn't start at a
        // depth left from the last one.
        g_eval.trace_depth = 0;
    } else {
        g_eval.trace = mode;
        // The evaluator's flag is mirrored in the system options so scripts can read it; without
        // such a field only the flag is set.
        if (ValueCell* option = system_field(SysOptions, "trace")) set_logic(option, mode);
    }
    return unset_cell();
}

ValueCell* native_construct(Frame frame, EvalPos*) {
    const ValueCell body = *frame_arg(frame, 0);
    // Keeps the body alive while make_object allocates, as its series is read during the build.
    ValueSave keep(&body);
    Context* proto = arg_given(frame, 1) ? cell_context(frame_arg(frame, 2)) : nullptr;
    // Building starts at the body's index, so elements before it are left out; a null proto means
    // no object to start from.
    Context* object = make_object(cell_series(&body), cell_index(&body), proto, ObjectMode::Construct);
    ValueCell* r = result_cell();
    set_object(r, object);
    return r;
}

// Control natives: conditionals, loops, catch and throw, try, do, reduce,
// compose and use.

#include <climits>
#include <vector>

#include "eval/error.h"
#include "eval/error_value.h"
#include "natives/event_do_hook.h"
#include "natives/native_util.h"
#include "natives/natives.h"
#include "text/scanner.h"
#include "types/dispatch.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

// Runs script blocks for the control words and decides what becomes of their results. Arguments
// are read from the frame by position, and a block's result comes back as a cell pointer. Signals
// travel upward as ordinary return values in error cells: the loops hand results to loop_stops,
// catch looks at the d3 field, and the code that evaluates single expressions returns signals but
// raises plain errors. Values needed after more script has run are copied into locals and
// registered with ValueSave or a guard. The event hook is shared state, null until
// set_event_do_hook is called, and is read by native_do.
EventDoHook g_event_do = nullptr;

}  // namespace

// Replaces the previous hook. Passing null makes native_do refuse events again.
void set_event_do_hook(EventDoHook hook) { g_event_do = hook; }

namespace {

ValueCell* do_value_block(const ValueCell* block) {
    // Copied first, so that series and index come from a local even if the argument cell is
    // overwritten.
    const ValueCell b = *block;
    return do_block(cell_series(&b), cell_index(&b));
}

// For a block argument of the running native: its frame keeps it alive
// (no script can reach a native's argument list to change it).
ValueCell* do_argument_block(const ValueCell* block) {
    const ValueCell b = *block;
    return do_block_held(cell_series(&b), cell_index(&b));
}

// Evaluates a condition or body block whose unset result is an error.
ValueCell* do_needing_value(const ValueCell* block) {
    ValueCell* r = do_argument_block(block);
    // A signal is an error cell, not an unset one, so it passes this test and reaches the caller's
    // loop_stops.
    if (r->type == TypeUnset) raise(ErrorCode::NoReturn);
    return r;
}

}  // namespace

ValueCell* native_if(Frame frame, EvalPos*) {
    if (is_true(frame_arg(frame, 0))) return do_argument_block(frame_arg(frame, 1));
    if (arg_given(frame, 2)) return do_argument_block(frame_arg(frame, 3));
    return none_cell();
}

ValueCell* native_either(Frame frame, EvalPos*) {
    return do_argument_block(frame_arg(frame, is_true(frame_arg(frame, 0)) ? 1 : 2));
}

ValueCell* native_else(Frame, EvalPos*) { raise(ErrorCode::ElseGone); }

ValueCell* native_not(Frame frame, EvalPos*) { return logic_cell(!is_true(frame_arg(frame, 0))); }

ValueCell* native_comment(Frame, EvalPos*) { return unset_cell(); }

namespace {

// all and any: evaluate expressions while the result's truth is [going_on].
ValueCell* shortcut(Frame frame, bool going_on) {
    const ValueCell block = *frame_arg(frame, 0);  // held by the frame, as in do_argument_block
    EvalPos pos{cell_series(&block), cell_index(&block)};
    // Only the last value is answered and nothing runs after it: the cell
    // eval_next gave still holds it, so no copy is kept per expression.
    ValueCell* r = going_on ? true_cell() : none_cell();
    while (is_true(r) == going_on && !pos.at_end()) {
        r = eval_next(&pos, false);
        if (r->type == TypeError) {
            if (!is_signal(r)) raise_error(r);
            return r;
        }
    }
    if (!is_true(r)) return none_cell();
    return r == result_cell() ? r : set_result(r);
}

}  // namespace

ValueCell* native_all(Frame frame, EvalPos*) { return shortcut(frame, true); }
ValueCell* native_any(Frame frame, EvalPos*) { return shortcut(frame, false); }

ValueCell* native_loop(Frame frame, EvalPos*) {
    const int32_t count = cell_int(frame_arg(frame, 0));
    const ValueCell body = *frame_arg(frame, 1);
    Series* body_series = cell_series(&body);
    const uint32_t body_index = cell_index(&body);
    // Nothing runs between two runs of the body: the last value is
    // answered from where the last run left it, with no copy per step.
    ValueCell* r = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        r = do_block_held(body_series, body_index);
        ValueCell out;
        if (loop_stops(r, &out)) return return_value(out);
    }
    if (!r) return unset_cell();
    return r == result_cell() ? r : set_result(r);
}

ValueCell* native_repeat(Frame frame, EvalPos*) {
    const ValueCell word = *frame_arg(frame, 0);
    const ValueCell value = *frame_arg(frame, 1);
    const ValueCell body = *frame_arg(frame, 2);
    ValueSave keep_value(&value);
    ValueCell one[2] = {word, {}};
    set_end(&one[1]);
    Context* ctx = context_from_words(nullptr, one);
    ContextGuard guard(ctx);
    Series* body_series = cell_series(&body);
    bind_block(ctx, block_at(body_series, cell_index(&body)), false);
    ValueCell counter;
    set_word(&counter, TypeWord, word.d1, ctx, 0);

    ValueCell last;
    set_unset(&last);
    if (value.type == TypeInteger) {
        const int32_t n = cell_int(&value);
        set_integer(block_at(context_values(ctx), 0), 1);
        // A body's value is in the result cell when its run ends, and only
        // the counter changes before the next run or the end: the last one
        // is answered from there, with no copy kept per step.
        ValueCell* r = nullptr;
        for (;;) {
            ValueCell* slot = block_at(context_values(ctx), 0);
            if (slot->type != TypeInteger) {
                ValueCell type_word = *datatype_word(slot->type);
                ValueCell name;
                set_unbound_word(&name, TypeWord, intern("repeat"));
                raise3(ErrorCode::ExpectArg, &name, &word, &type_word);
            }
            if (cell_int(slot) > n) break;
            r = do_block_held(body_series, cell_index(&body));
            if (loop_stops(r, &last)) return return_value(last);
            slot = block_at(context_values(ctx), 0);
            if (slot->type != TypeInteger) continue;  // reported before the next step
            if (cell_int(slot) == INT_MAX) break;      // the next count is past any n
            set_integer(slot, cell_int(slot) + 1);
        }
        if (!r) return return_value(last);
        return r == result_cell() ? r : set_result(r);
    }
    // As for a count, the last value is answered from the result cell:
    // only the loop word changes between runs.
    Series* s = cell_series(&value);
    ValueCell* r = nullptr;
    for (uint32_t i = cell_index(&value); i < s->tail; ++i) {
        series_element(s, value.type, i, block_at(context_values(ctx), 0));
        r = do_block_held(body_series, cell_index(&body));
        if (loop_stops(r, &last)) return return_value(last);
    }
    if (!r) return return_value(last);
    return r == result_cell() ? r : set_result(r);
}

ValueCell* native_while(Frame frame, EvalPos*) {
    const ValueCell cond = *frame_arg(frame, 0);
    const ValueCell body = *frame_arg(frame, 1);
    ValueCell last = *none_cell();
    ValueSave keep(&last);
    for (;;) {
        ValueCell* r = do_needing_value(&cond);
        if (loop_stops(r, &last)) return return_value(last);
        if (!is_true(r)) break;
        r = do_argument_block(&body);
        if (loop_stops(r, &last)) return return_value(last);
        *keep.get() = *r;  // the last value lives only in its save
    }
    return return_value(*keep.get());
}

ValueCell* native_until(Frame frame, EvalPos*) {
    const ValueCell body = *frame_arg(frame, 0);
    for (;;) {
        ValueCell* r = do_argument_block(&body);
        ValueCell out;
        if (loop_stops(r, &out)) return return_value(out);
        if (r->type == TypeUnset) raise(ErrorCode::NoReturn);
        if (is_true(r)) return r;
    }
}

ValueCell* native_catch(Frame frame, EvalPos*) {
    const bool named = arg_given(frame, 1);
    const ValueCell names = *frame_arg(frame, 2);
    ValueSave keep_names(&names);
    ValueCell* r = do_value_block(frame_arg(frame, 0));
    if (r->type != TypeError || r->d3 != 2) return r;
    const ValueCell thrown = *r;
    if (named) {
        const ValueCell name = signal_slot(&thrown, ErrSlotArg2);
        if (!is_word_kind(name.type)) return return_value(thrown);
        const uint32_t canon = canonical(name.d1);
        bool match = false;
        if (names.type == TypeBlock) {
            Series* s = cell_series(&names);
            for (uint32_t i = cell_index(&names); i < s->tail && !match; ++i) {
                const ValueCell* w = block_at(s, i);
                match = w->type == TypeWord && canonical(w->d1) == canon;
            }
        } else {
            match = canonical(names.d1) == canon;
        }
        if (!match) return return_value(thrown);
    }
    return return_value(signal_slot(&thrown, ErrSlotArg1));
}

ValueCell* native_try(Frame frame, EvalPos*) {
    const ValueCell block = *frame_arg(frame, 0);
    return try_block(cell_series(&block), cell_index(&block), false);
}

ValueCell* native_disarm(Frame frame, EvalPos*) {
    ValueCell* r = result_cell();
    *r = *frame_arg(frame, 0);
    r->type = TypeObject;
    return r;
}

// One expression of [block] from [index]: [value rest].
ValueCell* do_next(Series* block, uint32_t index) {
    // The series is needed again after the expression has run, for the rest half of the result.
    SeriesGuard guard(block);
    EvalPos pos{block, index};
    ValueCell* r = eval_next(&pos, false);
    if (r->type == TypeError) {
        if (!is_signal(r)) raise_error(r);
        return r;
    }
    ValueCell pair[2];
    pair[0] = *r;
    // eval_next has moved pos past the expression. If that took three values from index 0, the
    // rest is the same series at index 3, not a copy.
    set_series(&pair[1], TypeBlock, block, pos.index);
    ValueSave keep(&pair[0]);
    Series* out = make_block(2, pair);
    ValueCell* result = result_cell();
    set_series(result, TypeBlock, out, 0);
    return result;
}

ValueCell* native_do(Frame frame, EvalPos* position) {
    ValueCell value = *frame_arg(frame, 0);
    const bool next = arg_given(frame, 3);
    if (value.type == TypeWord) value = *get_var(&value);
    ValueSave keep(&value);
    switch (value.type) {
    case TypeBlock:
    case TypeParen:
        if (next) return do_next(cell_series(&value), cell_index(&value));
        return do_block(cell_series(&value), cell_index(&value));
    case TypeString: {
        Series* s = cell_series(&value);
        const uint32_t at = cell_index(&value) < s->tail ? cell_index(&value) : s->tail;
        // Copy the text: the scanner needs it to stay put while it runs.
        Series* text = make_string(reinterpret_cast<const char*>(series_unit(s, at)), s->tail - at);
        SeriesGuard guard_text(text);
        ValueCell block = *scan_text(reinterpret_cast<const char*>(text->data), text->tail);
        ValueSave keep_block(&block);
        Series* b = cell_series(&block);
        bind_block(global_context(), block_at(b, 0), true);
        if (next) return do_next(b, 0);
        return do_block(b, 0);
    }
    case TypeFile:
    case TypeUrl: {
        const bool with_args = arg_given(frame, 1);
        const ValueCell args = *frame_arg(frame, 2);
        return run_script(&value, with_args ? &args : nullptr, next);
    }
    case TypeEvent:
        if (g_event_do) {
            g_event_do(&value);
            return unset_cell();
        }
        raise1(ErrorCode::FeatureNa, &value);
    case TypeRoutine:
        // External routines come with their own subsystem.
        raise1(ErrorCode::FeatureNa, &value);
    case TypeNative:
    case TypeAction:
    case TypeFunction:
        return call_function(&value, position, nullptr, nullptr);
    case TypeOp: {
        ValueCell as_action = value;
        as_action.type = TypeAction;
        return call_function(&as_action, position, nullptr, nullptr);
    }
    case TypeError:
        if (!is_signal(&value)) raise_error(&value);
        return return_value(value);
    default:
        return return_value(value);
    }
}

ValueCell* native_reduce(Frame frame, EvalPos*) {
    const ValueCell value = *frame_arg(frame, 0);
    if (value.type != TypeBlock && value.type != TypeHash && value.type != TypeList) return return_value(value);
    if (value.type == TypeList) {
        // Reduced as a block of its values (a list's position is a node).
        ValueCell values;
        list_values(&value, &values);
        ValueSave keep(&values);
        ValueCell* r = reduce_block(cell_series(&values), 0);
        if (r->type != TypeBlock) return r;
        const ValueCell reduced = *r;
        ValueSave keep_reduced(&reduced);
        ValueCell* out = result_cell();
        list_of_block(&reduced, out);
        return out;
    }
    ValueCell* r = reduce_block(cell_series(&value), cell_index(&value));
    if (r->type == TypeBlock) r->type = value.type;
    return r;
}

namespace {

// Composes [source] from [index] into a new block; null when a paren gave a
// signal, which is then in [signal].
Series* compose_block(Series* source, uint32_t index, bool deep, bool only, ValueCell* signal) {
    // With deep set, the function calls itself for each level of nested block, so very deep
    // nesting has to be caught here.
    check_stack();
    SeriesGuard guard_source(source);
    Series* out = make_block(0);
    SeriesGuard guard_out(out);
    for (uint32_t i = index; i < source->tail; ++i) {
        // Copied because a paren can run script that changes or moves the source while its cell is
        // in use.
        const ValueCell v = *block_at(source, i);
        if (v.type == TypeParen) {
            ValueCell* r = do_block(cell_series(&v), cell_index(&v));
            if (r->type == TypeError) {
                if (!is_signal(r)) raise_error(r);
                *signal = *r;
                return nullptr;
            }
            const ValueCell got = *r;
            // An unset result adds nothing, so a paren can be run just for its effect.
            if (got.type == TypeUnset) continue;
            ValueSave keep_got(&got);  // it may be all that holds a new series
            // A block result is spliced in: a paren giving [1 2] between a and b makes [a 1 2 b],
            // or [a [1 2] b] with only.
            if (got.type == TypeBlock && !only) {
                Series* b = cell_series(&got);
                // An empty block adds nothing. The test also keeps the subtraction below from
                // wrapping when the index is past the tail.
                if (cell_index(&got) < b->tail) {
                    SeriesGuard guard_b(b);
                    append_units(out, block_at(b, cell_index(&got)), b->tail - cell_index(&got));
                }
                continue;
            }
            *append_value(out) = got;
        } else if (v.type == TypeBlock && deep) {
            Series* inner = compose_block(cell_series(&v), cell_index(&v), deep, only, signal);
            // The inner call has already filled signal, so null is simply passed up and the partly
            // built block is dropped.
            if (!inner) return nullptr;
            SeriesGuard guard_inner(inner);
            ValueCell nested;
            set_series(&nested, TypeBlock, inner, 0);
            nested.flags2 = v.flags2;
            *append_value(out) = nested;
        } else {
            *append_value(out) = v;
        }
    }
    return out;
}

}  // namespace

ValueCell* native_compose(Frame frame, EvalPos*) {
    const ValueCell value = *frame_arg(frame, 0);
    if (value.type != TypeBlock) return return_value(value);
    ValueCell signal;
    Series* out = compose_block(cell_series(&value), cell_index(&value), arg_given(frame, 1), arg_given(frame, 2), &signal);
    if (!out) return return_value(signal);
    ValueCell* r = result_cell();
    set_series(r, TypeBlock, out, 0);
    return r;
}

ValueCell* native_use(Frame frame, EvalPos*) {
    const ValueCell words = *frame_arg(frame, 0);
    const ValueCell body = *frame_arg(frame, 1);
    Context* ctx;
    if (words.type == TypeWord) {
        ValueCell one[2] = {words, {}};
        set_end(&one[1]);
        ctx = context_from_words(nullptr, one);
    } else {
        ctx = context_from_words(nullptr, block_at(cell_series(&words), cell_index(&words)));
    }
    ContextGuard guard(ctx);
    bind_block(ctx, block_at(cell_series(&body), cell_index(&body)), false);
    return do_value_block(&body);
}

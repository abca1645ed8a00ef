// The call protocol and argument plans.

#include "eval/frame.h"

#include "base/console_sink.h"
#include "eval/error.h"
#include "eval/function.h"
#include "eval/walk.h"
#include "values/action_list.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

// Accepted when a slot names no types: anything but no value at all and an
// error, which the checks below turn into their own errors.
constexpr uint64_t UntypedMask = ~((uint64_t{1} << TypeEnd) | (uint64_t{1} << TypeUnset) | (uint64_t{1} << TypeError));

// Folds the type block into one bit per type code, reading from the cell's own index. Items that
// are not datatypes are skipped, so an empty block, or one without datatypes, gives 0, a mask that
// takes nothing.
uint64_t type_block_mask(const ValueCell* type_block) {
    uint64_t mask = 0;
    Series* b = cell_series(type_block);
    for (uint32_t i = cell_index(type_block); i < b->tail; ++i) {
        const ValueCell* t = block_at(b, i);
        if (t->type != TypeDatatype) continue;
        // A type set covers the codes d2 to d3 inclusive: 3 to 5 sets bits 3, 4 and 5, which is
        // 0x38. The bound on TypeCount keeps the shift within the 64-bit mask.
        if (is_type_set(t->d1)) {
            for (uint32_t code = t->d2; code <= t->d3 && code < TypeCount; ++code) mask |= uint64_t{1} << code;
        } else if (t->d1 < TypeCount) {
            mask |= uint64_t{1} << t->d1;
        }
    }
    return mask;
}

// The argument of a signal (slot arg1 of its error object), or null.
constexpr uint32_t ErrorSlotArg1 = 4;
const ValueCell* signal_arg1(const ValueCell* signal) {
    Context* c = cell_context(signal);
    if (!c) return nullptr;
    Series* values = context_values(c);
    return values->tail > ErrorSlotArg1 ? block_at(values, ErrorSlotArg1) : nullptr;
}

// Looks for a plain word by canonical number; items of other types in the attribute block never
// match.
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
    // The two words are interned on the first signal only; zero marks them as not looked up yet.
    if (!catch_canon) {
        catch_canon = canonical(intern("catch"));
        throw_canon = canonical(intern("throw"));
    }
    ValueCell signal = *result;
    const ValueCell* arg = signal_arg1(&signal);
    // This test comes before the kind of signal is looked at, so with the catch attribute an error
    // carried by any signal is raised here, even when the throw attribute is present too.
    if (arg && arg->type == TypeError && attribute_has(function, catch_canon)) raise_error(arg);
    // With the throw attribute a return signal passes on to the caller still as a signal.
    // Otherwise it ends here and its value becomes the ordinary result, or unset when it has no
    // argument slot.
    if (is_signal(&signal, Signal::Return)) {
        if (attribute_has(function, throw_canon)) return set_result(&signal);
        if (arg) return set_result(arg);
        return unset_cell();
    }
    // Other signals leave the function unchanged, for an outer construct to handle.
    return set_result(&signal);
}

// The error for [arg] refused by slot [plan]: the function's spec block
// names the types it takes, as that block holds them now.
[[noreturn]] void refuse_argument(const ValueCell* function, const ValueCell* head, const ArgPlan& plan,
                                  const ValueCell* arg) {
    Series* spec = cell_series(function);
    // The spec can have changed since the plan was made, so the index is checked against the
    // present tail and the cell must still be a block before it is named in the message.
    const ValueCell* types = plan.spec_at && spec && plan.spec_at < spec->tail ? block_at(spec, plan.spec_at) : nullptr;
    ValueCell name;
    set_unbound_word(&name, TypeWord, plan.symbol);
    // With no type block to name, an error value is raised as itself and anything else is reported
    // as a missing argument.
    if (!types || types->type != TypeBlock) {
        if (arg->type == TypeError) raise_error(arg);
        raise2(ErrorCode::NoArg, head ? head : none_cell(), &name);
    }
    ValueCell type_block = *types;
    raise3(ErrorCode::ExpectArg, head ? head : none_cell(), &name, &type_block);
}

// Gathers one argument for [plan] at [pos] into [out].
inline void gather_one(const ArgPlan& plan, EvalPos* pos, ValueCell* out) {
    switch (plan.kind) {
    case TypeWord:
        if (const ValueCell* r = eval_expression(pos, out); r != out) *out = *r;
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
        ValueCell w;
        set_unbound_word(&w, plan.kind, plan.symbol);
        raise1(ErrorCode::InvalidArg, &w);
    }
    }
}

ValueCell* run_type_test(const ValueCell* function, Frame frame) {
    Series* spec = cell_series(function);
    const ValueCell* code_cell = nullptr;
    for (uint32_t i = 0; i < spec->tail; ++i)
        if (block_at(spec, i)->type == TypeInteger) code_cell = block_at(spec, i);
    const uint8_t code = frame_arg(frame, 0)->type;
    if (!code_cell) return false_cell();
    const unsigned t = static_cast<unsigned>(cell_int(code_cell));
    return logic_cell(type_matches(t, code));
}

// Indents two spaces per level and then goes one level deeper; finish takes the level back.
void trace_call(const ValueCell* head) {
    for (int32_t i = 0; i < g_eval.trace_depth; ++i) prin_formatted("  ");
    if (head && is_word_kind(head->type)) print_formatted("%s", symbol_name(head->d1));
    else print_formatted("");
    g_eval.trace_depth += 1;
}

// `make function! spec body`: the body is the value after make's own two
// arguments.
ValueCell* make_function_form(Frame frame, EvalPos* pos) {
    const ValueCell spec = *frame_arg(frame, 1);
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

// --- argument plans ------------------------------------------------------------

void make_arg_plan(Context* ctx, Series* spec) {
    ContextGuard guard_ctx(ctx);
    SeriesGuard guard_spec(spec);
    Series* words = context_words(ctx);
    Series* plan = make_series(words->tail, sizeof(ArgPlan));
    words = context_words(ctx);
    ArgPlan* p = reinterpret_cast<ArgPlan*>(plan->data);
    for (uint32_t i = 0; i < words->tail; ++i) {
        const ValueCell* w = block_at(words, i);
        ArgPlan& slot = p[i];
        slot = ArgPlan{};
        slot.symbol = w->d1;
        slot.canon = w->d3;
        slot.kind = w->type;
        slot.spec_at = w->d2;
        slot.types = UntypedMask;
        if (w->d2 && w->d2 < spec->tail && block_at(spec, w->d2)->type == TypeBlock)
            slot.types = type_block_mask(block_at(spec, w->d2));
        else
            slot.spec_at = 0;
    }
    uint32_t leading = 0;
    bool evaluated = true;
    while (leading < words->tail && p[leading].kind != TypeRefinement) evaluated &= p[leading++].kind == TypeWord;
    if (leading >= 0xFFFF) leading = 0, evaluated = false;
    for (uint32_t i = 0; i < words->tail; ++i) {
        p[i].leading = static_cast<uint16_t>(leading);
        p[i].evaluated = evaluated;
    }
    plan->tail = words->tail;
    words->companion = series_handle(plan);
}

namespace {

[[gnu::noinline]] void make_missing_plan(const ValueCell* function, Context* ctx) {
    const ValueCell keep_function = *function;
    ValueSave keep(&keep_function);
    make_arg_plan(ctx, cell_series(&keep_function));
}

// The plan of [ctx] and, in [count], its number of slots (the word list
// and the value list of an argument context have one length).
[[gnu::always_inline]] inline const ArgPlan* plan_and_count(const ValueCell* function, Context* ctx, uint32_t* count) {
    Series* words = context_words(ctx);
    if (!words->companion) [[unlikely]] {
        make_missing_plan(function, ctx);
        words = context_words(ctx);
    }
    *count = words->tail;
    return reinterpret_cast<const ArgPlan*>(series_at(words->companion)->data);
}

}  // namespace

const ArgPlan* arg_plan(const ValueCell* function, Context* ctx) {
    uint32_t count;
    return plan_and_count(function, ctx, &count);
}

// --- one call ------------------------------------------------------------------

[[gnu::always_inline]] inline CallFrame::CallFrame(const ValueCell* function, CallKind kind, const ValueCell* head)
    : m_function(*function), m_head(head), m_kind(kind) {
    m_ctx = context_from_handle(m_function.d2);
    m_depth = object_frame_depth();
    if (m_function.type != TypeFunction) {
        // A native, an action or an op: no script can reach its arguments,
        // so they need no value list of their own. They go in a window with
        // the function before them (which keeps its spec and plan for the
        // collector, and tells a native its own slots), taken and given back
        // by moving the argument stack's top, and no frame entry is pushed.
        if (m_ctx) {
            // Made here only for a copied word list; holds the function itself.
            if (kind != CallKind::Infix) m_plan = plan_and_count(&m_function, m_ctx, &m_size);
            else m_size = series_at(m_ctx->values)->tail;
        }
        m_mark = argument_mark();
        ValueCell* window = take_window(m_size + 1);
        window[0] = *function;  // from the slot: the member copy may still be in flight
        fill_none(window + 1, m_size);
        m_args = window + 1;
        if (kind == CallKind::Evaluated && g_eval.function_trace) [[unlikely]]
            trace_call(head);
        return;
    }
    const uint32_t spec = m_function.d1;
    const uint32_t body = m_function.d3;
    if (m_ctx) {
        // Made here only for a copied word list; holds the function itself.
        if (kind != CallKind::Infix) m_plan = plan_and_count(&m_function, m_ctx, &m_size);
        Series* own = series_at(m_ctx->values);  // a function's context is live
        m_size = own->tail;
        if (m_ctx->flags & ContextInUse) {
            // The window is held by the frame entry; it stands in for the
            // context's list when the call starts.
            m_args = push_window_frame(m_size, spec, body);
            m_window = true;
        } else {
            m_args = block_at(own, 0);
            m_ctx->flags |= ContextInUse;
            push_call_frame(m_ctx, spec, body);
            // The list is read by the function's words, which may be
            // evaluated while gathering: it starts all none.
            if (kind != CallKind::Infix) fill_none(m_args, m_size);
        }
    } else {
        push_call_frame(nullptr, spec, body);
    }
    if (kind == CallKind::Evaluated && g_eval.function_trace) [[unlikely]]
        trace_call(head);
}

// Fills slots from first up to the next refinement or the end of the list. gather uses it for the
// leading arguments and again for those behind each refinement.
ValueCell* CallFrame::gather_run(uint32_t first, EvalPos* pos) {
    for (uint32_t i = first; i < m_size; ++i) {
        const ArgPlan& plan = m_plan[i];
        if (plan.kind == TypeRefinement) break;
        ValueCell arg;
        gather_one(plan, pos, &arg);
        // Shifts the mask down to the bit of the argument's type: with mask 10 (bits 1 and 3),
        // type 3 gives 1 and is taken, type 2 gives 0.
        const bool taken = plan.types >> arg.type & 1;
        // Errors are looked at even when the slot accepts them: a signal always ends the
        // gathering, while a plain error the slot takes is stored like any value.
        if (!taken || arg.type == TypeError) {
            if (is_signal(&arg)) {
                // Copied into the call object, because arg is gone once this method returns.
                m_signal = arg;
                return &m_signal;
            }
            if (!taken) refuse_argument(&m_function, m_head, plan, &arg);
        }
        m_args[i] = arg;
    }
    return nullptr;
}

// An argument the slot's mask refuses, or an error: a signal ends the call,
// an error the slot takes is kept, anything else is refused.
ValueCell* CallFrame::refused(const ArgPlan& plan, const ValueCell* arg) {
    if (is_signal(arg)) {
        m_signal = *arg;
        return &m_signal;
    }
    if (!(plan.types >> arg->type & 1)) refuse_argument(&m_function, m_head, plan, arg);
    return nullptr;
}

// The leading slots of a plan whose slots all take evaluated arguments:
// gather_run without the per-slot kind dispatch.
[[gnu::always_inline]] inline ValueCell* CallFrame::gather_evaluated(EvalPos* pos) {
    constexpr uint64_t ErrorBit = uint64_t{1} << TypeError;
    // Locals, not members: the stores into the slots may not make the
    // compiler read the plan and the slots' address again.
    const ArgPlan* const plan = m_plan;
    ValueCell* const args = m_args;
    const uint32_t n = plan[0].leading;
    for (uint32_t i = 0; i < n; ++i) {
        ValueCell arg;
        if (const ValueCell* r = eval_expression(pos, &arg); r != &arg) arg = *r;
        if (!((plan[i].types & ~ErrorBit) >> arg.type & 1)) [[unlikely]] {
            if (ValueCell* signal = refused(plan[i], &arg)) return signal;
        }
        args[i] = arg;
    }
    return nullptr;
}

ValueCell* CallFrame::gather_refinements(EvalPos* pos, EvalPos* refinements) {
    Series* path = refinements->series;
    const uint32_t n = m_size;
    ValueCell* signal = nullptr;
    for (uint32_t i = refinements->index; i < path->tail && !signal; ++i) {
        const ValueCell ref = *block_at(path, i);
        if (ref.type != TypeWord) break;
        const uint32_t canon = canonical(ref.d1);
        uint32_t slot = n;
        for (uint32_t j = 0; j < n; ++j) {
            if (m_plan[j].kind == TypeRefinement && m_plan[j].canon == canon) {
                slot = j;
                break;
            }
        }
        if (slot == n) raise2(ErrorCode::NoRefine, m_head ? m_head : none_cell(), &ref);
        set_logic(m_args + slot, true);
        signal = gather_run(slot + 1, pos);
    }
    return signal;
}

[[gnu::always_inline]] inline ValueCell* CallFrame::gather(EvalPos* pos, EvalPos* refinements) {
    if (!m_ctx) return nullptr;
    ValueCell* signal = m_size && m_plan[0].evaluated ? gather_evaluated(pos) : gather_run(0, pos);
    if (!signal && refinements) signal = gather_refinements(pos, refinements);
    if (signal) {
        unwind();
        return set_result(signal);
    }
    return nullptr;
}

// Places host values by position without checking types. From the first refinement on, every slot
// is none even when more values were given. An infix call has no plan, so there only the position
// counts.
[[gnu::always_inline]] inline void CallFrame::fill(const ValueCell* const* args, unsigned count) {
    if (!m_ctx) return;
    bool in_args = true;
    for (uint32_t i = 0; i < m_size; ++i) {
        ValueCell* slot = m_args + i;
        if (m_plan && m_plan[i].kind == TypeRefinement) in_args = false;
        if (in_args && i < count && args[i]) *slot = *args[i];
        else set_none(slot);
    }
}

[[gnu::always_inline]] inline void CallFrame::unwind() {
    // A native that left entries behind (it should not) still has them
    // taken down here, before its window is given back.
    unwind_object_frames(m_depth);
    if (m_function.type != TypeFunction) release_windows(m_mark);
}

// Must come after all arguments are in place: from here on the function's variables read the
// window and no longer the running call's list.
[[gnu::always_inline]] inline void CallFrame::start() {
    if (m_window) start_window_frame(m_depth, m_ctx);
}

[[gnu::always_inline]] inline ValueCell* CallFrame::run(EvalPos* pos) {
    start();
    ValueCell* result;
    switch (m_function.type) {
    case TypeNative:
        result = native_at(m_function.d3)(m_args, pos);
        break;
    case TypeFunction: {
        // The body is held by the saved function value.
        Series* body = series_at(m_function.d3);
        if (m_kind == CallKind::Host) {
            result = do_block_held(body, 0);
            break;
        }
        const ValueCell* const saved_where = g_eval.where;
        g_eval.where = m_head;
        // do_block_held, inline: the body is held by the saved function.
        run_counters();
        result = run_block(body, 0);
        g_eval.where = saved_where;
        break;
    }
    default: {
        const unsigned action = m_function.d3;
        if (action == ActTypeTest) {
            result = run_type_test(&m_function, m_args);
            break;
        }
        const ValueCell* first = m_args;
        if (action == ActMake && first->type == TypeDatatype &&
            (first->d1 == TypeFunction || first->d1 == TypeStruct || first->d1 == TypeRoutine)) {
            if (first->d1 != TypeFunction) raise1(ErrorCode::FeatureNa, first);  // external routines are not built
            result = make_function_form(m_args, pos);
            break;
        }
        result = action_handler(first->type)(m_args, action);
        break;
    }
    }
    return finish(result);
}

[[gnu::always_inline]] inline ValueCell* CallFrame::finish(ValueCell* result) {
    // Unwinding touches no value cell but may release the argument list,
    // which a native's result can point into: only such a result is copied
    // out first.
    // The return rules read the spec, which the frame entry holds.
    ValueCell* r = result;
    if (m_function.type == TypeFunction && r->type == TypeError) r = function_return(&m_function, r);
    if (r == result_cell()) {
        unwind();
    } else {
        const ValueCell out = *r;
        unwind();
        r = set_result(&out);
    }
    if (m_kind != CallKind::Evaluated || !(g_eval.function_trace | g_eval.trace)) [[likely]]
        return r;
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

// --- the entries ---------------------------------------------------------------

ValueCell* call_function(const ValueCell* function, EvalPos* position, const ValueCell* head, EvalPos* refinements) {
    CallFrame call(function, CallKind::Evaluated, head);
    // A signal in an argument cancels the call: gather has already unwound it, so run must not
    // follow.
    if (ValueCell* signal = call.gather(position, refinements)) return signal;
    return call.run(position);
}

ValueCell* call_function_args(const ValueCell* function, const ValueCell* const* args, unsigned count) {
    if (function->type != TypeFunction) raise1(ErrorCode::InvalidArg, function);
    CallFrame call(function, CallKind::Host, nullptr);
    call.fill(args, count);
    // Running a user function never touches the caller's position, so a null series is enough.
    EvalPos none{nullptr, 0};
    return call.run(&none);
}

ValueCell* call_infix(const ValueCell* op, const ValueCell* left, const ValueCell* right, EvalPos* position) {
    // Infix calls have no word to report, so head is null and `where` is not changed for an
    // action.
    CallFrame call(op, CallKind::Infix, nullptr);
    const ValueCell* operands[2] = {left, right};
    call.fill(operands, 2);
    return call.run(position);
}

ValueCell* apply_return_rules(const ValueCell* function, ValueCell* result) { return function_return(function, result); }

// The evaluator.

#include "eval/eval.h"

#include <optional>

#include "base/fatal.h"
#include "values/action_list.h"
#include "eval/error.h"
#include "base/console_sink.h"
#include "eval/frame.h"
#include "eval/walk.h"
#include "eval/function.h"
#include "platform/process.h"
#include "values/collector.h"  // ports left only to the open-port list
#include "values/context.h"
#include "values/quick_number.h"
#include "values/symbols.h"
#include "values/well_known.h"

EvalState g_eval = {};

namespace {

// The checks run every CheckInterval steps; the escape poll every
// EscapeInterval checks (about a thousand steps). Between two checks the
// evaluator nests at most CheckInterval steps deeper, well inside the
// stack margin below.
constexpr uint32_t CheckInterval = 32;
constexpr uint32_t EscapeInterval = 32;
// The evaluator may use the thread's stack less a margin for the host code
// that runs between checks and reports the error; without a known limit it
// assumes the common 8 MiB.
constexpr uintptr_t StackDefault = 8u << 20;
constexpr uintptr_t StackMargin = 512u << 10;
uintptr_t g_stack_budget = 0;

EscapePoll g_escape_poll = nullptr;



void trace_value(const char* label, const ValueCell* v) {
    if (v->type >= TypeSymbol) print_formatted("%s %r (%s)", label, v, type_name(v->type));
    else print_formatted("%s (%s)", label, type_name(v->type));
}


[[noreturn, gnu::noinline, gnu::cold]] void raise_variable(const ValueCell* word) {
    if (!word_is_bound(word)) raise1(ErrorCode::NotDefined, word);
    raise1(ErrorCode::NoValue, word);
}

// True when the cell at [index] of [s] is a word in the operator range: an
// op may follow and take the value before it as its left operand.
[[gnu::always_inline]] inline bool op_word_at(Series* s, uint32_t index) {
    if (index >= s->tail) return false;
    return op_word(block_at(s, index));
}

// The value of a word or get-word; raises 309 when unbound, 300 when unset.
[[gnu::always_inline]] inline ValueCell* variable(const ValueCell* word) {
    if (!word_is_bound(word)) raise_variable(word);
    ValueCell* v = bound_value(word);
    if (v->type == TypeUnset) raise_variable(word);
    return v;
}

inline ValueCell* apply_infix(const ValueCell* op, const ValueCell* left, EvalPos* pos);

// The op word at [pos] applied to [left] (a copy the caller holds).
[[gnu::always_inline]] inline ValueCell* apply_op_at(EvalPos* pos, const ValueCell* left) {
    const ValueCell word = *pos->cell();
    if (!word_is_bound(&word)) raise1(ErrorCode::NotDefined, &word);
    ValueCell* opv = bound_value(&word);
    if (opv->type != TypeOp) raise1(ErrorCode::InvalidOp, &word);
    const ValueCell op = *opv;
    pos->index += 1;
    return apply_infix(&op, left, pos);
}
ValueCell* do_paren(const ValueCell* paren);
ValueCell* eval_path(const ValueCell* path, EvalPos* pos, bool store);

// A value met in a block (or a word's value) that runs: functions are
// called, ops applied as prefix, lit-paths yield paths.
ValueCell* eval_active(const ValueCell* v, EvalPos* pos, const ValueCell* head, EvalPos* refinements) {
    switch (v->type) {
    case TypeNative:
    case TypeAction:
    case TypeFunction:
        return call_function(v, pos, head, refinements);
    case TypeRoutine:
        return set_result(v);
    case TypeOp: {
        if (v->d3 == ActSubtract) {
            // A leading "-" negates the value after it.
            ValueCell operand = *eval_next(pos, true);
            if (operand.type <= TypeUnset) raise(ErrorCode::NoOpArg);
            if (is_signal(&operand)) return set_result(&operand);
            // Call negate on a one-value block so the usual type checks apply.
            ValueSave keep(&operand);
            ValueCell negate = *g_eval.negate;
            Series* args = make_block(1, keep.get());
            SeriesGuard guard(args);
            EvalPos arg_pos{args, 0};
            return call_function(&negate, &arg_pos, head, nullptr);
        }
        ValueCell as_action = *v;
        as_action.type = TypeAction;
        return call_function(&as_action, pos, head, refinements);
    }
    case TypeLitPath: {
        ValueCell* r = result_cell();
        *r = *v;
        r->type = TypePath;
        r->flags1 = r->flags2 = 0;
        return r;
    }
    default:
        return set_result(v);
    }
}

ValueCell* eval_set_word(const ValueCell* word, EvalPos* pos) {
    if (!word_is_bound(word)) raise1(ErrorCode::NotDefined, word);
    ValueCell* v = eval_next(pos, false);
    if (v->type <= TypeUnset) raise1(ErrorCode::NeedValue, word);
    if (is_signal(v)) return v;
    store_set_word(word, v);
    return v;
}

}  // namespace

void set_stack_base(const void* base) { g_eval.stack_base = reinterpret_cast<uintptr_t>(base); }

void check_stack() {
    char here;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    if (!g_eval.stack_base) return;
    if (!g_stack_budget) {
        uintptr_t size = plat_stack_size();
        if (size == 0 || size > (uintptr_t{1} << 30)) size = StackDefault;
        g_stack_budget = size > 2 * StackMargin ? size - StackMargin : size / 2;
    }
    const uintptr_t used = g_eval.stack_base > at ? g_eval.stack_base - at : at - g_eval.stack_base;
    if (used >= g_stack_budget) raise(ErrorCode::StackOverflow);
}

void set_escape_poll(EscapePoll poll) { g_escape_poll = poll; }

void run_checks() {
    g_eval.check_count = CheckInterval;
    check_stack();
    if (ports_awaiting_close()) close_flagged_ports();
    if (--g_eval.escape_count == 0) {
        g_eval.escape_count = EscapeInterval;
        if (g_escape_poll && g_escape_poll()) halt_program();
    }
}

void count_eval_step() { run_counters(); }
bool escape_requested() { return g_escape_poll && g_escape_poll(); }

namespace {

void evaluate_object_body(Series* body, uint32_t index, Context*) { do_block(body, index); }

}  // namespace

void init_evaluator() {
    if (g_eval.negate) return;
    set_object_body_evaluator(evaluate_object_body);
    g_eval.where = nullptr;
    g_eval.negate = root_cell();
    g_eval.check_count = CheckInterval;
    g_eval.escape_count = EscapeInterval;
    if (!g_eval.stack_base) {
        char here;
        set_stack_base(&here);
    }
}

namespace {

// The values eval_next meets seldom, kept out of its way so the common
// cases run in a small frame. [v] is the cell at index [start].
[[gnu::noinline]] ValueCell* eval_seldom(const ValueCell* v, EvalPos* pos, uint32_t start) {
    switch (v->type) {
    case TypeEnd:
        pos->index = start;
        return unset_cell();
    case TypeUnset:
    case TypeError:
    case TypeDatatype:
        return set_result(v);
    case TypeNative:
    case TypeAction:
    case TypeFunction:
    case TypeOp:
        return eval_active(v, pos, nullptr, nullptr);
    case TypeLitWord: {
        ValueCell* result = set_result(v);
        result->type = TypeWord;
        return result;
    }
    case TypeLitPath: {
        ValueCell* result = set_result(v);
        result->type = TypePath;
        return result;
    }
    default:
        if (v->type >= TypeCount || v->type == TypeContext || is_type_set(v->type)) corrupt_datatype(v->type);
        ValueCell* result = set_result(v);
        if (v->type >= TypeSymbol) result->flags1 = 0;  // a value keeps its flags2 (line breaks)
        return result;
    }
}

// A word whose value runs and is no function (the step calls those
// itself): an op applies as prefix, a routine is itself, a lit-path yields
// a path.
[[gnu::noinline]] ValueCell* eval_word_active(ValueCell* value, EvalPos* pos, const ValueCell* word) {
    ValueCell f = *value;
    return eval_active(&f, pos, word, nullptr);
}

// Set-words met in a row before the value they take (`a: b: 1`) are kept
// and stored once the expression after them has its value, so an
// assignment costs no evaluation step of its own. More than this many in a
// row take the recursive way.
constexpr unsigned PendingSetWords = 4;

}  // namespace

ValueCell* eval_next(EvalPos* pos, bool no_infix) {
    ValueCell pending[PendingSetWords];
    unsigned pending_count = 0;
    ValueCell* result;
next_value: {
    const uint32_t start = pos->index;
    if (start >= pos->series->tail) {
        result = unset_cell();
        goto assign;
    }
    // Copy the cell: evaluating may change or move the block under us.
    const ValueCell v = *block_at(pos->series, start);
    pos->index = start + 1;
    run_counters();
    if (g_eval.trace) trace_value("Trace: ", &v);

    const uint8_t type = v.type;
    if (type == TypeWord) {
        ValueCell* value = variable(&v);
        const uint8_t t = value->type;
        if ((t >= TypeNative && t <= TypeFunction) || t == TypeLitPath) {
            // call_function copies the function before anything runs, so
            // the variable's slot can be handed over as it is.
            if (t == TypeNative || t == TypeAction || t == TypeFunction) result = call_function(value, pos, &v, nullptr);
            else result = eval_word_active(value, pos, &v);
        } else {
            result = set_result(value);
            if (t == TypeLitWord) result->type = TypeWord;
        }
    } else if ((type >= TypeRefinement && type <= TypeBlock) || type == TypeHash || type == TypeList) {
        // A value written out is itself.
        result = set_result(&v);
        result->flags1 = 0;  // a value keeps its flags2 (line breaks)
    } else if (type == TypeSetWord) {
        if (!word_is_bound(&v)) raise1(ErrorCode::NotDefined, &v);
        if (pending_count < PendingSetWords && !g_eval.trace) {
            // The value is the whole expression that follows, operators
            // included, whatever this step was asked for. (Tracing takes
            // the plain way, which tests compare this one with.)
            pending[pending_count++] = v;
            no_infix = false;
            goto next_value;
        }
        result = eval_set_word(&v, pos);
        if (is_signal(result)) return result;
        if (result != result_cell()) result = set_result(result);
    } else if (type == TypeParen) {
        result = do_paren(&v);
        if (is_signal(result)) return result;
        if (result != result_cell()) result = set_result(result);
    } else if (type == TypePath || type == TypeSetPath) {
        result = eval_path(&v, pos, type == TypeSetPath);
        if (is_signal(result)) return result;
    } else if (type == TypeGetWord) {
        result = set_result(variable(&v));
    } else {
        result = eval_seldom(&v, pos, start);
        if (type == TypeEnd) goto assign;
    }
}

    if (!no_infix) {
        while (op_word_at(pos->series, pos->index)) {
            const ValueCell left = *result;
            result = apply_op_at(pos, &left);
            if (is_signal(result)) return result;
        }
    }

assign:
    if (pending_count == 0) return result;
    // The innermost set-word first, as nested assignments would store.
    if (result->type <= TypeUnset) raise1(ErrorCode::NeedValue, &pending[pending_count - 1]);
    if (is_signal(result)) return result;
    for (unsigned i = pending_count; i-- > 0;) store_set_word(&pending[i], result);
    return result == result_cell() ? result : set_result(result);
}

namespace {

// The common right operand of an op, a number written out or the number in
// a word, taken without a full evaluation step; what eval_next would give.
// False for anything else (nothing is consumed then, and [out] is left
// an end marker).
inline bool simple_operand(EvalPos* pos, ValueCell* out) {
    out->type = TypeEnd;
    if (pos->at_end() || g_eval.trace) return false;
    const ValueCell* v = pos->cell();
    if (v->type == TypeInteger || v->type == TypeDecimal) {
        *out = *v;
        out->flags1 = 0;
    } else if (v->type == TypeWord && word_is_bound(v)) {
        const ValueCell* value = bound_value(v);
        if (value->type != TypeInteger && value->type != TypeDecimal) return false;
        *out = *value;
    } else {
        return false;
    }
    pos->index += 1;
    run_counters();
    return true;
}

[[gnu::always_inline]] inline ValueCell* apply_infix(const ValueCell* op, const ValueCell* left, EvalPos* pos) {
    Context* ctx = context_from_handle(op->d2);
    if (!ctx) raise(ErrorCode::NoOpArg);
    if (g_eval.trace) {
        ValueSave keep_left(left);
        print_formatted("Infix:  %r (%s)", op, action_word(op->d3));
    }
    // The right operand is evaluated before the op's frame is claimed, so an
    // expression using the same op on its right finds the frame free. A
    // number taken directly runs nothing, so the left value needs no save
    // then; the quick actions allocate nothing either.
    ValueCell right;
    if (simple_operand(pos, &right)) {
        if (ValueCell* quick = quick_operator(op->d3, left, &right))
            return quick == result_cell() ? quick : set_result(quick);
    }
    // Only a value that refers to a series or a context needs the save;
    // [left] itself is the caller's copy and stays as it is.
    const bool plain = left->type >= TypeNone && left->type <= TypePair;
    if (!plain) save_push(left);
    struct PopSave {
        bool pushed;
        ~PopSave() {
            if (pushed) save_pop();
        }
    } pop_left{!plain};
    if (right.type == TypeEnd) {
        // A paren on the right runs straight away, as eval_next would run it
        // (nothing follows it: the op takes one value).
        const ValueCell* at = pos->at_end() ? nullptr : pos->cell();
        if (at && at->type == TypeParen && !g_eval.trace) {
            const ValueCell paren = *at;
            pos->index += 1;
            right = *do_paren(&paren);
        } else {
            right = *eval_next(pos, true);
        }
        if (right.type < TypeError) raise(ErrorCode::NoOpArg);
        if (is_signal(&right)) return set_result(&right);
        if (ValueCell* quick = quick_operator(op->d3, left, &right))
            return quick == result_cell() ? quick : set_result(quick);
    }

    // Claiming the op's list or a window allocates nothing, so the right
    // operand needs no guard on its way in.
    return call_infix(op, left, &right, pos);
}

}  // namespace

ValueCell* apply_ops(const ValueCell* first, EvalPos* pos) {
    ValueCell left = *first;
    ValueCell* result;
    do {
        result = apply_op_at(pos, &left);
        if (is_signal(result)) return result;
        left = *result;
    } while (op_word_at(pos->series, pos->index));
    return result;
}

namespace {

// Where a path step's container lives, so that an immediate value changed
// through a set-path (a pair, a date...) can be written back. Kept as a
// series and an index: evaluating the stored value may move the buffer.
struct Home {
    Series* series = nullptr;
    uint32_t index = 0;
};

Home home_of(const ValueCell* container, const ValueCell* result) {
    Series* s = nullptr;
    if (is_block_kind(container->type)) s = cell_series(container);
    else if (container->type == TypeObject || container->type == TypePort) s = context_values(cell_context(container));
    if (!s || s->width != sizeof(ValueCell)) return {};
    const ValueCell* first = block_at(s, 0);
    if (result < first || result >= first + s->tail) return {};
    return {s, static_cast<uint32_t>(result - first)};
}

// Path evaluation: the head names a variable; each further element selects
// into the current value through the container's `path` action.
ValueCell* eval_path(const ValueCell* path, EvalPos* pos, bool store) {
    Series* s = cell_series(path);
    const BlockHandleGuard guard_path(path->d1);
    uint32_t i = cell_index(path);
    if (i >= s->tail) return set_result(path);
    const ValueCell head = *block_at(s, i);
    if (head.type < TypeSymbol || head.type > TypeRefinement) raise1(ErrorCode::BadPath, &head);
    ValueCell current = *variable(&head);
    Home home{context_values(word_context(&head)), head.d2};
    i += 1;
    // Only a function is called; any other first value (an error! or a
    // datatype!, say) is a container like the rest.
    if (is_function_kind(current.type)) {
        EvalPos rest{s, i};
        return eval_active(&current, pos, &head, &rest);
    }

    // Slot 0 the container, slot 1 the selector, slot 2 the value to store:
    // a window taken at the first step that needs it (reading an object's
    // field does not), given back when the path is done.
    std::optional<ArgumentWindow> window;
    Frame frame = nullptr;
    for (; i < s->tail; ++i) {
        ValueCell element = *block_at(s, i);
        const bool last = i + 1 == s->tail;
        ValueCell selector = element;
        bool storing = store && last;
        if (element.type == TypeGetWord) {
            selector = *variable(&element);
            // A get-word last in a set-path stores only when it names a
            // set-word, which then selects as a plain word.
            if (storing && selector.type == TypeSetWord) selector.type = TypeWord;
            else storing = false;
        }
        // A field read: what the object's path action gives, found directly.
        // Nothing here allocates, so the container needs no guard.
        if (!storing && current.type == TypeObject && selector.type == TypeWord) {
            if (Context* object = cell_context(&current)) {
                const int32_t slot = find_slot(object, &selector);
                if (slot >= 0) {
                    const ValueCell got = *block_at(context_values(object), static_cast<uint32_t>(slot));
                    if (is_function_kind(got.type)) {
                        EvalPos more{s, i + 1};
                        return eval_active(&got, pos, &element, &more);
                    }
                    home = {context_values(object), static_cast<uint32_t>(slot)};
                    current = got;
                    continue;
                }
            }
        }
        if (!frame) frame = window.emplace(3, TypeUnset).cells();
        // The container goes into the frame before anything runs.
        frame[0] = current;
        ValueCell stored;
        set_unset(&stored);
        if (storing) {
            ValueCell* v = eval_next(pos, false);
            if (v->type <= TypeUnset) raise1(ErrorCode::NeedValue, path);
            if (is_signal(v)) return v;
            stored = *v;
        }
        frame[1] = selector;
        frame[2] = stored;
        ValueCell* r = action_handler(current.type)(frame, ActPath);
        const ValueCell got = *r;
        if (is_function_kind(got.type) && (!last || !storing)) {
            EvalPos more{s, i + 1};
            return eval_active(&got, pos, &element, &more);
        }
        if (storing) {
            if (current.type >= TypeSymbol && current.type <= TypeTuple && home.series && home.index < home.series->tail)
                *block_at(home.series, home.index) = got;
            return set_result(&stored);
        }
        home = home_of(&current, r);
        current = got;
    }
    return set_result(&current);
}

}  // namespace

namespace {

}  // namespace

ValueCell* do_block(Series* block, uint32_t index) {
    run_counters();
    SeriesGuard guard(block);
    return run_block(block, index);
}

namespace {

// do_block for the contents of [paren], a copy the caller holds: the
// evaluation may change the block the paren came from, so its series is
// guarded while it runs.
ValueCell* do_paren(const ValueCell* paren) {
    run_counters();
    const BlockHandleGuard guard(paren->d1);
    return run_block(series_at(paren->d1), paren->d2);
}

}  // namespace

ValueCell* do_block_held(Series* block, uint32_t index) {
    run_counters();
    return run_block(block, index);
}

ValueCell* do_block_global(Series* block, uint32_t index) {
    bind_block(global_context(), block_at(block, index), true);
    return do_block(block, index);
}

ValueCell* reduce_block(Series* block, uint32_t index) {
    SeriesGuard guard(block);
    Series* out = make_block(0);
    SeriesGuard guard_out(out);
    EvalPos pos{block, index};
    while (!pos.at_end()) {
        ValueCell* r = eval_next(&pos, false);
        if (r->type == TypeError) {
            if (!is_signal(r)) raise_error(r);
            return r;
        }
        ValueCell v = *r;
        *append_value(out) = v;
    }
    ValueCell* result = result_cell();
    set_series(result, TypeBlock, out, 0);
    return result;
}

void init_operator_range() {
    const OperatorRange r = operator_range();
    g_eval.op_first = r.lowest;
    g_eval.op_last = r.highest;
}

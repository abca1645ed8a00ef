// Fast paths for append, repend, join, replace, rejoin and reform.
//
// Each fast path does what its function's body does, step by step: it calls
// the same actions and natives with the same arguments, with the same
// `where` and `near` in force for their errors, and leaves to the body every
// case it does not reproduce exactly. What it saves is the evaluation of the
// body itself: the word lookups, argument gathering and blocks of a few
// small calls, which cost far more than the work they direct.

#include "eval/intrinsics.h"

#include <cstring>
#include <string>
#include <vector>

#include "values/action_list.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "text/mold.h"
#include "text/text_search.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

static_assert((SeriesIntrinsic & (SeriesMarked | SeriesFixed | SeriesNoGuard)) == 0);

namespace {

// What a fast path relies on: every block of its function's body and of
// the bodies of the library functions those call, every global word the
// blocks use, and the object fields reached through `system/words`, as
// they were when it was registered.
struct Pins {
    std::vector<uint32_t> series;
    std::vector<std::vector<ValueCell>> cells;
    std::vector<int32_t> globals;
    std::vector<ValueCell> values;
    std::vector<uint32_t> field_contexts;
    std::vector<uint32_t> field_slots;
    std::vector<ValueCell> field_values;
};

struct Intrinsic;
using FastPath = ValueCell* (*)(const Intrinsic& in, Context* frame);

struct Intrinsic {
    Intrinsic(const char* n, const char* w, const char* b, FastPath f) : name(n), words(w), body(b), fast(f) {}
    const char* name;
    const char* words;  // the argument words, in order
    const char* body;   // the body as compact_mold gives it
    FastPath fast;
    bool registered = false;
    uint32_t body_handle = 0;
    ValueCell function{};
    Pins pins;
    EvalPos change_at{};  // replace: where its change/part of the whole rest stands
};

// The actions and natives the fast paths call, as the global words held
// them at registration (the pins keep them so).
enum Callee { CTail, CHead, CInsert, CChange, CCopy, CForm, CReduce, CalleeCount };
const char* const CalleeNames[CalleeCount] = {"tail", "head", "insert", "change", "copy", "form", "reduce"};
ValueCell g_callee[CalleeCount];
uint32_t g_insert_only = 0;   // slot of insert's /only
uint32_t g_change_part = 0;   // slot of change's /part
ValueCell* g_empty = nullptr; // root cell: an empty block for natives' positions
ActionHandler g_series_handler = nullptr;  // the handler of the plain series kinds
uint64_t g_runs = 0;
bool g_enabled = true;

ValueCell* fast_append(const Intrinsic& in, Context* frame);
ValueCell* fast_repend(const Intrinsic& in, Context* frame);
ValueCell* fast_join(const Intrinsic& in, Context* frame);
ValueCell* fast_replace(const Intrinsic& in, Context* frame);
ValueCell* fast_rejoin(const Intrinsic& in, Context* frame);
ValueCell* fast_reform(const Intrinsic& in, Context* frame);

enum { IAppend, IRepend, IJoin, IReplace, IRejoin, IReform, IntrinsicCount };
Intrinsic g_intrinsics[IntrinsicCount] = {
    {"append", "series value /only", "[head either only [insert/only tail series :value] [insert tail series :value]]",
     fast_append},
    {"repend", "series value /only",
     "[either only [append/only series reduce :value] [append series reduce :value]]", fast_repend},
    {"join", "value rest", "[value: either series? :value [copy value] [form :value] repend value :rest]", fast_join},
    {"replace", "target search replace /all /case /local start len found from buffer",
     "[start: target if system/words/all [any-string? target any [not string? :search tag? "
     ":search]] [search: form :search] len: either any [any-string? target any-block? :search] "
     "[length? :search] [1] if system/words/all [all find [string! binary! file! email! url! "
     "issue! block! paren! path! set-path! lit-path! hash!] type?/word target any [not series? "
     ":search not same? head target head :search] any [not series? :replace not same? head target "
     "head :replace]] [if not found: either case [find/case target :search] [find target :search] "
     "[return start] buffer: either any-block? target [make block! length? found] [copy/part "
     "target 0] target: from: found until [insert/part tail buffer target subtract index? found "
     "index? target insert tail buffer :replace target: skip found len not found: either case "
     "[find/case target :search] [find target :search]] insert tail buffer target change/part from "
     "buffer length? from return start] while [target: either case [find/case target :search] "
     "[find target :search]] [target: change/part target :replace len if not all [break]] start]",
     fast_replace},
    {"rejoin", "block",
     "[if tail? block: reduce block [return block] append either series? first block [copy first "
     "block] [form first block] next block]",
     fast_rejoin},
    {"reform", "value", "[form reduce :value]", fast_reform},
};

// --- registration ------------------------------------------------------------

std::string argument_text(Context* args) {
    std::string out;
    Series* words = context_words(args);
    for (uint32_t i = 0; i < words->tail; ++i) {
        const ValueCell* w = block_at(words, i);
        if (!out.empty()) out += ' ';
        if (w->type == TypeRefinement) out += '/';
        else if (w->type == TypeLitWord) out += '\'';
        else if (w->type == TypeGetWord) out += ':';
        out += symbol_name(w->d1);
    }
    return out;
}

int32_t global_slot(const char* name) {
    const uint32_t sym = find_symbol(name, std::strlen(name));
    return sym ? global_index(canonical(sym)) : -1;
}

int32_t refinement_slot(const ValueCell* fn, const char* name) {
    Context* args = context_from_handle(fn->d2);
    if (!args) return -1;
    Series* words = context_words(args);
    for (uint32_t i = 0; i < words->tail; ++i) {
        const ValueCell* w = block_at(words, i);
        if (w->type == TypeRefinement && std::strcmp(symbol_name(w->d1), name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

bool pin_block(Pins& p, Series* s, uint32_t own, int depth);

bool pin_global(Pins& p, int32_t slot, int depth) {
    if (slot < 0) return false;
    for (const int32_t g : p.globals)
        if (g == slot) return true;
    const ValueCell v = *global_value(slot);
    p.globals.push_back(slot);
    p.values.push_back(v);
    if (v.type == TypeFunction) return pin_block(p, series_from_handle(v.d3), v.d2, depth + 1);
    return true;
}

// A path `system/words/name` reads the global `name` through the system
// object's `words` field: both are pinned.
bool pin_system_words(Pins& p, Series* path, uint32_t index) {
    if (path->tail < index + 3) return true;
    const ValueCell* a = block_at(path, index);
    const ValueCell* b = block_at(path, index + 1);
    const ValueCell* c = block_at(path, index + 2);
    if (!is_word_kind(a->type) || !is_word_kind(b->type) || !is_word_kind(c->type)) return true;
    if (std::strcmp(symbol_name(a->d1), "system") || std::strcmp(symbol_name(b->d1), "words")) return true;
    const int32_t system_slot = global_slot("system");
    if (system_slot < 0 || global_value(system_slot)->type != TypeObject) return false;
    Context* system = cell_context(global_value(system_slot));
    ValueCell field;
    set_unbound_word(&field, TypeWord, b->d1);
    const int32_t slot = find_slot(system, &field);
    if (slot < 0) return false;
    p.field_contexts.push_back(context_handle(system));
    p.field_slots.push_back(static_cast<uint32_t>(slot));
    p.field_values.push_back(*block_at(context_values(system), static_cast<uint32_t>(slot)));
    return pin_global(p, global_index(canonical(c->d1)), 0);
}

bool pin_block(Pins& p, Series* s, uint32_t own, int depth) {
    if (!s || s->width != sizeof(ValueCell) || depth > 8) return false;
    const uint32_t handle = series_handle(s);
    for (const uint32_t h : p.series)
        if (h == handle) return true;
    p.series.push_back(handle);
    p.cells.emplace_back(block_at(s, 0), block_at(s, 0) + s->tail);
    const uint32_t global = context_handle(global_context());
    for (uint32_t i = 0; i < s->tail; ++i) {
        const ValueCell c = *block_at(s, i);
        if (is_block_kind(c.type)) {
            if (c.type == TypeHash || c.type == TypeList) return false;
            if (!pin_block(p, cell_series(&c), own, depth)) return false;
            if (c.type == TypePath && !pin_system_words(p, cell_series(&c), cell_index(&c))) return false;
        } else if (is_word_kind(c.type) && word_is_bound(&c)) {
            if (c.d3 == own) continue;
            if (c.d3 != global) return false;  // bound to something we do not follow
            if (!pin_global(p, static_cast<int32_t>(c.d2), depth)) return false;
        }
    }
    return true;
}

bool pristine(const Pins& p) {
    for (size_t i = 0; i < p.globals.size(); ++i)
        if (std::memcmp(global_value(p.globals[i]), &p.values[i], sizeof(ValueCell)) != 0) return false;
    for (size_t i = 0; i < p.field_slots.size(); ++i) {
        Series* values = context_values(context_from_handle(p.field_contexts[i]));
        if (!values || p.field_slots[i] >= values->tail ||
            std::memcmp(block_at(values, p.field_slots[i]), &p.field_values[i], sizeof(ValueCell)) != 0)
            return false;
    }
    for (size_t i = 0; i < p.series.size(); ++i) {
        const Series* s = series_from_handle(p.series[i]);
        const std::vector<ValueCell>& cells = p.cells[i];
        if (s->width != sizeof(ValueCell) || s->tail != cells.size() ||
            std::memcmp(s->data, cells.data(), cells.size() * sizeof(ValueCell)) != 0)
            return false;
    }
    return true;
}

// The first path in [s] (depth first) whose head is the word [name].
bool find_path_head(Series* s, const char* name, EvalPos& at, int depth) {
    if (depth > 8) return false;
    for (uint32_t i = 0; i < s->tail; ++i) {
        const ValueCell* c = block_at(s, i);
        if (c->type == TypePath) {
            Series* path = cell_series(c);
            if (path->tail > cell_index(c) && is_word_kind(block_at(path, cell_index(c))->type) &&
                std::strcmp(symbol_name(block_at(path, cell_index(c))->d1), name) == 0) {
                at = {s, i};
                return true;
            }
        } else if (c->type == TypeBlock || c->type == TypeParen) {
            if (find_path_head(cell_series(c), name, at, depth + 1)) return true;
        }
    }
    return false;
}

bool register_one(Intrinsic& in) {
    const int32_t slot = global_slot(in.name);
    if (slot < 0) return false;
    const ValueCell fn = *global_value(slot);
    if (fn.type != TypeFunction || !fn.d2) return false;
    if (argument_text(context_from_handle(fn.d2)) != in.words) return false;
    Series* body = series_from_handle(fn.d3);
    ValueCell body_cell;
    set_series(&body_cell, TypeBlock, body, 0);
    ValueSave keep(&body_cell);
    if (compact_mold(&body_cell) != in.body) return false;
    Pins pins;
    if (!pin_block(pins, body, fn.d2, 0)) return false;
    if (&in == &g_intrinsics[IReplace]) {
        // The change of the whole rest is the last step of the /all case.
        EvalPos at{};
        if (!find_path_head(body, "change", at, 0)) return false;
        in.change_at = at;
    }
    in.pins = std::move(pins);
    in.function = fn;
    in.body_handle = fn.d3;
    in.registered = true;
    body->flags |= SeriesIntrinsic;
    return true;
}

// --- calling the pieces ----------------------------------------------------------

bool truthy(const ValueCell* v) { return v->type != TypeNone && !(v->type == TypeLogic && v->d1 == 0); }

// Runs the native or action [fn] with its first slots set from [args] (null
// and the slots after them none), by the protocol of a call from a block.
ValueCell* call_host(const ValueCell* fn, const ValueCell* const* args, uint32_t count) {
    Context* ctx = context_from_handle(fn->d2);
    const uint32_t depth = object_frame_depth();
    Series* own = context_values(ctx);
    const uint32_t n = own->tail;
    Series* target = own;
    if (ctx->flags & ContextInUse) {
        target = take_argument_list(n);
        SeriesGuard guard_target(target);  // pushing the frame may grow the stack, and so collect
        push_object_frame(ctx, own);
    } else {
        ctx->flags |= ContextInUse;
        push_object_frame(ctx, nullptr);
    }
    for (uint32_t i = 0; i < n; ++i) {
        ValueCell* slot = block_at(target, i);
        if (i < count && args[i]) *slot = *args[i];
        else set_none(slot);
    }
    ctx->values = series_handle(target);
    ValueCell* result;
    if (fn->type == TypeNative) {
        EvalPos pos{cell_series(g_empty), 0};
        result = native_at(fn->d3)(ctx, &pos);
    } else {
        result = action_handler(block_at(target, 0)->type)(ctx, fn->d3);
    }
    const ValueCell out = *result;
    unwind_object_frames(depth);
    return set_result(&out);
}

// `near` for the errors of the step that runs: the block position an
// evaluation of the body would be at.
class AtStep {
public:
    AtStep(Series* block, uint32_t index) : m_saved(g_eval.current) { g_eval.current = {block, index}; }
    explicit AtStep(const ValueCell* block) : AtStep(cell_series(block), cell_index(block)) {}
    ~AtStep() { g_eval.current = m_saved; }
    AtStep(const AtStep&) = delete;
    AtStep& operator=(const AtStep&) = delete;

private:
    EvalPos m_saved;
};

// `where` for a library function called from a body: the word that named it.
class InCall {
public:
    explicit InCall(const ValueCell* head) : m_saved(*g_eval.where) {
        *g_eval.where = *head;
        if (head->type == TypePath) *g_eval.where = *block_at(cell_series(head), cell_index(head));
    }
    ~InCall() { *g_eval.where = m_saved; }
    InCall(const InCall&) = delete;
    InCall& operator=(const InCall&) = delete;

private:
    ValueCell m_saved;
};

Series* body_of(const Intrinsic& in) { return series_from_handle(in.body_handle); }

// Reducing [value] as the native does: block kinds are evaluated, anything
// else is itself. False when the evaluation gave a signal, which is then in [out].
bool reduce_value(const ValueCell* value, ValueCell* out) {
    *out = *value;
    if (value->type != TypeBlock && value->type != TypeHash && value->type != TypeList) return true;
    const ValueCell* args[] = {value};
    *out = *call_host(&g_callee[CReduce], args, 1);
    return !is_signal(out);
}

// --- the fast paths ------------------------------------------------------------------

// head either only [insert/only tail series :value] [insert tail series :value]
ValueCell* append_steps(const ValueCell* series, const ValueCell* value, bool only) {
    const Intrinsic& in = g_intrinsics[IAppend];
    AtStep at(block_at(body_of(in), only ? 3 : 4));
    // Moving to the tail and back to the head of a plain series is what
    // its handler would do; other kinds (lists, hashes, images) call it.
    const bool plain = series->type != TypeImage && action_handler(series->type) == g_series_handler;
    ValueCell at_tail = *series;
    if (plain) {
        at_tail.d2 = cell_series(series)->tail;
    } else {
        const ValueCell* tail_args[] = {series};
        at_tail = *call_host(&g_callee[CTail], tail_args, 1);
    }
    ValueSave keep_tail(&at_tail);
    ValueCell yes;
    set_logic(&yes, true);
    const ValueCell* insert_args[8] = {keep_tail.get(), value, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (only) insert_args[g_insert_only] = &yes;
    ValueCell inserted = *call_host(&g_callee[CInsert], insert_args, g_insert_only + 1);
    if (plain && inserted.type == series->type) {
        inserted.d2 = 0;
        return set_result(&inserted);
    }
    ValueSave keep_inserted(&inserted);
    const ValueCell* head_args[] = {keep_inserted.get()};
    return call_host(&g_callee[CHead], head_args, 1);
}

ValueCell* fast_append(const Intrinsic&, Context* frame) {
    const ValueCell* series = frame_arg(frame, 0);
    if (!is_series_kind(series->type)) return nullptr;  // ports run the body
    return append_steps(series, frame_arg(frame, 1), truthy(frame_arg(frame, 2)));
}

// either only [append/only series reduce :value] [append series reduce :value]
ValueCell* repend_steps(const ValueCell* series, const ValueCell* value, bool only) {
    const Intrinsic& in = g_intrinsics[IRepend];
    const ValueCell* branch = block_at(body_of(in), only ? 2 : 3);
    AtStep at(branch);
    ValueCell reduced;
    if (!reduce_value(value, &reduced)) return set_result(&reduced);  // append never starts
    ValueSave keep(&reduced);
    InCall call(block_at(cell_series(branch), cell_index(branch)));
    return append_steps(series, keep.get(), only);
}

ValueCell* fast_repend(const Intrinsic&, Context* frame) {
    const ValueCell* series = frame_arg(frame, 0);
    if (!is_series_kind(series->type)) return nullptr;
    return repend_steps(series, frame_arg(frame, 1), truthy(frame_arg(frame, 2)));
}

// value: either series? :value [copy value] [form :value]  repend value :rest
ValueCell* fast_join(const Intrinsic& in, Context* frame) {
    Series* body = body_of(in);
    const bool series = type_matches(TypeSeries, frame_arg(frame, 0)->type);
    {
        AtStep at(block_at(body, series ? 4 : 5));
        const ValueCell* args[] = {frame_arg(frame, 0)};
        const ValueCell made = *call_host(&g_callee[series ? CCopy : CForm], args, 1);
        *frame_arg(frame, 0) = made;  // the frame keeps it
    }
    AtStep at(body, 6);
    ValueCell* r;
    {
        InCall call(block_at(body, 6));
        r = repend_steps(frame_arg(frame, 0), frame_arg(frame, 1), false);
    }
    if (is_signal(r)) r = apply_return_rules(&g_intrinsics[IRepend].function, r);
    return r;
}

// The /all case of a text target with text search and replace values that
// are not part of it: every match and the text between is gathered into a
// buffer that then replaces the rest of the target, as the body does.
ValueCell* fast_replace(const Intrinsic& in, Context* frame) {
    const ValueCell start = *frame_arg(frame, 0);
    const ValueCell* search = frame_arg(frame, 1);
    const ValueCell* replace = frame_arg(frame, 2);
    if (!truthy(frame_arg(frame, 3))) return nullptr;
    switch (start.type) {
    case TypeString:
    case TypeFile:
    case TypeEmail:
    case TypeUrl:
    case TypeIssue:
        break;
    default:
        return nullptr;
    }
    if (search->type != TypeString || replace->type != TypeString) return nullptr;
    Series* text = cell_series(&start);
    Series* pattern_series = cell_series(search);
    Series* with_series = cell_series(replace);
    if (pattern_series == text || with_series == text) return nullptr;
    if (cell_index(&start) > text->tail || cell_index(search) > pattern_series->tail ||
        cell_index(replace) > with_series->tail)
        return nullptr;
    const bool case_sensitive = truthy(frame_arg(frame, 4));
    const std::string pattern(reinterpret_cast<const char*>(pattern_series->data) + cell_index(search),
                              pattern_series->tail - cell_index(search));
    const uint32_t with_length = with_series->tail - cell_index(replace);
    const uint32_t tail = text->tail;
    int64_t found = find_text(text, cell_index(&start), tail - cell_index(&start), pattern, case_sensitive);
    if (found < 0) return set_result(&start);

    // The buffer is made at its final size, so the text is held only twice
    // (the target and its new rest) while the change is made: the matches
    // are counted first, then copied with the text between them.
    const uint32_t from = static_cast<uint32_t>(found);
    const uint32_t plen = static_cast<uint32_t>(pattern.size());
    uint64_t matches = 0;
    for (int64_t at = found; at >= 0;) {
        ++matches;
        const uint32_t next = static_cast<uint32_t>(at) + plen;
        at = find_text(text, next, tail - next, pattern, case_sensitive);
    }
    const uint64_t size = tail - from + matches * with_length - matches * plen;
    ValueCell made;
    set_series(&made, start.type, make_series(size + 1, 1), 0);  // the buffer is a copy/part of the target
    ValueSave keep_made(&made);
    {
        Series* out = cell_series(&made);
        const char* bytes = reinterpret_cast<const char*>(text->data);
        const char* with = reinterpret_cast<const char*>(with_series->data) + cell_index(replace);
        char* to = reinterpret_cast<char*>(out->data);
        uint32_t at = from;
        for (int64_t match = found; match >= 0; match = find_text(text, at, tail - at, pattern, case_sensitive)) {
            const uint32_t m = static_cast<uint32_t>(match);
            std::memcpy(to, bytes + at, m - at);
            to += m - at;
            std::memcpy(to, with, with_length);
            to += with_length;
            at = m + plen;
        }
        std::memcpy(to, bytes + at, tail - at);
        out->tail = static_cast<uint32_t>(size);
        terminate_series(out);
    }

    ValueCell rest = start;
    rest.d2 = from;
    ValueSave keep_rest(&rest);
    ValueCell length;
    set_integer(&length, static_cast<int32_t>(tail - from));
    ValueCell yes;
    set_logic(&yes, true);
    const ValueCell* args[8] = {keep_rest.get(), keep_made.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    args[g_change_part] = &yes;
    args[g_change_part + 1] = &length;
    AtStep step(in.change_at.series, in.change_at.index);
    call_host(&g_callee[CChange], args, g_change_part + 2);
    return set_result(&start);
}

// if tail? block: reduce block [return block]
// append either series? first block [copy first block] [form first block] next block
ValueCell* fast_rejoin(const Intrinsic& in, Context* frame) {
    Series* body = body_of(in);
    ValueCell reduced;
    {
        AtStep at(body, 0);
        if (!reduce_value(frame_arg(frame, 0), &reduced)) return set_result(&reduced);
    }
    *frame_arg(frame, 0) = reduced;  // block: ...; the frame keeps it
    const ValueCell* block = frame_arg(frame, 0);
    if (block->type != TypeBlock) return do_block(body, 6);
    Series* items = cell_series(block);
    if (cell_index(block) >= items->tail) return set_result(block);  // return block
    const ValueCell first = *block_at(items, cell_index(block));
    // An unset or error first value meets argument checks the steps below
    // do not make: the body's second expression runs as it is.
    if (first.type <= TypeError) return do_block(body, 6);
    const bool series = type_matches(TypeSeries, first.type);
    ValueCell made;
    {
        AtStep at(block_at(body, series ? 11 : 12));
        const ValueCell* args[] = {&first};
        made = *call_host(&g_callee[series ? CCopy : CForm], args, 1);
    }
    ValueSave keep_made(&made);
    ValueCell rest = *block;
    rest.d2 += 1;
    AtStep at(body, 6);
    InCall call(block_at(body, 6));
    return append_steps(keep_made.get(), &rest, false);
}

// form reduce :value
ValueCell* fast_reform(const Intrinsic& in, Context* frame) {
    AtStep at(body_of(in), 0);
    ValueCell reduced;
    if (!reduce_value(frame_arg(frame, 0), &reduced)) return set_result(&reduced);
    ValueSave keep(&reduced);
    const ValueCell* args[] = {keep.get()};
    return call_host(&g_callee[CForm], args, 1);
}

}  // namespace

void register_intrinsics() {
    for (unsigned i = 0; i < CalleeCount; ++i) {
        const int32_t slot = global_slot(CalleeNames[i]);
        if (slot < 0) return;
        g_callee[i] = *global_value(slot);
        if (g_callee[i].type != TypeAction && g_callee[i].type != TypeNative) return;
        if (!g_callee[i].d2) return;
    }
    const int32_t only = refinement_slot(&g_callee[CInsert], "only");
    const int32_t part = refinement_slot(&g_callee[CChange], "part");
    if (only < 1 || only >= 7 || part < 1 || part >= 6) return;
    g_insert_only = static_cast<uint32_t>(only);
    g_change_part = static_cast<uint32_t>(part);
    g_series_handler = action_handler(TypeString);
    if (!g_empty) {
        g_empty = root_cell();
        set_series(g_empty, TypeBlock, make_block(0), 0);
    }
    for (Intrinsic& in : g_intrinsics) register_one(in);
    // A fast path calls the steps of the ones it builds on directly.
    if (!g_intrinsics[IAppend].registered) g_intrinsics[IRepend].registered = false;
    if (!g_intrinsics[IRepend].registered) g_intrinsics[IJoin].registered = false;
    for (Intrinsic& in : g_intrinsics)
        if (!in.registered && in.body_handle) series_from_handle(in.body_handle)->flags &= ~SeriesIntrinsic;
}

ValueCell* run_intrinsic(const ValueCell* function, Context* frame) {
    if (!g_enabled || g_eval.trace || g_eval.function_trace || !frame) return nullptr;
    for (const Intrinsic& in : g_intrinsics) {
        if (in.body_handle != function->d3 || !in.registered) continue;
        if (!pristine(in.pins)) return nullptr;
        ++g_runs;
        return in.fast(in, frame);
    }
    return nullptr;
}

void set_intrinsics_enabled(bool enabled) { g_enabled = enabled; }

uint32_t intrinsic_count() {
    uint32_t n = 0;
    for (const Intrinsic& in : g_intrinsics) n += in.registered ? 1 : 0;
    return n;
}

uint64_t intrinsic_runs() { return g_runs; }

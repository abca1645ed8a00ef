// Error values: making them from numbers, the console report, and try.

#include "eval/error_value.h"

#include <cstring>

#include "base/console_sink.h"
#include "base/fatal.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "text/mold.h"
#include "text/scanner.h"
#include "values/context.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

// Null until init_error_prototype has run, which is also how error_prototype_ready and make_error
// tell.
ValueCell* g_prototype = nullptr;  // root cell: the error! prototype
ValueCell* g_missing = nullptr;    // root cell: "(missing value)"

constexpr uint32_t NearValues = 5;

// A report shows the start of a long argument or near text, not all of it:
// a 100,000-character string would bury the message.
constexpr uint32_t ReportArgumentLimit = 200;
constexpr uint32_t ReportNearLimit = 400;

// Appends [text] to [out], cut to [limit] bytes (never inside a UTF-8
// character) and ended with "..." when it is longer.
void append_shortened(Series* out, Series* text, uint32_t limit) {
    uint32_t n = text->tail;
    if (n > limit) {
        // data[n] is the first byte left out. While it is a continuation byte the cut moves back
        // to the lead byte of the split character: with a two-byte character at 199 and 200, n
        // goes from 200 to 199.
        n = limit;
        while (n > 0 && (text->data[n] & 0xC0) == 0x80) --n;
    }
    append_units(out, text->data, n);
    if (n < text->tail) append_units(out, "...", 3);
}

// Null while `system/error` is absent or no object. make_error then leaves type and id none, and
// make_error_from_spec refuses block specs.
Context* error_categories() {
    ValueCell* e = system_slot(SysError);
    return e && e->type == TypeObject ? cell_context(e) : nullptr;
}

// Slot [slot] of [ctx] as a word bound to it, or none.
void bound_slot_word(ValueCell* out, Context* ctx, uint32_t slot) {
    Series* words = context_words(ctx);
    if (!ctx || slot >= words->tail) {
        set_none(out);
        return;
    }
    // The binding matters: report_error reads the category and the message as the values of these
    // words.
    set_word(out, TypeWord, block_at(words, slot)->d1, ctx, slot);
}

// A string given as near text is stored as it is. Otherwise the values at the evaluator's position
// are copied: at index 9 of a block of 12, that is three values. With no position, or one at the
// end, the slot becomes none.
void fill_near(Context* err, const ValueCell* near_text) {
    ValueCell* slot = block_at(context_values(err), ErrSlotNear);
    if (near_text && near_text->type == TypeString) {
        *slot = *near_text;
        return;
    }
    const EvalPos at = g_eval.current;
    if (!at.series || at.index >= at.series->tail) {
        set_none(slot);
        return;
    }
    uint32_t n = at.series->tail - at.index;
    if (n > NearValues) n = NearValues;
    Series* b = copy_block(at.series, at.index, n, false);
    // Keeps the copy from beginning with a line break, since the report puts it behind "** Near:
    // ".
    if (b->tail) block_at(b, 0)->flags2 &= ~FlagLineBreak;
    // The slot is looked up again after the copy, which allocates.
    set_series(block_at(context_values(err), ErrSlotNear), TypeBlock, b, 0);
}

// The error builder that raise() calls: a clone of the prototype filled
// from the number and the arguments.
void build_error(int number, const ValueCell* const* args, unsigned count, ValueCell* out) {
    make_error(number, out);
    ValueSave keep(out);
    Context* err = cell_context(out);
    for (unsigned i = 0; i < 3; ++i) {
        ValueCell* slot = block_at(context_values(err), ErrSlotArg1 + i);
        // Arguments that are absent, null, end markers or unset are stored as none.
        if (i < count && args[i] && args[i]->type > TypeUnset) {
            *slot = *args[i];
            if (slot->type == TypeSetWord) slot->type = TypeWord;
        } else {
            set_none(slot);
        }
    }
    ValueCell* where = block_at(context_values(err), ErrSlotWhere);
    if (g_eval.where) *where = *g_eval.where;
    else set_none(where);
    // For errors 200 and 201 the near text comes from the scanner; for other numbers the null
    // makes fill_near use the evaluator's position.
    fill_near(err, number == 200 || number == 201 ? scan_error_near() : nullptr);
    *out = *keep.get();
}

}  // namespace

// Builds the prototype by running its source in the global context, then reads it back through its
// word. The prototype has to be in place before the builder is installed, because build_error goes
// through make_error, which crashes without it. A second call does nothing.
void init_error_prototype() {
    if (g_prototype) return;
    // The order of the fields has to match ErrorSlot: `self` takes slot 0, so `code` is slot 1 and
    // `where` slot 8. The row of set-words before the last value gives them all none.
    static const char text[] =
        "error-object: make object! [ code: 0 type: id: arg1: arg2: arg3: near: where: none]";
    ValueCell block = *scan_text(text, sizeof text - 1);
    ValueSave keep(&block);
    do_block_global(cell_series(&block), 0);
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern("error-object"));
    bind_word(global_context(), &word, false);
    ValueCell proto = *get_var(&word);
    g_prototype = root_cell();
    *g_prototype = proto;
    // The copied object cell becomes an error! by changing its type; d3 carries the error number,
    // 0 here.
    g_prototype->type = TypeError;
    g_prototype->d3 = 0;
    g_missing = root_cell();
    make_string_value(g_missing, "(missing value)", 15);
    set_error_builder(build_error);
    init_eval_catch_state();
}

bool error_prototype_ready() { return g_prototype != nullptr; }

// Clones the prototype and fills in code, type and id. Callers that go on allocating have to guard
// [out], as build_error does, since the guard on the clone ends here.
void make_error(int number, ValueCell* out) {
    if (!g_prototype) crash("Error %d during start-up", number);
    Context* clone = clone_context(cell_context(g_prototype), false);
    ContextGuard guard(clone);
    Series* values = context_values(clone);
    set_integer(block_at(values, ErrSlotCode), number);
    set_none(block_at(values, ErrSlotType));
    set_none(block_at(values, ErrSlotId));
    if (Context* categories = error_categories()) {
        // The host raises errors by number: one that names no category or
        // id is a fault of the host, not of the script.
        const uint32_t cat_slot = static_cast<uint32_t>(number / 100) + 1;
        // Category slots start at 1, after `self`, and ids at 3; report_error takes the title from
        // slot 2. Error 305 thus gives category slot 305 / 100 + 1 = 4 and id slot 305 % 100 + 3 =
        // 8.
        const uint32_t id_slot = static_cast<uint32_t>(number % 100) + 3;
        Series* cats = context_values(categories);
        // A negative number is tested first, as the casts above would have turned it into some
        // unsigned slot.
        if (number < 0 || cat_slot >= cats->tail || block_at(cats, cat_slot)->type != TypeObject)
            crash("Invalid error number %d", number);
        Context* category = cell_context(block_at(cats, cat_slot));
        if (id_slot >= context_words(category)->tail) crash("Invalid error number %d", number);
        ValueCell type_word;
        bound_slot_word(&type_word, categories, cat_slot);
        *block_at(values, ErrSlotType) = type_word;
        ValueCell id_word;
        bound_slot_word(&id_word, category, id_slot);
        *block_at(values, ErrSlotId) = id_word;
    }
    set_error(out, clone, series_from_handle(g_prototype->d2), static_cast<uint32_t>(number));
}

// Either argument may be null and is then stored as none, as is arg3.
void make_error_args(int number, const ValueCell* arg1, const ValueCell* arg2, ValueCell* out) {
    const ValueCell* args[2] = {arg1, arg2};
    build_error(number, args, 2, out);
}

ValueCell* make_error_from_spec(const ValueCell* spec, ValueCell* out) {
    if (spec->type == TypeString) {
        make_error_args(800, spec, nullptr, out);
        return out;
    }
    if (spec->type != TypeBlock) raise1(ErrorCode::InvalidArg, spec);
    Series* b = cell_series(spec);
    const uint32_t at = cell_index(spec);
    // A missing category or id stands as unset, so the type tests below reject it like any other
    // wrong value.
    const ValueCell* cat = at < b->tail ? block_at(b, at) : unset_cell();
    const ValueCell* id = at + 1 < b->tail ? block_at(b, at + 1) : unset_cell();
    Context* categories = error_categories();
    if (cat->type != TypeWord || !categories) raise1(ErrorCode::InvalidArg, cat);
    const int32_t cs = find_slot(categories, cat);
    // Refuses a word that is not found as well as slot 0, which is `self`.
    if (cs < 1) raise1(ErrorCode::InvalidArg, cat);
    ValueCell* cat_obj = block_at(context_values(categories), static_cast<uint32_t>(cs));
    if (cat_obj->type != TypeObject || id->type != TypeWord) raise1(ErrorCode::InvalidArg, id);
    const int32_t is = find_slot(cell_context(cat_obj), id);
    // Ids begin at slot 3, so `self`, the title and the other slot before them cannot be named as
    // errors.
    if (is < 3) raise1(ErrorCode::InvalidArg, id);
    // The reverse of the split in make_error: category slot 4 and id slot 8 give 3 * 100 + 5 =
    // 305.
    const int number = (cs - 1) * 100 + (is - 3);
    ValueCell args[3];
    const ValueCell* arg_ptrs[3];
    uint32_t given = 0;
    // Copies the arguments out of the spec before the error is built. [given] counts those
    // present, so a block with one value after the id gives 1.
    for (uint32_t i = 0; i < 3; ++i) {
        if (at + 2 + i < b->tail) {
            args[i] = *block_at(b, at + 2 + i);
            given = i + 1;
        } else {
            set_none(&args[i]);
        }
        arg_ptrs[i] = &args[i];
    }
    build_error(number, arg_ptrs, given, out);
    // Arguments the block did not give stay unset, so that the message
    // shows "(missing value)" in their place.
    Series* values = context_values(cell_context(out));
    // build_error has stored none here, so the slots can be set to unset only after it;
    // report_error later replaces unset, but not none.
    for (uint32_t i = given; i < 3; ++i) set_unset(block_at(values, ErrSlotArg1 + i));
    return out;
}

// Without [keep_errors] the block runs in one go and only a raised error is caught. With it the
// expressions run one by one, so that an error! value can end the block too. Exceptions other than
// RaisedError pass through.
ValueCell* try_block(Series* block, uint32_t index, bool keep_errors) {
    CatchPoint cp;
    const EvalPos saved = g_eval.current;
    try {
        if (!keep_errors) return do_block(block, index);
        SeriesGuard guard(block);
        EvalPos pos{block, index};
        ValueCell last;
        // The result of an empty block.
        set_unset(&last);
        while (!pos.at_end()) {
            // Moves the evaluator's position to the expression about to run, because fill_near
            // copies from there if it raises an error.
            g_eval.current = pos;
            ValueCell* r = eval_next(&pos, false);
            if (r->type == TypeError) {
                g_eval.current = saved;
                return r;
            }
            // Copied, because the next evaluation may reuse the cell that [r] points to.
            last = *r;
        }
        g_eval.current = saved;
        ValueCell* r = result_cell();
        *r = last;
        return r;
    } catch (const RaisedError&) {
        // Brings back the state held by the catch point before the error is copied out as an
        // ordinary result.
        cp.restore();
        g_eval.current = saved;
        ValueCell* r = result_cell();
        *r = *last_error_cell();
        return r;
    }
}

// Builds the whole report in one string and writes it at the end. An error without an object has
// only its number to show.
void report_error(const ValueCell* error) {
    ValueCell err = *error;
    ValueSave keep(&err);
    Context* ctx = cell_context(&err);
    if (!ctx) {
        print_formatted("** Error %d", static_cast<int>(err.d3));
        return;
    }
    Series* values = context_values(ctx);
    const ValueCell type_word = *block_at(values, ErrSlotType);
    const ValueCell id_word = *block_at(values, ErrSlotId);
    // The category's title, then its message for this id.
    ValueCell title;
    set_none(&title);
    ValueCell message;
    set_none(&message);
    if (word_is_bound(&type_word)) {
        ValueCell* cat = get_var_any(&type_word);
        if (cat->type == TypeObject) {
            // The type word's value is the category object, and slot 2 of that holds its title. If
            // no string is found, the report starts with "** Error".
            ValueCell* t = block_at(context_values(cell_context(cat)), 2);
            if (t->type == TypeString) title = *t;
        }
    }
    // The id word's value is the message: a string shown as it is, or a block to be evaluated.
    if (word_is_bound(&id_word)) message = *get_var_any(&id_word);
    ValueSave keep_title(&title);
    ValueSave keep_message(&message);

    Series* out = make_string(nullptr, 0);
    SeriesGuard guard(out);
    append_text(out, "** ");
    if (title.type == TypeString) form_value(&title, out);
    else append_text(out, "Error");
    append_text(out, ": ");
    if (message.type == TypeString) {
        form_value(&message, out);
    } else if (message.type == TypeBlock) {
        // Missing arguments read "(missing value)"; the block runs with the
        // error's own words.
        for (uint32_t i = 0; i < 3; ++i) {
            ValueCell* a = block_at(context_values(ctx), ErrSlotArg1 + i);
            // Written into the error's own object, since that is where the message's words will
            // look for their values.
            if (a->type == TypeUnset) *a = *g_missing;
        }
        // Binds a copy, so that the message block kept in `system/error` is not tied to this one
        // error.
        Series* text = copy_block(cell_series(&message), cell_index(&message), 0, true);
        SeriesGuard guard_text(text);
        bind_block(ctx, block_at(text, 0), false);
        // A message such as [:arg1 "has no value"], with `foo` as arg1, reduces to two parts,
        // which the loop joins with a space into "foo has no value".
        ValueCell reduced = *reduce_block(text, 0);
        ValueSave keep_reduced(&reduced);
        Series* parts = cell_series(&reduced);
        for (uint32_t i = 0; parts && i < parts->tail; ++i) {
            if (i) append_text(out, " ");
            ValueCell part = *block_at(parts, i);
            // The limit lies 4 above the report's own, so a text that was stopped early is still
            // too long for append_shortened, which then adds the "...".
            Series* text = mold_limited(&part, ReportArgumentLimit + 4, false);  // stops early
            SeriesGuard guard_part(text);
            append_shortened(out, text, ReportArgumentLimit);
        }
    } else {
        // With no usable message the number stands in its place, as in "** Error: 305".
        ValueCell code = *block_at(values, ErrSlotCode);
        form_value(&code, out);
    }
    append_text(out, "\n");
    const ValueCell where = *block_at(values, ErrSlotWhere);
    if (where.type != TypeNone) {
        append_text(out, "** Where: ");
        mold_value(&where, out);
        append_text(out, "\n");
    }
    // Only a string or a block gives a Near line; none and other values leave it out.
    const ValueCell near_value = *block_at(values, ErrSlotNear);
    if (near_value.type == TypeString) {
        append_text(out, "** Near: ");
        Series* text = mold_limited(&near_value, ReportNearLimit + 4, false);
        SeriesGuard guard_near(text);
        append_shortened(out, text, ReportNearLimit);
        append_text(out, "\n");
    } else if (near_value.type == TypeBlock) {
        append_text(out, "** Near: ");
        Series* text = mold_block_contents(&near_value, nullptr, nullptr);
        SeriesGuard guard_near(text);
        // Few values can still be long, so the molded block is cut as well.
        append_shortened(out, text, ReportNearLimit);
        append_text(out, "\n");
    }
    console_write(reinterpret_cast<const char*>(out->data), out->tail);
}

void print_error(const ValueCell* error) {
    report_error(error);
    halt_program();
}

void append_text(Series* out, const char* text) { append_units(out, text, std::strlen(text)); }

// Building the interpreter at start-up: datatypes and actions, natives, the
// error prototype and the system object, from the boot image.

#include "boot/boot.h"

#include "ports/port.h"

#include <cstring>
#include <string>

#include "base/console_sink.h"
#include "base/fatal.h"
#include "boot/boot_cells.h"
#include "boot/boot_image.h"
#include "boot/components.h"
#include "boot/host.h"
#include "crypto/compress_port.h"
#include "duro/codecs/image_codecs.h"
#include "eval/error.h"
#include "eval/error_value.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "eval/intrinsics.h"
#include "natives/image_codec_hooks.h"
#include "natives/natives.h"
#include "text/mold.h"
#include "text/scanner.h"
#include "text/text_hooks.h"
#include "types/compare.h"
#include "types/dispatch.h"
#include "values/action_list.h"
#include "values/context.h"
#include "values/symbols.h"
#include "values/system.h"
#include "values/well_known.h"

namespace {

ValueCell* g_sections = nullptr;  // root cell: the block of six sections

}  // namespace

ValueCell* run_boot_section(unsigned n) {
    Series* image = cell_series(g_sections);
    const ValueCell* section = block_at(image, n - 1);
    if (section->type != TypeBlock) crash("Boot image section %d is missing", static_cast<int>(n));
    ValueCell copy = *section;
    ValueSave keep(&copy);
    return do_block_global(cell_series(&copy), cell_index(&copy));
}

namespace {

ValueCell* boot_native_action(Context* frame, EvalPos*) {
    const ValueCell spec = *frame_arg(frame, 0);
    return make_action(cell_series(&spec), cell_index(&spec));
}

ValueCell* boot_native_infix(Context* frame, EvalPos*) {
    const ValueCell name = *frame_arg(frame, 0);
    const ValueCell word = *frame_arg(frame, 1);
    return make_infix(&name, &word);
}

ValueCell* boot_native_native(Context* frame, EvalPos*) {
    const ValueCell spec = *frame_arg(frame, 0);
    return make_native(cell_series(&spec), cell_index(&spec));
}

// The operator words get their global slots before section 1, so that
// `infix` finds them.
void bind_operator_words() {
    for (unsigned i = 0; i < static_cast<unsigned>(OpWord::Count); ++i) {
        ValueCell w;
        set_unbound_word(&w, TypeWord, operator_word(static_cast<OpWord>(i)));
        bind_word(global_context(), &w, true);
    }
}

// Runs section [n] as run_boot_section does, one expression at a time as
// do_block runs a block, letting [direct] make the definitions it knows.
template <typename Direct>
ValueCell* run_section_directly(unsigned n, Direct& direct) {
    ValueCell copy = *boot_section(n);
    if (copy.type != TypeBlock) crash("Boot image section %d is missing", static_cast<int>(n));
    ValueSave keep(&copy);
    Series* block = cell_series(&copy);
    bind_block(global_context(), block_at(block, cell_index(&copy)), true);
    const EvalPos saved = g_eval.current;
    EvalPos pos{block, cell_index(&copy)};
    ValueCell last;
    set_unset(&last);
    while (!pos.at_end()) {
        g_eval.current = pos;
        if (direct.define(pos, &last)) continue;
        ValueCell* r = eval_next(&pos, false);
        if (r->type == TypeError) {
            if (r->d3 >= 3) raise_error(r);
            g_eval.current = saved;
            return r;
        }
        last = *r;
    }
    g_eval.current = saved;
    return set_result(&last);
}

// A definition `name: action [spec]` (or `native`) at the top level of its
// section calls the boot native, which makes the value from the spec: it
// is made here directly as long as the word still names that native. The
// last such definition is left to the evaluator, so the native's frame
// ends up holding what it held before.
class HostDefinitions {
public:
    HostDefinitions(const char* word, uint32_t native_index, ValueCell* (*make)(Series*, uint32_t), unsigned section)
        : m_canon(canonical(find_symbol(word, 0))), m_native(native_index), m_make(make) {
        Series* s = cell_series(boot_section(section));
        m_last = 0;
        for (uint32_t i = 0; i + 2 < s->tail; ++i)
            if (matches(s, i)) m_last = i + 1;  // one past, so 0 is none
    }

    bool define(EvalPos& pos, ValueCell* out) {
        Series* s = pos.series;
        if (g_eval.trace || g_eval.function_trace || pos.index + 1 == m_last || !matches(s, pos.index)) return false;
        const ValueCell* word = block_at(s, pos.index + 1);
        if (!word_is_bound(word) || !word_is_bound(word - 1)) return false;
        const ValueCell* native = get_var_any(word);
        if (native->type != TypeNative || native->d3 != m_native) return false;
        const ValueCell spec = *block_at(s, pos.index + 2);
        const ValueCell made = *m_make(cell_series(&spec), cell_index(&spec));
        set_var(block_at(s, pos.index), &made);  // allocates nothing
        *out = made;
        pos.index += 3;
        return true;
    }

private:
    // `set-word word [block]` with the word this definer stands for and no
    // operator after the block.
    bool matches(Series* s, uint32_t i) const {
        if (i + 3 > s->tail) return false;
        const ValueCell* c = block_at(s, i);
        if (c[0].type != TypeSetWord || c[1].type != TypeWord ||
            canonical(c[1].d1) != m_canon || c[2].type != TypeBlock)
            return false;
        if (i + 3 < s->tail && c[3].type == TypeWord) {
            const uint32_t next = canonical(c[3].d1);
            if (next >= g_eval.op_first && next <= g_eval.op_last) return false;
        }
        return true;
    }

    uint32_t m_canon;
    uint32_t m_native;
    ValueCell* (*m_make)(Series*, uint32_t);
    uint32_t m_last;
};

void define_datatypes() {
    init_action_handlers();
    for (unsigned t = 0; t < TypeCount; ++t) {
        std::string name = std::string(type_name(t)) + "!";
        ValueCell* v = define_global(name.c_str(), TypeDatatype, t);
        set_datatype(v, t);
    }
    // Each type test is what `NAME? {Returns TRUE for NAME values.} value
    // [any-type!] CODE` defines, its values made here rather than scanned
    // from that text (its words interned in the same order).
    for (unsigned t = 0; t < TypeCount; ++t) {
        if (t == TypeSymbol) continue;
        const std::string n = type_name(t);
        const std::string name = n + "?";
        const std::string doc = "Returns TRUE for " + n + " values.";
        ValueCell word;
        set_unbound_word(&word, TypeWord, intern(name.c_str(), name.size()));
        const uint32_t value = intern("value");
        const uint32_t any_type = intern("any-type!");
        GuardScope scope;
        Series* types = make_block(1);
        guard_push(types);
        set_unbound_word(block_at(types, 0), TypeWord, any_type);
        types->tail = 1;
        set_end(block_at(types, 1));
        Series* spec = make_block(4);
        guard_push(spec);
        make_string_value(block_at(spec, 0), doc.data(), doc.size());
        set_unbound_word(block_at(spec, 1), TypeWord, value);
        set_series(block_at(spec, 2), TypeBlock, types, 0);
        set_integer(block_at(spec, 3), static_cast<int32_t>(t));
        spec->tail = 4;
        set_end(block_at(spec, 4));
        define_host_spec(&word, spec, TypeAction, 0, name.c_str());
    }
}

}  // namespace

void install_text_hooks() {
    set_text_hooks({do_block, compare_values, make_error_args, find_component, check_stack, &g_eval.trace, make_function,
                    list_values, count_eval_step});
}

void load_boot_image() {
    if (g_sections) return;
    ValueCell scanned;
    if (k_boot_cells_size > 0) {
        // The same values, scanned when the program was built.
        set_series(&scanned, TypeBlock, read_boot_cells(k_boot_cells, k_boot_cells_size), 0);
    } else {
        Series* text = boot_image_text();
        SeriesGuard guard(text);
        scanned = *scan_text(text->data, text->tail);
    }
    ValueSave keep(&scanned);
    Series* outer = cell_series(&scanned);
    // The text is a comment and one block of six blocks.
    if (outer->tail < 1 || block_at(outer, 0)->type != TypeBlock) crash("Boot image is damaged");
    g_sections = root_cell();
    *g_sections = *block_at(outer, 0);
    if (cell_series(g_sections)->tail < 6) crash("Boot image is damaged");
}

ValueCell* boot_section(unsigned n) {
    Series* image = cell_series(g_sections);
    return block_at(image, n - 1);
}

void boot_actions() {
    define_datatypes();
    bind_operator_words();
    load_boot_image();
    const uint32_t action = register_native(boot_native_action);
    define_host_function("action spec [block!]", TypeNative, action);
    define_host_function("infix name [string!] 'word [word!]", TypeNative, register_native(boot_native_infix));
    reset_action_counter();
    HostDefinitions direct("action", action, make_action, 1);
    run_section_directly(1, direct);
    // The action-name table, for messages and tracing.
    Series* words = context_words(global_context());
    Series* values = context_values(global_context());
    for (uint32_t i = 0; i < values->tail; ++i) {
        const ValueCell* v = block_at(values, i);
        if (v->type == TypeAction && v->d3 > 0) record_action_name(v->d3, block_at(words, i)->d1);
    }
    for (unsigned n = PortActionFirst; n <= PortActionLast; ++n) record_action_name(n, intern(action_word(n)));
    // The leading "-" of an expression negates through this action.
    ValueCell negate;
    set_unbound_word(&negate, TypeWord, intern("negate"));
    bind_word(global_context(), &negate, false);
    *g_eval.negate = *get_var(&negate);
    init_operator_range();
}

void boot_natives() {
    set_native_table(main_native_table(), main_native_count());
    set_image_codec_hooks(image_codec_hooks());
    const uint32_t native = register_native(boot_native_native);
    define_host_function("native spec [block!]", TypeNative, native);
    set_unset(define_global("nothing", TypeUnset, 0));
    set_none(define_global("none", TypeNone, 0));
    set_logic(define_global("true", TypeLogic, 1), true);
    set_logic(define_global("false", TypeLogic, 0), false);
    set_decimal(define_global("pi", TypeDecimal, 0), 3.141592653589793);
    set_logic(define_global("net-watch", TypeLogic, 0), false);
    HostDefinitions direct("native", native, make_native, 2);
    run_section_directly(2, direct);
}

namespace {

// Binaries mold in the base `system/options/binary-base` asks for.
int binary_base_from_options() {
    const ValueCell* base = system_field(SysOptions, "binary-base");
    return base && base->type == TypeInteger ? cell_int(base) : 16;
}

}  // namespace

void boot_system_object() {
    ValueCell system = *run_boot_section(4);
    if (system.type != TypeObject) crash("Boot image section 4 made no system object");
    set_system_object(cell_context(&system));
    ValueCell version = *scan_text(VersionText, std::strlen(VersionText));
    Series* vb = cell_series(&version);
    if (vb->tail) *system_slot(SysVersion) = *block_at(vb, 0);
    set_object(system_slot(SysWords), global_context());
    set_binary_base_source(binary_base_from_options);
}

namespace {

// The definitions at the top level of the mezzanine section, such as
// `name: func [spec] [body]`, would have make_function copy literal blocks
// that nothing else can ever see: the section is evaluated once and is no
// value a script can reach. Offering those blocks lets each function own
// its literal spec and body. Only the blocks the mezzanine definers hand on
// to `make function!` unchanged are offered: both of func's, the body of
// function, does and has (their specs are built afresh). Whatever is not
// taken is withdrawn when the section ends, before any script runs.
class DefinitionOffers {
public:
    explicit DefinitionOffers(Series* section) {
        struct Form {
            const char* word;
            unsigned blocks;  // literal blocks the definer takes
            unsigned offered; // bit n: the nth of them goes to make function!
        };
        static const Form forms[] = {{"func", 2, 0b11}, {"function", 3, 0b100}, {"does", 1, 0b1}, {"has", 2, 0b10}};
        uint32_t canons[4];
        for (unsigned f = 0; f < 4; ++f) {
            const uint32_t sym = find_symbol(forms[f].word, 0);
            canons[f] = sym ? canonical(sym) : 0;
        }
        for (uint32_t i = 0; i < section->tail; ++i) {
            const ValueCell* w = block_at(section, i);
            if (w->type != TypeWord) continue;
            const uint32_t canon = canonical(w->d1);
            for (unsigned f = 0; f < 4; ++f) {
                if (canon == 0 || canon != canons[f]) continue;
                const Form& form = forms[f];
                if (i + form.blocks >= section->tail) break;
                bool literal = true;
                for (unsigned k = 1; k <= form.blocks; ++k) {
                    const ValueCell* b = block_at(section, i + k);
                    literal = literal && b->type == TypeBlock && cell_index(b) == 0;
                }
                if (!literal) break;
                for (unsigned k = 0; k < form.blocks; ++k)
                    if (form.offered >> k & 1) offer_block_to_function(cell_series(block_at(section, i + 1 + k)));
                break;
            }
        }
    }
    ~DefinitionOffers() { withdraw_block_offers(); }
    DefinitionOffers(const DefinitionOffers&) = delete;
    DefinitionOffers& operator=(const DefinitionOffers&) = delete;
};

// Evaluating `name: func [spec] [body]` calls func, which composes a block,
// runs it under try and makes the function from it: that chain is most of
// start-up's work, and its result is what make_function gives directly.
// The mezzanine section is therefore run one expression at a time, as
// do_block runs it, and such a definition is made directly as long as func
// and everything its body and throw-on-error's use are still the values the
// section gave them (checked by their text once, by their cells at each
// definition). The last such definition is left to the evaluator, so the
// frames of func and throw-on-error end up holding what they held before.
class DirectDefinitions {
public:
    explicit DirectDefinitions(Series* section) {
        static const char* const names[] = {"func", "throw-on-error", "compose", "make", "function!",
                                            "try",  "error?",         "set",     "throw", "get", "if"};
        static_assert(sizeof names / sizeof names[0] == Watched);
        for (unsigned i = 0; i < Watched; ++i) {
            const uint32_t sym = find_symbol(names[i], 0);
            if (!sym) m_refused = true;
            m_canons[i] = sym ? canonical(sym) : 0;
        }
        for (uint32_t i = 0; !m_refused && i < section->tail; ++i)
            if (matches(section, i)) m_last = i + 1;  // one past, so 0 is none
    }

    // When [pos] starts such a definition, makes it, advances [pos] past it
    // and puts the function in [out].
    bool define(EvalPos& pos, ValueCell* out) {
        Series* s = pos.series;
        if (m_refused || g_eval.trace || g_eval.function_trace || pos.index + 1 == m_last || !matches(s, pos.index))
            return false;
        const ValueCell* name = block_at(s, pos.index);
        const ValueCell* spec = name + 2;
        const ValueCell* body = name + 3;
        if (!word_is_bound(name) || (!m_checked && !check_definers())) return false;
        for (unsigned i = 0; i < Watched; ++i)
            if (!same_cell(current(i), &m_values[i])) return false;
        ValueCell made;
        make_function(&made, cell_series(spec), cell_index(spec), cell_series(body), cell_index(body));
        set_var(name, &made);  // allocates nothing: [made] needs no guard
        *out = made;
        pos.index += 4;
        return true;
    }

private:
    static constexpr unsigned Watched = 11;

    // `set-word func [block] [block]` and no operator after the body (it
    // would take the function as its left operand).
    bool matches(Series* s, uint32_t i) const {
        if (i + 4 > s->tail) return false;
        const ValueCell* c = block_at(s, i);
        if (c[0].type != TypeSetWord || c[1].type != TypeWord ||
            canonical(c[1].d1) != m_canons[0] || c[2].type != TypeBlock || c[3].type != TypeBlock)
            return false;
        if (i + 4 < s->tail && c[4].type == TypeWord) {
            const uint32_t next = canonical(c[4].d1);
            if (next >= g_eval.op_first && next <= g_eval.op_last) return false;
        }
        return true;
    }

    static bool same_cell(const ValueCell* a, const ValueCell* b) {
        return a && a->type == b->type && a->d1 == b->d1 && a->d2 == b->d2 && a->d3 == b->d3;
    }

    const ValueCell* current(unsigned i) const {
        const int32_t slot = global_index(m_canons[i]);
        return slot >= 0 ? global_value(slot) : nullptr;
    }

    static bool body_is(const ValueCell* function, const char* text) {
        if (!function || function->type != TypeFunction) return false;
        ValueCell body;
        set_series(&body, TypeBlock, series_from_handle(function->d3), 0);
        ValueSave keep(&body);
        return compact_mold(&body) == text;
    }

    // Whether func and throw-on-error are the definitions this shortcut
    // stands for; their values and those of the words they use are kept to
    // compare at each definition.
    bool check_definers() {
        m_checked = true;
        if (!body_is(current(0), "[throw-on-error compose/only [make function! (spec) (body)]]") ||
            !body_is(current(1), "[if error? set/any 'blk try blk [throw blk] get/any 'blk]")) {
            m_refused = true;
            return false;
        }
        for (unsigned i = 0; i < Watched; ++i) {
            const ValueCell* v = current(i);
            if (!v) {
                m_refused = true;
                return false;
            }
            m_values[i] = *v;
        }
        return true;
    }

    uint32_t m_canons[Watched];
    ValueCell m_values[Watched];
    uint32_t m_last = 0;
    bool m_checked = false;
    bool m_refused = false;
};

}  // namespace

void boot_mezzanines() {
    const ValueCell* section = boot_section(3);
    if (section->type != TypeBlock) crash("Boot image section 3 is missing");
    DefinitionOffers offers(cell_series(section));
    // A definition that fails would leave later sections and every script
    // without the functions they are written with: stop start-up loudly.
    try {
        DirectDefinitions direct(cell_series(boot_section(3)));
        ValueCell result = *run_section_directly(3, direct);
        if (result.type == TypeError) {
            ValueSave keep(&result);
            report_error(&result);
            boot_error(static_cast<int>(result.d3), "the mezzanine section ended with a signal");
        }
    } catch (const RaisedError&) {
        ValueCell err = *last_error_cell();
        report_error(&err);
        boot_error(last_error_number(), "a mezzanine definition failed");
    }
    register_intrinsics();
}

void boot_interpreter() {
    static bool done = false;
    if (done) return;
    init_memory();
    init_print_buffers();
    init_words();
    init_evaluator();
    init_mold();
    install_text_hooks();
    boot_actions();
    boot_natives();
    init_error_prototype();
    boot_system_object();
    init_port_system();
    register_compress_scheme();
    boot_mezzanines();
    set_quiet_console(true);
    // The components' load messages follow system/options/quiet, which this
    // start leaves false: they are kept out of the output here.
    set_logic(system_field(SysOptions, "quiet"), true);
    load_components();
    set_logic(system_field(SysOptions, "quiet"), false);
    done = true;
}

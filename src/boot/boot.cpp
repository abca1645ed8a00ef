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
#include "crypto/tls_transport.h"
#include "duro/codecs/image_codecs.h"
#include "eval/error.h"
#include "eval/error_value.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "natives/image_codec_hooks.h"
#include "natives/natives.h"
#include "text/mold.h"
#include "text/scanner.h"
#include "text/text_hooks.h"
#include "types/compare.h"
#include "types/dispatch.h"
#include "values/action_list.h"
#include "values/collector.h"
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

ValueCell* boot_native_action(Frame frame, EvalPos*) {
    const ValueCell spec = *frame_arg(frame, 0);
    return make_action(cell_series(&spec), cell_index(&spec));
}

ValueCell* boot_native_infix(Frame frame, EvalPos*) {
    const ValueCell name = *frame_arg(frame, 0);
    const ValueCell word = *frame_arg(frame, 1);
    return make_infix(&name, &word);
}

ValueCell* boot_native_native(Frame frame, EvalPos*) {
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
            if (!is_signal(r)) raise_error(r);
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

void boot_mezzanines() {
    const ValueCell* section = boot_section(3);
    if (section->type != TypeBlock) crash("Boot image section 3 is missing");
    // A definition that fails would leave later sections and every script
    // without the functions they are written with: stop start-up loudly.
    try {
        ValueCell result = *run_boot_section(3);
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
}

void boot_interpreter() {
    static bool done = false;
    if (done) return;
    init_memory();
    hold_collector();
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
    register_tls_transport();
    boot_mezzanines();
    set_quiet_console(true);
    // The components' load messages follow system/options/quiet, which this
    // start leaves false: they are kept out of the output here.
    set_logic(system_field(SysOptions, "quiet"), true);
    load_components();
    set_logic(system_field(SysOptions, "quiet"), false);
    release_collector();
    done = true;
}

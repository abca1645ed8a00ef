// The component table and its loader.

#include "boot/components.h"

#include <cstring>

#include "base/console_sink.h"
#include "base/fatal.h"
#include "boot/boot_cells.h"
#include "boot/host.h"
#include "crypto/compress.h"
#include "crypto/crypt_port.h"
#include "crypto/pubkey.h"
#include "duro/duro.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "host/host_services.h"
#include "ports/port.h"
#include "text/loader.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"
#include "values/system.h"

// Generated at build time from src/scripts/components/, in load order.
struct EmbeddedScript { const unsigned char* data; std::size_t size; };
extern const EmbeddedScript k_component_scripts[];
// The same scripts pre-scanned when the program was built (boot/boot_cells.h:
// a block of the header's block and the body's); an entry of size 0 is
// loaded from its text.
extern const EmbeddedScript k_component_cells[];

namespace {

bool init_graphics() {
    init_duro_graphics();
    return true;
}

bool init_duro_component() {
    init_duro();
    return true;
}

// The installer has nothing to install on Linux; it only learns from the
// command line what it was asked to do.
bool init_installer() {
    // Returns true in every case, so the component loads whatever was asked. When several flags
    // are set the first test wins: reinstall with uninstall gives 1. With none of them set the
    // field keeps its value.
    ValueCell* install = system_field(SysOptions, "install");
    if (!install) return true;
    const uint32_t flags = host_options().flags;
    if (flags & OptReinstall) set_integer(install, 1);
    else if (flags & OptUninstall) set_integer(install, -1);
    else if (flags & OptNoInstall) set_logic(install, false);
    return true;
}

// Hooks of the components whose subsystems come later (the clipboard,
// sound and system scheme handlers, the Voze security defaults) join this
// table with them. Until then those components load with no host set-up,
// and the Voze natives are not there yet: their native tables are empty.
struct ComponentSpec {
    const char* title;
    bool (*init_hook)();
    // A function instead of a table pointer, called when component_table fills its entries. Null
    // gives a null table with a count of 0.
    const NativeFn* (*natives)() = nullptr;
    uint32_t (*native_count)() = nullptr;
};

const NativeFn k_zivu_natives[] = {native_set_link_root};
const NativeFn* zivu_native_table() { return k_zivu_natives; }
uint32_t zivu_native_count() { return 1; }

const ComponentSpec k_specs[] = {
    {"Internet Protocols", nullptr},
    {"Network Auto-Configure", nullptr},
    {"Windows Installer", init_installer},
    {"Graphics", init_graphics},
    {"Duro and VAV", init_duro_component, duro_natives, duro_native_count},
    {"Sound", register_sound_scheme},
    {"Voze Preferences Screens", nullptr},
    {"Voze Desktop", nullptr},
    {"Encryption", register_crypt_scheme},
    {"Big Numbers", nullptr},
    {"DH/DSA Encryption", init_dhdsa_component, dhdsa_native_table, dhdsa_native_count},
    {"RSA Encryption", init_rsa_component, rsa_native_table, rsa_native_count},
    {"KESTO Message Protocol", nullptr},
    {"System port", register_system_scheme},
    {"KESTO Voze", nullptr, zivu_native_table, zivu_native_count},
};
constexpr size_t k_count = sizeof k_specs / sizeof k_specs[0];

// The spare entry has null data, which stops load_component_table even if its count is too high.
Component g_table[k_count + 1];  // ends with an all-zero entry

// The length is tested first so a shorter script is not read past its end; whatever fails here is
// taken as compressed.
bool is_plain_text(const uint8_t* data, size_t size) {
    return size >= 5 && std::memcmp(data, "KESTO", 5) == 0;
}

}  // namespace

const Component* component_table() {
    if (!g_table[0].data) {
        for (size_t i = 0; i < k_count; ++i) {
            if (!k_component_scripts[i].data) crash("Component %d is missing from the build", static_cast<int>(i));
            const ComponentSpec& spec = k_specs[i];
            g_table[i] = {spec.title, k_component_scripts[i].data, k_component_scripts[i].size,
                          spec.natives ? spec.natives() : nullptr, spec.native_count ? spec.native_count() : 0,
                          spec.init_hook};
        }
        // Tools built without pre-scanned components have an empty list.
        for (size_t i = 0; i < k_count && k_component_cells[i].data; ++i) {
            g_table[i].cells = k_component_cells[i].data;
            g_table[i].cells_size = k_component_cells[i].size;
        }
    }
    return g_table;
}

size_t component_count() { return k_count; }

namespace {

// Appends the component's three cells to system/components; their index.
uint32_t add_component_entry(ValueCell* components) {
    ValueCell* list = system_slot(SysComponents);
    if (!list || list->type != TypeBlock) crash("Missing system/components list");
    *components = *list;
    Series* block = cell_series(components);
    const uint32_t at = block->tail;
    for (int i = 0; i < 3; ++i) set_none(append_value(block));
    return at;
}

// Loads the script text as the loader does: the header object and the body.
void load_component_text(const uint8_t* data, size_t size, ValueCell* header, ValueCell* body) {
    Series* text = nullptr;
    if (is_plain_text(data, size)) {
        text = make_string(reinterpret_cast<const char*>(data), size);
    } else {
        const CatchPoint cp;
        try {
            text = decompress_bytes(data, size);
        } catch (const RaisedError&) {
            cp.restore();
            crash("Component script error");
        }
    }
    SeriesGuard keep_text(text);  // series keep a 0 byte after their tail, as the loader wants
    const CatchPoint cp;
    try {
        load_script_text(text->data, text->tail, header, true, LoadMode::Normal, nullptr, body);
    } catch (const RaisedError&) {
        cp.restore();
        crash("Component script error");
    }
}

// The same from the values scanned at build time: the header block is
// bound and made into the header object before the body is looked at, in
// the loader's order, so the global words come in the same order too.
void load_component_cells(const uint8_t* cells, size_t size, ValueCell* header, ValueCell* body) {
    ValueCell scanned;
    set_series(&scanned, TypeBlock, read_boot_cells(cells, size), 0);
    ValueSave keep(&scanned);
    Series* outer = cell_series(&scanned);
    if (outer->tail != 2 || block_at(outer, 0)->type != TypeBlock || block_at(outer, 1)->type != TypeBlock)
        crash("Component script error");
    Series* fields = cell_series(block_at(outer, 0));
    const ValueCell* prototype = system_field(SysStandard, "script");
    const CatchPoint cp;
    try {
        bind_block(global_context(), block_at(fields, 0), true);
        Context* object = make_object(fields, 0, prototype && prototype->type == TypeObject ? cell_context(prototype)
                                                                                            : nullptr,
                                      ObjectMode::Construct);
        set_object(header, object, fields);
    } catch (const RaisedError&) {
        cp.restore();
        crash("Component script error");
    }
    Series* code = cell_series(block_at(outer, 1));
    block_at(code, code->tail)->flags2 |= FlagLineBreak;
    set_series(body, TypeBlock, code, 0);
}

// Checks the header, fills the entry and runs the body with the native
// table. [header_cell] and [body_cell] are kept by the caller.
ValueCell* run_component(ValueCell* components, uint32_t at, ValueCell* header_cell, ValueCell* body_cell,
                         const NativeFn* natives, uint32_t native_count) {
    const ValueCell& header = *header_cell;  // both kept by the caller
    const ValueCell& body = *body_cell;
    if (body.type == TypeError || header.type != TypeObject) crash("Component script error");
    Series* block = cell_series(components);
    *block_at(block, at + 1) = header;

    Series* fields = context_values(cell_context(&header));
    if (fields->tail <= ScriptVersion || block_at(fields, ScriptTitle)->type != TypeString ||
        block_at(fields, ScriptDate)->type != TypeDate || block_at(fields, ScriptName)->type != TypeWord ||
        block_at(fields, ScriptVersion)->type != TypeTuple)
        crash("Invalid component header");
    if (!quiet_console())
        print_formatted("Component: %r %r (%r)", block_at(fields, ScriptTitle), block_at(fields, ScriptVersion),
                        block_at(fields, ScriptDate));
    *block_at(block, at) = *block_at(fields, ScriptName);

    set_native_table(natives, native_count);
    Series* code = cell_series(&body);
    bind_block(global_context(), block_at(code, 0), true);
    ValueCell* result = do_block(code, 0);
    // The script may have changed the list: the slot is re-checked.
    if (result->type == TypeBlock && at + 2 < block->tail) *block_at(block, at + 2) = *result;
    set_native_table(nullptr, 0);
    return result;
}

// Adds a component entry, has [load] fill the header and body (held while
// it runs), and runs the component.
template <typename Load>
ValueCell* load_and_run(Load load, const NativeFn* natives, uint32_t native_count) {
    ValueCell components;
    const uint32_t at = add_component_entry(&components);
    ValueSave keep_list(&components);
    ValueCell header;
    set_none(&header);
    ValueCell body;
    set_none(&body);
    ValueSave keep_header(&header);
    ValueSave keep_body(&body);
    load(&header, &body);
    return run_component(&components, at, &header, &body, natives, native_count);
}

}  // namespace

ValueCell* load_component(const uint8_t* data, size_t size, const NativeFn* natives, uint32_t native_count) {
    return load_and_run([&](ValueCell* header, ValueCell* body) { load_component_text(data, size, header, body); },
                        natives, native_count);
}

void load_component_table(const Component* table, size_t count) {
    for (size_t i = 0; i < count && table[i].data; ++i) {
        const Component& c = table[i];
        if (c.init_hook && !c.init_hook()) continue;
        if (!c.cells_size) {
            load_component(c.data, c.size, c.natives, c.native_count);
            continue;
        }
        load_and_run([&](ValueCell* header, ValueCell* body) { load_component_cells(c.cells, c.cells_size, header, body); },
                     c.natives, c.native_count);
    }
}

void load_components() { load_component_table(component_table(), component_count()); }

Context* find_component(const ValueCell* word) {
    ValueCell* list = system_slot(SysComponents);
    if (!list || list->type != TypeBlock || !is_word_kind(word->type)) return nullptr;
    Series* b = cell_series(list);
    const uint32_t canon = canonical(word->d1);
    // The bound is i + 1 because the header is read as well. A triple still holding none is passed
    // over, and of two components with the same name the first is returned.
    for (uint32_t i = cell_index(list); i + 1 < b->tail; i += 3) {
        const ValueCell* name = block_at(b, i);
        const ValueCell* header = block_at(b, i + 1);
        if (is_word_kind(name->type) && canonical(name->d1) == canon && header->type == TypeObject)
            return cell_context(header);
    }
    return nullptr;
}

void run_component_start_up() {
    ValueCell* list = system_slot(SysComponents);
    if (!list || list->type != TypeBlock) return;
    // The loop keeps to this block even if start-up code gives the slot another one.
    const ValueCell components = *list;
    ValueSave keep(&components);
    Series* b = cell_series(&components);
    // Start-up code may change the list: its tail is read again each time.
    for (uint32_t i = cell_index(&components) + 2; i < b->tail; i += 3) {
        const ValueCell* code = block_at(b, i);
        // Visits the third cell of each triple: 2, 5, 8 for a list at its head.
        if (code->type != TypeBlock) continue;
        // Copied because the list's storage may move, or the cell be overwritten, while its code
        // runs.
        ValueCell copy = *code;
        ValueSave keep_code(&copy);
        do_block(cell_series(&copy), cell_index(&copy));
    }
}

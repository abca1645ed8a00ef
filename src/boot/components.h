#pragma once
// The components: modules written in KESTO and carried inside the program,
// loaded in a fixed order after the mezzanines. Each loaded component adds
// a triple [name header-object start-up-block] to `system/components`.

#include <cstddef>
#include <cstdint>

#include "eval/function.h"
#include "values/value.h"

struct Context;

struct Component {
    const char* title;
    const uint8_t* data;        // plain text starting "KESTO", or compressed
    size_t size;
    const NativeFn* natives;    // its native table (may be empty)
    uint32_t native_count;
    bool (*init_hook)();        // run first; false skips the component
    const uint8_t* cells = nullptr;  // the same script pre-scanned (boot/boot_cells.h), or null
    size_t cells_size = 0;
};

// The fifteen components in load order.
const Component* component_table();
size_t component_count();

// Loads every component of [table] whose init hook (if any) agrees.
void load_component_table(const Component* table, size_t count);
// Loads the built-in components.
void load_components();
// Appends the component's triple, loads and runs its script with its native
// table; the script's result. Crashes on a missing component list, a script
// error or an invalid header.
ValueCell* load_component(const uint8_t* data, size_t size, const NativeFn* natives, uint32_t native_count);
// The header object of the loaded component named [word], or null.
Context* find_component(const ValueCell* word);
// Evaluates the start-up block of every loaded component, in order.
void run_component_start_up();

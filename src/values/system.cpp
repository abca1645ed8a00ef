/*
 * Holds the system object and finds its top-level slots by position and their fields by name,
 * giving null until set_system_object has run.
 */
#include "values/system.h"

#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {
Context* g_system = nullptr;
ValueCell* g_system_cell = nullptr;
}  // namespace

void set_system_object(Context* system) {
    // One root cell is reused, so a later call replaces the object it keeps alive instead of
    // adding another root.
    if (!g_system_cell) g_system_cell = root_cell();
    set_object(g_system_cell, system);
    g_system = system;
}

Context* system_object() { return g_system; }
bool system_ready() { return g_system != nullptr; }

ValueCell* system_slot(SystemSlot slot) {
    if (!g_system) return nullptr;
    Series* values = context_values(g_system);
    return slot < values->tail ? block_at(values, slot) : nullptr;
}

ValueCell* system_field(SystemSlot slot, const char* name) {
    ValueCell* holder = system_slot(slot);
    if (!holder || holder->type != TypeObject) return nullptr;
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern(name));
    return find_value(cell_context(holder), &word);
}

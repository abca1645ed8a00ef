#pragma once
// Start-up steps that build the interpreter from the boot image.

#include "values/value.h"

// Decompresses and scans the boot image; keeps its six sections.
void load_boot_image();
// Section [n] (1-6) of the boot image as a block! value.
ValueCell* boot_section(unsigned n);

// Datatype words, type tests, `action` and `infix`, then section 1.
// Connects the text layer (parse actions, script headers) to the evaluator,
// the comparison of values and the component table.
void install_text_hooks();
void boot_actions();
// `native` over the main native table, the constant words, then section 2.
void boot_natives();
// Section 4; remembers the system object, sets version and words.
void boot_system_object();

// Section 3, the functions written in KESTO. A failing definition is a
// boot error (fatal), reported with its error message first.
void boot_mezzanines();

// Builds the whole interpreter as start-up does up to the mezzanines
// (memory, words, evaluator, mold, actions, natives, error prototype,
// system object, mezzanines) and loads the components quietly, for hosts
// and tests that need no console. Idempotent.
void boot_interpreter();

// Evaluates section [n] (1-6) bound to the global context; its result.
ValueCell* run_boot_section(unsigned n);

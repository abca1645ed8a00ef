#pragma once
// Mold and form: turning values back into text.
//
// Mold writes source text that the scanner reads back as an equal value;
// form writes display text for people (what `print` shows). Both dispatch
// through a table of 54 handlers indexed by datatype code. Every handler
// appends at the tail of a byte-string series and keeps it NUL-terminated.
//
// Serialized mode (`mold/all`, `save/all`) writes the `#[...]` construct
// forms for values that plain source cannot express.
//
// Everything here may allocate, so it may collect. The entry points guard
// the output series and the value they are given for their own duration;
// a series they return is not guarded.

#include <cstddef>
#include <cstdint>
#include <string>

#include "values/value.h"

// Mold options: only the first byte is looked at; '#' selects serialized
// mode. A null options pointer is plain mold or form.
struct MoldOptions {
    char mode;
};
constexpr char MoldSerializedMark = '#';
extern const MoldOptions MoldSerialized;

inline bool mold_serialized(const MoldOptions* options) {
    return options && options->mode == MoldSerializedMark;
}

// Creates the mold stack and installs the value formatter used by the %v
// and %r directives of host messages. Idempotent; needs init_memory() and
// init_symbols(). The entry points below call it when it has not run.
void init_mold();

// Molds [value] into [out] (a new string when null) and returns the output.
// Raises 315 for an index past the tail, 401 for a number that cannot be
// written, 902 when the host stack runs short. Crashes on a corrupt type
// code inside a block.
Series* mold_value(const ValueCell* value, Series* out, const MoldOptions* options = nullptr);
// The same for display text.
Series* form_value(const ValueCell* value, Series* out, const MoldOptions* options = nullptr);

// Writes the contents of the any-block [value] from its position.
// [delimiters] is "[]", "()", "/" (path style: no brackets, `/` between
// values) or null (values separated by spaces, no brackets: `mold/only`
// and `save`). [out] null makes a new string.
Series* mold_block_contents(const ValueCell* value, Series* out, const char* delimiters,
                            const MoldOptions* options = nullptr);

// Molds ([mold] true) or forms [value] into a new string; when the text is
// longer than [limit] (0 = no limit) it is cut to [limit] bytes and "..."
// is appended. Stops writing early once the limit is passed, so showing a
// huge value costs only its first part.
Series* mold_limited(const ValueCell* value, uint32_t limit, bool mold);


// Clears the mold stack and forms [value] to the console output, skipping
// any NUL bytes in the text. Adds no line end.
void print_value(const ValueCell* value);

// The mold stack is a root block of the values whose contents are being
// written, for recursion detection. `mold`, `form`, `save` and print clear
// it before they start; clearing also resets the indent level.
void clear_mold_stack();
uint32_t mold_stack_depth();
int mold_indent_level();

// --- depth check ---------------------------------------------------------
// Arms the check that the interactive loop runs before each evaluation:
// once (base - current frame) + 0x8000 reaches 0x80000 bytes of host stack,
// mold and form disarm it and raise 902. [stack_base] is the frame address
// recorded at program entry.
void arm_mold_depth_check(const void* stack_base);
void disarm_mold_depth_check();
bool mold_depth_check_armed();

// Independently of arming, one mold may use at most this much host stack,
// counted from its outermost entry; deeper nesting raises 902 instead of
// overflowing the stack.
constexpr uintptr_t MoldStackBudget = 0x80000;

// --- binary base -----------------------------------------------------------
// Binaries are written in the base that system/options/binary-base holds
// (16 unless it is 2 or 64). Until the system object installs its reader,
// the base is 16.
using BinaryBaseSource = int (*)();
void set_binary_base_source(BinaryBaseSource source);
int mold_binary_base();

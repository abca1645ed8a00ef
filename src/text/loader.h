#pragma once
// Script headers and loading text: finding the "KESTO [...]" header, making
// the header object, checking its Needs, and scanning the body.
//
// Errors of a load are returned as error! values, not raised (syntax errors
// are raised by the scanner).

#include <cstddef>
#include <cstdint>

#include "text/scanner.h"
#include "values/value.h"

// Header object fields read by position (slot 0 is self).
enum ScriptField : uint32_t {
    ScriptTitle = 1,
    ScriptDate,
    ScriptName,
    ScriptVersion,
    ScriptNeeds = 10,
    ScriptContent = 18,
};

// Finds the header from the state's position: 0 none, 1 plain, -1 embedded.
// On success the position is after the header block's "[" and the line
// counter counts the lines passed over. [keyword_at] and [bracket_at] (may
// be null) receive where the keyword and the embedding bracket stand.
int find_script_header(ScanState* state, const uint8_t** keyword_at = nullptr, const uint8_t** bracket_at = nullptr);

// The offset of a plain header's keyword or an embedded header's opening
// bracket, or -1 when the text has no header. text[length] must be NUL.
int64_t script_header_offset(const uint8_t* text, size_t length);

enum class LoadMode { Normal, Next, NextHeader, All };

// Loads [length] bytes of [text] (text[length] must be NUL) into [out] as a
// block at index 0, or an error! value. The header object, when one is
// processed, goes into [header]. [mode] may be null (normal); otherwise it
// holds the mode on entry and the out offset on return. May collect.
ValueCell* load_script_text(const uint8_t* text, size_t length, ValueCell* header, bool header_required, LoadMode mode,
                            int64_t* out_offset, ValueCell* out);

// Checks the value of a Needs field; returns null when it is met, else [out]
// holding error 324.
ValueCell* check_needs(const ValueCell* needs, ValueCell* out);

// Splits markup text into a block of string! and tag! values, into [out].
ValueCell* split_markup(const uint8_t* text, size_t length, ValueCell* out);

// Reading and writing whole files and URLs for load, save, script? and do:
// installed by the port layer. The reader puts a binary! (or, with
// [as_text], a string! with its line ends normalised) into [out], or an
// error! value when the port cannot be made; the writer writes [bytes] as
// `write` does. Without them, the `read` and `write` natives do the work.
using ResourceReader = ValueCell* (*)(const ValueCell* source, bool as_text, ValueCell* out);
using ResourceWriter = void (*)(const ValueCell* where, const uint8_t* bytes, size_t length, bool binary);
void set_resource_io(ResourceReader reader, ResourceWriter writer);
ValueCell* read_resource(const ValueCell* source, bool as_text, ValueCell* out);
void write_resource(const ValueCell* where, const uint8_t* bytes, size_t length, bool binary);

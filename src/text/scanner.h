#pragma once
// The scanner: source text to a block of values, in one pass over a
// NUL-terminated byte string. The tokenizer never copies; it only moves
// pointers. Each literal is copied once into its own series, and values
// gather on one shared scan stack so that every block is allocated once
// with its final length.
//
// Untrusted input: every read stops at the NUL terminator (or, inside a
// value builder, at the end of the token given to it), so no byte past the
// text is ever looked at.

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"
#include "values/value.h"

struct Series;

// Token kinds. A negative kind is an invalid token of kind -kind.
enum ScanKind : int {
    KindEnd = 0,      // end-of-script
    KindLine,         // a line break, or a comment with its line end
    KindBlockEnd,     // ]
    KindParenEnd,     // )
    KindWord,
    KindSetWord,
    KindGetWord,
    KindLitWord,
    KindNone,         // never produced by the tokenizer
    KindLogic,        // never produced by the tokenizer
    KindInteger,
    KindDecimal,
    KindMoney,
    KindTime,
    KindDate,
    KindChar,
    KindBlock,        // [
    KindParen,        // (
    KindString,
    KindBinary,
    KindPair,
    KindTuple,
    KindFile,
    KindEmail,
    KindUrl,
    KindIssue,
    KindTag,
    KindPath,         // set by the block loop when a word is followed by /
    KindRefine,
    KindConstruct,    // #[
    KindCount
};

// The name of a kind ("end-of-script", "word-set", ...), the first argument
// of syntax errors; null outside 0 .. KindCount-1.
const char* scan_kind_name(int kind);

// The prescan flag set: bit (1 << code) for each special character after
// the first byte, plus this bit for any word character.
constexpr uint32_t ScanFlagWord = 0x4000;

enum class ScanMode { None, Block, Paren, Path };

// The one-value marker: put this in ScanState::one_value before the
// outermost scan_block to stop after one value (load/next).
constexpr intptr_t ScanOneValue = -1;

struct ScanState {
    const uint8_t* begin;       // start of the current token; the scan position between tokens
    const uint8_t* end;         // just past the current token
    const uint8_t* limit;       // begin of text + length; a NUL sits there
    intptr_t one_value;         // ScanOneValue: the outermost block scan stops after one value
    int32_t line;               // current line, from 1
    const uint8_t* line_start;  // first byte of the current line, for error messages
};

// Starts a scan of [length] bytes at [text]; text[length] must be NUL (a
// crash otherwise: every read of the tokenizer relies on it).
void init_scan_state(ScanState* state, const uint8_t* text, size_t length);

// Skips blanks and measures the token at state->begin: sets begin and end
// and returns the prescan flag set.
uint32_t prescan_token(ScanState* state);
// Classifies the next token, sets state->begin/end around it and returns its
// kind (negative when invalid). A line token (also a comment) advances
// state->line and moves begin past the line end.
int next_token(ScanState* state);

// Scans values up to the end that [mode] calls for and returns them as a new
// block series (unguarded: the caller anchors it before allocating). Leaves
// state->begin after what it consumed. The text must not move while the scan
// runs: a series holding it must be guarded by the caller. May collect.
// Raises 200/201 on bad syntax (a NUL before state->limit included: it
// would end the text early), 401 on a decimal or money overflow, 902 when
// blocks nest thousands deep.
Series* scan_block(ScanState* state, ScanMode mode);

// Scans the whole of [text] ([length] bytes, text[length] must be NUL) into a
// block value at index 0, stored in [out] (the shared result cell when null);
// returns that cell. May collect; raises as scan_block.
ValueCell* scan_text(const uint8_t* text, size_t length, ValueCell* out = nullptr);
ValueCell* scan_text(const char* text, size_t length, ValueCell* out = nullptr);

// --- syntax errors ------------------------------------------------------------
//
// Error 200 (invalid) carries arg1 = the kind name, arg2 = the token text;
// error 201 (missing) carries arg1 = the kind name of the token where the
// mismatch was found, arg2 = the expected bracket. Both arguments are string!
// values.
//
// Their near text ("(line N) " and the source line from its first non-blank
// byte) does not fit the raise interface, so the scanner keeps it in a root
// cell for the error builder: while a raise from raise_scan_error is running
// the builder (raise2 calls it before throwing), scan_error_near() holds that
// string!; at every other moment it holds none.

[[noreturn]] void raise_scan_error(ErrorCode code, const ScanState* state, int kind, const uint8_t* text,
                                   size_t length);
const ValueCell* scan_error_near();

// --- string literals -------------------------------------------------------------

// Decodes the "..." or {...} literal that opens at [src]. Returns the
// position just past its closing character, or null when it is bad (a line
// break inside "...", a NUL, a ^ at the end). With [out] (room for as many
// bytes as the literal's source), writes the decoded bytes and a NUL there
// and sets *[out_length]. With [state], counts the line breaks in it (a
// "..." literal has only escaped ones), restoring line and line start when
// it fails at the NUL.
const uint8_t* scan_string_literal(const uint8_t* src, uint8_t* out, size_t* out_length, ScanState* state);

// --- value builders ---------------------------------------------------------------
//
// Each reads only the [length] bytes at [text], writes the value into [out]
// and returns the position after what it consumed, or null on failure (then
// [out] has type 0). The series builders allocate (may collect): [out] must
// be a cell the collector does not need to see yet, or an anchored one.

const uint8_t* scan_integer(const uint8_t* text, size_t length, ValueCell* out);  // falls back to decimal
const uint8_t* scan_decimal(const uint8_t* text, size_t length, ValueCell* out);  // raises 401 on overflow
const uint8_t* scan_money(const uint8_t* text, size_t length, ValueCell* out);    // raises 401 on overflow
// Stops where a time ends (a date's zone may follow); the block loop
// requires the whole token.
const uint8_t* scan_time(const uint8_t* text, size_t length, ValueCell* out);
// Stops after a complete date (time and zone included).
const uint8_t* scan_date(const uint8_t* text, size_t length, ValueCell* out);
const uint8_t* scan_char(const uint8_t* text, size_t length, ValueCell* out);
const uint8_t* scan_string(const uint8_t* text, size_t length, ValueCell* out);
const uint8_t* scan_binary(const uint8_t* text, size_t length, ValueCell* out);
const uint8_t* scan_pair(const uint8_t* text, size_t length, ValueCell* out);
const uint8_t* scan_tuple(const uint8_t* text, size_t length, ValueCell* out);
const uint8_t* scan_file(const uint8_t* text, size_t length, ValueCell* out);
const uint8_t* scan_email(const uint8_t* text, size_t length, ValueCell* out);
const uint8_t* scan_url(const uint8_t* text, size_t length, ValueCell* out);

// The bytes that [length] bytes of base-[base] text (2, 16 or 64) stand for,
// as a new byte series, or null when the text is not valid in that base.
// May collect.
Series* decode_base_text(const uint8_t* text, size_t length, unsigned base);

// Builds the value of the #[...] construct whose contents are [block] into
// [out]. Returns false when the form is not a valid construct. May collect
// (function!, object!, hash! and list! constructs allocate; [block] is
// guarded there); struct! constructs are refused for now.
bool construct_literal(ValueCell* out, Series* block);

// Two-digit years fall in the hundred years around the current year; a
// non-zero [year] stands in for the clock (tests). 0 restores the clock.
void set_scan_current_year(int year);

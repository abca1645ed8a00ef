#pragma once
// The symbol table: every spelling interned once. Spellings that differ
// only in letter case (folded through lower_case_table), and spellings
// joined by `alias`, share one canonical number: that of the first one
// interned. Words compare by canonical number and mold with their own
// spelling.

#include <cstddef>
#include <cstdint>

#include "values/value.h"

// Builds the symbol table, its hash table and the global index table.
// Part of start-up, after memory.
void init_symbols();
bool symbols_ready();

// The symbol of [text] ([length] 0 = NUL-terminated), created when new.
// Allocates nothing when the spelling exists. May collect.
uint32_t intern(const char* text, size_t length = 0);
// intern of a [text] ([length] bytes) whose symbol_hash is [hash], known
// beforehand (the pre-scanned boot image carries it).
uint32_t intern_hashed(const char* text, size_t length, uint32_t hash);
// The symbol of [text] if it was ever interned, else 0. Never allocates.
uint32_t find_symbol(const char* text, size_t length = 0);

// The symbol table's series: cell n is symbol n, its d1 the canonical number.
extern Series* g_symbol_cells;
// Inline: binding and evaluation ask for it once per word.
inline uint32_t canonical(uint32_t symbol) { return reinterpret_cast<const ValueCell*>(g_symbol_cells->data)[symbol].d1; }
// The spelling (NUL-terminated, valid until the next allocation) and its length.
const char* symbol_name(uint32_t symbol);
uint32_t symbol_length(uint32_t symbol);
Series* symbol_spelling(uint32_t symbol);
// The next spelling of the same canonical group, or 0.
uint32_t symbol_next_variant(uint32_t symbol);
// Symbols interned so far (numbers 1 .. count).
uint32_t symbol_count();

// Makes [text] a new spelling of [existing_canonical]. Returns the new
// symbol, or 0 when the spelling is already a variant of another symbol or
// already has a slot in the global context.
uint32_t alias(uint32_t existing_canonical, const char* text, size_t length = 0);

// The global context's slot of a canonical symbol, or -1.
int32_t global_index(uint32_t canonical_symbol);
void set_global_index(uint32_t canonical_symbol, int32_t slot);

// The series behind the tables (for the collector and statistics).
Series* symbol_table();
Series* symbol_hash_table();
Series* global_index_table();
// The current prime size of the hash table and the number of its entries.
uint32_t symbol_hash_size();
uint32_t symbol_hash_entries();

// The 24-bit CRC of [text] folded to lower case, seeded with the first
// folded byte plus the length.
uint32_t symbol_hash(const uint8_t* text, size_t length);

// The 24-bit CRC (polynomial 0x864CFB) of [bytes], each first mapped
// through [fold] when given, seeded with the first mapped byte plus the
// length. symbol_hash is crc24 folded through lower_case_table.
uint32_t crc24(const uint8_t* bytes, size_t length, const uint8_t* fold = nullptr);

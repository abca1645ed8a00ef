/*
 * Gives each word spelling a number and finds it again by hash. Interning folds case to reach the
 * one hash slot a group of spellings shares, then walks the group's chain for the exact spelling
 * and adds a new symbol when there is none. The spellings in a group carry the number of one
 * canonical symbol, and the table of global slots is indexed by that number. Aliasing joins two
 * groups by rewriting their cells, leaving the hash alone. init_symbols must run before any
 * lookup, and itself needs the root block in place.
 */
#include "values/symbols.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/chars.h"
#include "base/fatal.h"
#include "values/series.h"

// In each cell d1 is the canonical symbol, d2 the next spelling in the group (0 ends the chain)
// and d3 the handle of the spelling's string.
Series* g_symbol_cells = nullptr;  // value series: cell n = symbol n

namespace {

constexpr uint32_t CrcPolynomial = 0x864CFB;
constexpr uint32_t TableGrowth = 256;

constexpr uint32_t k_primes[] = {1021,   2039,   4093,   8191,   16381, 32749,
                                 65521,  131071, 262139, 524287, 999983};
// Past the listed primes the table keeps doubling to the next prime, up to
// this many slots (far more symbols than 32-bit handles can name spellings).
constexpr uint32_t HashSizeCap = 0x10000000;

Series* g_hash = nullptr;      // u32 symbol numbers, 0 = empty
Series* g_globals = nullptr;   // value series: integer slot or -1 per symbol
uint32_t g_hash_size = 0;
// Counts filled slots, so a further case variant of a known word does not raise it.
uint32_t g_hash_entries = 0;

// The 24-bit CRC table, shared by symbol hashing and `checksum`.
constexpr std::array<uint32_t, 256> make_crc_table() {
    // Entry i is the remainder after feeding byte i through eight shifts. Entry 1 shows it: its
    // single bit reaches the tested position only in the last round, so the entry is the
    // polynomial itself, 0x864CFB.
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = 0;
        uint32_t data = i << 16;
        for (int bit = 0; bit < 8; ++bit) {
            if ((crc ^ data) & 0x800000) crc = (crc << 1) ^ CrcPolynomial;
            else crc <<= 1;
            data <<= 1;
        }
        // Bits shifted past the 24th are never tested in the loop, so one mask at the end is
        // enough.
        table[i] = crc & 0xFFFFFF;
    }
    return table;
}
constexpr std::array<uint32_t, 256> k_crc_table = make_crc_table();

bool is_prime(uint32_t n) {
    if (n < 2) return false;
    for (uint32_t d = 2; static_cast<uint64_t>(d) * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// The size must stay prime, because probe_hashed relies on it to reach every slot. From 999983 the
// search starts at 1999967 and tries odd numbers only.
uint32_t next_hash_size(uint32_t current) {
    for (uint32_t p : k_primes)
        if (p > current) return p;
    if (current >= HashSizeCap / 2) crash("Symbol table full (%d slots)", static_cast<int>(current));
    uint32_t n = current * 2 + 1;
    while (!is_prime(n)) n += 2;
    return n;
}

ValueCell* symbol_cell(uint32_t sym) { return block_at(g_symbol_cells, sym); }

uint32_t* hash_slots() { return reinterpret_cast<uint32_t*>(g_hash->data); }

enum class Match { None, Case, Exact };

// Case means the bytes differ only by what lower_case_table folds. symbol_hash folds through the
// same table, so spellings that match here also hash alike.
Match compare_spelling(uint32_t sym, const uint8_t* text, size_t length) {
    Series* name = symbol_spelling(sym);
    if (name->tail != length) return Match::None;
    const uint8_t* s = name->data;
    bool exact = true;
    for (size_t i = 0; i < length; ++i) {
        if (s[i] == text[i]) continue;
        if (lower_case_table[s[i]] != lower_case_table[text[i]]) return Match::None;
        exact = false;
    }
    return exact ? Match::Exact : Match::Case;
}

// The hash slot for [text]: either empty or holding the first spelling of
// the text's group.
uint32_t probe_hashed(const uint8_t* text, size_t length, uint32_t h, Match& match) {
    // Double hashing: with 4093 slots, hash 0x012345 starts at 822 and steps by 843, so 1665 comes
    // next. A step of 0 would stay on one slot for ever, hence the 1. The loop has no other exit
    // than a match or an empty slot, so it depends on the table never filling up, which
    // intern_hashed sees to.
    const uint32_t start = (h & 0xFFFF00) % g_hash_size;
    uint32_t step = (h & 0xFFFF) % g_hash_size;
    if (step == 0) step = 1;
    uint32_t* slots = hash_slots();
    for (uint32_t i = start;; i = (i + step) % g_hash_size) {
        if (slots[i] == 0) {
            match = Match::None;
            return i;
        }
        match = compare_spelling(slots[i], text, length);
        if (match != Match::None) return i;
    }
}

uint32_t probe(const uint8_t* text, size_t length, Match& match) {
    return probe_hashed(text, length, symbol_hash(text, length), match);
}

void rehash(uint32_t size) {
    Series* fresh = make_series(size, sizeof(uint32_t));
    std::memset(fresh->data, 0, static_cast<size_t>(size) * sizeof(uint32_t));
    fresh->tail = size;
    fresh->flags |= SeriesNoGuard;
    Series* old = g_hash;
    const uint32_t old_size = g_hash_size;
    // Swap buffers so the root cell keeps naming the one hash-table header.
    std::swap(old->data, fresh->data);
    std::swap(old->size, fresh->size);
    std::swap(old->tail, fresh->tail);
    // Must be set before the loop below, since probe takes its slots modulo this size and reads
    // the new buffer through g_hash.
    g_hash_size = size;
    // After the swap the temporary header holds the old slots, and free_series releases them at
    // the end.
    uint32_t* from = reinterpret_cast<uint32_t*>(fresh->data);
    for (uint32_t i = 0; i < old_size; ++i) {
        uint32_t sym = from[i];
        if (!sym) continue;
        Series* name = symbol_spelling(sym);
        Match m;
        // Only first spellings are stored, one per group, so each probe here ends at an empty slot
        // and the entry count stays as it was.
        uint32_t slot = probe(name->data, name->tail, m);
        hash_slots()[slot] = sym;
    }
    free_series(fresh);
}

// A canon of 0 makes the symbol its own canonical one; symbol 0 is a placeholder, so 0 is free to
// mean that. The caller does the hash slot or the chain link.
uint32_t create_symbol(const uint8_t* text, size_t length, uint32_t canon) {
    // Keeps room for the new cell and the end cell after it. Both tables gain one cell per symbol,
    // so one test serves for the two.
    if (g_symbol_cells->tail + 2 >= series_capacity(g_symbol_cells)) {
        reserve_series(g_symbol_cells, TableGrowth);
        reserve_series(g_globals, TableGrowth);
    }
    Series* name = make_string(reinterpret_cast<const char*>(text), length);
    // Both tables have room (above): the cells are written in place.
    const uint32_t sym = g_symbol_cells->tail;
    ValueCell* c = block_at(g_symbol_cells, sym);
    reset_cell(c, TypeSymbol);
    c->d1 = canon ? canon : sym;
    c->d2 = 0;
    c->d3 = series_handle(name);
    g_symbol_cells->tail = sym + 1;
    set_end(block_at(g_symbol_cells, sym + 1));
    set_integer(block_at(g_globals, g_globals->tail), -1);
    g_globals->tail += 1;
    set_end(block_at(g_globals, g_globals->tail));
    return sym;
}

// Appends at the end of the chain, so the spelling held in the hash slot stays ahead of its later
// variants.
void link_variant(uint32_t group_member, uint32_t sym) {
    uint32_t s = group_member;
    while (symbol_cell(s)->d2) s = symbol_cell(s)->d2;
    symbol_cell(s)->d2 = sym;
}

}  // namespace

uint32_t crc24(const uint8_t* bytes, size_t length, const uint8_t* fold) {
    auto byte = [&](size_t i) -> uint32_t { return fold ? fold[bytes[i]] : bytes[i]; };
    // The length is mixed in at the start, and the first byte counts twice. For the single byte
    // 0x61, h starts as 0x62 and the result is 0x6200 xor table entry 0x61. Empty input gives 0.
    uint32_t h = (length ? byte(0) : 0) + static_cast<uint32_t>(length);
    for (size_t i = 0; i < length; ++i) h = ((h & 0xFFFF) << 8) ^ k_crc_table[byte(i) ^ ((h >> 16) & 0xFF)];
    return h & 0xFFFFFF;
}

uint32_t symbol_hash(const uint8_t* text, size_t length) { return crc24(text, length, lower_case_table); }

void init_symbols() {
    if (g_symbol_cells) return;
    g_symbol_cells = make_block(TableGrowth);
    g_symbol_cells->flags |= SeriesNoGuard;
    // Rooted before the next table is made, because an allocation may collect.
    add_root_block(g_symbol_cells);
    g_globals = make_block(TableGrowth);
    g_globals->flags |= SeriesNoGuard;
    add_root_block(g_globals);
    // Room for every word the boot interns (about 2,000), so start-up never
    // rehashes; tables of user words grow from there.
    g_hash_size = k_primes[2];
    g_hash = make_series(g_hash_size, sizeof(uint32_t));
    std::memset(g_hash->data, 0, static_cast<size_t>(g_hash_size) * sizeof(uint32_t));
    g_hash->tail = g_hash_size;
    g_hash->flags |= SeriesNoGuard;
    ValueCell* root = root_cell();
    set_series(root, TypeBinary, g_hash, 0);  // marked by flag, never looked into
    g_hash_entries = 0;
    // Symbol 0 is a placeholder so the first real symbol is 1.
    set_none(append_value(g_symbol_cells));
    set_integer(append_value(g_globals), -1);
}

bool symbols_ready() { return g_symbol_cells != nullptr; }

uint32_t intern(const char* text, size_t length) {
    // A length of 0 means the text ends in a zero byte, so it has to be terminated in that case.
    if (length == 0) length = std::strlen(text);
    return intern_hashed(text, length, symbol_hash(reinterpret_cast<const uint8_t*>(text), length));
}

// The hash must equal symbol_hash of the same text and length, or a known word would be missed and
// entered twice. Here a length of 0 is taken literally.
uint32_t intern_hashed(const char* text, size_t length, uint32_t hash) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    // Growing comes before probing because a rehash moves the slots. With 4093 slots it happens on
    // the first call after the 2047th entry, and goes to 8191.
    if (g_hash_entries > g_hash_size / 2) rehash(next_hash_size(g_hash_size));
    Match match;
    const uint32_t slot = probe_hashed(t, length, hash, match);
    if (match == Match::None) {
        const uint32_t sym = create_symbol(t, length, 0);
        hash_slots()[slot] = sym;
        g_hash_entries += 1;
        return sym;
    }
    const uint32_t first = hash_slots()[slot];
    if (match == Match::Exact) return first;
    for (uint32_t s = symbol_cell(first)->d2; s; s = symbol_cell(s)->d2)
        if (compare_spelling(s, t, length) == Match::Exact) return s;
    // Takes the first spelling's canonical number rather than the first spelling itself, as alias
    // may have pointed that group at another word.
    const uint32_t sym = create_symbol(t, length, symbol_cell(first)->d1);
    link_variant(first, sym);
    return sym;
}

// Never adds a symbol or grows the table. It returns 0 even when another case of the word is
// known: with only "foo" interned, "FOO" is not found.
uint32_t find_symbol(const char* text, size_t length) {
    if (length == 0) length = std::strlen(text);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    Match match;
    const uint32_t slot = probe(t, length, match);
    if (match == Match::None) return 0;
    const uint32_t first = hash_slots()[slot];
    if (match == Match::Exact) return first;
    for (uint32_t s = symbol_cell(first)->d2; s; s = symbol_cell(s)->d2)
        if (compare_spelling(s, t, length) == Match::Exact) return s;
    return 0;
}

// Returns 0 on refusal, though the text may by then have been interned as a word of its own.
uint32_t alias(uint32_t existing, const char* text, size_t length) {
    if (existing == 0 || existing >= g_symbol_cells->tail) return 0;
    const uint32_t sym = intern(text, length);
    // The word must lead its own group and have no global slot, since slots are looked up by
    // canonical number and its own would no longer be reached.
    if (canonical(sym) != sym || global_index(sym) >= 0) return 0;
    const uint32_t canon = canonical(existing);
    // Linking a word to its own group would close the chain into a loop, and every walk along d2
    // would run for ever.
    if (canon == sym) return 0;
    // The new spelling may already have case variants of its own; the whole
    // group joins the existing word, or "Foo" would stay apart from "foo".
    for (uint32_t s = sym; s; s = symbol_cell(s)->d2) symbol_cell(s)->d1 = canon;
    link_variant(canon, sym);
    return sym;
}

Series* symbol_spelling(uint32_t symbol) { return series_from_handle(symbol_cell(symbol)->d3); }
const char* symbol_name(uint32_t symbol) { return reinterpret_cast<const char*>(symbol_spelling(symbol)->data); }
uint32_t symbol_length(uint32_t symbol) { return symbol_spelling(symbol)->tail; }
uint32_t symbol_next_variant(uint32_t symbol) { return symbol_cell(symbol)->d2; }
// Leaves out placeholder 0, so this is also the highest symbol number.
uint32_t symbol_count() { return g_symbol_cells->tail - 1; }

// Expects a canonical number: a variant has a cell here too, but it starts at -1 and does not
// follow the canonical one.
int32_t global_index(uint32_t canon) { return cell_int(block_at(g_globals, canon)); }
void set_global_index(uint32_t canon, int32_t slot) { set_integer(block_at(g_globals, canon), slot); }

Series* symbol_table() { return g_symbol_cells; }
// The header stays the same across a rehash but its data pointer changes, so slots must be fetched
// again after interning.
Series* symbol_hash_table() { return g_hash; }
Series* global_index_table() { return g_globals; }
uint32_t symbol_hash_size() { return g_hash_size; }
uint32_t symbol_hash_entries() { return g_hash_entries; }

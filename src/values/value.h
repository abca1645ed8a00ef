#pragma once
// The value cell: every datum of the language, and every element of a block,
// is one 16-byte cell copied by value. Payload words hold 32-bit handles
// (series, contexts, host-function table indexes), never raw pointers.

#include <cstddef>
#include <cstdint>
#include <cstring>

// A series header (headers never move; the buffer is replaced on growth).
struct ValueCell;

struct Series {
    uint32_t tail;   // units in use
    uint32_t size;   // buffer capacity in bytes
    uint8_t* data;
    uint8_t width;   // bytes per unit; 0 marks a header not in use
    uint8_t flags;   // SeriesMarked, SeriesFixed, SeriesNoGuard
    uint8_t freed;   // 1 once released in torture mode
    uint8_t walk;    // set while a walk over nested blocks has entered it (values/bind.cpp)
    uint32_t companion;  // a series handle the collector keeps alive with this one, or 0
};

// A context: a word list and a value list with the same tail, linked by
// handles; a 24-byte unit of the context pool. [cells] is the value list's
// buffer, kept beside the handle so that reading a word's value is one
// load fewer: a value list never grows, and its buffer changes only while
// a recursive call's window stands in for it (set_context_cells).
struct Context {
    uint32_t flags;   // ContextInUse
    uint32_t parent;  // context handle, or 0
    uint32_t words;   // series handle of the word list
    uint32_t values;  // series handle of the value list; 0 = unit not in use
    ValueCell* cells; // the value list's cells
};
static_assert(sizeof(Context) == 24);

constexpr uint32_t ContextInUse = 0x01;  // a running function owns it

enum TypeCode : uint8_t {
    TypeEnd = 0,
    TypeUnset,
    TypeError,
    TypeDatatype,
    TypeContext,  // never stored as a value
    TypeNative,
    TypeAction,
    TypeRoutine,
    TypeOp,
    TypeFunction,
    TypeObject,
    TypeStruct,
    TypeLibrary,
    TypePort,
    TypeAnyType,  // 14-20: the type sets, only ever datatype! payloads
    TypeAnyWord,
    TypeAnyFunction,
    TypeNumber,
    TypeSeries,
    TypeAnyString,
    TypeAnyBlock,
    TypeSymbol,
    TypeWord,
    TypeSetWord,
    TypeGetWord,
    TypeLitWord,
    TypeRefinement,
    TypeNone,
    TypeLogic,
    TypeInteger,
    TypeDecimal,
    TypeMoney,
    TypeTime,
    TypeDate,
    TypeChar,
    TypePair,
    TypeEvent,
    TypeTuple,
    TypeBitset,
    TypeString,
    TypeIssue,
    TypeBinary,
    TypeFile,
    TypeEmail,
    TypeUrl,
    TypeImage,
    TypeTag,
    TypeBlock,
    TypeParen,
    TypePath,
    TypeSetPath,
    TypeLitPath,
    TypeHash,
    TypeList,
    TypeCount  // 54
};

static_assert(TypeCount == 54);

// The name table, indexed by code, without the trailing "!".
const char* type_name(unsigned code);

// Stops the program with "Corrupt datatype" for codes no value may have.
[[noreturn]] void corrupt_datatype(unsigned code);

// Type sets: inclusive ranges of member codes.
struct TypeRange {
    uint8_t lowest;
    uint8_t highest;
};
// The member range of a type-set code (14-20); {code, code} for any other.
TypeRange type_set_range(unsigned code);
inline bool is_type_set(unsigned code) { return code >= TypeAnyType && code <= TypeAnyBlock; }
// True when [code] belongs to [type] (a plain datatype or a type set).
bool type_matches(unsigned type, unsigned code);

inline bool is_word_kind(unsigned t) { return t >= TypeWord && t <= TypeRefinement; }
inline bool is_function_kind(unsigned t) { return t >= TypeNative && t <= TypeFunction; }
inline bool is_string_kind(unsigned t) { return t >= TypeString && t <= TypeTag; }
inline bool is_block_kind(unsigned t) { return t >= TypeBlock && t <= TypeList; }
inline bool is_series_kind(unsigned t) { return t >= TypeString && t <= TypeList; }
inline bool references_series(unsigned t) { return t >= TypeBitset && t < TypeCount; }

// flags1
constexpr uint8_t FlagUnbound = 0x01;    // any-word cells and context word-list entries
constexpr uint8_t FlagUntouched = 0x04;  // object value slots not yet assigned
constexpr uint8_t FlagEventModifiers = 0x70;
// flags2
constexpr uint8_t FlagLineBreak = 0x01;  // preceded by a line break in source
constexpr uint8_t FlagProtected = 0x02;  // on a context word-list entry

// A date without a time of day carries this in d1.
constexpr uint32_t DateNoTime = 0x7FFFFFFF;

struct ValueCell {
    uint8_t type;
    uint8_t flags1;
    uint8_t flags2;
    uint8_t zero;
    uint32_t d1;
    uint32_t d2;
    uint32_t d3;
};

static_assert(sizeof(ValueCell) == 16, "a value cell is exactly 16 bytes");
static_assert(alignof(ValueCell) == 4);

// The arguments of a running native or action (or of a handler called from
// host code): argument i is cell i. The cells lie on the argument stack,
// which the collector marks, and stay in place until the call returns.
using Frame = ValueCell*;

// --- handles -------------------------------------------------------------
// Series headers and contexts live in fixed address ranges reserved at
// start-up, so a handle is an index and converting either way is one multiply
// or divide. Handle 0 is null.
extern uint8_t* g_header_base;
extern uint8_t* g_context_base;

inline Series* series_from_handle(uint32_t handle) {
    return handle ? reinterpret_cast<Series*>(g_header_base + static_cast<size_t>(handle) * sizeof(Series)) : nullptr;
}
inline uint32_t series_handle(const Series* s) {
    return s ? static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(s) - g_header_base) / sizeof(Series)) : 0;
}
inline Context* context_from_handle(uint32_t handle) {
    return handle ? reinterpret_cast<Context*>(g_context_base + static_cast<size_t>(handle) * sizeof(Context)) : nullptr;
}
inline uint32_t context_handle(const Context* c) {
    return c ? static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(c) - g_context_base) / sizeof(Context)) : 0;
}
// The same for a handle known not to be 0 (a bound word's context, a live
// context's lists), without the test for null.
inline Series* series_at(uint32_t handle) {
    return reinterpret_cast<Series*>(g_header_base + static_cast<size_t>(handle) * sizeof(Series));
}
inline Context* context_at(uint32_t handle) {
    return reinterpret_cast<Context*>(g_context_base + static_cast<size_t>(handle) * sizeof(Context));
}
inline Series* context_words(const Context* c) { return series_from_handle(c->words); }
inline Series* context_values(const Context* c) { return series_from_handle(c->values); }

// --- setters -------------------------------------------------------------
// Each clears the header bytes first, so flags never survive a new value.

inline void reset_cell(ValueCell* c, uint8_t type) {
    c->type = type;
    c->flags1 = 0;
    c->flags2 = 0;
    c->zero = 0;
}

// Writes a whole cell in one 16-byte store: [head] holds the type (flags
// clear) and d1 in its low and high halves, [tail] d2 and d3. A cell is
// mostly read back whole soon after (a result, an argument); written field
// by field, that read would wait for the stores instead of taking their
// data at once.
inline void store_cell(ValueCell* c, uint64_t head, uint64_t tail) {
    typedef uint64_t Cell2 __attribute__((vector_size(16)));
    const Cell2 v = {head, tail};
    std::memcpy(static_cast<void*>(c), &v, sizeof v);
}
inline uint64_t cell_head(uint8_t type, uint32_t d1) { return type | static_cast<uint64_t>(d1) << 32; }
// Copies [v] to [out] with its flags1 byte clear (a value taken from a
// block keeps only its flags2, the line breaks), in one store.
inline void copy_clearing_flags1(ValueCell* out, const ValueCell* v) {
    typedef uint64_t Cell2 __attribute__((vector_size(16)));
    Cell2 x;
    std::memcpy(&x, v, sizeof x);
    const Cell2 keep = {~uint64_t{0xFF00}, ~uint64_t{0}};
    x &= keep;
    std::memcpy(static_cast<void*>(out), &x, sizeof x);
}

inline void set_end(ValueCell* c) { std::memset(c, 0, sizeof *c); }
inline void set_unset(ValueCell* c) { store_cell(c, TypeUnset, 0); }
inline void set_none(ValueCell* c) { store_cell(c, TypeNone, 0); }
// Sets [count] cells from [c] to none, a whole cell per store: argument
// lists are short, and a loop of field stores costs more than their work.
inline void fill_none(ValueCell* c, uint32_t count) {
    // The cell is made in a vector register, out of the compiler's sight
    // (it would store a constant as two halves), and stored whole.
    typedef uint64_t Cell2 __attribute__((vector_size(16)));
    Cell2 none = {TypeNone, 0};
    asm("" : "+x"(none));
    for (uint32_t i = 0; i < count; ++i) std::memcpy(static_cast<void*>(c + i), &none, sizeof none);
}
inline void set_logic(ValueCell* c, bool v) { store_cell(c, cell_head(TypeLogic, v ? 1 : 0), 0); }
inline void set_integer(ValueCell* c, int32_t v) { store_cell(c, cell_head(TypeInteger, static_cast<uint32_t>(v)), 0); }
inline void set_char(ValueCell* c, uint8_t ch) { store_cell(c, cell_head(TypeChar, ch), 0); }
inline void set_pair(ValueCell* c, int32_t x, int32_t y) {
    store_cell(c, cell_head(TypePair, static_cast<uint32_t>(x)), static_cast<uint32_t>(y));
}
// A datatype value; for a type set d2/d3 carry its lowest and highest member.
void set_datatype(ValueCell* c, unsigned code);

// The IEEE double lives in bytes 4-11 (d1-d2); always through memcpy.
inline double cell_decimal(const ValueCell* c) {
    double d;
    std::memcpy(&d, &c->d1, sizeof d);
    return d;
}
inline void store_decimal(ValueCell* c, double d) { std::memcpy(&c->d1, &d, sizeof d); }
inline void set_decimal(ValueCell* c, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    store_cell(c, cell_head(TypeDecimal, static_cast<uint32_t>(bits)), bits >> 32);
}
// Money: amount in bytes 4-11, a NUL-terminated currency code of at most
// three characters in bytes 12-15.
void set_money(ValueCell* c, double amount, const char* currency);
void money_currency(const ValueCell* c, char out[4]);

inline int32_t cell_int(const ValueCell* c) { return static_cast<int32_t>(c->d1); }

// Tuple: byte 4 the component count (at most 10), bytes 5-14 the components.
constexpr unsigned TupleMax = 10;
inline uint8_t* tuple_bytes(ValueCell* c) { return reinterpret_cast<uint8_t*>(c) + 5; }
inline const uint8_t* tuple_bytes(const ValueCell* c) { return reinterpret_cast<const uint8_t*>(c) + 5; }
inline unsigned tuple_length(const ValueCell* c) { return reinterpret_cast<const uint8_t*>(c)[4]; }
void set_tuple(ValueCell* c, const uint8_t* components, unsigned count);

// Time: whole seconds and nanoseconds, both signed with the same sign.
inline void set_time(ValueCell* c, int32_t seconds, int32_t nanos) {
    reset_cell(c, TypeTime);
    c->d1 = static_cast<uint32_t>(seconds);
    c->d2 = static_cast<uint32_t>(nanos);
    c->d3 = 0;
}
// Date: d3 packs day (bits 0-4), month (5-8), zone in signed half hours
// (9-15) and year (16-31).
inline uint32_t pack_date(unsigned year, unsigned month, unsigned day, int zone_halfhours) {
    return (day & 0x1F) | ((month & 0x0F) << 5) | ((static_cast<uint32_t>(zone_halfhours) & 0x7F) << 9) |
           ((year & 0xFFFF) << 16);
}
inline unsigned date_day(const ValueCell* c) { return c->d3 & 0x1F; }
inline unsigned date_month(const ValueCell* c) { return (c->d3 >> 5) & 0x0F; }
inline unsigned date_year(const ValueCell* c) { return c->d3 >> 16; }
inline int date_zone(const ValueCell* c) {
    int z = static_cast<int>((c->d3 >> 9) & 0x7F);
    return z >= 64 ? z - 128 : z;
}
inline void set_date(ValueCell* c, uint32_t packed, uint32_t seconds = DateNoTime, int32_t nanos = 0) {
    reset_cell(c, TypeDate);
    c->d1 = seconds;
    c->d2 = static_cast<uint32_t>(nanos);
    c->d3 = packed;
}

// Series kinds: the series in d1, the index in d2 (d3 the extra series of
// image, hash and list values).
inline void set_series(ValueCell* c, uint8_t type, Series* s, uint32_t index = 0) {
    store_cell(c, cell_head(type, series_handle(s)), index);
}
inline Series* cell_series(const ValueCell* c) { return series_from_handle(c->d1); }
inline uint32_t cell_index(const ValueCell* c) { return c->d2; }
inline Series* cell_extra(const ValueCell* c) { return series_from_handle(c->d3); }

// Words: d1 symbol, d2 slot, d3 context; unbound words carry FlagUnbound.
void set_word(ValueCell* c, uint8_t type, uint32_t symbol, Context* context, uint32_t slot);
void set_unbound_word(ValueCell* c, uint8_t type, uint32_t symbol);
inline bool word_is_bound(const ValueCell* c) { return !(c->flags1 & FlagUnbound) && c->d3 != 0; }
inline Context* word_context(const ValueCell* c) { return context_from_handle(c->d3); }

// Objects, errors and ports made from a context.
void set_object(ValueCell* c, Context* context, Series* spec = nullptr);
void set_error(ValueCell* c, Context* context, Series* spec, uint32_t number);
void set_port(ValueCell* c, Context* context);
inline Context* cell_context(const ValueCell* c) { return context_from_handle(c->d1); }

// --- shared cells ----------------------------------------------------------
// Root cells made at memory start-up. The constants must never be written;
// the result cell is valid only until the next evaluation step, so a caller
// that keeps a returned value copies it first.
struct SharedCells {
    ValueCell* unset;
    ValueCell* none;
    ValueCell* true_value;
    ValueCell* false_value;
    ValueCell* result;       // the scratch cell
    ValueCell* none2;        // second none cell, saved around port closing
    ValueCell* integer;
    ValueCell* character;
    ValueCell* empty_string;
    ValueCell* block;        // refers to the root block
};
extern SharedCells g_cells;

inline ValueCell* unset_cell() { return g_cells.unset; }
inline ValueCell* none_cell() { return g_cells.none; }
inline ValueCell* true_cell() { return g_cells.true_value; }
inline ValueCell* false_cell() { return g_cells.false_value; }
inline ValueCell* logic_cell(bool v) { return v ? g_cells.true_value : g_cells.false_value; }
inline ValueCell* result_cell() { return g_cells.result; }
// Copies [v] into the shared result cell (it may be that cell) and returns it.
inline ValueCell* set_result(const ValueCell* v) {
    const ValueCell copy = *v;
    *g_cells.result = copy;
    return g_cells.result;
}

/*
 * Fills the cells whose layout needs more than an inline setter, and answers type-set questions
 * from tables ordered by type code. Each setter runs reset_cell first and then writes all three
 * payload words, so nothing of the cell's earlier value remains.
 */
#include "values/value.h"

#include "base/fatal.h"

namespace {

// Indexed by TypeCode, so a new type needs its name at the same position here.
constexpr const char* k_type_names[TypeCount] = {
    "end", "unset", "error", "datatype", "context", "native", "action", "routine", "op", "function",
    "object", "struct", "library", "port", "any-type", "any-word", "any-function", "number", "series",
    "any-string", "any-block", "symbol", "word", "set-word", "get-word", "lit-word", "refinement", "none",
    "logic", "integer", "decimal", "money", "time", "date", "char", "pair", "event", "tuple", "bitset",
    "string", "issue", "binary", "file", "email", "url", "image", "tag", "block", "paren", "path",
    "set-path", "lit-path", "hash", "list",
};

// Indexed by code - TypeAnyType: TypeNumber is 17, so it reads entry 3. Membership is a plain
// range test, so the members of a set must stay adjacent in TypeCode.
constexpr TypeRange k_type_sets[] = {
    {TypeUnset, TypeList},        // any-type
    {TypeWord, TypeRefinement},   // any-word
    {TypeNative, TypeFunction},   // any-function
    {TypeInteger, TypeDecimal},   // number
    {TypeString, TypeList},       // series
    {TypeString, TypeTag},        // any-string
    {TypeBlock, TypeList},        // any-block
};

}  // namespace

const char* type_name(unsigned code) { return code < TypeCount ? k_type_names[code] : nullptr; }

TypeRange type_set_range(unsigned code) {
    if (is_type_set(code)) return k_type_sets[code - TypeAnyType];
    return {static_cast<uint8_t>(code), static_cast<uint8_t>(code)};
}

// The set goes first: type_matches(TypeNumber, TypeDecimal) is true, the reverse is false.
bool type_matches(unsigned type, unsigned code) {
    TypeRange r = type_set_range(type);
    return code >= r.lowest && code <= r.highest;
}

void set_datatype(ValueCell* c, unsigned code) {
    reset_cell(c, TypeDatatype);
    c->d1 = code;
    TypeRange r = type_set_range(code);
    c->d2 = is_type_set(code) ? r.lowest : 0;
    c->d3 = is_type_set(code) ? r.highest : 0;
}

void set_money(ValueCell* c, double amount, const char* currency) {
    reset_cell(c, TypeMoney);
    store_decimal(c, amount);
    char code[4] = {0, 0, 0, 0};
    // Stops at the NUL or after three characters, so code[3] stays 0: "EURO" is stored as "EUR". A
    // null currency leaves the code empty.
    for (unsigned i = 0; currency && i < 3 && currency[i]; ++i) code[i] = currency[i];
    std::memcpy(&c->d3, code, 4);
}

void money_currency(const ValueCell* c, char out[4]) {
    std::memcpy(out, &c->d3, 4);
    out[3] = 0;
}

void set_tuple(ValueCell* c, const uint8_t* components, unsigned count) {
    reset_cell(c, TypeTuple);
    // Byte 4 is part of d1, so clearing has to come before the count is stored. It also leaves
    // unused components at 0.
    c->d1 = c->d2 = c->d3 = 0;
    // Ten components end at byte 14; a larger count would run past the cell.
    if (count > TupleMax) count = TupleMax;
    reinterpret_cast<uint8_t*>(c)[4] = static_cast<uint8_t>(count);
    if (count) std::memcpy(tuple_bytes(c), components, count);
}

void set_word(ValueCell* c, uint8_t type, uint32_t symbol, Context* context, uint32_t slot) {
    reset_cell(c, type);
    c->d1 = symbol;
    c->d2 = slot;
    c->d3 = context_handle(context);
}

void set_unbound_word(ValueCell* c, uint8_t type, uint32_t symbol) {
    reset_cell(c, type);
    // Must follow reset_cell, which clears flags1.
    c->flags1 = FlagUnbound;
    c->d1 = symbol;
    c->d2 = 0;
    c->d3 = 0;
}

void set_object(ValueCell* c, Context* context, Series* spec) {
    reset_cell(c, TypeObject);
    c->d1 = context_handle(context);
    c->d2 = series_handle(spec);
    c->d3 = 0;
}

// Keeps the context in d1 as objects and ports do, so cell_context reads all three.
void set_error(ValueCell* c, Context* context, Series* spec, uint32_t number) {
    reset_cell(c, TypeError);
    c->d1 = context_handle(context);
    c->d2 = series_handle(spec);
    c->d3 = number;
}

void set_port(ValueCell* c, Context* context) {
    reset_cell(c, TypePort);
    c->d1 = context_handle(context);
    c->d2 = 0;
    c->d3 = 0;
}

void corrupt_datatype(unsigned code) { crash("Corrupt datatype: %d", static_cast<int>(code)); }

/*
 * Moves numbers between the fields of a key object and libcrypto, in both directions, and tracks
 * the state of a running key generation. On the way in, key_object checks the field count so that
 * key_slot can index the object, and field_to_number leaves its result owned by a Bn. On the way
 * out, number_to_field and montgomery_to_fields overwrite slots. A generation runs between
 * new_progress_callback and check_generation, which share one flag with the callback, so two
 * generations must not overlap.
 */
#include "crypto/key_fields.h"

#include <cstring>
#include <vector>

#include "base/console_sink.h"
#include "base/fatal.h"  // halt_program
#include "eval/error.h"
#include "eval/eval.h"
#include "text/scanner.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

bool g_escaped = false;

// Called by the library during prime and parameter generation. Nothing may
// unwind through the library's frames: the escape key only makes the
// callback fail, and the native halts once the library has returned.
int keygen_progress(int stage, int, BN_GENCB*) {
    // Stage 2, like every stage not tested here, prints a star.
    const char* mark = stage == 0 ? "." : stage == 1 ? "+" : stage == 3 ? "\n" : "*";
    if (g_escaped) return 0;  // some steps of the library go on after a refusal: refuse them all
    console_write(mark, 1);
    if (escape_requested()) {
        g_escaped = true;
        return 0;
    }
    return 1;
}

}  // namespace

const LibCrypto& crypto_library() {
    const LibCrypto* lib = libcrypto();
    if (!lib) raise(ErrorCode::FeatureNa);
    return *lib;
}

void Bn::reset(BIGNUM* p) {
    // The old number goes first, so p must not be the number already held.
    if (m_p) crypto_library().BN_clear_free(m_p);
    m_p = p;
}

Context* key_object(const ValueCell* v, uint32_t fields, const char* first_missing) {
    Context* key = v->type == TypeObject ? cell_context(v) : nullptr;
    // Slot 0 is not a field, so 26 fields need a tail of at least 27. A value that is not an
    // object raises the same error.
    if (!key || !key->values || context_values(key)->tail <= fields) {
        ValueCell word;
        set_unbound_word(&word, TypeWord, intern(first_missing));
        raise1(ErrorCode::InvalidArg, &word);
    }
    return key;
}

ValueCell* key_slot(Context* key, uint32_t slot) { return block_at(context_values(key), slot); }

KeyBytes key_bytes_of(const ValueCell* v) {
    Series* s = cell_series(v);
    // An index past the tail is pulled back to it: index 10 with tail 6 gives zero bytes instead
    // of a length that wraps round.
    const uint32_t at = cell_index(v) < s->tail ? cell_index(v) : s->tail;
    return {s->data + at, s->tail - at};
}

void make_key_binary(ValueCell* out, const uint8_t* data, uint32_t length) {
    Series* s = make_series(length + 1, 1);
    append_units(s, data, length);
    set_series(out, TypeBinary, s, 0);
}

void field_to_number(const ValueCell* field, bool required, Bn& out) {
    const LibCrypto& lib = crypto_library();
    out.reset();
    // A required none falls through to the error at the end.
    if (field->type == TypeNone && !required) return;
    if (field->type == TypeInteger) {
        out.reset(lib.BN_new());
        // The cast stops sign extension where BN_ULONG is wider than 32 bits: -1 reads as
        // 4294967295.
        if (!out || !lib.BN_set_word(out.get(), static_cast<uint32_t>(cell_int(field)))) raise(ErrorCode::NoMemory);
        return;
    }
    if (field->type == TypeBinary && cell_series(field)) {
        const KeyBytes b = key_bytes_of(field);
        out.reset(lib.BN_bin2bn(b.data, static_cast<int>(b.length), nullptr));
        if (!out) raise(ErrorCode::NoMemory);
        return;
    }
    raise1(ErrorCode::InvalidArg, field);
}

void number_to_field(const BIGNUM* n, Context* key, uint32_t slot) {
    ValueCell v;
    if (!n) {
        set_none(&v);
    } else {
        const LibCrypto& lib = crypto_library();
        const int bits = lib.BN_num_bits(n);
        // Zero has no significant bits and would become an empty binary, so it is stored as an
        // integer. Other numbers take whole bytes: 17 bits give 3.
        if (bits == 0) {
            set_integer(&v, 0);
        } else {
            std::vector<uint8_t> bytes((static_cast<size_t>(bits) + 7) / 8);
            lib.BN_bn2bin(n, bytes.data());
            make_key_binary(&v, bytes.data(), static_cast<uint32_t>(bytes.size()));
            std::memset(bytes.data(), 0, bytes.size());
        }
    }
    *key_slot(key, slot) = v;
}

void fields_to_montgomery(Context* key, uint32_t first, MontGroup& group) {
    group.held = false;
    group.modulus.reset();
    const ValueCell* ri = key_slot(key, first);
    if (ri->type == TypeNone) return;
    if (ri->type != TypeInteger) raise1(ErrorCode::InvalidArg, ri);
    Bn rr, ni;
    field_to_number(key_slot(key, first + 1), true, rr);
    field_to_number(key_slot(key, first + 2), true, group.modulus);
    field_to_number(key_slot(key, first + 3), true, ni);
    // n0 and flags must be integers, but their values are not used; ni above is likewise parsed
    // only as a check.
    for (uint32_t slot : {first + 4, first + 5}) {
        const ValueCell* v = key_slot(key, slot);
        if (v->type != TypeInteger) raise1(ErrorCode::InvalidArg, v);
    }
    // The stored values only save work; the context is always made afresh
    // from the modulus, so nothing a script wrote here reaches the library.
    group.held = true;
}

void montgomery_to_fields(const BIGNUM* m, Context* key, uint32_t first) {
    const LibCrypto& lib = crypto_library();
    if (!m || lib.BN_num_bits(m) == 0 || !lib.BN_is_odd(m)) {
        for (uint32_t i = 0; i < 6; ++i) set_none(key_slot(key, first + i));
        return;
    }
    // For m = 65537, 17 bits round up to ri = 32, rr is 2^64 mod 65537 = 1, and n0 comes out as
    // 65535.
    const int ri = (lib.BN_num_bits(m) + 31) / 32 * 32;
    Bn power(lib.BN_new()), rr(lib.BN_new());
    BN_CTX* ctx = lib.BN_CTX_new();
    const bool ok = power && rr && ctx && lib.BN_set_bit(power.get(), 2 * ri) &&
                    lib.BN_div(nullptr, rr.get(), power.get(), m, ctx);
    if (ctx) lib.BN_CTX_free(ctx);
    if (!ok) {
        lib.ERR_clear_error();
        raise(ErrorCode::NoMemory);
    }
    // -m^-1 mod 2^32 from m's lowest word: Newton's step doubles the
    // correct low bits, and an odd w is its own inverse mod 8.
    std::vector<uint8_t> bytes((static_cast<size_t>(lib.BN_num_bits(m)) + 7) / 8);
    lib.BN_bn2bin(m, bytes.data());
    uint32_t w = 0;
    // The bytes are big-endian, so the lowest word is the last four, or all of them for a shorter
    // modulus.
    for (size_t i = bytes.size() > 4 ? bytes.size() - 4 : 0; i < bytes.size(); ++i) w = w << 8 | bytes[i];
    uint32_t inverse = w;
    // Three correct bits become 6, 12, 24 and 48, so four rounds cover the word. With w = 3 the
    // first round gives -21, and 3 * -21 = -63 is 1 mod 64.
    for (int i = 0; i < 4; ++i) inverse *= 2 - w * inverse;
    set_integer(key_slot(key, first), ri);
    number_to_field(rr.get(), key, first + 1);
    number_to_field(m, key, first + 2);
    set_integer(key_slot(key, first + 3), 0);
    set_integer(key_slot(key, first + 4), static_cast<int32_t>(0u - inverse));
    set_integer(key_slot(key, first + 5), 1);
}

void clone_key(const ValueCell* template_cell, ValueCell* out) {
    Context* copy = clone_context(cell_context(template_cell), false);
    set_object(out, copy);
}

ValueCell* make_key_template(const char* text) {
    ValueCell* cell = root_cell();
    ValueCell block = *scan_text(text, std::strlen(text));
    ValueSave keep(&block);
    bind_block(global_context(), block_at(cell_series(&block), 0), true);
    *cell = *do_block(cell_series(&block), 0);
    return cell;
}

BN_GENCB* new_progress_callback() {
    const LibCrypto& lib = crypto_library();
    BN_GENCB* cb = lib.BN_GENCB_new();
    if (cb) lib.BN_GENCB_set(cb, keygen_progress, nullptr);
    // An escape left from an earlier run would make the callback refuse at once.
    g_escaped = false;
    return cb;
}

void check_generation(int ok, ErrorCode failure) {
    const bool escaped = g_escaped;
    g_escaped = false;
    if (ok != 1) crypto_library().ERR_clear_error();
    // Tested before the result, because a refused callback normally makes ok a failure too and the
    // halt would be reported as an ordinary error.
    if (escaped) halt_program();
    if (ok != 1) raise(failure);
}

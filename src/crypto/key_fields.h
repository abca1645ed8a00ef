#pragma once
// Key objects of the public-key natives: the conversions between their
// fields and the library's big numbers, the Montgomery cache groups, the key
// templates and the progress callback of key generation.
//
// A field holds none (no number), the integer 0 (zero), an integer taken as
// its 32 bits unsigned (on input only), or a binary! of the number's
// big-endian bytes read from its position.

#include <cstdint>

#include "crypto/libcrypto.h"
#include "base/error_codes.h"
#include "values/value.h"

struct Context;

// The library; raises feature-na when it cannot be opened.
const LibCrypto& crypto_library();

// A big number owned here, cleared when freed (it may be a private key).
class Bn {
public:
    Bn() = default;
    explicit Bn(BIGNUM* p) : m_p(p) {}
    Bn(const Bn&) = delete;
    Bn& operator=(const Bn&) = delete;
    ~Bn() { reset(); }
    BIGNUM* get() const { return m_p; }
    // Hands the number over (to a library key that takes it).
    BIGNUM* release() {
        BIGNUM* p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset(BIGNUM* p = nullptr);
    explicit operator bool() const { return m_p != nullptr; }

private:
    BIGNUM* m_p = nullptr;
};

// The key object in [v] with at least [fields] fields (slot 1 is the first);
// raises 305 naming [first_missing] (a field word) when it has fewer.
Context* key_object(const ValueCell* v, uint32_t fields, const char* first_missing);
ValueCell* key_slot(Context* key, uint32_t slot);

// The number in [field] into [out]. none leaves [out] empty, unless
// [required]: then 305 with the field's value, as for a value of any type
// other than integer! and binary!. Raises 316 when the library cannot
// allocate.
void field_to_number(const ValueCell* field, bool required, Bn& out);
// Sets slot [slot] of [key] from [n] (null: none). May collect.
void number_to_field(const BIGNUM* n, Context* key, uint32_t slot);

// One Montgomery cache group (six fields: ri rr n ni n0 flags). [held] when
// the key carries it; [modulus] is the group's own n field.
struct MontGroup {
    bool held = false;
    Bn modulus;
};
// Loads the group at [first] when its ri field is not none, checking every
// field (305 with the offending one).
void fields_to_montgomery(Context* key, uint32_t first, MontGroup& group);
// Writes the group at [first] for the modulus [m] (32-bit words: ri the
// bit length rounded up to 32, rr 2^(2ri) mod m, n m, ni 0, n0 -m^-1 mod
// 2^32, flags 1), or six none when [m] is null or has no such context (an
// even modulus). May collect.
void montgomery_to_fields(const BIGNUM* m, Context* key, uint32_t first);

// A new key object cloned from [template_cell]. May collect.
void clone_key(const ValueCell* template_cell, ValueCell* out);
// A root cell holding the object made from [text]; evaluated once.
ValueCell* make_key_template(const char* text);

// The progress callback of generation: prints ".+*" and a line end by
// stage; when the user presses the escape key it makes the library's
// generation fail. Null when the library cannot allocate.
BN_GENCB* new_progress_callback();
// After the library's generation returned [ok]: halts when the escape key
// stopped it (even if the library finished regardless), raises [failure]
// when it failed.
void check_generation(int ok, ErrorCode failure);

// The bytes of a binary from its index to its tail.
struct KeyBytes {
    const uint8_t* data;
    uint32_t length;
};
KeyBytes key_bytes_of(const ValueCell* v);
// A new binary! of [length] bytes from [data] into [out]. May collect.
void make_key_binary(ValueCell* out, const uint8_t* data, uint32_t length);

// rsa-make-key, rsa-generate-key and rsa-encrypt.

#include <cstring>
#include <vector>

#include "crypto/key_fields.h"
#include "crypto/pubkey.h"
#include "eval/error.h"
#include "natives/native_util.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

// Slots of an RSA key object.
enum RsaSlot : uint32_t {
    // These numbers follow the word order of the template in init_rsa_component; changing one
    // without the other would read and write the wrong fields.
    RsaN = 1, RsaE, RsaD, RsaP, RsaQ, RsaDmp1, RsaDmq1, RsaIqmp,
    // Each cache group takes six slots (ri, rr, n, ni, n0, flags): n has 9 to 14, p 15 to 20 and q
    // 21 to 26, the last slot.
    RsaNMont = 9, RsaPMont = 15, RsaQMont = 21,
    RsaFieldCount = 26,
};

// Longer moduli are refused before the library would spend minutes on
// them; the library's own limit for operations is the same.
constexpr int RsaMaxBits = 16384;

// Null until init_rsa_component has run; native_rsa_make_key clones it, so the hook must come
// first.
ValueCell* g_template = nullptr;

// The library's key and the cache groups it holds.
struct RsaKey {
    const LibCrypto& lib;
    RSA* rsa = nullptr;
    MontGroup groups[3];  // n, p, q
    explicit RsaKey(const LibCrypto& l) : lib(l), rsa(l.RSA_new()) {
        if (!rsa) raise(ErrorCode::NoMemory);
    }
    ~RsaKey() { lib.RSA_free(rsa); }
    // A copy would free the same RSA a second time.
    RsaKey(const RsaKey&) = delete;
    RsaKey& operator=(const RsaKey&) = delete;
};

Context* rsa_object(const ValueCell* v) { return key_object(v, RsaFieldCount, "q-mont-flags"); }

// The key object's fields into [key]; the private ones required with
// [private_key]. Everything is read before anything is handed over, so an
// error leaves both sides as they were.
void load_rsa_key(Context* obj, bool private_key, RsaKey& key) {
    const uint32_t firsts[3] = {RsaNMont, RsaPMont, RsaQMont};
    for (int i = 0; i < 3; ++i) fields_to_montgomery(obj, firsts[i], key.groups[i]);
    Bn n, e, d, p, q, dmp1, dmq1, iqmp;
    field_to_number(key_slot(obj, RsaN), true, n);
    // A public operation needs e as much as the private ones do.
    field_to_number(key_slot(obj, RsaE), true, e);
    field_to_number(key_slot(obj, RsaD), private_key, d);
    field_to_number(key_slot(obj, RsaP), private_key, p);
    field_to_number(key_slot(obj, RsaQ), private_key, q);
    field_to_number(key_slot(obj, RsaDmp1), private_key, dmp1);
    field_to_number(key_slot(obj, RsaDmq1), private_key, dmq1);
    field_to_number(key_slot(obj, RsaIqmp), private_key, iqmp);
    const LibCrypto& lib = key.lib;
    // On success the RSA owns the numbers, so the release comes only after the check; on failure
    // they stay with their Bn. For a public operation d may be null here, which the library
    // accepts.
    if (!lib.RSA_set0_key(key.rsa, n.get(), e.get(), d.get())) raise(ErrorCode::NoMemory);
    n.release(), e.release(), d.release();
    // The factors go over as a pair and the CRT values as a triple, because the library refuses a
    // null among them on a fresh key. An incomplete set stays out of the RSA.
    if (p && q) {
        if (!lib.RSA_set0_factors(key.rsa, p.get(), q.get())) raise(ErrorCode::NoMemory);
        p.release(), q.release();
    }
    if (dmp1 && dmq1 && iqmp) {
        if (!lib.RSA_set0_crt_params(key.rsa, dmp1.get(), dmq1.get(), iqmp.get())) raise(ErrorCode::NoMemory);
        dmp1.release(), dmq1.release(), iqmp.release();
    }
}

// Every field of [obj] from [key], in template order. May collect.
void store_rsa_key(const RsaKey& key, Context* obj) {
    const LibCrypto& lib = key.lib;
    const BIGNUM *n, *e, *d, *p, *q, *dmp1, *dmq1, *iqmp;
    // The get0 calls lend pointers that still belong to key.rsa, null where a number isn't set, so
    // nothing is freed here.
    lib.RSA_get0_key(key.rsa, &n, &e, &d);
    lib.RSA_get0_factors(key.rsa, &p, &q);
    lib.RSA_get0_crt_params(key.rsa, &dmp1, &dmq1, &iqmp);
    const BIGNUM* numbers[8] = {n, e, d, p, q, dmp1, dmq1, iqmp};
    // Relies on the first eight slots being consecutive: i = 3 is p and lands in slot 4, RsaP.
    for (uint32_t i = 0; i < 8; ++i) number_to_field(numbers[i], obj, RsaN + i);
    const BIGNUM* moduli[3] = {n, p, q};
    const uint32_t firsts[3] = {RsaNMont, RsaPMont, RsaQMont};
    for (int i = 0; i < 3; ++i) {
        // A key loaded without its factors has no p or q in the RSA, so the modulus kept in the
        // cache group stands in. A group that isn't held is passed on as null.
        const BIGNUM* m = moduli[i] ? moduli[i] : key.groups[i].modulus.get();
        montgomery_to_fields(key.groups[i].held ? m : nullptr, obj, firsts[i]);
    }
}

enum class Padding { Default, Pkcs1, Oaep, Ssl, None };

// Argument 4 tells whether a padding was chosen and argument 5 is the choice: none or one of three
// words. Anything else raises InvalidArg with the offending value.
Padding padding_of(Frame frame) {
    if (frame_arg(frame, 4)->type != TypeLogic) return Padding::Default;
    const ValueCell* w = frame_arg(frame, 5);
    if (w->type == TypeNone) return Padding::None;
    if (is_word_kind(w->type)) {
        const uint32_t c = canonical(w->d1);
        if (c == canonical(intern("pkcs1"))) return Padding::Pkcs1;
        if (c == canonical(intern("oaep"))) return Padding::Oaep;
        if (c == canonical(intern("ssl"))) return Padding::Ssl;
    }
    raise1(ErrorCode::InvalidArg, w);
}

// The SSL form of block type 2: random non-zero filler whose last 8 bytes
// are 3. -1 when the data does not fit.
int add_ssl_padding(const LibCrypto& lib, uint8_t* to, int k, const uint8_t* from, int length) {
    // The fixed cost is 11 bytes: the leading 0 and 2, eight 3s and the closing 0. With k = 128 at
    // most 117 data bytes fit, which also keeps filler at 8 or more.
    if (length < 0 || length > k - 11) return -1;
    // For k = 128 and length = 100 the filler is 25 bytes: 17 random and eight 3s. The closing 0
    // then sits at index 27 and the data fills 28 to 127.
    const int filler = k - 3 - length;
    to[0] = 0;
    to[1] = 2;
    uint8_t* p = to + 2;
    if (lib.RAND_bytes(p, filler - 8) != 1) return -1;
    // A zero is drawn again until it isn't one, since check_ssl_padding takes the first zero after
    // the type byte as the end of the filler.
    for (int i = 0; i < filler - 8; ++i)
        while (p[i] == 0)
            if (lib.RAND_bytes(p + i, 1) != 1) return -1;
    std::memset(p + filler - 8, 3, 8);
    p[filler] = 0;
    std::memcpy(p + filler + 1, from, static_cast<size_t>(length));
    return k;
}

// Checks that form on a deciphered block of k bytes; the data length, or
// -1.
int check_ssl_padding(uint8_t* to, const uint8_t* block, int k) {
    if (k < 11 || block[0] != 0 || block[1] != 2) return -1;
    int i = 2;
    while (i < k && block[i] != 0) ++i;
    const int filler = i - 2;
    // Reaching k means no closing zero was found. The minimum of 8 also keeps the loop below from
    // reading before index 2.
    if (i == k || filler < 8) return -1;
    for (int j = i - 8; j < i; ++j)
        if (block[j] != 3) return -1;
    // With k = 128 and the zero at i = 27 this gives 100. A zero in the last byte gives 0, which
    // is a valid empty result, not a failure.
    const int length = k - i - 1;
    std::memcpy(to, block + i + 1, static_cast<size_t>(length));
    return length;
}

using RsaOp = int (*)(int, const unsigned char*, unsigned char*, RSA*, int);

// The operation itself: the result length, or -1.
int run_rsa(const LibCrypto& lib, RSA* rsa, bool decrypt, bool private_key, Padding padding, const uint8_t* in,
            int length, uint8_t* out, int k) {
    // All four library calls share one signature, so the direction and the key half are settled
    // here and the switch deals with padding alone.
    RsaOp op = decrypt ? (private_key ? lib.RSA_private_decrypt : lib.RSA_public_decrypt)
                       : (private_key ? lib.RSA_private_encrypt : lib.RSA_public_encrypt);
    std::vector<uint8_t> block(static_cast<size_t>(k));
    switch (padding) {
    // The library picks the block type itself: 2 for the public encrypt and private decrypt pair,
    // 1 for the other pair.
    case Padding::Pkcs1: return op(length, in, out, rsa, RSA_PKCS1_PADDING);
    // The library supports OAEP only for public encrypt and private decrypt; the other two
    // directions come back as -1.
    case Padding::Oaep: return op(length, in, out, rsa, RSA_PKCS1_OAEP_PADDING);
    // Without padding the library wants exactly k bytes of input when encrypting.
    case Padding::None: return op(length, in, out, rsa, RSA_NO_PADDING);
    case Padding::Default:
        // Block type 1 in every direction, added or checked around the
        // unpadded operation.
        if (!decrypt) {
            // Fails when the data is longer than k - 11 bytes, the room type 1 leaves.
            if (lib.RSA_padding_add_PKCS1_type_1(block.data(), k, in, length) != 1) return -1;
            return op(k, block.data(), out, rsa, RSA_NO_PADDING);
        } else {
            const int n = op(length, in, block.data(), rsa, RSA_NO_PADDING);
            if (n < 0) return -1;
            return lib.RSA_padding_check_PKCS1_type_1(out, k, block.data(), n, k);
        }
    case Padding::Ssl:
        if (!decrypt && !private_key) {
            if (add_ssl_padding(lib, block.data(), k, in, length) < 0) return -1;
            return op(k, block.data(), out, rsa, RSA_NO_PADDING);
        }
        if (decrypt && private_key) {
            const int n = op(length, in, block.data(), rsa, RSA_NO_PADDING);
            if (n != k) return -1;
            return check_ssl_padding(out, block.data(), k);
        }
        // The SSL form exists only for public encrypt and private decrypt, so the remaining two
        // combinations fail.
        return -1;
    }
    return -1;
}

ValueCell* unset_result() {
    ValueCell u;
    set_unset(&u);
    return return_value(u);
}

}  // namespace

ValueCell* native_rsa_make_key(Frame, EvalPos*) {
    ValueCell out;
    clone_key(g_template, &out);
    return return_value(out);
}

// Makes a fresh key of the given size and public exponent in a library RSA, then copies its
// numbers into the caller's object. The object is written only after check_generation, so a raise
// there leaves it as it was.
ValueCell* native_rsa_generate_key(Frame frame, EvalPos*) {
    const LibCrypto& lib = crypto_library();
    Context* obj = rsa_object(frame_arg(frame, 0));
    const int32_t bits = cell_int(frame_arg(frame, 1));
    const uint32_t generator = static_cast<uint32_t>(cell_int(frame_arg(frame, 2)));
    if (bits <= 0 || bits > RsaMaxBits) raise(ErrorCode::NoReturn);
    RsaKey key(lib);
    Bn e(lib.BN_new());
    if (!e || !lib.BN_set_word(e.get(), generator)) raise(ErrorCode::NoMemory);
    BN_GENCB* cb = new_progress_callback();
    if (!cb) raise(ErrorCode::NoMemory);
    const int ok = lib.RSA_generate_key_ex(key.rsa, bits, e.get(), cb);
    // Freed before the outcome is looked at, so the callback is released on failure as well.
    lib.BN_GENCB_free(cb);
    check_generation(ok, ErrorCode::NoReturn);
    store_rsa_key(key, obj);
    return unset_result();
}

// Rebuilds a library key from the object, runs one operation on the data, writes the key and its
// cache groups back and returns the result as a binary. Arguments 2 and 3 are flags for decrypting
// and for the private key, on when they hold a logic value.
ValueCell* native_rsa_encrypt(Frame frame, EvalPos*) {
    const LibCrypto& lib = crypto_library();
    const ValueCell obj_cell = *frame_arg(frame, 0);
    // The cells are copied and kept because store_rsa_key may collect while the object is still in
    // use.
    ValueSave keep_obj(&obj_cell);
    const ValueCell data = *frame_arg(frame, 1);
    ValueSave keep_data(&data);
    Context* obj = rsa_object(&obj_cell);
    const bool decrypt = frame_arg(frame, 2)->type == TypeLogic;
    const bool private_key = frame_arg(frame, 3)->type == TypeLogic;
    const Padding padding = padding_of(frame);

    RsaKey key(lib);
    load_rsa_key(obj, private_key, key);
    const BIGNUM *n, *e, *d;
    lib.RSA_get0_key(key.rsa, &n, &e, &d);
    const int bits = lib.BN_num_bits(n);
    int result = -1;
    std::vector<uint8_t> out;
    // A modulus outside the range skips the operation and leaves result at -1, so it ends in the
    // same NoReturn as a failed one.
    if (bits > 0 && bits <= RsaMaxBits) {
        // Bytes in the modulus, rounded up: 1024 bits give 128 and 1025 give 129. This is also the
        // most an operation can write to out.
        const int k = (bits + 7) / 8;
        out.resize(static_cast<size_t>(k));
        const KeyBytes in = key_bytes_of(&data);
        result = run_rsa(lib, key.rsa, decrypt, private_key, padding, in.data, static_cast<int>(in.length),
                         out.data(), k);
        // Failures are reported through result, so the library's queued errors are dropped rather
        // than left for a later call to find.
        lib.ERR_clear_error();
    }
    // Public operations work modulo n; private ones modulo the primes.
    if (result >= 0) {
        // Marking a group as held makes store_rsa_key fill its fields from the modulus. After a
        // failure the marks stay as load_rsa_key set them.
        if (private_key) key.groups[1].held = key.groups[2].held = true;
        else key.groups[0].held = true;
    }
    // Runs before the failure check, so the object is written back even when the operation then
    // raises NoReturn.
    store_rsa_key(key, obj);
    if (result < 0) raise(ErrorCode::NoReturn);
    ValueCell r;
    // Unpadding can leave fewer than k bytes, so only the first result bytes of out are taken.
    make_key_binary(&r, out.data(), static_cast<uint32_t>(result));
    std::memset(out.data(), 0, out.size());
    return return_value(r);
}

// Repeated calls keep the first template. Its words must stay in RsaSlot order, n in slot 1
// through q-mont-flags in slot 26, and the closing none becomes the value of every field.
bool init_rsa_component() {
    if (!g_template)
        g_template = make_key_template(
            "make object! [n: e: d: p: q: dmp1: dmq1: iqmp: n-mont-ri: n-mont-rr: n-mont-n: n-mont-ni: n-mont-n0: "
            "n-mont-flags: p-mont-ri: p-mont-rr: p-mont-n: p-mont-ni: p-mont-n0: p-mont-flags: q-mont-ri: "
            "q-mont-rr: q-mont-n: q-mont-ni: q-mont-n0: q-mont-flags: none ]");
    return true;
}

namespace {
#define KESTO_KEY_NATIVE_ENTRY(word, name) name,
// Only the function names are kept, in the order of KESTO_RSA_NATIVES; reordering that list
// reorders this table.
const NativeFn k_rsa_natives[] = {KESTO_RSA_NATIVES(KESTO_KEY_NATIVE_ENTRY)};
#undef KESTO_KEY_NATIVE_ENTRY
}  // namespace

const NativeFn* rsa_native_table() { return k_rsa_natives; }
uint32_t rsa_native_count() { return sizeof k_rsa_natives / sizeof k_rsa_natives[0]; }

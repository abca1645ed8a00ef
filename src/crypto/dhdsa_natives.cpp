// The Diffie-Hellman and DSA natives.

#include <cstring>
#include <vector>

#include "crypto/key_fields.h"
#include "crypto/pubkey.h"
#include "eval/error.h"
#include "natives/native_util.h"
#include "values/context.h"

namespace {

// Slots count from 1 and must follow the field order of the templates in `init_dhdsa_component`.
// The cache group takes six slots from the Mont entry on: 5 to 10 for DH, 8 to 13 for DSA, which
// is where both field counts come from.
enum DhSlot : uint32_t { DhPriv = 1, DhPub, DhG, DhP, DhMont, DhFieldCount = 10 };
enum DsaSlot : uint32_t {
    DsaPriv = 1, DsaPub, DsaP, DsaQ, DsaG, DsaKinv, DsaR, DsaMont, DsaFieldCount = 13,
};
enum SigSlot : uint32_t { SigR = 1, SigS, SigFieldCount = 2 };

// The library's limit for both; longer parameters are refused before it
// would spend minutes generating them.
constexpr int MaxModulusBits = 10000;
// The longest digest a DSA signature takes.
constexpr uint32_t MaxDigest = 50;

// Null until `init_dhdsa_component` has run; the make natives clone these cells, so it must come
// first.
ValueCell* g_dh_template = nullptr;
ValueCell* g_dsa_template = nullptr;
ValueCell* g_signature_template = nullptr;

// Owns the library key for one native call. Numbers read back from `dh` with the get0 calls belong
// to it and die with it, so they have to be copied into the object before the scope ends.
struct DhKey {
    const LibCrypto& lib;
    DH* dh;
    MontGroup group;
    explicit DhKey(const LibCrypto& l) : lib(l), dh(l.DH_new()) {
        if (!dh) raise(ErrorCode::NoMemory);
    }
    ~DhKey() { lib.DH_free(dh); }
    DhKey(const DhKey&) = delete;
    DhKey& operator=(const DhKey&) = delete;
};

struct DsaKey {
    const LibCrypto& lib;
    DSA* dsa;
    MontGroup group;
    explicit DsaKey(const LibCrypto& l) : lib(l), dsa(l.DSA_new()) {
        if (!dsa) raise(ErrorCode::NoMemory);
    }
    ~DsaKey() { lib.DSA_free(dsa); }
    DsaKey(const DsaKey&) = delete;
    DsaKey& operator=(const DsaKey&) = delete;
};

// The word is the last field of the template, the one named in the error when the object is too
// short.
Context* dh_object(const ValueCell* v) { return key_object(v, DhFieldCount, "mont-flags"); }
Context* dsa_object(const ValueCell* v) { return key_object(v, DsaFieldCount, "mont-flags"); }

ValueCell* unset_result() {
    ValueCell u;
    set_unset(&u);
    return return_value(u);
}

// p, g and the key pair into the library's key; [all_required] for
// dh-compute-key, which needs every number, while dh-generate-key makes the
// missing ones. Read whole before anything is handed over.
void load_dh_numbers(Context* obj, bool all_required, DhKey& key) {
    Bn priv, pub, g, p;
    field_to_number(key_slot(obj, DhPriv), all_required, priv);
    field_to_number(key_slot(obj, DhPub), all_required, pub);
    field_to_number(key_slot(obj, DhG), true, g);
    field_to_number(key_slot(obj, DhP), true, p);
    const LibCrypto& lib = key.lib;
    // The set0 calls take ownership only when they succeed. Until then the `Bn` holders must keep
    // the numbers, and afterwards they must let go, or each number would be freed twice. The null
    // is q, for which the object has no field.
    if (!lib.DH_set0_pqg(key.dh, p.get(), nullptr, g.get())) raise(ErrorCode::NoMemory);
    p.release(), g.release();
    // With neither half present the key is left without a pair, and the generation that follows
    // makes both. A single half is passed with null for the other.
    if (priv || pub) {
        if (!lib.DH_set0_key(key.dh, pub.get(), priv.get())) raise(ErrorCode::NoMemory);
        pub.release(), priv.release();
    }
}

void store_dh_key(const DhKey& key, Context* obj) {
    const LibCrypto& lib = key.lib;
    const BIGNUM *p, *q, *g, *pub, *priv;
    key.lib.DH_get0_pqg(key.dh, &p, &q, &g);
    lib.DH_get0_key(key.dh, &pub, &priv);
    number_to_field(priv, obj, DhPriv);
    number_to_field(pub, obj, DhPub);
    number_to_field(g, obj, DhG);
    number_to_field(p, obj, DhP);
    // The key's own p is preferred, with the modulus read from the object's cache group as the
    // fallback. When the group is not held, the null makes all six cache fields none.
    montgomery_to_fields(key.group.held ? (p ? p : key.group.modulus.get()) : nullptr, obj, DhMont);
}

int bits_of(const LibCrypto& lib, const BIGNUM* n) { return n ? lib.BN_num_bits(n) : 0; }

// p, q, g (required), the key pair (the private key required with
// [signing]) and kinv and r, which are checked but never handed on: the
// library makes its per-signature values afresh each time.
void load_dsa_key(Context* obj, bool signing, bool need_public, DsaKey& key) {
    // Besides checking the cache fields, this sets `held`, which `store_dsa_key` later uses to
    // choose between writing a fresh group and writing none.
    fields_to_montgomery(obj, DsaMont, key.group);
    Bn priv, pub, p, q, g, kinv, r;
    field_to_number(key_slot(obj, DsaPriv), signing, priv);
    field_to_number(key_slot(obj, DsaPub), need_public, pub);
    field_to_number(key_slot(obj, DsaP), true, p);
    field_to_number(key_slot(obj, DsaQ), true, q);
    field_to_number(key_slot(obj, DsaG), true, g);
    field_to_number(key_slot(obj, DsaKinv), false, kinv);
    field_to_number(key_slot(obj, DsaR), false, r);
    const LibCrypto& lib = key.lib;
    if (!lib.DSA_set0_pqg(key.dsa, p.get(), q.get(), g.get())) raise(ErrorCode::NoMemory);
    p.release(), q.release(), g.release();
    // Reached from `native_dsa_generate_key` alone: signing and verifying require the public key,
    // so they have already raised if it is none.
    if (priv && !pub) {
        // The library takes a key pair only with its public half; the
        // generation that follows replaces this stand-in.
        pub.reset(lib.BN_new());
        if (!pub || !lib.BN_set_word(pub.get(), 1)) raise(ErrorCode::NoMemory);
    }
    if (pub) {
        if (!lib.DSA_set0_key(key.dsa, pub.get(), priv.get())) raise(ErrorCode::NoMemory);
        pub.release(), priv.release();
    }
}

void store_dsa_key(const DsaKey& key, Context* obj) {
    const LibCrypto& lib = key.lib;
    const BIGNUM *p, *q, *g, *pub, *priv;
    lib.DSA_get0_pqg(key.dsa, &p, &q, &g);
    lib.DSA_get0_key(key.dsa, &pub, &priv);
    number_to_field(priv, obj, DsaPriv);
    number_to_field(pub, obj, DsaPub);
    number_to_field(p, obj, DsaP);
    number_to_field(q, obj, DsaQ);
    number_to_field(g, obj, DsaG);
    // Whatever the object held in these two fields is dropped at each store, so no per-signature
    // value stays in it.
    number_to_field(nullptr, obj, DsaKinv);
    number_to_field(nullptr, obj, DsaR);
    montgomery_to_fields(key.group.held ? (p ? p : key.group.modulus.get()) : nullptr, obj, DsaMont);
}

}  // namespace

// --- Diffie-Hellman --------------------------------------------------------------------

ValueCell* native_dh_make_key(Frame frame, EvalPos*) {
    ValueCell out;
    clone_key(g_dh_template, &out);
    // The clone is referred to only by this local cell, and `number_to_field` below may collect,
    // so the cell is held for the rest of the call.
    ValueSave keep(&out);
    // Without a logic value as first argument no parameters are generated, and the caller gets a
    // clone with its fields as in the template.
    if (frame_arg(frame, 0)->type != TypeLogic) return return_value(out);
    const LibCrypto& lib = crypto_library();
    const int32_t bits = cell_int(frame_arg(frame, 1));
    const int32_t generator = cell_int(frame_arg(frame, 2));
    if (bits <= 0 || bits > MaxModulusBits) raise(ErrorCode::NoReturn);
    DhKey key(lib);
    BN_GENCB* cb = new_progress_callback();
    if (!cb) raise(ErrorCode::NoMemory);
    const int ok = lib.DH_generate_parameters_ex(key.dh, bits, generator, cb);
    // Freed before `check_generation`, which may halt or raise and so not come back here.
    lib.BN_GENCB_free(cb);
    check_generation(ok, ErrorCode::NoReturn);
    const BIGNUM *p, *q, *g;
    lib.DH_get0_pqg(key.dh, &p, &q, &g);
    Context* obj = cell_context(&out);
    // Only p and g are filled in; the key pair waits for `native_dh_generate_key`.
    number_to_field(p, obj, DhP);
    number_to_field(g, obj, DhG);
    return return_value(out);
}

ValueCell* native_dh_generate_key(Frame frame, EvalPos*) {
    const LibCrypto& lib = crypto_library();
    Context* obj = dh_object(frame_arg(frame, 0));
    // The default generator is written into the caller's object, not just used here, because
    // `load_dh_numbers` requires g. It stays there even if the generation below fails.
    if (key_slot(obj, DhG)->type == TypeNone) set_integer(key_slot(obj, DhG), 5);
    DhKey key(lib);
    load_dh_numbers(obj, false, key);
    const BIGNUM *p, *q, *g;
    lib.DH_get0_pqg(key.dh, &p, &q, &g);
    const int ok = bits_of(lib, p) <= MaxModulusBits ? lib.DH_generate_key(key.dh) : 0;
    if (ok != 1) {
        lib.ERR_clear_error();
        raise(ErrorCode::OutOfRange);
    }
    // Generation always leaves a cache group in the object, whether or not there was one before.
    key.group.held = true;
    store_dh_key(key, obj);
    return unset_result();
}

ValueCell* native_dh_compute_key(Frame frame, EvalPos*) {
    const LibCrypto& lib = crypto_library();
    Context* obj = dh_object(frame_arg(frame, 0));
    DhKey key(lib);
    fields_to_montgomery(obj, DhMont, key.group);
    load_dh_numbers(obj, true, key);
    Bn peer;
    field_to_number(frame_arg(frame, 1), true, peer);
    const BIGNUM *p, *q, *g;
    lib.DH_get0_pqg(key.dh, &p, &q, &g);
    const int bits = bits_of(lib, p);
    int n = -1;
    // Rounds the bits up to whole bytes and adds one: 1024 bits give 128 + 1 = 129, and 1025 bits
    // give 129 + 1 = 130.
    std::vector<uint8_t> secret(static_cast<size_t>(bits + 7) / 8 + 1);
    // When p is zero or too long the call is skipped and `n` keeps its -1, so these cases end in
    // the same error as a failure in the library.
    if (bits > 0 && bits <= MaxModulusBits) n = lib.DH_compute_key(secret.data(), peer.get(), key.dh);
    if (n < 0) {
        lib.ERR_clear_error();
        raise(ErrorCode::NoReturn);
    }
    ValueCell r;
    // `n` and not the buffer size is the length: the library drops leading zero bytes, so the
    // secret can be shorter than the modulus.
    make_key_binary(&r, secret.data(), static_cast<uint32_t>(n));
    std::memset(secret.data(), 0, secret.size());
    return return_value(r);
}

// --- DSA -----------------------------------------------------------------------------------

ValueCell* native_dsa_make_key(Frame frame, EvalPos*) {
    ValueCell out;
    clone_key(g_dsa_template, &out);
    ValueSave keep(&out);
    if (frame_arg(frame, 0)->type != TypeLogic) return return_value(out);
    const LibCrypto& lib = crypto_library();
    const int32_t bits = cell_int(frame_arg(frame, 1));
    if (bits <= 0 || bits > MaxModulusBits) raise(ErrorCode::NoReturn);
    DsaKey key(lib);
    BN_GENCB* cb = new_progress_callback();
    if (!cb) raise(ErrorCode::NoMemory);
    // No seed is passed, so the library picks its own; the two nulls after it decline the counter
    // and h it could report.
    const int ok = lib.DSA_generate_parameters_ex(key.dsa, bits, nullptr, 0, nullptr, nullptr, cb);
    lib.BN_GENCB_free(cb);
    check_generation(ok, ErrorCode::NoReturn);
    const BIGNUM *p, *q, *g;
    lib.DSA_get0_pqg(key.dsa, &p, &q, &g);
    Context* obj = cell_context(&out);
    number_to_field(p, obj, DsaP);
    number_to_field(q, obj, DsaQ);
    number_to_field(g, obj, DsaG);
    return return_value(out);
}

ValueCell* native_dsa_generate_key(Frame frame, EvalPos*) {
    const LibCrypto& lib = crypto_library();
    Context* obj = dsa_object(frame_arg(frame, 0));
    DsaKey key(lib);
    // No cache group is read: generation makes its own.
    load_dsa_key(obj, false, false, key);
    key.group.held = false;
    const BIGNUM *p, *q, *g;
    lib.DSA_get0_pqg(key.dsa, &p, &q, &g);
    const BIGNUM *pub, *priv;
    lib.DSA_get0_key(key.dsa, &pub, &priv);
    int ok = 0;
    // These comparisons cost little and come before any modular arithmetic, whose time grows
    // steeply with the length.
    if (bits_of(lib, p) > MaxModulusBits || bits_of(lib, q) > MaxModulusBits) {
        ok = 0;
    } else if (!priv) {
        ok = lib.DSA_generate_key(key.dsa);
    } else if (bits_of(lib, priv) > 0 && lib.BN_cmp(priv, q) < 0) {
        // The library would replace a private key it is given: the public
        // key that belongs to it is computed here.
        Bn computed(lib.BN_new());
        BN_CTX* ctx = lib.BN_CTX_new();
        // The public key is g^priv mod p, reached only for a private key above 0 and below q;
        // others leave `ok` at 0 and raise. With p = 23, q = 11, g = 4 and priv = 3 it is 64 mod
        // 23 = 18.
        ok = computed && ctx && lib.BN_mod_exp(computed.get(), g, priv, p, ctx) == 1;
        if (ctx) lib.BN_CTX_free(ctx);
        // `priv` already belongs to the key, and setting a new pair frees the old one. Handing the
        // same pointer back would leave the key with a freed number, hence the copy.
        Bn own_priv(ok ? lib.BN_dup(priv) : nullptr);
        ok = ok && own_priv && lib.DSA_set0_key(key.dsa, computed.get(), own_priv.get()) == 1;
        if (ok) computed.release(), own_priv.release();
    }
    if (ok != 1) {
        lib.ERR_clear_error();
        raise(ErrorCode::OutOfRange);
    }
    key.group.held = true;
    // The store asks the key for its numbers again; the `pub` and `priv` fetched above may have
    // been freed when the pair was replaced.
    store_dsa_key(key, obj);
    return unset_result();
}

ValueCell* native_dsa_make_signature(Frame frame, EvalPos*) {
    ValueCell out;
    clone_key(g_signature_template, &out);
    ValueSave keep(&out);
    if (frame_arg(frame, 0)->type != TypeLogic) return return_value(out);
    const LibCrypto& lib = crypto_library();
    Context* obj = dsa_object(frame_arg(frame, 1));
    const ValueCell data = *frame_arg(frame, 2);
    DsaKey key(lib);
    load_dsa_key(obj, true, true, key);
    const BIGNUM *p, *q, *g;
    lib.DSA_get0_pqg(key.dsa, &p, &q, &g);
    // This points into the binary's own bytes. Its last use is the signing call, before
    // `store_dsa_key`, which may collect.
    const KeyBytes digest = key_bytes_of(&data);
    DSA_SIG* sig = nullptr;
    // A q of 160 bits gives 167 / 8 = 20 bytes, so a 20-byte SHA-1 digest is accepted and one of
    // 21 bytes is refused instead of being cut.
    const uint32_t q_bytes = static_cast<uint32_t>(bits_of(lib, q) + 7) / 8;
    if (digest.length <= q_bytes && digest.length <= MaxDigest && bits_of(lib, p) <= MaxModulusBits)
        sig = lib.DSA_do_sign(digest.data, static_cast<int>(digest.length), key.dsa);
    lib.ERR_clear_error();
    if (sig) key.group.held = true;
    // The store and the raise below can both leave the function, so the signature is tied to the
    // scope. `r` and `s` are borrowed from it and must be copied before it goes.
    struct SigFree {
        const LibCrypto& lib;
        DSA_SIG* sig;
        ~SigFree() {
            if (sig) lib.DSA_SIG_free(sig);
        }
    } free_sig{lib, sig};
    // Runs for a failed signing too, so the object's fields are rewritten before the error is
    // raised.
    store_dsa_key(key, obj);
    if (!sig) raise(ErrorCode::OutOfRange);
    const BIGNUM *r, *s;
    lib.DSA_SIG_get0(sig, &r, &s);
    Context* signature = cell_context(&out);
    number_to_field(r, signature, SigR);
    number_to_field(s, signature, SigS);
    return return_value(out);
}

ValueCell* native_dsa_verify_signature(Frame frame, EvalPos*) {
    const LibCrypto& lib = crypto_library();
    Context* obj = dsa_object(frame_arg(frame, 0));
    const ValueCell data = *frame_arg(frame, 1);
    Context* signature = key_object(frame_arg(frame, 2), SigFieldCount, "s");
    DsaKey key(lib);
    load_dsa_key(obj, false, true, key);
    Bn r, s;
    field_to_number(key_slot(signature, SigR), true, r);
    field_to_number(key_slot(signature, SigS), true, s);
    DSA_SIG* sig = lib.DSA_SIG_new();
    if (!sig) raise(ErrorCode::NoMemory);
    // On success the signature owns r and s and the holders release them below; on failure the
    // holders still own them, so only the empty signature is freed here.
    if (!lib.DSA_SIG_set0(sig, r.get(), s.get())) {
        lib.DSA_SIG_free(sig);
        raise(ErrorCode::NoMemory);
    }
    r.release(), s.release();
    const BIGNUM *p, *q, *g;
    lib.DSA_get0_pqg(key.dsa, &p, &q, &g);
    const KeyBytes digest = key_bytes_of(&data);
    // Three outcomes are kept apart: 1 is a match and 0 a mismatch, both returned as logic values,
    // while -1, also kept when p is too long, becomes an error.
    int result = -1;
    if (bits_of(lib, p) <= MaxModulusBits)
        result = lib.DSA_do_verify(digest.data, static_cast<int>(digest.length), sig, key.dsa);
    lib.DSA_SIG_free(sig);
    lib.ERR_clear_error();
    if (result >= 0) key.group.held = true;
    store_dsa_key(key, obj);
    if (result < 0) raise(ErrorCode::OutOfRange);
    ValueCell v;
    set_logic(&v, result == 1);
    return return_value(v);
}

bool init_dhdsa_component() {
    // One pointer stands for all three templates, so a repeated call leaves the existing cells
    // alone.
    if (!g_dh_template) {
        g_dh_template = make_key_template(
            "make object! [ priv-key: pub-key: g: p: mont-ri: mont-rr: mont-n: mont-ni: mont-n0: mont-flags: none]");
        g_dsa_template = make_key_template(
            "make object! [ priv-key: pub-key: p: q: g: kinv: r: mont-ri: mont-rr: mont-n: mont-ni: mont-n0: "
            "mont-flags: none]");
        g_signature_template = make_key_template("make object! [r: s: none ]");
    }
    return true;
}

namespace {
// Keeps the function and drops the word of each pair. The table order is that of the list, and the
// count below is taken from the array, so a new entry needs no change here.
#define KESTO_KEY_NATIVE_ENTRY(word, name) name,
const NativeFn k_dhdsa_natives[] = {KESTO_DHDSA_NATIVES(KESTO_KEY_NATIVE_ENTRY)};
#undef KESTO_KEY_NATIVE_ENTRY
}  // namespace

const NativeFn* dhdsa_native_table() { return k_dhdsa_natives; }
uint32_t dhdsa_native_count() { return sizeof k_dhdsa_natives / sizeof k_dhdsa_natives[0]; }

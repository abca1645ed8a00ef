/*
 * Builds keyed block ciphers that run one way in ECB or CBC, and answers what key lengths each
 * algorithm takes. A caller settles the length with cipher_key_bits, then make_block_cipher
 * returns an object whose process and set_chaining do the rest. AES comes from libcrypto alone;
 * Blowfish tries libcrypto first and falls back to the implementation here, whose tables are
 * computed from pi on first use and shared by later instances. Each object carries its chaining
 * value between calls, so CBC data must be passed in order.
 */
#include "crypto/cipher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "crypto/libcrypto.h"

namespace {

// Indexed by CipherBlowfish (0) and CipherRijndael (1), so the rows must stay in that order.
const CipherInfo k_ciphers[CipherCount] = {
    {"blowfish", 4168, 8, 72},
    {"rijndael", 520, 16, 32},
};

// --- the library's ciphers -------------------------------------------------------

class EvpCipher final : public BlockCipher {
public:
    // Takes ownership of the context, which the destructor frees; the library table is only
    // referenced and must outlive the object.
    EvpCipher(const LibCrypto& lib, EVP_CIPHER_CTX* ctx) : m_lib(lib), m_ctx(ctx) {}
    ~EvpCipher() override { m_lib.EVP_CIPHER_CTX_free(m_ctx); }

    bool process(const uint8_t* in, uint8_t* out, size_t length) override {
        // The library counts in int: long runs go in pieces of whole blocks.
        constexpr size_t Piece = size_t{1} << 30;
        while (length) {
            const size_t n = std::min(length, Piece);
            int written = 0;
            // With padding off, whole blocks come out as fast as they go in. A shorter count means
            // a partial block was held back inside the context, so it counts as failure.
            if (m_lib.EVP_CipherUpdate(m_ctx, out, &written, in, static_cast<int>(n)) != 1 ||
                written != static_cast<int>(n)) {
                m_lib.ERR_clear_error();
                return false;
            }
            in += n;
            out += n;
            length -= n;
        }
        return true;
    }

    bool set_chaining(const uint8_t* value) override {
        // Null cipher and key keep the existing schedule, and -1 keeps the direction; only the
        // chaining value changes.
        if (m_lib.EVP_CipherInit_ex(m_ctx, nullptr, nullptr, nullptr, value, -1) == 1) return true;
        m_lib.ERR_clear_error();
        return false;
    }

private:
    const LibCrypto& m_lib;
    EVP_CIPHER_CTX* m_ctx;
};

std::unique_ptr<BlockCipher> make_evp(const LibCrypto& lib, const char* name, const uint8_t* key, unsigned key_bytes,
                                      bool variable_key, bool encrypt, const uint8_t* iv) {
    EVP_CIPHER* cipher = lib.EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher) {
        lib.ERR_clear_error();
        return nullptr;
    }
    EVP_CIPHER_CTX* ctx = lib.EVP_CIPHER_CTX_new();
    const int enc = encrypt ? 1 : 0;
    // The cipher is chosen before the key is given, because a variable key length must be set on
    // the context before the key is read. A null context short-circuits the chain.
    bool ok = ctx && lib.EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, enc) == 1 &&
              (!variable_key || lib.EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key_bytes)) == 1) &&
              lib.EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              lib.EVP_CipherInit_ex(ctx, nullptr, nullptr, key, iv, enc) == 1;
    lib.EVP_CIPHER_free(cipher);  // the context keeps its own reference
    if (!ok) {
        lib.ERR_clear_error();
        if (ctx) lib.EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return std::make_unique<EvpCipher>(lib, ctx);
}

// --- our own Blowfish ------------------------------------------------------------
// Its P-array and S-boxes start from the hexadecimal digits of pi after the
// point. They are computed once, by Machin's formula in fixed point, rather
// than carried as a table.

constexpr unsigned PiWords = 18 + 4 * 256;

// A fixed-point number: word 0 the integer part, the rest the fraction,
// most significant first.
using Fixed = std::vector<uint32_t>;

// Long division in place, from the top word down. The remainder stays below d, so each quotient
// fits 32 bits: {1, 0} divided by 2 gives {0, 0x80000000}. The last remainder is dropped, and d
// must not be zero.
void divide(Fixed& a, uint32_t d) {
    uint64_t rest = 0;
    for (uint32_t& w : a) {
        const uint64_t cur = rest << 32 | w;
        w = static_cast<uint32_t>(cur / d);
        rest = cur % d;
    }
}

void add_to(Fixed& a, const Fixed& b, bool subtract) {
    uint64_t carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        if (subtract) {
            // The sum needs 64 bits: 0xFFFFFFFF plus a borrow is 2^32, which would wrap to 0 and
            // lose the borrow.
            const uint64_t need = static_cast<uint64_t>(b[i]) + carry;
            carry = a[i] < need;
            a[i] = static_cast<uint32_t>(a[i] - need);
        } else {
            const uint64_t sum = static_cast<uint64_t>(a[i]) + b[i] + carry;
            a[i] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
    }
}

bool is_zero(const Fixed& a) {
    return std::all_of(a.begin(), a.end(), [](uint32_t w) { return w == 0; });
}

// sum += scale * atan(1/x) (or -= with [subtract]).
void add_arctangent(Fixed& sum, uint32_t scale, uint32_t x, bool subtract) {
    Fixed power(sum.size(), 0);
    power[0] = scale;
    divide(power, x);
    Fixed term(sum.size());
    // At step k, power holds scale / x^(2k+1). Truncating division finally brings it to zero,
    // which ends the series.
    for (uint32_t k = 0; !is_zero(power); ++k) {
        term = power;
        divide(term, 2 * k + 1);
        // Signs alternate: for scale 16 and x 5 the terms are 16/5, then -16/(3*125), and so on.
        // The subtract flag flips them all.
        add_to(sum, term, subtract != (k % 2 == 1));
        divide(power, x * x);
    }
}

// Written once under g_pi_once and only read afterwards, so every constructor must pass through
// call_once before copying.
uint32_t g_pi[PiWords];
std::once_flag g_pi_once;

void compute_pi() {
    Fixed pi(PiWords + 1 + 4, 0);  // four guard words absorb the rounding
    // Pi = 16 atan(1/5) - 4 atan(1/239). The copy below skips word 0, the integer 3.
    add_arctangent(pi, 16, 5, false);
    add_arctangent(pi, 4, 239, true);
    std::copy(pi.begin() + 1, pi.begin() + 1 + PiWords, g_pi);
}

class OwnBlowfish final : public BlockCipher {
public:
    OwnBlowfish(const uint8_t* key, unsigned key_bytes, bool cbc, bool encrypt, const uint8_t* iv)
        : m_cbc(cbc), m_encrypt(encrypt) {
        std::call_once(g_pi_once, compute_pi);
        std::copy(g_pi, g_pi + 18, m_p);
        std::copy(g_pi + 18, g_pi + PiWords, &m_s[0][0]);
        key_bytes = std::min(key_bytes, 72u);
        unsigned at = 0;
        for (uint32_t& p : m_p) {
            uint32_t w = 0;
            for (int i = 0; i < 4; ++i) {
                // Key bytes repeat cyclically, most significant first: key A B C fills words ABCA,
                // BCAB, CABC. An empty key leaves the pi digits unchanged and avoids a modulo by
                // zero.
                w = w << 8 | (key_bytes ? key[at] : 0);
                if (key_bytes) at = (at + 1) % key_bytes;
            }
            p ^= w;
        }
        // Each result is the next input, and each stored pair alters the schedule the next
        // encipher call uses, so this order is fixed.
        uint32_t l = 0, r = 0;
        for (unsigned i = 0; i < 18; i += 2) {
            encipher(l, r);
            m_p[i] = l;
            m_p[i + 1] = r;
        }
        for (auto& box : m_s)
            for (unsigned i = 0; i < 256; i += 2) {
                encipher(l, r);
                box[i] = l;
                box[i + 1] = r;
            }
        // The IV is read in ECB mode too, so it must always point to 8 bytes.
        std::memcpy(m_chain, iv, 8);
    }
    ~OwnBlowfish() override {
        // The schedule is as secret as the key.
        volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(m_p);
        // Volatile writes keep the compiler from dropping the wipe of memory that is about to die.
        for (size_t i = 0; i < sizeof m_p; ++i) p[i] = 0;
        volatile uint8_t* s = reinterpret_cast<volatile uint8_t*>(m_s);
        for (size_t i = 0; i < sizeof m_s; ++i) s[i] = 0;
    }

    bool process(const uint8_t* in, uint8_t* out, size_t length) override {
        // Trailing bytes short of a block are left unprocessed, and the result is still true.
        for (size_t at = 0; at + 8 <= length; at += 8) {
            uint8_t block[8];
            std::memcpy(block, in + at, 8);
            if (m_cbc && m_encrypt)
                for (int i = 0; i < 8; ++i) block[i] ^= m_chain[i];
            uint32_t l = load(block), r = load(block + 4);
            if (m_encrypt) encipher(l, r);
            else decipher(l, r);
            uint8_t result[8];
            store(result, l);
            store(result + 4, r);
            if (m_cbc) {
                if (m_encrypt) {
                    std::memcpy(m_chain, result, 8);
                } else {
                    for (int i = 0; i < 8; ++i) result[i] ^= m_chain[i];
                    // The ciphertext becomes the next chaining value. It must be saved before the
                    // write to out, which may overwrite in.
                    std::memcpy(m_chain, in + at, 8);
                }
            }
            std::memcpy(out + at, result, 8);
        }
        return true;
    }

    bool set_chaining(const uint8_t* value) override {
        std::memcpy(m_chain, value, 8);
        return true;
    }

private:
    static uint32_t load(const uint8_t* b) {
        // Big-endian: bytes 01 02 03 04 load as 0x01020304, and store reverses it.
        return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
               static_cast<uint32_t>(b[2]) << 8 | b[3];
    }
    static void store(uint8_t* b, uint32_t w) {
        b[0] = static_cast<uint8_t>(w >> 24);
        b[1] = static_cast<uint8_t>(w >> 16);
        b[2] = static_cast<uint8_t>(w >> 8);
        b[3] = static_cast<uint8_t>(w);
    }
    uint32_t f(uint32_t x) const {
        return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xFF]) ^ m_s[2][(x >> 8) & 0xFF]) + m_s[3][x & 0xFF];
    }
    void encipher(uint32_t& l, uint32_t& r) const {
        for (int i = 0; i < 16; ++i) {
            l ^= m_p[i];
            r ^= f(l);
            std::swap(l, r);
        }
        // Undoes the last round's swap before the two remaining subkeys go in.
        std::swap(l, r);
        r ^= m_p[16];
        l ^= m_p[17];
    }
    void decipher(uint32_t& l, uint32_t& r) const {
        // The same network with the subkeys taken backwards, 17 down to 0, which inverts encipher.
        for (int i = 17; i > 1; --i) {
            l ^= m_p[i];
            r ^= f(l);
            std::swap(l, r);
        }
        std::swap(l, r);
        r ^= m_p[1];
        l ^= m_p[0];
    }

    uint32_t m_p[18];
    uint32_t m_s[4][256];
    uint8_t m_chain[8];
    bool m_cbc;
    bool m_encrypt;
};

}  // namespace

// An index out of range yields the Blowfish row rather than reading past the table.
const CipherInfo& cipher_info(unsigned algorithm) { return k_ciphers[algorithm < CipherCount ? algorithm : 0]; }

int cipher_key_bits(unsigned algorithm, int64_t requested, bool export_strength) {
    if (algorithm == CipherBlowfish) {
        // 576 bits are the 72 bytes the key schedule can absorb. Negative requests become 0, and
        // lengths are not rounded to whole bytes.
        const int64_t most = export_strength ? 56 : 576;
        return static_cast<int>(std::clamp<int64_t>(requested, 0, most));
    }
    if (export_strength) return 0;
    // Rounds up to the next AES size: 129 gives 192, while anything above 192, even 300, gives
    // 256.
    if (requested <= 128) return 128;
    if (requested <= 192) return 192;
    return 256;
}

std::unique_ptr<BlockCipher> make_own_blowfish(const uint8_t* key, unsigned key_bytes, bool cbc, bool encrypt,
                                               const uint8_t* iv) {
    return std::make_unique<OwnBlowfish>(key, key_bytes, cbc, encrypt, iv);
}

std::unique_ptr<BlockCipher> make_block_cipher(unsigned algorithm, const uint8_t* key, unsigned key_bytes, bool cbc,
                                               bool encrypt, const uint8_t* iv) {
    const LibCrypto* lib = libcrypto();
    if (algorithm == CipherBlowfish) {
        if (lib && libcrypto_legacy_ciphers()) {
            // A null result here is not final: control drops to the built-in cipher.
            if (auto c = make_evp(*lib, cbc ? "BF-CBC" : "BF-ECB", key, key_bytes, true, encrypt, iv)) return c;
        }
        return make_own_blowfish(key, key_bytes, cbc, encrypt, iv);
    }
    if (!lib) return nullptr;
    char name[16];
    // The length is part of the name: 16 bytes with CBC gives AES-128-CBC. A size AES lacks makes
    // a name the fetch cannot find, so the result is null.
    std::snprintf(name, sizeof name, "AES-%u-%s", key_bytes * 8, cbc ? "CBC" : "ECB");
    return make_evp(*lib, name, key, key_bytes, false, encrypt, iv);
}

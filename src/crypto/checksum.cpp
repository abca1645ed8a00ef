#include "crypto/checksum.h"

#include <cstring>

#include "crypto/libcrypto.h"

#include "base/chars.h"

uint32_t tcp_checksum(const uint8_t* bytes, size_t length) {
    // Summed in 64 bits so long inputs keep every carry; folding until
    // nothing is left above 16 bits gives the same result as a 32-bit sum
    // for inputs short enough not to overflow one.
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2) sum += static_cast<uint32_t>(bytes[i]) << 8 | bytes[i + 1];
    if (i < length) sum += bytes[i];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return ~static_cast<uint32_t>(sum) & 0xFFFF;
}

namespace {

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
}

// Four folded bytes as a little-endian word.
inline uint32_t word_at(const uint8_t* k) {
    return static_cast<uint32_t>(upper_case_table[k[0]]) | static_cast<uint32_t>(upper_case_table[k[1]]) << 8 |
           static_cast<uint32_t>(upper_case_table[k[2]]) << 16 | static_cast<uint32_t>(upper_case_table[k[3]]) << 24;
}

const DigestInfo k_digests[] = {
    {"sha1", 20, 64},
    {"md5", 16, 64},
};

const EVP_MD* evp_of(const LibCrypto& lib, DigestMethod method) {
    return method == DigestMethod::Sha1 ? lib.EVP_sha1() : lib.EVP_md5();
}

// One digest over up to two pieces.
bool digest_pieces(const LibCrypto& lib, const EVP_MD* md, const uint8_t* a, size_t a_length, const uint8_t* b,
                   size_t b_length, uint8_t* out) {
    EVP_MD_CTX* ctx = lib.EVP_MD_CTX_new();
    if (!ctx) return false;
    bool ok = lib.EVP_DigestInit_ex(ctx, md, nullptr) == 1 && lib.EVP_DigestUpdate(ctx, a, a_length) == 1 &&
              (b_length == 0 || lib.EVP_DigestUpdate(ctx, b, b_length) == 1) &&
              lib.EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
    lib.EVP_MD_CTX_free(ctx);
    return ok;
}

}  // namespace

uint32_t lookup2_hash(const uint8_t* k, size_t length) {
    uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = 0x9e3779b9;
    size_t left = length;
    for (; left >= 12; k += 12, left -= 12) {
        a += word_at(k);
        b += word_at(k + 4);
        c += word_at(k + 8);
        mix(a, b, c);
    }
    c += static_cast<uint32_t>(length);
    auto at = [&](size_t i) -> uint32_t { return upper_case_table[k[i]]; };
    // The low byte of c holds the length, so c takes the tail from byte 1 on.
    switch (left) {
    case 11: c += at(10) << 24; [[fallthrough]];
    case 10: c += at(9) << 16; [[fallthrough]];
    case 9: c += at(8) << 8; [[fallthrough]];
    case 8: b += at(7) << 24; [[fallthrough]];
    case 7: b += at(6) << 16; [[fallthrough]];
    case 6: b += at(5) << 8; [[fallthrough]];
    case 5: b += at(4); [[fallthrough]];
    case 4: a += at(3) << 24; [[fallthrough]];
    case 3: a += at(2) << 16; [[fallthrough]];
    case 2: a += at(1) << 8; [[fallthrough]];
    case 1: a += at(0); break;
    default: break;
    }
    mix(a, b, c);
    return c;
}

const DigestInfo& digest_info(DigestMethod method) { return k_digests[static_cast<unsigned>(method)]; }

bool digest_bytes(DigestMethod method, const uint8_t* data, size_t length, const uint8_t* key, size_t key_length,
                  uint8_t* out) {
    const LibCrypto* lib = libcrypto();
    if (!lib) return false;
    const EVP_MD* md = evp_of(*lib, method);
    const DigestInfo& info = digest_info(method);
    if (!key) return digest_pieces(*lib, md, data, length, nullptr, 0, out);

    // HMAC: a key longer than a block is replaced by its digest, then
    // zero-padded to the block length.
    uint8_t block[64] = {};
    if (key_length > info.block_length) {
        if (!digest_pieces(*lib, md, key, key_length, nullptr, 0, block)) return false;
    } else if (key_length) {
        std::memcpy(block, key, key_length);
    }
    uint8_t pad[64];
    for (unsigned i = 0; i < info.block_length; ++i) pad[i] = block[i] ^ 0x36;
    uint8_t inner[DigestMaxLength];
    if (!digest_pieces(*lib, md, pad, info.block_length, data, length, inner)) return false;
    for (unsigned i = 0; i < info.block_length; ++i) pad[i] = block[i] ^ 0x5c;
    return digest_pieces(*lib, md, pad, info.block_length, inner, info.digest_length, out);
}

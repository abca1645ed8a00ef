#pragma once
// Checksums and digests over bytes: the 24-bit CRC (see values/symbols.h),
// the Internet checksum, the lookup2 hash, and SHA-1 / MD5 with HMAC.

#include <cstddef>
#include <cstdint>

// The Internet checksum: big-endian 16-bit words summed, an odd final byte
// added as a low-order value, folded and complemented to 16 bits.
uint32_t tcp_checksum(const uint8_t* bytes, size_t length);

// Bob Jenkins' lookup2 hash of [bytes] mapped through the upper-case table,
// all three state words starting at 0x9e3779b9.
uint32_t lookup2_hash(const uint8_t* bytes, size_t length);

// The digest methods, in table order.
enum class DigestMethod : unsigned { Sha1, Md5 };

struct DigestInfo {
    const char* word;
    unsigned digest_length;
    unsigned block_length;
};
const DigestInfo& digest_info(DigestMethod method);

constexpr unsigned DigestMaxLength = 20;

// The digest of [data] into [out] (digest_length bytes); with [key] the
// HMAC of the data under that key. Returns false when the library fails.
bool digest_bytes(DigestMethod method, const uint8_t* data, size_t length, const uint8_t* key, size_t key_length,
                  uint8_t* out);

#pragma once
// The block ciphers of the crypt port: Blowfish and Rijndael (AES), each in
// ECB or CBC mode, over whole blocks. The work is libcrypto's (AES through
// its EVP layer, so it runs on the processor's AES instructions; Blowfish
// through its legacy provider, or a Blowfish of our own when that provider
// is not installed).

#include <cstddef>
#include <cstdint>
#include <memory>

// One row of the cipher table.
struct CipherInfo {
    const char* word;         // the `algorithm` word
    uint32_t key_state_size;  // what `keystatesize` reports
    uint32_t block_size;
    uint32_t max_key_bytes;   // the longest key the algorithm can use
};

constexpr unsigned CipherBlowfish = 0;
constexpr unsigned CipherRijndael = 1;
constexpr unsigned CipherCount = 2;
constexpr unsigned CipherMaxBlock = 16;

const CipherInfo& cipher_info(unsigned algorithm);

// The key length in bits that [algorithm] uses when [requested] bits are
// asked for (with [export_strength], the reduced export strength); 0 when
// it refuses.
int cipher_key_bits(unsigned algorithm, int64_t requested, bool export_strength);

// A keyed cipher running one way in one mode; the CBC chaining value lives
// inside and carries from one call to the next.
class BlockCipher {
public:
    virtual ~BlockCipher() = default;
    // Enciphers or deciphers [length] bytes, a whole number of blocks, from
    // [in] to [out] (which may be the same). False when the library fails.
    virtual bool process(const uint8_t* in, uint8_t* out, size_t length) = 0;
    // Replaces the chaining value (CBC; ignored in ECB).
    virtual bool set_chaining(const uint8_t* value) = 0;
};

// A cipher of [algorithm] keyed with [key_bytes] bytes of [key]; [iv] is
// one block. Null when the library cannot provide it.
std::unique_ptr<BlockCipher> make_block_cipher(unsigned algorithm, const uint8_t* key, unsigned key_bytes, bool cbc,
                                               bool encrypt, const uint8_t* iv);
// The same, always with our own Blowfish (for tests: it must agree with the
// library's).
std::unique_ptr<BlockCipher> make_own_blowfish(const uint8_t* key, unsigned key_bytes, bool cbc, bool encrypt,
                                               const uint8_t* iv);

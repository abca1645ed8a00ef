// The crypt port through source text: key lengths and the strength rule,
// the locals, streaming across writes, the count-byte padding and every
// refusal. What the ciphers produce is checked against the openssl command
// in crypt_interop_test.cpp; here the known-answer vectors are the
// published ones (FIPS 197 for AES, Schneier's for Blowfish).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/cipher.h"
#include "crypto/libcrypto.h"
#include "test_eval.h"
#include "torture_scope.h"

namespace {

struct Case {
    const char* source;
    const char* expected;
};

// `cr` runs [data] through a new port in pieces of [size] bytes, finishes
// it and reads everything back in 7-byte reads; the other words only
// shorten the cases.
const char* const k_prelude = R"(
    cr: func [dir alg chaining k v pad data size /local p out buf] [
        p: open make port! [scheme: 'crypt direction: dir algorithm: alg block-chaining: chaining
            key: k init-vector: v padding: pad]
        while [not tail? data] [write-io p data size data: skip data size]
        update p
        out: make binary! 0
        buf: make binary! 8
        while [0 < read-io p buf 8] [append out buf clear buf]
        close p
        out
    ]
    mk: func [spec] [make port! append copy [scheme: 'crypt direction: 'encrypt] spec]
    k16: #{000102030405060708090A0B0C0D0E0F}
    pt20: #{0102030405060708090A0B0C0D0E0F1011121314}
    true
)";

const Case k_cases[] = {
    // Known answers: AES-128 (FIPS 197 appendix C.1) and Blowfish with an
    // all-zero and an all-one key (Schneier's test vectors).
    {"cr 'encrypt 'rijndael 'ecb k16 none false #{00112233445566778899AABBCCDDEEFF} 16",
     "#{69C4E0D86A7B0430D8CDB78070B4C55A}"},
    {"cr 'encrypt 'blowfish 'ecb #{0000000000000000} none false #{0000000000000000} 8", "#{4EF997456198DD78}"},
    {"cr 'encrypt none 'ecb #{FFFFFFFFFFFFFFFF} none false #{FFFFFFFFFFFFFFFF} 8", "#{51866FD5B85ECB8A}"},
    {"cr 'decrypt 'blowfish 'ecb #{FFFFFFFFFFFFFFFF} none false #{51866FD5B85ECB8A} 3", "#{FFFFFFFFFFFFFFFF}"},

    // Key lengths: strength only ever lowers the key's own length.
    {"p: mk [key: k16 strength: 40] reduce [p/strength p/locals/keystatesize p/locals/blocksize]", "[40 4168 8]"},
    {"p: mk [key: k16 strength: 1000] p/strength", "128"},
    {"p: mk [key: k16 strength: 'export] p/strength", "56"},
    {"p: mk [key: #{0102} strength: 'export] p/strength", "16"},
    {"p: mk [key: head insert/dup copy #{} #{01} 100] p/strength", "576"},
    {"p: mk [key: #{0102030405060708090A0B0C0D0E0F1011121314} algorithm: 'rijndael] "
     "reduce [p/strength p/locals/keystatesize p/locals/blocksize]",
     "[192 520 16]"},
    {"p: mk [key: {short} algorithm: 'rijndael] p/strength", "128"},
    {"p: mk [key: head insert/dup copy #{} #{01} 40 algorithm: 'rijndael] p/strength", "256"},
    // A 40-bit key is the first five key bytes; a short AES key is
    // zero-filled.
    {"equal? cr 'encrypt 'blowfish 'cbc k16 none false pt20 20 cr 'encrypt 'blowfish 'cbc #{0001020304} none "
     "false pt20 20",
     "false"},
    {"p: mk [key: k16 strength: 40] equal? cr 'encrypt 'blowfish 'cbc k16 none false pt20 20 "
     "cr 'encrypt 'blowfish 'cbc #{0001020304FFFF} none false pt20 20",
     "false"},
    {"equal? cr 'encrypt 'rijndael 'cbc {abc} none false pt20 20 "
     "cr 'encrypt 'rijndael 'cbc #{61626300000000000000000000000000} none false pt20 20",
     "true"},

    // The locals as init leaves them.
    {"p: mk [key: k16 direction: 'encrypt padding: true block-chaining: 'ecb] l: p/locals "
     "reduce [l/encrypt l/algorithm l/block-chaining l/padding length? l/keystate l/blockbuf l/inbuf l/init-vector]",
     "[true 0 0 true 4168 #{} #{} #{0000000000000000}]"},
    {"p: mk [key: k16 direction: 'decrypt algorithm: 'rijndael init-vector: k16] l: p/locals "
     "reduce [l/encrypt l/algorithm l/block-chaining l/padding equal? l/init-vector k16]",
     "[false 1 1 false true]"},

    // Padding: 20 bytes give three blocks whose last byte counts the four
    // bytes added; a whole block of padding follows 16 bytes; without
    // padding update zero-fills the last block.
    {"c: cr 'encrypt 'blowfish 'cbc k16 none true pt20 20 length? c", "24"},
    {"last cr 'decrypt 'blowfish 'cbc k16 none false c 24", "4"},
    {"equal? pt20 cr 'decrypt 'blowfish 'cbc k16 none true c 24", "true"},
    {"length? cr 'encrypt 'blowfish 'cbc k16 none true copy/part pt20 16 16", "24"},
    {"cr 'decrypt 'blowfish 'ecb k16 none false cr 'encrypt 'blowfish 'ecb k16 none true #{} 1 8",
     "#{0000000000000008}"},
    {"p: open mk [direction: 'encrypt key: k16] write-io p pt20 20 n: length? p/locals/inbuf update p "
     "r: reduce [n length? p/locals/inbuf] close p r",
     "[16 24]"},
    {"skip cr 'decrypt 'blowfish 'cbc k16 none false cr 'encrypt 'blowfish 'cbc k16 none false pt20 20 8 16",
     "#{1112131400000000}"},
    {"equal? pt20 cr 'decrypt 'rijndael 'cbc k16 k16 true cr 'encrypt 'rijndael 'cbc k16 k16 true pt20 7 5",
     "true"},

    // Streaming: every split of the data gives what one write gives, and
    // the chaining value carries from write to write.
    {"all-ok: true whole: cr 'encrypt 'rijndael 'cbc k16 k16 true d: head insert/dup copy #{} pt20 3 60 "
     "repeat n 17 [if not equal? whole cr 'encrypt 'rijndael 'cbc k16 k16 true d n [all-ok: false]] all-ok",
     "true"},
    {"all-ok: true repeat n 17 [if not equal? d cr 'decrypt 'rijndael 'cbc k16 k16 true whole n [all-ok: false]] "
     "all-ok",
     "true"},
    {"all-ok: true whole: cr 'encrypt 'blowfish 'cbc k16 none false d 60 "
     "repeat n 9 [if not equal? whole cr 'encrypt 'blowfish 'cbc k16 none false d n [all-ok: false]] all-ok",
     "true"},
    {"p: open mk [direction: 'encrypt key: k16] write-io p pt20 5 a: copy p/locals/blockbuf "
     "write-io p skip pt20 5 15 r: reduce [a p/locals/blockbuf equal? p/locals/init-vector skip p/locals/inbuf 8] "
     "close p r",
     "[#{0102030405} #{11121314} true]"},
    // Writing after update goes on from the current chaining value; CBC
    // makes the second block differ from the first, ECB does not.
    {"p: open mk [direction: 'encrypt key: k16] write-io p #{0000000000000000} 8 update p "
     "write-io p #{0000000000000000} 8 update p r: copy p close p equal? copy/part r 8 skip r 8",
     "false"},
    {"p: open mk [direction: 'encrypt key: k16 block-chaining: 'ecb] write-io p #{0000000000000000} 8 update p "
     "write-io p #{0000000000000000} 8 update p r: copy p close p equal? copy/part r 8 skip r 8",
     "true"},
    // A chaining value a script sets is the one used next.
    {"p: open mk [direction: 'encrypt key: k16] p/locals/init-vector: #{0102030405060708} "
     "write-io p #{0000000000000000} 8 r: copy p close p "
     "equal? r cr 'encrypt 'blowfish 'cbc k16 #{0102030405060708} false #{0000000000000000} 8",
     "true"},
    // A second update adds no second padding block.
    {"p: open mk [direction: 'encrypt key: k16 padding: true] write-io p pt20 20 update p update p "
     "r: length? copy p close p r",
     "24"},
    // The output buffer shrinks back once drained; nothing to read is 0.
    {"p: open mk [direction: 'encrypt key: k16] write-io p d 60 b: make binary! 100 read-io p b 99 "
     "r: reduce [length? b length? p/locals/inbuf read-io p b 10] close p r",
     "[56 0 0]"},
    // The port's own buffer written back into it.
    {"p: open mk [direction: 'encrypt key: k16] write-io p d 60 "
     "write-io p p/locals/inbuf length? p/locals/inbuf update p r: copy p close p length? r",
     "120"},
    // Ciphertext and plaintext are bytes, whatever mode the port was opened in.
    {"p: open mk [direction: 'decrypt key: k16] write-io p cr 'encrypt 'blowfish 'cbc k16 none false #{0D0A0D} 3 8 "
     "update p r: copy p close p r",
     "#{0D0A0D0000000000}"},

    // Refusals, each an invalid-spec that names the field but never the key.
    {"mk [direction: 'sideways key: k16]", "error 505"},
    {"e: disarm try [mk [direction: 'encrypt key: 12345]] e/arg1", "key"},
    {"mk [direction: 'encrypt]", "error 505"},
    {"e: disarm try [mk [direction: 'encrypt key: k16 algorithm: 'des]] e/arg1", "des"},
    {"mk [direction: 'encrypt key: k16 algorithm: 'rijndael strength: 'export]", "error 505"},
    {"e: disarm try [mk [direction: 'encrypt key: #{} ]] e/arg1", "strength"},
    {"mk [direction: 'encrypt key: k16 strength: 7]", "error 505"},
    {"mk [direction: 'encrypt key: k16 strength: -1]", "error 505"},
    // A chaining value of the wrong size, or not a binary, is refused
    // rather than cut or padded.
    {"mk [direction: 'encrypt key: k16 init-vector: #{0102}]", "error 505"},
    {"mk [direction: 'encrypt key: k16 algorithm: 'rijndael init-vector: #{0001020304050607}]", "error 505"},
    {"mk [direction: 'encrypt key: k16 init-vector: {abcdefgh}]", "error 505"},
    // Truncated ciphertext: the partial block stays, nothing comes out.
    {"p: open mk [direction: 'decrypt key: k16] write-io p #{0102030405} 5 e: disarm try [update p] "
     "r: reduce [e/code e/arg1 p/locals/blockbuf length? p/locals/inbuf] close p r",
     "[505 blockbuf #{0102030405} 0]"},
    // A padding count that is no count, or reaches into what was read
    // already, leaves the data in the buffer.
    {"c: cr 'encrypt 'blowfish 'cbc k16 none false #{0102030405060700} 8 "
     "p: open mk [direction: 'decrypt key: k16 padding: true] write-io p c 8 e: disarm try [update p] "
     "r: reduce [e/code e/arg1 copy p] close p r",
     "[505 padding #{0102030405060700}]"},
    {"c: cr 'encrypt 'blowfish 'cbc k16 none false #{0102030405060709} 8 "
     "p: open mk [direction: 'decrypt key: k16 padding: true] write-io p c 8 e: disarm try [update p] close p e/code",
     "505"},
    {"c: cr 'encrypt 'blowfish 'cbc k16 none true #{01020304} 4 "
     "p: open mk [direction: 'decrypt key: k16 padding: true] write-io p c 8 b: make binary! 10 read-io p b 6 "
     "e: disarm try [update p] r: reduce [e/code copy p] close p r",
     "[505 #{0004}]"},
    // Broken locals and the wrong state.
    {"p: open mk [direction: 'encrypt key: k16] p/locals/blockbuf: 5 e: disarm try [write-io p pt20 20] close p e/code",
     "505"},
    {"p: open mk [direction: 'encrypt key: k16] p/locals/init-vector: #{01} e: disarm try [write-io p pt20 20] close p "
     "e/code",
     "505"},
    {"p: open mk [direction: 'encrypt key: k16] p/locals/inbuf: none e: disarm try [write-io p pt20 20] close p e/code",
     "505"},
    {"p: mk [direction: 'encrypt key: k16] p/locals/keystate: #{00} e: disarm try [open p] e/code", "505"},
    {"p: mk [direction: 'encrypt key: k16] poke p/locals/keystate 1 255 e: disarm try [open p] e/arg1", "keystate"},
    {"p: mk [direction: 'encrypt key: k16] p/locals/algorithm: 9 e: disarm try [open p] e/code", "505"},
    {"p: mk [direction: 'encrypt key: k16] insert p {x}", "error 501"},
    {"p: open mk [direction: 'encrypt key: k16] e: disarm try [query p] close p e/code", "323"},
    {"p: open mk [direction: 'encrypt key: k16] close p e: disarm try [write-io p pt20 20] e/code", "501"},
    // Opened again, the port goes on from the locals.
    {"p: open mk [direction: 'encrypt key: k16 padding: true] write-io p pt20 20 update p r: copy p close p "
     "open p write-io p pt20 20 update p r2: copy p close p "
     "reduce [length? r2 equal? r r2]",
     "[24 false]"},
};

class CryptPort : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(eval_text(k_prelude), "true"); }

    static void run_cases() {
        for (const Case& c : k_cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
    }
};

TEST_F(CryptPort, Cases) { run_cases(); }

TEST_F(CryptPort, CasesUnderTorture) {
    const TortureScope torture;
    run_cases();
}

// Our own Blowfish stands in when the library's legacy provider is
// missing: it must agree with the library for every key length, in both
// modes and both directions.
TEST(OwnBlowfish, AgreesWithTheLibrary) {
    ASSERT_TRUE(libcrypto());
    if (!libcrypto_legacy_ciphers()) GTEST_SKIP() << "no legacy provider to compare with";
    uint8_t key[72], data[64], iv[8], a[64], b[64];
    for (unsigned i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
    for (unsigned i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    for (unsigned i = 0; i < sizeof iv; ++i) iv[i] = static_cast<uint8_t>(0xA0 + i);
    for (unsigned length = 1; length <= 72; ++length)
        for (bool cbc : {false, true})
            for (bool encrypt : {false, true}) {
                auto lib = make_block_cipher(CipherBlowfish, key, length, cbc, encrypt, iv);
                auto own = make_own_blowfish(key, length, cbc, encrypt, iv);
                ASSERT_TRUE(lib && own);
                // In two calls, so the chaining value must carry.
                ASSERT_TRUE(lib->process(data, a, 24) && lib->process(data + 24, a + 24, 40));
                ASSERT_TRUE(own->process(data, b, 24) && own->process(data + 24, b + 24, 40));
                EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "key length " << length << " cbc " << cbc;
            }
}

}  // namespace

// The RSA, Diffie-Hellman and DSA natives through source text: the key
// objects and their Montgomery cache fields, every padding of rsa-encrypt,
// the field conversions and the errors; generation's progress output and
// the escape key. Agreement with the openssl command is in
// crypt_interop_test.cpp.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "crypto/pubkey.h"
#include "base/console_sink.h"
#include "test_eval.h"
#include "torture_scope.h"

namespace {

struct Case {
    const char* source;
    const char* expected;
};

// A 512-bit RSA key, the 768-bit prime of the first Oakley group and 1024-bit
// DSA parameters with a key pair.
const char* const k_prelude = R"(
    k: rsa-make-key rsa-generate-key k 512 65537
    k0: make k []  ; as generated: never used
    oakley: #{
        FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74
        020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437
        4FE1356D6D51C245E485B576625E7EC6F44C42E9A63A3620FFFFFFFFFFFFFFFF
    }
    dsa: dsa-make-key/generate 1024 dsa-generate-key dsa
    digest: checksum/secure {message}
    bytes: func [n] [head insert/dup copy #{} #{5A} n]
    true
)";

const Case k_cases[] = {
    // Key objects: fresh ones are distinct with every field none.
    {"a: rsa-make-key b: rsa-make-key a/n: 1 reduce [b/n length? first a same? a b]", "[none 27 false]"},
    {"a: rsa-make-key n: 0 foreach w next first a [if get in a w [n: n + 1]] n", "0"},
    {"a: dh-make-key reduce [length? first a a/p a/mont-flags]", "[11 none none]"},
    {"a: dsa-make-key reduce [length? first a a/q a/kinv]", "[14 none none]"},
    {"s: dsa-make-signature reduce [length? first s s/r s/s]", "[3 none none]"},

    // A generated key: binaries, and no cache until a key is used.
    {"reduce [k0/e length? k0/n binary? k0/d binary? k0/iqmp k0/n-mont-ri k0/p-mont-ri k0/q-mont-ri]",
     "[#{010001} 64 true true none none none]"},
    {"a: make k0 [] c: rsa-encrypt a #{01020304} reduce [length? c a/n-mont-ri a/n-mont-ni a/n-mont-flags "
     "equal? a/n-mont-n a/n a/p-mont-ri]",
     "[64 512 0 1 true none]"},
    {"a: make k0 [] rsa-encrypt/private a #{01} reduce [a/n-mont-ri a/p-mont-ri a/q-mont-ri a/p-mont-flags "
     "equal? a/q-mont-n a/q]",
     "[none 256 256 1 true]"},
    // A stored cache group goes on being used (and rewritten) as it is.
    {"c: rsa-encrypt k #{0102} equal? #{0102} rsa-encrypt/decrypt/private k c", "true"},

    // The default padding: block type 1 each way, so it is deterministic.
    {"equal? #{AABB} rsa-encrypt/decrypt k rsa-encrypt/private k #{AABB}", "true"},
    {"equal? #{AABB} rsa-encrypt/decrypt/private k rsa-encrypt k #{AABB}", "true"},
    {"equal? rsa-encrypt k #{AABB} rsa-encrypt k #{AABB}", "true"},
    {"length? rsa-encrypt k bytes 53", "64"},
    {"rsa-encrypt k bytes 54", "error 308"},
    {"e: disarm try [rsa-encrypt k bytes 54] e/arg1", "none"},
    // pkcs1: random filler when enciphering with the public key.
    {"equal? rsa-encrypt/padding k #{AABB} 'pkcs1 rsa-encrypt/padding k #{AABB} 'pkcs1", "false"},
    {"rsa-encrypt/decrypt/private/padding k rsa-encrypt/padding k #{AABB} 'pkcs1 'pkcs1", "#{AABB}"},
    {"rsa-encrypt/decrypt/padding k rsa-encrypt/private/padding k #{AABB} 'pkcs1 'pkcs1", "#{AABB}"},
    {"rsa-encrypt/decrypt/private/padding k rsa-encrypt/private k #{AABB} 'pkcs1", "error 308"},
    // oaep and ssl only from the public to the private key.
    {"rsa-encrypt/decrypt/private/padding k rsa-encrypt/padding k #{AABB} 'oaep 'oaep", "#{AABB}"},
    {"rsa-encrypt/decrypt/padding k bytes 64 'oaep", "error 308"},
    {"rsa-encrypt/private/padding k #{AABB} 'oaep", "error 308"},
    {"rsa-encrypt/decrypt/private/padding k rsa-encrypt/padding k #{AABB} 'ssl 'ssl", "#{AABB}"},
    {"c: rsa-encrypt/padding k #{AABB} 'ssl b: rsa-encrypt/decrypt/private/padding k c none "
     "reduce [copy/part b 2 copy/part skip b 53 9]",
     "[#{0002} #{030303030303030300}]"},
    // The ssl check wants the eight 3s: plain block type 2 fails it.
    {"rsa-encrypt/decrypt/private/padding k rsa-encrypt/padding k #{AABB} 'pkcs1 'ssl", "error 308"},
    {"rsa-encrypt/private/padding k #{AABB} 'ssl", "error 308"},
    {"rsa-encrypt/decrypt/padding k bytes 64 'ssl", "error 308"},
    // No padding: exactly k bytes in, k bytes out.
    {"rsa-encrypt/padding k #{01} none", "error 308"},
    {"length? rsa-encrypt/decrypt/padding k #{01} none", "64"},
    {"copy/part rsa-encrypt/decrypt/padding k rsa-encrypt/private/padding k join #{00} bytes 63 none none 2",
     "#{005A}"},
    {"e: disarm try [rsa-encrypt/padding k #{01} 'md5] reduce [e/code e/arg1]", "[305 md5]"},
    // Data longer than the modulus.
    {"rsa-encrypt/decrypt/private k bytes 65", "error 308"},

    // Field conversions: integers as their 32 bits, zero as the integer 0,
    // binaries from their position.
    {"a: make k [e: 65537] rsa-encrypt a #{01} a/e", "#{010001}"},
    {"a: make k [e: -1] rsa-encrypt a #{01} a/e", "#{FFFFFFFF}"},
    {"a: make k [e: next join #{00} k/e] rsa-encrypt a #{01} a/e", "#{010001}"},
    {"a: make k [] equal? rsa-encrypt a #{01} rsa-encrypt make k [n: join #{0000} k/n] #{01}", "true"},
    {"a: make k [dmp1: #{}] rsa-encrypt a #{01} a/dmp1", "0"},
    // Required fields: 305 with the field's value; nothing is written back.
    {"e: disarm try [rsa-encrypt/private make k [d: {secret}] #{01}] reduce [e/code e/arg1]", "[305 \"secret\"]"},
    {"rsa-encrypt/private make k [iqmp: none] #{01}", "error 305"},
    {"length? rsa-encrypt make k [d: none p: none] #{01}", "64"},
    {"rsa-encrypt make k [e: none] #{01}", "error 305"},
    {"rsa-encrypt make k [p: 1.5] #{01}", "error 305"},
    {"a: make k [n-mont-ri: none d: {x}] error? try [rsa-encrypt/private a #{01}] reduce [a/n-mont-ri a/d]",
     "[none \"x\"]"},
    {"rsa-encrypt make object! [n: k/n e: k/e] #{01}", "error 305"},
    // Cache groups: every field checked, the stored values never trusted.
    {"rsa-encrypt make k [n-mont-ri: {x}] #{01}", "error 305"},
    {"rsa-encrypt make k [n-mont-ri: 512 n-mont-rr: #{01} n-mont-n: #{01} n-mont-ni: 0 n-mont-n0: none "
     "n-mont-flags: 1] #{01}",
     "error 305"},
    {"rsa-encrypt make k [n-mont-ri: 512 n-mont-rr: #{01} n-mont-n: {x} n-mont-ni: 0 n-mont-n0: 1 "
     "n-mont-flags: 1] #{01}",
     "error 305"},
    {"a: make k [n-mont-ri: 64 n-mont-rr: #{01} n-mont-n: #{03} n-mont-ni: 0 n-mont-n0: 5 n-mont-flags: 1] "
     "c: rsa-encrypt a #{AB} reduce [a/n-mont-ri equal? a/n-mont-n k/n equal? #{AB} rsa-encrypt/decrypt/private a c]",
     "[512 true true]"},
    // Absurd keys fail cleanly.
    {"rsa-encrypt make k [n: bytes 3000] #{01}", "error 308"},
    {"rsa-encrypt make k [n: 0] #{01}", "error 308"},
    {"rsa-encrypt make k [n: 1] #{01}", "error 308"},
    {"rsa-encrypt/private make k [p: 4 q: 6] #{01}", "error 308"},
    {"rsa-generate-key rsa-make-key 100 65537", "error 308"},
    {"rsa-generate-key rsa-make-key 512 4", "error 308"},
    {"rsa-generate-key rsa-make-key 100000 65537", "error 308"},

    // Diffie-Hellman: g defaults to 5; the pair and the cache are filled.
    {"x: dh-make-key x/p: oakley dh-generate-key x "
     "reduce [x/g binary? x/priv-key binary? x/pub-key x/mont-ri x/mont-ni x/mont-flags equal? x/mont-n x/p]",
     "[#{05} true true 768 0 1 true]"},
    {"y: dh-make-key y/p: oakley dh-generate-key y equal? dh-compute-key x y/pub-key dh-compute-key y x/pub-key",
     "true"},
    {"equal? dh-compute-key x y/pub-key dh-compute-key make x [mont-ri: mont-rr: mont-n: mont-ni: mont-n0: "
     "mont-flags: none] y/pub-key",
     "true"},
    // A given private key is kept; the secret has no leading zero bytes.
    {"z: dh-make-key z/p: oakley z/priv-key: 1 dh-generate-key z reduce [z/priv-key z/pub-key]", "[#{01} #{05}]"},
    {"dh-compute-key z #{05}", "#{05}"},
    {"a: make z [] dh-compute-key a #{05} a/mont-ri", "768"},
    {"dh-compute-key make z [priv-key: none] #{05}", "error 305"},
    {"dh-compute-key z #{01}", "error 308"},
    {"dh-compute-key z oakley", "error 308"},
    {"a: dh-make-key error? try [dh-generate-key a] a/g", "5"},
    {"a: dh-make-key a/p: 23 dh-generate-key a", "error 314"},
    {"a: dh-make-key a/p: bytes 2000 dh-generate-key a", "error 314"},
    {"dh-make-key/generate 64 2", "error 308"},
    {"dh-generate-key make object! [p: 1]", "error 305"},

    // DSA.
    {"reduce [length? dsa/p length? dsa/q binary? dsa/priv-key dsa/mont-ri dsa/kinv dsa/r]",
     "[128 20 true 1024 none none]"},
    {"s: dsa-make-signature/sign dsa digest reduce [binary? s/r binary? s/s dsa-verify-signature dsa digest s]",
     "[true true true]"},
    {"dsa-verify-signature dsa checksum/secure {other} s", "false"},
    {"t: s dsa-verify-signature dsa digest make t [r: t/s s: t/r]", "false"},
    {"dsa-verify-signature make dsa [priv-key: none] digest s", "true"},
    {"dsa-make-signature/sign dsa join digest #{00}", "error 314"},
    {"dsa-make-signature/sign make dsa [priv-key: none] digest", "error 305"},
    {"dsa-verify-signature dsa digest make s [r: none]", "error 305"},
    {"dsa-verify-signature make dsa [pub-key: none] digest s", "error 305"},
    {"dsa-verify-signature dsa digest make object! [r: 1]", "error 305"},
    {"dsa-verify-signature make dsa [q: 7] digest s", "error 314"},
    {"a: dsa-make-key a/p: dsa/p a/q: dsa/q a/g: dsa/g a/priv-key: 5 dsa-generate-key a "
     "reduce [a/priv-key binary? a/pub-key a/mont-ri]",
     "[#{05} true 1024]"},
    {"a: make dsa [priv-key: none pub-key: none] dsa-generate-key a equal? a/priv-key dsa/priv-key", "false"},
    {"dsa-generate-key make dsa [g: none]", "error 305"},
    {"dsa-generate-key make dsa [q: 0 priv-key: none]", "error 314"},
};

class PublicKey : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(eval_text(k_prelude), "true"); }
    static void run_cases() {
        for (const Case& c : k_cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
    }
};

TEST_F(PublicKey, Cases) { run_cases(); }

TEST_F(PublicKey, CasesUnderTorture) {
    const TortureScope torture;
    run_cases();
}

// The bytes of a molded binary! (hex digits only).
std::vector<uint8_t> binary_of(const std::string& molded) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : molded.substr(2))
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The cache fields hold the values of the 32-bit convention, computed here
// the slow way: rr by doubling modulo n, n0 by checking n0 * n = -1.
TEST_F(PublicKey, MontgomeryFieldsHoldTheirValues) {
    ASSERT_EQ(eval_text("rsa-encrypt k #{01} k/n-mont-ri"), "512");
    const std::vector<uint8_t> n = binary_of(eval_text("k/n"));
    const std::vector<uint8_t> rr = binary_of(eval_text("k/n-mont-rr"));
    std::vector<uint8_t> r(n.size(), 0);
    r.back() = 1;
    auto at_least_n = [&] {
        for (size_t i = 0; i < n.size(); ++i)
            if (r[i] != n[i]) return r[i] > n[i];
        return true;
    };
    for (int step = 0; step < 2 * 512; ++step) {
        int carry = 0;
        for (size_t i = r.size(); i-- > 0;) {
            const int v = r[i] * 2 + carry;
            r[i] = static_cast<uint8_t>(v);
            carry = v >> 8;
        }
        if (carry || at_least_n()) {
            int borrow = 0;
            for (size_t i = r.size(); i-- > 0;) {
                const int v = r[i] - n[i] - borrow;
                r[i] = static_cast<uint8_t>(v);
                borrow = v < 0;
            }
        }
    }
    while (!r.empty() && r.front() == 0) r.erase(r.begin());
    EXPECT_EQ(rr, r);
    const uint32_t low = static_cast<uint32_t>(n[n.size() - 4]) << 24 | static_cast<uint32_t>(n[n.size() - 3]) << 16 |
                         static_cast<uint32_t>(n[n.size() - 2]) << 8 | n[n.size() - 1];
    const uint32_t n0 = static_cast<uint32_t>(std::stol(eval_text("k/n-mont-n0")));
    EXPECT_EQ(static_cast<uint32_t>(n0 * low), 0xFFFFFFFFu);
}

// The natives of a component script, in the order it defines them.
std::vector<std::string> defined_natives(const char* relative) {
    std::ifstream in(std::string(KESTO_SOURCE_DIR) + "/" + relative);
    std::vector<std::string> out;
    std::string line;
    const std::regex definition(R"(^([a-z-]+): native \[)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, definition)) out.push_back(m[1]);
    return out;
}

// The host tables bind by position: each must list the script's natives in
// the script's order, and each word must end up a native.
TEST(PublicKeyNatives, TablesMatchTheComponentScripts) {
#define KESTO_WORD(word, name) word,
    const std::vector<std::string> dhdsa = {KESTO_DHDSA_NATIVES(KESTO_WORD)};
    const std::vector<std::string> rsa = {KESTO_RSA_NATIVES(KESTO_WORD)};
#undef KESTO_WORD
    EXPECT_EQ(defined_natives("src/scripts/components/10-dhdsa.k"), dhdsa);
    EXPECT_EQ(defined_natives("src/scripts/components/11-rsa.k"), rsa);
    EXPECT_EQ(dhdsa.size(), dhdsa_native_count());
    EXPECT_EQ(rsa.size(), rsa_native_count());
    for (const auto* list : {&dhdsa, &rsa})
        for (const std::string& word : *list) EXPECT_EQ(eval_text("native? :" + word), "true") << word;
}

std::string g_printed;
void capture(const char* bytes, size_t length) { g_printed.append(bytes, length); }
void to_stdout(const char* bytes, size_t length) { std::fwrite(bytes, 1, length, stdout); }

// Generation prints its progress marks, and the escape key stops it: the
// native halts and the key object is left as it was. A 2048-bit RSA key
// takes the library's path that goes on after a refused progress call.
TEST(PublicKeyGeneration, ProgressAndEscape) {
    eval_text("1");
    g_printed.clear();
    set_console_writer(capture);
    EXPECT_EQ(eval_text("d: dh-make-key/generate 256 2 true"), "error 308");  // below the library's minimum
    EXPECT_EQ(eval_text("d: dh-make-key/generate 512 2 length? d/p"), "64");
    set_console_writer(to_stdout);
    EXPECT_FALSE(g_printed.empty());
    EXPECT_EQ(g_printed.find_first_not_of(".+*\n"), std::string::npos) << g_printed;

    // The console reports a key press once, as the terminal does.
    static int polls;
    polls = 0;
    set_escape_poll([] { return ++polls == 4; });
    bool halted = false;
    try {
        eval_text("a: rsa-make-key rsa-generate-key a 2048 65537");
    } catch (const HaltSignal&) {
        halted = true;
    }
    set_escape_poll(nullptr);
    EXPECT_TRUE(halted);
    EXPECT_EQ(polls, 4);  // stopped there and then, not when the library was done
    EXPECT_EQ(eval_text("a/n"), "none");
    polls = 0;
    set_escape_poll([] { return ++polls == 3; });
    halted = false;
    try {
        eval_text("dsa-make-key/generate 1024");
    } catch (const HaltSignal&) {
        halted = true;
    }
    set_escape_poll(nullptr);
    EXPECT_TRUE(halted);
}

}  // namespace

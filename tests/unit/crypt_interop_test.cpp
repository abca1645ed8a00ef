// The crypt port and the public-key natives against the openssl command:
// the same keys and data must give the same bytes (or be accepted) on both
// sides, in both directions. Keys cross over as DER files built with
// `openssl asn1parse -genconf` from the key objects' fields, and come back
// from `openssl pkey -text`.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "test_eval.h"

namespace {

using Bytes = std::string;

// The bytes are read as unsigned char, since a negative char would index outside digits. Upper
// case matters because kesto_hex and text_numbers also yield upper case, and the tests compare the
// strings directly.
std::string hex(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : b) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Reads two digits per byte and ignores an odd last digit. The text of a kesto_hex error does not
// pass for data: std::stoi throws when it reaches the pair "ro" of "error".
Bytes unhex(const std::string& h) {
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// Removes whole zero bytes, not single digits, and leaves at least one byte: "00C1" becomes "C1",
// "0000" becomes "00" and "010001" stays. openssl puts a zero byte before numbers whose top bit is
// set, so the same number can come in two spellings.
std::string strip_zeros(std::string h) {
    while (h.size() > 2 && h.compare(0, 2, "00") == 0) h.erase(0, 2);
    return h;
}

// Repeatable test data: seed 1 starts 11 94 17 in hex (17, 17 + 131, then 17 + 262 less 256). The
// i >> 3 term keeps the bytes from repeating with a period of 256.
Bytes pattern(size_t n, unsigned seed) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<char>((i * 131 + seed * 17 + (i >> 3)) & 0xFF));
    return b;
}

// A KESTO expression that yields a binary, as upper-case hex.
std::string kesto_hex(const std::string& expr) {
    std::string r = eval_text("enbase/base (" + expr + ") 16");
    // The error text is returned as it is, so a failed comparison shows the error instead of the
    // few hex digits that its letters contain.
    if (r.rfind("error", 0) == 0) return r;
    std::string out;
    // The first and last characters are the string's delimiters. Keeping only hex digits also
    // drops line breaks within the encoded text.
    for (char c : r.substr(1, r.size() - 2))
        if (std::isxdigit(static_cast<unsigned char>(c))) out.push_back(static_cast<char>(std::toupper(c)));
    return out;
}

class Interop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern_dir[] = "/tmp/kesto-crypt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern_dir), nullptr);
        s_dir = std::string(pattern_dir) + "/";
        ASSERT_EQ(std::system("openssl version > /dev/null 2>&1"), 0) << "the openssl command is needed";
        // cr stays defined in the interpreter for later eval_text calls. It writes data in pieces
        // of size bytes, calls update to finish the last block, and only then drains the port; buf
        // is cleared after each read so that no bytes are appended twice. Empty data skips the
        // write loop, so update alone decides what comes out.
        ASSERT_EQ(eval_text(R"(
            cr: func [dir alg chaining k v pad data size /local p out buf] [
                p: open make port! [scheme: 'crypt direction: dir algorithm: alg block-chaining: chaining
                    key: k init-vector: v padding: pad]
                while [not tail? data] [write-io p data size data: skip data size]
                update p
                out: make binary! 0
                buf: make binary! 64
                while [0 < read-io p buf 64] [append out buf clear buf]
                close p
                out
            ]
            true)"),
                  "true");
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + s_dir).c_str()); }

    static std::string path(const std::string& name) { return s_dir + name; }
    static void put(const std::string& name, const Bytes& bytes) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // an openssl command opens it.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    static Bytes get(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Runs openssl in the test's directory; its exit status.
    static int openssl(const std::string& args) {
        // Because of the cd, args can use bare names given to put. Every call overwrites out.txt
        // and err.txt, so output() has to be read before the next call, including calls made
        // inside make_der and der_integers.
        return std::system(("cd " + s_dir + " && openssl " + args + " > out.txt 2> err.txt").c_str());
    }
    static std::string output() { return get("out.txt"); }

    // The numbers of `openssl pkey -text` (or pkeyparam) output by label.
    static std::map<std::string, std::string> text_numbers(const std::string& text) {
        // Two layouts are handled: a label line followed by indented lines of colon-separated
        // bytes, and a small number on the label line itself, as in "publicExponent: 65537
        // (0x10001)".
        std::map<std::string, std::string> out;
        std::istringstream in(text);
        std::string line, label;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            if (line[0] != ' ') {
                const size_t colon = line.find(':');
                // An unindented line without a colon clears the label, so indented lines after it
                // are not added to the previous number.
                label = colon == std::string::npos ? "" : line.substr(0, colon);
                const size_t paren = line.find("(0x");
                if (!label.empty() && paren != std::string::npos) {
                    std::string h = line.substr(paren + 3, line.find(')', paren) - paren - 3);
                    // An odd digit count gets a leading zero to make whole bytes: 10001 becomes
                    // 010001, which can stand in a #{} binary.
                    if (h.size() % 2) h = "0" + h;
                    for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    out[label] = h;
                    // The number is complete, so clearing the label keeps a following indented
                    // line from adding digits to it.
                    label.clear();
                }
                continue;
            }
            if (label.empty()) continue;
            for (char c : line)
                if (std::isxdigit(static_cast<unsigned char>(c)))
                    out[label].push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
        // Done once the digits are joined, because the zero byte openssl prints before a large
        // modulus is part of its first indented line.
        for (auto& [k, v] : out) v = strip_zeros(v);
        return out;
    }
    // The INTEGERs of a DER file, in order, as hex.
    static std::vector<std::string> der_integers(const std::string& file) {
        std::vector<std::string> out;
        // The exit status is not looked at here; callers check the number of integers returned,
        // which is zero when nothing was parsed.
        openssl("asn1parse -inform DER -in " + file);
        std::istringstream in(output());
        std::string line;
        while (std::getline(in, line))
            if (line.find("INTEGER") != std::string::npos) out.push_back(strip_zeros(line.substr(line.rfind(':') + 1)));
        return out;
    }
    // A DER file from an asn1parse generator text.
    static void make_der(const std::string& file, const std::string& config) {
        put(file + ".cnf", config);
        // A failed ASSERT leaves only this helper, not the calling test; the test goes on and its
        // next openssl call meets the absent or old file.
        ASSERT_EQ(openssl("asn1parse -genconf " + file + ".cnf -out " + file + " -noout"), 0) << config;
    }

    // Static because the suite set-up fills it once for all tests. It ends in a slash, which
    // path() relies on.
    static std::string s_dir;
};

std::string Interop::s_dir;

// --- the crypt port ---------------------------------------------------------------------

struct CipherCase {
    // The first letter also tells the test whether the legacy provider is needed.
    const char* openssl;
    const char* algorithm;
    const char* chaining;
    unsigned key_bytes;
    // In bytes; it is also the length of the init-vector.
    unsigned block;
};

const CipherCase k_ciphers[] = {
    {"aes-128-cbc", "rijndael", "cbc", 16, 16},
    {"aes-192-cbc", "rijndael", "cbc", 24, 16},
    {"aes-256-ecb", "rijndael", "ecb", 32, 16},
    {"bf-cbc", "blowfish", "cbc", 16, 8},
    {"bf-ecb", "blowfish", "ecb", 16, 8},
};

// For each cipher, length and padding mode, openssl gets data that is already filled to whole
// blocks, while the port gets the bare data and has to do the filling itself. Equal ciphertext
// therefore checks the port's padding as well as its cipher.
TEST_F(Interop, CryptPortAgreesWithOpensslEnc) {
    for (const CipherCase& c : k_ciphers) {
        const Bytes key = pattern(c.key_bytes, 1);
        const Bytes iv = pattern(c.block, 2);
        // Only the Blowfish names start with b. OpenSSL 3 keeps that cipher in its legacy
        // provider, and naming one provider stops the default one from loading by itself, so both
        // are named.
        const bool legacy = c.openssl[0] == 'b';
        const std::string enc = std::string("enc -") + c.openssl + (legacy ? " -provider legacy -provider default" : "") +
                                " -nopad -K " + hex(key) + (std::string(c.chaining) == "cbc" ? " -iv " + hex(iv) : "");
        // In the order of cr's parameters after dir. The port is given the init-vector in ecb mode
        // too, where the openssl command gets none, so the results agree only if the port ignores
        // it there.
        const std::string kargs = std::string("'") + c.algorithm + " '" + c.chaining + " #{" + hex(key) + "} #{" +
                                  hex(iv) + "} ";
        const unsigned b = c.block;
        // These lengths sit around the block boundaries: 0, 1, 15, 16, 17, 31, 33 and 100 for a
        // 16-byte block. Only 2 * b + 1 is encrypted in every piece size from 1 to b + 1; the
        // others go in one write, as 1000 exceeds them all.
        for (unsigned length : {0u, 1u, b - 1, b, b + 1, 2 * b - 1, 2 * b + 1, 100u}) {
            const Bytes data = pattern(length, length);
            for (bool padded : {false, true}) {
                SCOPED_TRACE(std::string(c.openssl) + " length " + std::to_string(length) + (padded ? " padded" : ""));
                // What the port enciphers: the data zero-filled to whole
                // blocks, the last byte counting the bytes added when padded.
                Bytes full = data;
                // With 16-byte blocks, 17 bytes get 15 more in either mode. 16 bytes get a whole
                // extra block when padded and nothing otherwise, which is what the outer % b is
                // for. Padded data thus always gains at least one byte, so full.back() below
                // exists.
                const unsigned added = padded ? b - length % b : (b - length % b) % b;
                full.append(added, '\0');
                if (padded) full.back() = static_cast<char>(added);
                put("plain", full);
                ASSERT_EQ(openssl(enc + " -in plain -out cipher"), 0);
                const std::string expected = hex(get("cipher"));
                const std::string pad = padded ? "true " : "false ";
                // Written in pieces of every size up to one block and more.
                for (unsigned piece = 1; piece <= (length == 2 * b + 1 ? b + 1 : 1); ++piece)
                    EXPECT_EQ(kesto_hex("cr 'encrypt " + kargs + pad + "#{" + hex(data) + "} " +
                                        std::to_string(length == 2 * b + 1 ? piece : 1000)),
                              expected)
                        << "pieces of " << piece;
                // And back: openssl deciphers the port's output, the port
                // deciphers openssl's.
                const std::string mine = kesto_hex("cr 'encrypt " + kargs + pad + "#{" + hex(data) + "} 7");
                // These bytes were written in sevens, which divides neither block size, so writes
                // straddle block boundaries.
                put("mine", unhex(mine));
                ASSERT_EQ(openssl(enc + " -d -in mine -out back"), 0);
                // Because of -nopad openssl leaves the filling in place, so the result is full and
                // not data.
                EXPECT_EQ(hex(get("back")), hex(full));
                // Pieces of 1 and 5 bytes make the port collect ciphertext blocks across writes.
                // With padding it must return the bare data; without it the zero fill stays.
                for (unsigned piece : {1u, 5u, 1000u})
                    EXPECT_EQ(kesto_hex("cr 'decrypt " + kargs + pad + "#{" + expected + "} " + std::to_string(piece)),
                              hex(padded ? data : full));
            }
        }
    }
}

// --- RSA ------------------------------------------------------------------------------------

const char* const k_rsa_fields[] = {"n", "e", "d", "p", "q", "dmp1", "dmq1", "iqmp"};

TEST_F(Interop, RsaKeysWorkBothWays) {
    // A key made by KESTO, used by openssl.
    ASSERT_EQ(eval_text("k: rsa-make-key rsa-generate-key k 1024 65537 length? k/n"), "128");
    // A PKCS #1 private key is a sequence of version 0 and then the eight numbers in exactly the
    // order of k_rsa_fields. The names in the section are mere labels; the order decides.
    std::string config = "asn1=SEQUENCE:rsakey\n[rsakey]\nversion=INTEGER:0\n";
    for (const char* f : k_rsa_fields) config += std::string(f) + "=INTEGER:0x" + kesto_hex(std::string("k/") + f) + "\n";
    make_der("k.der", config);
    // 40 bytes fit both paddings under a 128-byte modulus: pkcs1 leaves 128 - 11 = 117 bytes and
    // oaep with SHA-1 leaves 128 - 42 = 86.
    const std::string msg = hex(pattern(40, 9));
    const std::string rsa = "pkeyutl -inkey k.der -keyform DER ";
    for (const char* padding : {"pkcs1", "oaep"}) {
        SCOPED_TRACE(padding);
        // Both encryption paddings contain random bytes, so ciphertexts cannot be compared; each
        // side decrypts what the other made.
        put("c", unhex(kesto_hex("rsa-encrypt/padding k #{" + msg + "} '" + padding)));
        ASSERT_EQ(openssl(rsa + "-decrypt -in c -pkeyopt rsa_padding_mode:" + padding), 0);
        EXPECT_EQ(hex(output()), msg);
        put("m", unhex(msg));
        ASSERT_EQ(openssl(rsa + "-encrypt -in m -out c2 -pkeyopt rsa_padding_mode:" + padding), 0);
        EXPECT_EQ(kesto_hex("rsa-encrypt/decrypt/private/padding k #{" + hex(get("c2")) + "} '" + padding), msg);
    }
    // Private-key encryption is a signature: the default padding and pkcs1
    // both give block type 1, which openssl recovers and makes.
    for (const char* refinement : {"", "/padding"}) {
        // An empty refinement points at its terminating zero, so no padding argument is passed and
        // the default is used.
        const std::string arg = *refinement ? " 'pkcs1" : "";
        put("s", unhex(kesto_hex(std::string("rsa-encrypt/private") + refinement + " k #{" + msg + "}" + arg)));
        ASSERT_EQ(openssl(rsa + "-verifyrecover -in s -pkeyopt rsa_padding_mode:pkcs1"), 0);
        EXPECT_EQ(hex(output()), msg);
        put("m", unhex(msg));
        ASSERT_EQ(openssl(rsa + "-sign -in m -out s2 -pkeyopt rsa_padding_mode:pkcs1"), 0);
        EXPECT_EQ(kesto_hex(std::string("rsa-encrypt/decrypt") + refinement + " k #{" + hex(get("s2")) + "}" + arg),
                  msg);
        // Type 1 is deterministic: both sides sign alike.
        EXPECT_EQ(hex(get("s2")), hex(get("s")));
    }
    // No padding: the raw operation.
    const std::string raw = "00" + hex(pattern(127, 3));
    put("r", unhex(raw));
    ASSERT_EQ(openssl(rsa + "-encrypt -in r -out rc -pkeyopt rsa_padding_mode:none"), 0);
    // none is unquoted here, so the script passes the value none and not a word as with 'pkcs1.
    EXPECT_EQ(kesto_hex("rsa-encrypt/padding k #{" + raw + "} none"), hex(get("rc")));
    EXPECT_EQ(kesto_hex("rsa-encrypt/decrypt/private/padding k #{" + hex(get("rc")) + "} none"), raw);

    // A key made by openssl, used by KESTO.
    ASSERT_EQ(openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out o.pem"), 0);
    ASSERT_EQ(openssl("pkey -in o.pem -text -noout"), 0);
    auto numbers = text_numbers(output());
    const char* labels[] = {"modulus", "publicExponent", "privateExponent", "prime1", "prime2",
                            "exponent1", "exponent2", "coefficient"};
    std::string make = "o: rsa-make-key";
    for (int i = 0; i < 8; ++i) {
        // Looking up a missing label inserts an empty string, so this check catches a label that
        // openssl did not print before it becomes an empty key field.
        ASSERT_FALSE(numbers[labels[i]].empty()) << labels[i];
        make += std::string(" o/") + k_rsa_fields[i] + ": #{" + numbers[labels[i]] + "}";
    }
    ASSERT_EQ(eval_text(make + " true"), "true");
    const std::string ork = "pkeyutl -inkey o.pem ";
    put("c", unhex(kesto_hex("rsa-encrypt/padding o #{" + msg + "} 'oaep")));
    ASSERT_EQ(openssl(ork + "-decrypt -in c -pkeyopt rsa_padding_mode:oaep"), 0);
    EXPECT_EQ(hex(output()), msg);
    put("m", unhex(msg));
    // With no padding option pkeyutl uses pkcs1, which is why the next line decrypts with 'pkcs1.
    ASSERT_EQ(openssl(ork + "-encrypt -in m -out c2"), 0);
    EXPECT_EQ(kesto_hex("rsa-encrypt/decrypt/private/padding o #{" + hex(get("c2")) + "} 'pkcs1"), msg);
    put("s", unhex(kesto_hex("rsa-encrypt/private o #{" + msg + "}")));
    ASSERT_EQ(openssl(ork + "-verifyrecover -in s"), 0);
    EXPECT_EQ(hex(output()), msg);
}

// --- Diffie-Hellman -------------------------------------------------------------------

TEST_F(Interop, DhSecretsAgree) {
    ASSERT_EQ(openssl("dhparam -out dh.pem 512"), 0);
    ASSERT_EQ(openssl("pkeyparam -in dh.pem -text -noout"), 0);
    auto params = text_numbers(output());
    ASSERT_FALSE(params["P"].empty());
    // The trailing true gives the script a known result; a stays defined for the later scripts.
    ASSERT_EQ(eval_text("a: dh-make-key a/p: #{" + params["P"] + "} a/g: #{" + params["G"] + "} dh-generate-key a true"),
              "true");
    ASSERT_EQ(openssl("genpkey -paramfile dh.pem -out b.pem"), 0);
    ASSERT_EQ(openssl("pkey -in b.pem -text -noout"), 0);
    auto b = text_numbers(output());
    ASSERT_FALSE(b["public-key"].empty());
    // KESTO's public key as a SubjectPublicKeyInfo for openssl.
    make_der("a.der", "asn1=SEQUENCE:spki\n[spki]\nalg=SEQUENCE:alg\npub=BITWRAP,INTEGER:0x" + kesto_hex("a/pub-key") +
                          "\n[alg]\noid=OID:dhKeyAgreement\nparams=SEQUENCE:params\n[params]\np=INTEGER:0x" +
                          params["P"] + "\ng=INTEGER:0x" + params["G"] + "\n");
    // openssl combines b's private key with a's public one, and KESTO below does the reverse. Both
    // get the same number only because the two keys share P and G.
    ASSERT_EQ(openssl("pkeyutl -derive -inkey b.pem -peerkey a.der -peerform DER -out secret"), 0);
    const std::string theirs = hex(get("secret"));
    const std::string mine = kesto_hex("dh-compute-key a #{" + b["public-key"] + "}");
    // Only openssl's result is stripped, so a leading zero byte in KESTO's would fail here too.
    EXPECT_EQ(mine, strip_zeros(theirs));
    EXPECT_NE(mine.substr(0, 2), "00");  // never a leading zero byte
}

// --- DSA --------------------------------------------------------------------------------

TEST_F(Interop, DsaSignaturesVerifyBothWays) {
    const Bytes message = pattern(300, 4);
    put("msg", message);
    // digest stays defined for all later scripts. openssl hashes the msg file itself, while KESTO
    // signs and verifies these 20 bytes.
    ASSERT_EQ(eval_text("digest: checksum/secure #{" + hex(message) + "} length? digest"), "20");

    // A key made by openssl.
    ASSERT_EQ(openssl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
                      "-pkeyopt dsa_paramgen_q_bits:160 -out dsap.pem"),
              0);
    ASSERT_EQ(openssl("genpkey -paramfile dsap.pem -out dsa.pem"), 0);
    ASSERT_EQ(openssl("pkey -in dsa.pem -pubout -out dsapub.pem"), 0);
    ASSERT_EQ(openssl("pkey -in dsa.pem -text -noout"), 0);
    auto n = text_numbers(output());
    ASSERT_FALSE(n["priv"].empty());
    ASSERT_EQ(eval_text("o: dsa-make-key o/priv-key: #{" + n["priv"] + "} o/pub-key: #{" + n["pub"] + "} o/p: #{" +
                        n["P"] + "} o/q: #{" + n["Q"] + "} o/g: #{" + n["G"] + "} true"),
              "true");
    ASSERT_EQ(openssl("dgst -sha1 -sign dsa.pem -out sig.der msg"), 0);
    // A DSA signature file is a sequence of r and then s, so rs[0] is r and rs[1] is s.
    auto rs = der_integers("sig.der");
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(eval_text("sig: dsa-make-signature sig/r: #{" + rs[0] + "} sig/s: #{" + rs[1] +
                        "} dsa-verify-signature o digest sig"),
              "true");
    // Uses the sig left by the previous script with another message's digest, showing that
    // verification does not accept just anything.
    EXPECT_EQ(eval_text("dsa-verify-signature o checksum/secure {other} sig"), "false");
    // Signs digest with the KESTO key named by key and wraps r and s for openssl. Each call
    // replaces s, so its fields are read right after signing.
    auto kesto_signature = [](const std::string& key, const std::string& file) {
        ASSERT_EQ(eval_text("s: dsa-make-signature/sign " + key + " digest true"), "true");
        make_der(file, "asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:0x" + kesto_hex("s/r") + "\ns=INTEGER:0x" +
                           kesto_hex("s/s") + "\n");
    };
    kesto_signature("o", "ksig.der");
    ASSERT_EQ(openssl("dgst -sha1 -verify dsapub.pem -signature ksig.der msg"), 0);
    EXPECT_NE(output().find("Verified OK"), std::string::npos);

    // A key made by KESTO.
    ASSERT_EQ(eval_text("k: dsa-make-key/generate 1024 dsa-generate-key k length? k/q"), "20");
    // openssl's DSA private key layout is version 0, p, q, g, the public number and then the
    // private one; swapping entries would give a different key.
    make_der("k.der", "asn1=SEQUENCE:dsakey\n[dsakey]\nversion=INTEGER:0\np=INTEGER:0x" + kesto_hex("k/p") +
                          "\nq=INTEGER:0x" + kesto_hex("k/q") + "\ng=INTEGER:0x" + kesto_hex("k/g") +
                          "\npub=INTEGER:0x" + kesto_hex("k/pub-key") + "\npriv=INTEGER:0x" +
                          kesto_hex("k/priv-key") + "\n");
    kesto_signature("k", "ksig2.der");
    // -prverify takes the public number from the private key file, so no separate public file is
    // needed as it was for dsa.pem.
    ASSERT_EQ(openssl("dgst -sha1 -prverify k.der -keyform DER -signature ksig2.der msg"), 0);
    EXPECT_NE(output().find("Verified OK"), std::string::npos);
    ASSERT_EQ(openssl("dgst -sha1 -sign k.der -keyform DER -out sig2.der msg"), 0);
    rs = der_integers("sig2.der");
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(eval_text("sig: dsa-make-signature sig/r: #{" + rs[0] + "} sig/s: #{" + rs[1] +
                        "} dsa-verify-signature k digest sig"),
              "true");
}

}  // namespace

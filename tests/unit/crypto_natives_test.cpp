// compress, decompress and checksum through source text. Expected digests
// and streams come from zlib and hashlib run over the same bytes.

#include <gtest/gtest.h>

#include <string>

#include "test_eval.h"

namespace {

struct Case {
    const char* source;
    const char* expected;
};

const Case k_compress_cases[] = {
    // An empty input is a zlib stream of nothing and a zero trailer.
    {"compress {}", "#{789C03000000000100000000}"},
    {"decompress compress {}", "\"\""},
    {"decompress compress {abc}", "\"abc\""},
    {"decompress compress next {xabc}", "\"abc\""},  // from the index
    {"decompress next #{00789C4B4C4A0600024D012703000000}", "\"abc\""},
    // A stream made by zlib itself, with the trailer appended.
    {"decompress #{789C4B4C4A0600024D012703000000}", "\"abc\""},
    {"decompress #{789C4B4C4A0600024D012702000000}", "error 316"},  // trailer understates
    {"decompress #{789C4B4C4A0600024D012704000000}", "error 321"},  // trailer overstates
    {"decompress #{789C4B4C4A0600024D0127000000FF}", "error 321"},  // negative trailer
    {"decompress #{789C4B4C4A0600024D0127FFFFFF7F}", "error 321"},  // far beyond what 15 bytes inflate to
    {"decompress #{789C4B4C4A06}", "error 321"},                     // stream cut short
    {"decompress #{0102030405060708}", "error 321"},
    {"e: disarm try [decompress #{0102030405060708}] negative? e/arg1", "true"},
    {"decompress #{010203}", "error 321"},
    {"decompress #{}", "error 321"},
    // Highly compressible data claims far more than 64 times its packed
    // size and still comes back whole.
    {"s: head insert/dup copy {} {a} 2000000 t: compress s (length? t) < 10000", "true"},
    {"equal? s decompress t", "true"},
};

const Case k_checksum_cases[] = {
    // The 24-bit CRC, over raw bytes without case folding.
    {"checksum {}", "0"},
    {"checksum {abc}", "1664899"},
    {"checksum #{616263}", "1664899"},
    {"checksum {ABC}", "6200626"},
    {"checksum next {xabc}", "1664899"},
    {"checksum {hello world}", "9224295"},
    // The Internet checksum, an odd last byte counting as a low-order byte.
    {"checksum/tcp #{0102}", "65277"},
    {"checksum/tcp #{01}", "65534"},
    {"checksum/tcp #{}", "65535"},
    {"checksum/tcp {abcde}", "15060"},
    // Enough 0xFFFF words to overflow a 32-bit sum.
    {"checksum/tcp head insert/dup copy #{} #{FF} 200000", "0"},
    // lookup2 over upper-cased bytes, modulo the size.
    {"checksum/hash {abc} 1000", "714"},
    {"checksum/hash {ABC} 1000", "714"},
    {"checksum/hash {hello world, this is longer than twelve} 1000", "770"},
    {"checksum/hash {abc} 0", "0"},
    {"checksum/hash {abc} -5", "0"},
    {"checksum/hash {} 1000", "993"},
    // Digests.
    {"checksum/secure {abc}", "#{A9993E364706816ABA3E25717850C26C9CD0D89D}"},
    {"checksum/secure {}", "#{DA39A3EE5E6B4B0D3255BFEF95601890AFD80709}"},
    {"equal? checksum/method {abc} 'sha1 checksum/secure {abc}", "true"},
    {"checksum/method {abc} 'md5", "#{900150983CD24FB0D6963F7D28E17F72}"},
    {"checksum/method {abc} 'MD5", "#{900150983CD24FB0D6963F7D28E17F72}"},
    {"checksum/method {abc} 'sha256", "error 305"},
    {"checksum/method/tcp {abc} 'md5", "#{900150983CD24FB0D6963F7D28E17F72}"},  // the method wins
    {"checksum/tcp/secure {abc}", "#{A9993E364706816ABA3E25717850C26C9CD0D89D}"},
    // HMAC; a key longer than the block is hashed first.
    {"checksum/key {The quick brown fox jumps over the lazy dog} {key}",
     "#{DE7C9B85B8B78AA6BC8A7A36F70A90701C9DB4D9}"},
    {"checksum/method/key {The quick brown fox jumps over the lazy dog} 'md5 {key}",
     "#{80070713463E7749B90C2DC24911E275}"},
    {"checksum/key {abc} {}", "#{9B4A918F398D74D3E367970ABA3CBE54E4D2B5D9}"},
    {"checksum/key {abc} #{000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F60616263}",
     "#{5FFBEB5D08A5B9EBC773E4B8B924C1B5B475DCBB}"},
};

template <size_t N>
void run_table(const Case (&cases)[N]) {
    for (const Case& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
}

TEST(Compression, Natives) { run_table(k_compress_cases); }
TEST(Checksum, Natives) { run_table(k_checksum_cases); }

// Collecting before every allocation finds a result left unguarded.
TEST(Checksum, TablesUnderTorture) {
    eval_text("1");
    const MemoryCounters saved = g_memory;
    g_memory.ballast_limit = 0;
    g_memory.ballast = 0;
    for (const Case& c : k_checksum_cases) {
        if (std::string(c.source).find("200000") == std::string::npos) {
            EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
        }
    }
    for (const Case& c : k_compress_cases) {
        if (std::string(c.source).find("2000000") == std::string::npos &&
            std::string(c.source).find("equal? s") == std::string::npos) {
            EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
        }
    }
    g_memory = saved;
}

}  // namespace

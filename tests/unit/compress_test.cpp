// The compressed-data format and the boot image stored in it.

#include <gtest/gtest.h>

#include <string>

#include "boot/boot_image.h"
#include "crypto/compress.h"
#include "eval/error.h"
#include "values/series.h"

namespace {

// The collector stays off: these tests hold series in C++ variables.
class CompressTest : public ::testing::Test {
protected:
    // The counters are copied before the collector is switched off, so the copy still holds the
    // earlier setting and TearDown can restore it.
    void SetUp() override {
        init_memory();
        m_saved = g_memory;
        g_memory.collector_enabled = false;
    }
    void TearDown() override { g_memory = m_saved; }

private:
    MemoryCounters m_saved;
};

std::string text_of(Series* s) { return std::string(reinterpret_cast<char*>(s->data), s->tail); }

// Reads the last four bytes as a little-endian length, so 88 13 00 00 in hex is 5000. The data
// must hold at least four bytes. The top byte is widened before its shift, since 0x80 shifted by
// 24 does not fit a signed int.
uint32_t trailer(const unsigned char* data, size_t size) {
    return data[size - 4] | data[size - 3] << 8 | data[size - 2] << 16 | static_cast<uint32_t>(data[size - 1]) << 24;
}

TEST_F(CompressTest, RoundTrip) {
    for (std::string text : {std::string(), std::string("abc"), std::string(100000, 'z')}) {
        Series* packed = compress_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        EXPECT_EQ(trailer(packed->data, packed->tail), text.size());
        Series* back = decompress_bytes(packed->data, packed->tail);
        EXPECT_EQ(text_of(back), text);
        free_series(packed);
        free_series(back);
    }
}

TEST_F(CompressTest, BadDataRaises) {
    std::string text(5000, 'q');
    Series* packed = compress_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    packed->data[packed->tail - 4] = 10;  // the trailer understates the length
    // 5000 is 0x1388, so both low bytes must change for the trailer to read 10.
    packed->data[packed->tail - 3] = 0;
    EXPECT_THROW(decompress_bytes(packed->data, packed->tail), RaisedError);
    EXPECT_EQ(last_error_number(), 316);
    packed->data[packed->tail - 1] = 0x80;  // a negative length is no length
    EXPECT_THROW(decompress_bytes(packed->data, packed->tail), RaisedError);
    EXPECT_EQ(last_error_number(), 321);
    // The last four bytes read as a plausible length of 9, so it is the eight bytes before them
    // that are refused as a stream.
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    EXPECT_THROW(decompress_bytes(junk, sizeof junk), RaisedError);
    EXPECT_EQ(last_error_number(), 321);
    EXPECT_LT(cell_int(last_error_arg(0)), 0);
    // Two bytes cannot even hold the trailer.
    EXPECT_THROW(decompress_bytes(junk, 2), RaisedError);
    EXPECT_EQ(last_error_number(), 321);
    free_series(packed);
}

TEST_F(CompressTest, BootImageTrailerIsItsLength) {
    EXPECT_GT(k_boot_image_size, 4u);
    Series* text = boot_image_text();
    EXPECT_EQ(trailer(k_boot_image, k_boot_image_size), text->tail);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text_of(text).rfind("; KESTO boot image", 0), 0u);
    free_series(text);
}

}  // namespace

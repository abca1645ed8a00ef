// The clipboard's edge between the program's Windows-1252 text and the
// display's UTF-8: every byte has a way out, and what comes back in is
// turned into Windows-1252 only when nothing would be lost.

#include <gtest/gtest.h>

#include "platform/clipboard.h"

TEST(ClipboardText, EveryWindows1252ByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = utf8_from_windows_1252(all);
    EXPECT_TRUE(valid_utf8(utf8));
    std::string back;
    ASSERT_TRUE(windows_1252_from_utf8(utf8, &back));
    EXPECT_EQ(back, all);
    EXPECT_EQ(utf8_from_windows_1252("\x80\x9F\xE9"), "\xE2\x82\xAC\xC5\xB8\xC3\xA9");
}

TEST(ClipboardText, ValidUtf8Only) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"plain", true},        {"\xC3\xA9", true},       {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},        {"\xE9", false},          {"\xC0\xAF", false},  // overlong "/"
        {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE2\x82", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
    std::string out = "unchanged";
    EXPECT_FALSE(windows_1252_from_utf8("\xE6\x97\xA5", &out));  // no byte for it
    EXPECT_FALSE(windows_1252_from_utf8("\xC3", &out));
    EXPECT_EQ(out, "unchanged");
}

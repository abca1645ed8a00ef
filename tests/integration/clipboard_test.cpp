// The clipboard through the real binary: kept inside the program without
// a display, and under a test X server shared with xclip in both
// directions, UTF-8 on the display and Windows-1252 in the program.

#include <gtest/gtest.h>

#include "../support/child_process.h"

#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using child_process::Child;

// Runs a shell command line; its standard output.
std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    pclose(p);
    return out;
}

TEST(Clipboard, InsideTheProgramWithoutADisplay) {
    Child k({KESTO_BINARY, "-qw", "--do",
             "print mold read clipboard:// "  // nothing stored yet
             "write clipboard:// {a^M^/b} print mold read clipboard:// "
             "write clipboard:// {cut^@off} print mold read clipboard:// "
             "p: open clipboard:// insert p 12 print mold copy p "  // not text: ignored
             "insert p at {xyz} 2 print mold copy p close p"},
            {"DISPLAY"});
    EXPECT_EQ(k.line(), "\"\"");
    EXPECT_EQ(k.line(), "\"a^/b\"");
    EXPECT_EQ(k.line(), "\"cut\"");
    EXPECT_EQ(k.line(), "\"cut\"");
    EXPECT_EQ(k.line(), "\"yz\"");
    EXPECT_EQ(k.wait(), 0);
}

class DisplayClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (shell("command -v Xvfb >/dev/null && command -v xclip >/dev/null && echo yes") != "yes\n") GTEST_SKIP() << "Xvfb or xclip missing";
        m_server = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp"});
        const std::string number = m_server->line();
        if (number.empty() || number[0] < '0' || number[0] > '9') GTEST_SKIP() << "Xvfb did not start: " << number;
        display = ":" + number;
    }
    // xclip on our display: [args] quoted for the shell.
    std::string xclip(const std::string& args) {
        return shell("DISPLAY=" + display + " timeout 10 xclip -selection clipboard " + args);
    }
    // Another program takes the clipboard with the bytes printf makes of
    // [octal_text].
    void put(const std::string& octal_text) {
        shell("printf '" + octal_text + "' | DISPLAY=" + display + " timeout 10 xclip -selection clipboard -i >/dev/null 2>&1");
    }
    // SDL and Xlib keep allocations until exit that the leak checker
    // would report as ours.
    std::vector<std::string> on_display() const { return {"DISPLAY=" + display, "ASAN_OPTIONS=detect_leaks=0"}; }
    std::string display;

private:
    std::unique_ptr<Child> m_server;
};

TEST_F(DisplayClipboard, SharedWithOtherProgramsBothWays) {
    // In: UTF-8 that Windows-1252 can hold arrives as Windows-1252 bytes,
    // CR LF as LF; text it cannot hold stays UTF-8.
    put("caf\\303\\251 \\342\\202\\254\\r\\nb");
    {
        Child k({KESTO_BINARY, "-qw", "--do", "print enbase/base to-binary read clipboard:// 16"},
                on_display());
        EXPECT_EQ(k.line(), "636166E920800A62");  // c a f é space € LF b
        EXPECT_EQ(k.wait(), 0);
    }
    put("\\346\\227\\245\\n");
    {
        Child k({KESTO_BINARY, "-qw", "--do", "print enbase/base to-binary read clipboard:// 16"},
                on_display());
        EXPECT_EQ(k.line(), "E697A50A");  // no Windows-1252 byte for it: kept as it came
        EXPECT_EQ(k.wait(), 0);
    }
    // Out: Windows-1252 text leaves as UTF-8, UTF-8 text as it is; the
    // program answers while it waits.
    for (const auto& [text, expected] : {std::pair<std::string, std::string>{"w^/z^(E9)^(80)", "w\nz\xC3\xA9\xE2\x82\xAC"},
                                         {"d^(C3)^(A9)j^(C3)^(A0)", "d\xC3\xA9j\xC3\xA0"}}) {
        Child k({KESTO_BINARY, "-qw", "--do", "write clipboard:// {" + text + "} print {written} wait 20"},
                on_display());
        ASSERT_EQ(k.line(), "written");
        EXPECT_EQ(xclip("-o"), expected) << text;
    }
}

}  // namespace

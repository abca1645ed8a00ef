// The command line: option bits, security levels, the script and its
// arguments; boot errors through the real binary.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>  // getpid

#include <cstdio>
#include <string>
#include <vector>

#include "boot/options.h"

namespace {

// Builds the argc and argv pair that main would receive: words owns the text and ptrs points into
// it. words must stay unchanged once the constructor has run, and a copy of the struct would still
// point at the strings of its source.
struct Argv {
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        // The program name goes in before the pointers are taken, because inserting shifts the
        // strings and short ones keep their characters inside the string object. It also puts the
        // first argument of a case at index 1.
        words.insert(words.begin(), "kesto");
        for (auto& s : words) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
    char** argv() { return ptrs.data(); }
};

// The file level has three digits where the other levels are single numbers: --secure throw
// expects 3 for those and 0x333 for the file. FileInitial is the one constant here whose digits
// differ.
constexpr uint32_t FileAllow = 0x111, FileQuit = 0x444, FileInitial = 0x221;

struct CommandCase {
    std::vector<std::string> args;
    uint32_t flags;
    // Index into argv with the program name at 0, so 0 means no script: -w script.k -q expects 2.
    // A leading -- is recorded here too, at its own position.
    uint32_t script_index;
    SecurityLevels levels;
};

TEST(CommandLine, OptionTable) {
    const SecurityLevels initial = SecurityInitial;
    // Flags are compared whole, so a row must name OptQuiet unless +q has cleared it. Order
    // matters around -l: a security switch after it changes neither levels nor flags, while -s
    // before it keeps its effect.
    const CommandCase cases[] = {
        {{}, OptQuiet, 0, initial},
        {{"-cswq"}, OptCgi | OptQuiet | OptNoWindow | OptNoSecurity, 0, {1, 1, 1, FileAllow}},
        {{"--nowindow", "--trace"}, OptQuiet | OptNoWindow | OptTrace, 0, initial},
        {{"-w", "-t", "-i", "-u"}, OptQuiet | OptNoWindow | OptTrace | OptNoInstall | OptUninstall, 0, initial},
        {{"+q"}, 0, 0, initial},
        {{"+i", "--no-restart", "--reinstall"}, OptQuiet | OptReinstall | OptNoRestart, 0, initial},
        {{"--noinstall"}, OptQuiet | OptNoInstall, 0, initial},
        {{"--no-install"}, OptQuiet | OptNoInstall, 0, initial},
        {{"--uninstall"}, OptQuiet | OptUninstall, 0, initial},
        {{"--cgi"}, OptQuiet | OptCgi | OptNoWindow, 0, initial},
        {{"+s"}, OptQuiet, 0, {LevelQuit, 1, 1, FileQuit}},
        {{"--secure", "throw"}, OptQuiet, 0, {3, 3, 3, 0x333}},
        {{"--secure-cmd"}, OptQuiet, 0, {1, LevelAsk, LevelAsk, FileInitial}},
        {{"-l", "--secure", "quit"}, OptQuiet, 0, initial},
        {{"-l", "-s"}, OptQuiet, 0, initial},
        {{"-s", "-l", "--secure", "quit"}, OptQuiet | OptNoSecurity, 0, {1, 1, 1, FileAllow}},
        {{"--bogus"}, OptQuiet | OptHelp | OptBadSwitch, 0, initial},
        {{"-z"}, OptQuiet | OptHelp | OptBadSwitch, 0, initial},
        {{"--Quiet"}, OptQuiet | OptHelp | OptBadSwitch, 0, initial},  // long names are case-sensitive
        {{"--help"}, OptQuiet | OptHelp, 0, initial},
        {{"-h"}, OptQuiet | OptHelp, 0, initial},
        {{"script.k", "a", "b"}, OptQuiet, 1, initial},
        {{"-w", "script.k", "-q"}, OptQuiet | OptNoWindow, 2, initial},  // parsing stops at the script
        {{"--script", "x.k", "-t"}, OptQuiet, 2, initial},
        {{"--", "a", "b"}, OptQuiet, 1, initial},
        {{"--", "-t", "a"}, OptQuiet | OptTrace, 1, initial},  // parsing goes on after "--"
        {{"--do"}, OptQuiet, 0, initial},                       // standing last: ignored
        {{"--secure"}, OptQuiet, 0, initial},
        {{"--script"}, OptQuiet, 0, initial},
    };
    for (const CommandCase& c : cases) {
        Argv a(c.args);
        HostOptions o;
        // read_command_line changes the levels in place, so fresh options and levels per row keep
        // one row's switches out of the next.
        SecurityLevels levels = SecurityInitial;
        CommandLineError e = read_command_line(a.argc(), a.argv(), o, levels);
        std::string label = ::testing::PrintToString(c.args);
        // An unknown minus switch is no error: it keeps code 0 and shows up as OptHelp and
        // OptBadSwitch in the flags.
        EXPECT_EQ(e.code, 0) << label;
        EXPECT_EQ(o.flags, c.flags) << label;
        EXPECT_EQ(o.script_index, c.script_index) << label;
        EXPECT_EQ(levels.net, c.levels.net) << label;
        EXPECT_EQ(levels.library, c.levels.library) << label;
        EXPECT_EQ(levels.shell, c.levels.shell) << label;
        EXPECT_EQ(levels.file, c.levels.file) << label;
        EXPECT_STREQ(o.program_path, "kesto");
    }
}

TEST(CommandLine, TextArguments) {
    Argv a({"--do", "print 1", "--zivu", "z", "--server", "s"});
    HostOptions o;
    SecurityLevels levels = SecurityInitial;
    read_command_line(a.argc(), a.argv(), o, levels);
    // EXPECT_STREQ compares characters and reports a null pointer as a failure, so a switch that
    // left its field unset fails here.
    EXPECT_STREQ(o.do_arg, "print 1");
    EXPECT_STREQ(o.zivu_arg, "z");
    EXPECT_STREQ(o.server_arg, "s");
}

TEST(CommandLine, BadArgumentsAreBootErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    // The text is the word at fault: for --secure loose that is the level name, not the switch.
    const Case cases[] = {{{"+x"}, "+x"}, {{"+"}, "+"}, {{"--secure", "loose"}, "loose"}};
    for (const Case& c : cases) {
        Argv a(c.args);
        HostOptions o;
        SecurityLevels levels = SecurityInitial;
        CommandLineError e = read_command_line(a.argc(), a.argv(), o, levels);
        EXPECT_EQ(e.code, 952);
        EXPECT_EQ(e.text, c.text);
    }
}

struct ArgsCase {
    std::vector<std::string> args;
    bool present;
    std::vector<std::string> list;
    std::string joined;
    // script_arguments can change the index: a leading -- stands at 1 after read_command_line and
    // ends at 0, since it names no script, while s.k stays at 1.
    uint32_t script_index_after;
};

TEST(CommandLine, ScriptArguments) {
    const ArgsCase cases[] = {
        {{}, false, {}, "", 0},
        {{"s.k"}, false, {}, "", 1},
        {{"s.k", "a", "b"}, true, {"a", "b"}, "a b", 1},
        {{"--", "a", "b"}, true, {"a", "b"}, "a b", 0},
        {{"s.k", "--", "x"}, true, {"x"}, "x", 1},
        {{"--", "--", "x"}, true, {"x"}, "x", 0},
        {{"-q", "s.k", "--"}, false, {}, "", 2},
    };
    for (const ArgsCase& c : cases) {
        Argv a(c.args);
        HostOptions o;
        SecurityLevels levels = SecurityInitial;
        // This must run first, because script_arguments works from the options it fills. One --
        // right after the script or after a leading -- is dropped, so -- -- x gives x.
        read_command_line(a.argc(), a.argv(), o, levels);
        ScriptArgs s = script_arguments(a.argc(), a.argv(), o);
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(s.present, c.present) << label;
        EXPECT_EQ(s.args, c.list) << label;
        EXPECT_EQ(s.joined, c.joined) << label;
        EXPECT_EQ(o.script_index, c.script_index_after) << label;
    }
}

TEST(CommandLine, PathsAndHome) {
    EXPECT_EQ(path_from_argument("%/tmp/x.k"), "/tmp/x.k");
    EXPECT_EQ(path_from_argument("x.k"), "x.k");
    EXPECT_EQ(home_directory("%/srv/kesto"), "/srv/kesto/");
    EXPECT_EQ(home_directory("/srv/kesto/"), "/srv/kesto/");
    // Copied into a string because setenv and unsetenv below can invalidate the pointer that
    // getenv returns.
    std::string saved = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(home_directory(), "/home/someone/");
    unsetenv("HOME");
    std::string home = home_directory();
    EXPECT_FALSE(home.empty());
    EXPECT_EQ(home.back(), '/');  // the current directory
    if (!saved.empty()) setenv("HOME", saved.c_str(), 1);
}

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Runs the real binary with no display and standard input closed.
RunResult run_kesto(const std::string& args) {
    // Named per process: ctest runs the tests of this binary side by side.
    const std::string tag = std::to_string(getpid());
    std::string out = ::testing::TempDir() + "kesto_out_" + tag + ".txt";
    std::string err = ::testing::TempDir() + "kesto_err_" + tag + ".txt";
    // args goes in unquoted so that the shell splits it into words, as --secure loose needs; a
    // value with blanks would need its own quotes.
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " KESTO_BINARY " " + args + " </dev/null >" + out + " 2>" + err;
    int raw = std::system(cmd.c_str());
    // system returns a wait status, which must be unpacked before it can be compared with an exit
    // code; -1 stands for a shell that did not exit normally. The files are read after the command
    // has ended and before they are removed.
    RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

TEST(Binary, BootErrorsStopWithStatus100) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"+x", "KESTO - Fatal System Error: *** Boot Error 952: +x\n"},
        {"--secure loose", "KESTO - Fatal System Error: *** Boot Error 952: loose\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_kesto(c.args);
        EXPECT_EQ(r.status, 100) << c.args;
        // All of stderr must match, final newline included, so extra diagnostics fail the test
        // too.
        EXPECT_EQ(r.err, c.message) << c.args;
        EXPECT_EQ(r.out.find("Press enter"), std::string::npos);
    }
}

TEST(Binary, StartsAndExits) {
    RunResult quiet = run_kesto("-w");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");  // quiet is the default; no window, no console
    RunResult console = run_kesto("");
    EXPECT_EQ(console.status, 0);
    EXPECT_EQ(console.out, ">> ");  // the prompt, then the input ends
    RunResult loud = run_kesto("+q -w");
    EXPECT_EQ(loud.status, 0);
    // rfind from position 0 tests for a prefix, so what follows the banner line is left open.
    EXPECT_EQ(loud.out.rfind("KESTO/Voze 1.0.5.3.1\n", 0), 0u);
    RunResult cgi = run_kesto("+q --cgi");
    EXPECT_EQ(cgi.out, "");  // --cgi is quiet again
}

}  // namespace

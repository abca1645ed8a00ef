// Host services through the real binary: launch starting a second kesto,
// run and browse starting stand-in desktop tools found on PATH that record
// the arguments they were given, and the refusals a script meets.

#include <gtest/gtest.h>

#include "../support/fresh_home.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace fresh_home;

// Each argument a stand-in receives goes on a line of its own in brackets,
// so an argument split in two or two joined in one shows.
const char* k_recorder = "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \"$0.log\"\n";

// xdg-mime answering for plain text and the http scheme only.
const char* k_xdg_mime =
    "#!/bin/sh\n"
    "case \"$2:$3\" in\n"
    "  filetype:*.txt) echo text/plain ;;\n"
    "  filetype:*) echo application/octet-stream ;;\n"
    "  default:text/plain|default:x-scheme-handler/http) echo editor.desktop ;;\n"
    "esac\n";

// [text] as one word for /bin/sh.
std::string sh_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

class HostServices : public FreshHome {
protected:
    HostServices() : FreshHome("kesto_host_") {}
    void SetUp() override {
        FreshHome::SetUp();
        bin = home / "bin";
        fs::create_directories(bin);
        tool("xdg-open", k_recorder);
        tool("xdg-mime", k_xdg_mime);
        tool("stub-browser", k_recorder);
        tool("recorder", k_recorder);
    }
    void tool(const std::string& name, const std::string& text) {
        write_file(bin / name, text);
        chmod((bin / name).c_str(), 0755);
    }
    // Runs kesto with [args] (already quoted for the shell) in [home], with
    // only our stand-ins and the system's programs on PATH; [stdin_text]
    // goes to its standard input.
    RunResult kesto_do(const std::string& code, const std::string& env = "") {
        return kesto("-qw --do " + sh_quote(code), "", env);
    }
    RunResult kesto(const std::string& args, const std::string& stdin_text = "", const std::string& env = "") {
        const fs::path in = home / "stdin.txt";
        const fs::path out = home / "stdout.txt";
        write_file(in, stdin_text);
        const std::string command = "cd '" + home.string() + "' && env -u BROWSER HOME='" + home.string() +
                                    "' PATH='" + bin.string() + ":/usr/bin:/bin' " + env + " " KESTO_BINARY " " +
                                    args + " < '" + in.string() + "' > '" + out.string() + "' 2>&1";
        const int raw = std::system(command.c_str());
        return RunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
    }
    // What a stand-in recorded, once it has had time to run (started
    // programs are not waited for).
    std::string recorded(const std::string& name, const std::string& expected_end = "") {
        const fs::path log = bin / (name + ".log");
        for (int i = 0; i < 100; ++i) {
            const std::string text = slurp(log);
            if (!text.empty() && (expected_end.empty() || text.find(expected_end) != std::string::npos)) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return slurp(log);
    }
    std::string waited_file(const fs::path& path) {
        for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return slurp(path);
    }
    fs::path bin;
};

// The launched child writes what it was given; the script's name would
// read as switches and code if it were ever split or put through a shell.
TEST_F(HostServices, LaunchStartsAChildWithTheValueAsOneArgument) {
    const std::string name = "-w \"--do\" x 'y'.k";
    write_file(home / name,
               "KESTO []\nwrite %child.txt mold reduce [system/options/script system/options/do-arg secure query]\n");
    // From --do, and from the console (here reading plain lines).
    for (const bool console : {false, true}) {
        fs::remove(home / "child.txt");
        const std::string launch = "launch {-w \"--do\" x 'y'.k}";
        const RunResult r = console ? kesto("-q", launch + "\n") : kesto_do(launch);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(waited_file(home / "child.txt"),
                  "[%./-w%20%22--do%22%20x%20'y'.k none [net allow file allow]]")
            << console;
    }
    // A NUL cannot be passed in an argument: refused, nothing started.
    const RunResult nul = kesto_do("launch join {a} #{00}");
    EXPECT_NE(nul.out.find("Invalid argument"), std::string::npos) << nul.out;
}

// The child's levels are the strictest of the caller's file and net
// policy: a caller that may not write one directory gives a child that may
// not even read its script, never one that may write there.
TEST_F(HostServices, LaunchedChildKeepsTheSandbox) {
    write_file(home / "child.k", "KESTO []\nwrite %locked/out.txt {escaped}\n");
    fs::create_directories(home / "locked");
    const RunResult r =
        kesto_do("do compose/deep [secure [file allow (join system/options/path %locked) [throw write]]] "
                 "launch %child.k");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string out;
    for (int i = 0; i < 100 && out.find("could not be evaluated") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        out = slurp(home / "stdout.txt");
    }
    EXPECT_NE(out.find("child.k could not be evaluated."), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(home / "locked/out.txt"));
}

TEST_F(HostServices, ScriptsMayNotLaunchOrRun) {
    write_file(home / "s.k", "KESTO []\nprint get in disarm try [launch %x.k] 'arg1\nprint get in disarm try [run %x.txt] 'arg1\n");
    const RunResult r = kesto("-qw s.k");
    EXPECT_NE(r.out.find("Launch can only be used by launcher programs."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Run can only be used by launcher programs."), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(bin / "xdg-open.log"));
}

TEST_F(HostServices, RunOpensThroughTheDesktop) {
    write_file(home / "notes.txt", "x");
    write_file(home / "data.bin", "x");
    write_file(home / ".mime.types", "text/plain kestotext\n");
    const RunResult r =
        kesto_do("print reduce [run %notes.txt run %data.bin run http://example.org/a?b=c run ftp://x/ "
                 "run/as %data.bin %.kestotext run/as %notes.txt {.nothing} run {recorder \"a b\" 'c d' $HOME}]");
    EXPECT_EQ(r.out, "true false true false true false true\n") << r.out;
    const std::string opened = recorded("xdg-open", "[" + (home / "data.bin").string() + "]");
    EXPECT_EQ(opened, "[" + (home / "notes.txt").string() + "]\n[http://example.org/a?b=c]\n[" +
                          (home / "data.bin").string() + "]\n");
    EXPECT_EQ(recorded("recorder"), "[a b]\n[c d]\n[$HOME]\n");
}

TEST_F(HostServices, BrowseUsesTheConfiguredBrowser) {
    RunResult r = kesto_do("browse http://example.org/ browse %page.html browse {-x}");
    EXPECT_EQ(r.out, "");
    // The three browsers run at once, so their lines may come in any order.
    std::string lines;
    for (int i = 0; i < 100 && std::count(lines.begin(), lines.end(), '\n') < 3; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines = slurp(bin / "xdg-open.log");
    }
    std::vector<std::string> got;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) got.push_back(line);
    std::vector<std::string> want{"[http://example.org/]", "[" + (home / "page.html").string() + "]", "[./-x]"};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    r = kesto_do("browse http://b/", "BROWSER='missing-one:stub-browser --new-window'");
    EXPECT_EQ(recorded("stub-browser"), "[--new-window]\n[http://b/]\n");
    fs::remove(bin / "xdg-open");
    r = kesto_do("print error? try [browse http://c/]");
    EXPECT_EQ(r.out, "true\n");
    r = kesto_do("browse http://c/");
    EXPECT_NE(r.out.find("not available"), std::string::npos) << r.out;
}

// The system port's prompt mode ends the console after the current input.
TEST_F(HostServices, PromptFalseEndsTheConsole) {
    const RunResult r = kesto("-q", "print 1\nset-modes system/ports/system [prompt: false] print 2\nprint 3\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("2"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("3"), std::string::npos) << r.out;
}

TEST_F(HostServices, SandboxRefusesStartingPrograms) {
    const RunResult r =
        kesto_do("secure [shell throw] foreach c [[launch %x.k] [run %notes.txt] [run {recorder}] "
                 "[browse http://x/]] [print [first c get in disarm try c 'id]]");
    EXPECT_EQ(r.out, "launch security\nrun security\nrun security\nbrowse security\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(bin / "xdg-open.log"));
    EXPECT_FALSE(fs::exists(bin / "recorder.log"));
}

}  // namespace

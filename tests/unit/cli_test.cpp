// The kesto program as a shell user meets it: script arguments, scripts run
// through their #! line, exit statuses, input from a pipe and the CGI
// environment.

#include <gtest/gtest.h>

#include "../support/fresh_home.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace fresh_home;

// A fresh HOME per test, which is also the working directory.
class Cli : public FreshHome {
protected:
    Cli() : FreshHome("kesto_cli_") {}

    // Runs [command] (a shell command line, with $KESTO naming the binary)
    // in HOME with a clean environment for the display; output and errors
    // together. Standard input is closed unless the command line sets it.
    RunResult shell(const std::string& command, const std::string& env = "") {
        const fs::path out = home / "out.txt";
        const std::string cmd = "cd '" + home.string() + "' && KESTO=" KESTO_BINARY " && export HOME='" +
                                home.string() + "' " + env + " && unset DISPLAY WAYLAND_DISPLAY && { " + command +
                                " ; } </dev/null >'" + out.string() + "' 2>&1";
        const int raw = std::system(cmd.c_str());
        RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
        fs::remove(out);
        return r;
    }
    RunResult run(const std::string& args) { return shell("\"$KESTO\" " + args); }
};

// What the script sees of its own command line.
TEST_F(Cli, ScriptArguments) {
    write_file(home / "args.k",
               "KESTO []\n"
               "print mold system/options/args\n"
               "print mold system/script/args\n"
               "print mold system/options/script\n");
    const struct {
        const char* args;
        const char* out;
    } cases[] = {
        {"args.k a b", "[\"a\" \"b\"]\n\"a b\"\n%args.k\n"},
        {"-cs args.k", "none\nnone\n%args.k\n"},
        {"-cs args.k -- x", "[\"x\"]\n\"x\"\n%args.k\n"},
        // Switches after the script are the script's, not the program's.
        {"-cs args.k -w \"two words\" --do", "[\"-w\" \"two words\" \"--do\"]\n\"-w two words --do\"\n%args.k\n"},
        {"-cs --script args.k q", "[\"q\"]\n\"q\"\n%args.k\n"},
        {"-cs %args.k 1", "[\"1\"]\n\"1\"\n%args.k\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.status, 0) << c.args;
    }
    // No script: the words after -- are still arguments.
    const RunResult r = run("-w --do \"print mold system/options/args print mold system/options/script\" -- a b");
    EXPECT_EQ(r.out, "[\"a\" \"b\"]\nnone\n");
}

// A script made executable runs through its #! line; the line itself is
// no part of the script.
TEST_F(Cli, ExecutableScriptWithPreamble) {
    const fs::path bin_dir = fs::path(KESTO_BINARY).parent_path();
    write_file(home / "hello",
               "#!/usr/bin/env kesto\n"
               "KESTO [title: \"Hello\"]\n"
               "print [system/script/header/title system/script/args]\n"
               "quit\n");
    fs::permissions(home / "hello", fs::perms::owner_all);
    const RunResult r = shell("./hello big world", "PATH='" + bin_dir.string() + "':\"$PATH\"");
    EXPECT_EQ(r.out, "Hello big world\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Cli, ExitStatus) {
    write_file(home / "fails.k", "KESTO []\nprint \"before\"\n1 / 0\nprint \"after\"\n");
    write_file(home / "quits.k", "KESTO []\nprint \"bye\"\nquit\nprint \"after\"\n");
    write_file(home / "ends.k", "KESTO []\nprint \"end\"\n");
    write_file(home / "status.k", "KESTO []\nprint \"seven\"\nquit/return 7\nprint \"after\"\n");
    write_file(home / "headerless.k", "print \"no header\"\n");
    const struct {
        const char* args;
        int status;
        const char* out_start;
    } cases[] = {
        {"-cs ends.k", 0, "end\n"},
        {"-cs quits.k", 0, "bye\n"},
        {"quits.k", 0, "bye\n"},
        {"-cs fails.k", 1, "before\n** Math Error: Attempt to divide by zero"},
        {"-w fails.k", 1, "before\n** Math Error: Attempt to divide by zero"},
        {"--nowindow fails.k", 1, "before\n** Math Error: Attempt to divide by zero"},
        {"--cgi fails.k", 1, "before\n** Math Error: Attempt to divide by zero"},
        {"fails.k", 1, "before\n** Math Error: Attempt to divide by zero"},  // no terminal: nobody reads a console
        {"-w --do \"undefined-word\"", 1, "** Script Error: undefined-word has no value"},
        {"status.k", 7, "seven\n"},
        {"-w --do \"quit/return 255\"", 255, ""},
        {"-w --do \"quit/return 256\"", 1, "** Script Error: Value out of range: 256"},
        // A script that cannot be run, with nobody at a console: a failed run that says why.
        {"missing.k", 1, "missing.k could not be evaluated. (no such file)\n"},
        {"headerless.k", 1, "headerless.k could not be evaluated. (it has no KESTO header)\n"},
        {"--secure throw ends.k", 1, "ends.k could not be evaluated. (refused by the security policy)\n"},
        // Fatal stops at boot: a bad + switch or --secure level.
        {"+x", 100, "KESTO - Fatal System Error: *** Boot Error 952: +x"},
        {"--secure sometimes -w", 100, "KESTO - Fatal System Error: *** Boot Error 952: sometimes"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << c.args << "\n" << r.out;
    }
    // "after" is never printed: the error stops the script.
    EXPECT_EQ(run("-cs fails.k").out.find("\nafter\n"), std::string::npos);
}

// --help prints the usage and succeeds; a switch the program does not know
// prints it to standard error and fails with status 2, before any script.
TEST_F(Cli, HelpAndUnknownSwitches) {
    write_file(home / "ends.k", "KESTO []\nprint \"end\"\n");
    const struct {
        const char* args;
        int status;
        bool usage_on_stdout;
    } cases[] = {
        {"--help", 0, true},
        {"-h", 0, true},
        {"--bogus", 2, false},
        {"-Z", 2, false},
        {"-wZ ends.k", 2, false},
        {"--bogus ends.k", 2, false},
    };
    for (const auto& c : cases) {
        const RunResult r = shell("\"$KESTO\" " + std::string(c.args) + " 2>err.txt");
        const std::string err = slurp(home / "err.txt");
        const std::string& usage = c.usage_on_stdout ? r.out : err;
        const std::string& other = c.usage_on_stdout ? err : r.out;
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(usage.rfind("Usage: kesto [options] [script] [arguments]\n", 0), 0u) << c.args << "\n" << usage;
        EXPECT_EQ(other, "") << c.args;
    }
}

// Without a terminal the console reads plain lines: one input per line,
// or several lines while brackets are open.
TEST_F(Cli, ConsoleFromPipe) {
    const struct {
        const char* input;  // printf format
        const char* out;
    } cases[] = {
        {"print 1 + 2\\n", ">> 3\n>> "},
        {"print 1 + 2", ">> 3\n>> "},  // the last line needs no line end
        {"x: [\\n  1\\n  2\\n]\\nprint length? x\\n", ">> == [\n    1 \n    2\n]\n>> 2\n>> "},
        {"f: func [a] [\\n  a * 2\\n]\\nprint f 21\\n", ">> >> 42\n>> "},
        {"print {one\\ntwo}\\n", ">> one\ntwo\n>> "},
        {"print 1 / 0\\nprint \"still here\"\\n", ">> ** Math Error: Attempt to divide by zero\n"},
        {"print 1\\r\\nprint 2\\r\\n", ">> 1\n>> 2\n>> "},  // CR LF line ends
        {"print 1\\nquit\\nprint 2\\n", ">> 1\n>> "},
    };
    for (const auto& c : cases) {
        const RunResult r = shell(std::string("printf '") + c.input + "' | \"$KESTO\"");
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << c.input << "\n" << r.out;
        EXPECT_EQ(r.status, 0) << c.input;
    }
    EXPECT_NE(shell("printf 'print 1 / 0\\nprint \"still here\"\\n' | \"$KESTO\"").out.find("still here\n"),
              std::string::npos);
    // Piped input is not kept as history.
    shell("echo 'print 1' | \"$KESTO\"");
    EXPECT_FALSE(fs::exists(home / ".local/state/kesto/history"));
}

// --cgi: quiet, no console, and the request's variables in
// system/options/cgi.
TEST_F(Cli, CgiEnvironment) {
    write_file(home / "cgi.k",
               "KESTO []\n"
               "cgi: system/options/cgi\n"
               "foreach field [server-software server-name gateway-interface server-protocol server-port\n"
               "    request-method path-info path-translated script-name query-string remote-host\n"
               "    remote-addr auth-type remote-user remote-ident Content-Type content-length] [\n"
               "    print [field mold get in cgi field]\n"
               "]\n"
               "print mold cgi/other-headers\n"
               "print mold system/options/quiet\n");
    const std::string env =
        "&& export SERVER_SOFTWARE='test-server/1.0' SERVER_NAME=example.test GATEWAY_INTERFACE=CGI/1.1 "
        "SERVER_PROTOCOL=HTTP/1.1 SERVER_PORT=8080 REQUEST_METHOD=GET PATH_INFO=/extra "
        "SCRIPT_NAME=/cgi-bin/cgi.k QUERY_STRING='a=1&b=two%20words' REMOTE_ADDR=127.0.0.1 "
        "CONTENT_TYPE=text/plain CONTENT_LENGTH=0 HTTP_USER_AGENT='agent x' HTTP_X_EMPTY= "
        "&& unset PATH_TRANSLATED REMOTE_HOST AUTH_TYPE REMOTE_USER REMOTE_IDENT";
    const RunResult r = shell("\"$KESTO\" --cgi cgi.k", env);
    EXPECT_EQ(r.status, 0);
    const char* const expected[] = {
        "server-software \"test-server/1.0\"\n",
        "server-name \"example.test\"\n",
        "gateway-interface \"CGI/1.1\"\n",
        "server-protocol \"HTTP/1.1\"\n",
        "server-port \"8080\"\n",
        "request-method \"GET\"\n",
        "path-info \"/extra\"\n",
        "path-translated none\n",
        "script-name \"/cgi-bin/cgi.k\"\n",
        "query-string \"a=1&b=two%20words\"\n",
        "remote-host none\n",
        "remote-addr \"127.0.0.1\"\n",
        "auth-type none\n",
        "remote-user none\n",
        "remote-ident none\n",
        "Content-Type \"text/plain\"\n",
        "content-length \"0\"\n",
        "true\n",
    };
    for (const char* line : expected) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.out.find("\"HTTP_USER_AGENT\" \"agent x\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"HTTP_X_EMPTY\" none"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Component:"), std::string::npos);

    // Without --cgi nothing is captured.
    const RunResult plain = shell("\"$KESTO\" -w --do \"print mold system/options/cgi/request-method\"", env);
    EXPECT_EQ(plain.out, "none\n");
}

}  // namespace

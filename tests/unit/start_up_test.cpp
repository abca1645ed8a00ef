// Start-up as a user meets it, through the real binary: the component
// lines, the user's start-up scripts, --do, the usage text and scripts that
// cannot be run.

#include <gtest/gtest.h>

#include "../support/fresh_home.h"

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

// A fresh HOME per test, removed afterwards.
class StartUp : public FreshHome {
protected:
    StartUp() : FreshHome("kesto_home_") {}

    // Runs kesto with [args] in HOME, standard input closed; output and
    // errors together.
    RunResult run(const std::string& args) {
        const fs::path out = home / "out.txt";
        const std::string cmd = "cd '" + home.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home.string() +
                                "' " KESTO_BINARY " " + args + " </dev/null >'" + out.string() + "' 2>&1";
        const int raw = std::system(cmd.c_str());
        RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
        fs::remove(out);
        return r;
    }
};

TEST_F(StartUp, ComponentLinesUnlessQuiet) {
    const RunResult loud = run("+q");  // with -w there is no console to show them on
    const char* const titles[] = {"Internet Protocols", "Network Auto-Configure", "Windows Installer", "Graphics",
                                  "Duro and VAV",       "Sound",                  "Voze Preferences Screens",
                                  "Voze Desktop",       "Encryption",             "Big Numbers",
                                  "DH/DSA Encryption",  "RSA Encryption",         "KESTO Message Protocol",
                                  "System port",        "KESTO Voze"};
    size_t at = 0;
    for (const char* t : titles) {
        const size_t found = loud.out.find(std::string("Component: \"") + t + "\" 1.0.5.3.1 (", at);
        ASSERT_NE(found, std::string::npos) << t << "\n" << loud.out;
        at = found;
    }
    EXPECT_EQ(run("+q -w").out.find("Component:"), std::string::npos);
    EXPECT_EQ(run("").out.find("Component:"), std::string::npos);
}

TEST_F(StartUp, UserScriptsFromHome) {
    write_file(home / "kesto.k", "KESTO [] print \"kesto.k\"");
    // kesto.k runs only when not quiet and there is no user.k.
    EXPECT_EQ(run("-w").out, "");
    EXPECT_NE(run("+q -w").out.find("kesto.k\n"), std::string::npos);

    write_file(home / "user.k", "KESTO [] print \"user.k\" from-user: 42");
    write_file(home / "script.k", "KESTO [] print from-user");
    const RunResult r = run("-cs script.k");
    EXPECT_EQ(r.out, "user.k\n42\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(run("+q -w").out.find("kesto.k\n"), std::string::npos);
}

// Looking for a file is reading about it: where the command line's policy
// would ask, refuse or quit on reading, the start-up scripts are not looked
// for, so the start goes on to the script or --do text.
TEST_F(StartUp, StartUpScriptsOnlyWhereReadingIsAllowed) {
    for (bool with_user_script : {false, true}) {
        if (with_user_script) write_file(home / "user.k", "KESTO [] print \"user.k\"");
        for (const char* policy : {"+s", "--secure throw", "--secure ask", "--secure quit"}) {
            const RunResult r = run(std::string(policy) + " -w --do \"print 1\"");
            EXPECT_EQ(r.out, "1\n") << policy;
            EXPECT_EQ(r.status, 0) << policy;
        }
        EXPECT_EQ(run("--secure allow -w --do \"print 1\"").out, with_user_script ? "user.k\n1\n" : "1\n");
    }
}

// A broken user.k is reported; the console still opens after it.
TEST_F(StartUp, FailingUserScriptIsReported) {
    write_file(home / "user.k", "KESTO [] print \"before\" 1 / 0");
    const RunResult r = run("");
    EXPECT_EQ(r.out, "before\n** Math Error: Attempt to divide by zero\n** In start-up script: " + home.string() +
                         "/user.k\n>> ");
    write_file(home / "user.k", "KESTO [] undefined-word");
    EXPECT_EQ(run("-w").out.rfind("** Script Error: undefined-word has no value\n", 0), 0u);
}

TEST_F(StartUp, DoArgument) {
    const struct {
        const char* args;
        int status;
        const char* out;
    } cases[] = {
        {"-w --do \"print 1 + 2\"", 0, "3\n"},
        {"-w --do \"print system/options/do-arg\"", 0, "print system/options/do-arg\n"},
        {"-w --do \"1 / 0\"", 1, "** Math Error: Attempt to divide by zero"},
        {"-w --do", 0, ""},  // last, so it takes nothing
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << c.args << "\n" << r.out;
    }
    // The --do text runs before the script.
    write_file(home / "script.k", "KESTO [] print \"script\"");
    EXPECT_EQ(run("-cs --do \"print {do}\" script.k").out, "do\nscript\n");
}

TEST_F(StartUp, UsageForUnknownSwitches) {
    for (const char* args : {"+q --bogus -w", "-w --help", "-wz"}) {
        const RunResult r = run(args);
        EXPECT_NE(r.out.find("Usage: kesto [options] [script] [arguments]"), std::string::npos) << args;
        EXPECT_NE(r.out.find("--nowindow, -w"), std::string::npos) << args;
    }
    EXPECT_EQ(run("-w").out.find("Usage:"), std::string::npos);
}

TEST_F(StartUp, ScriptThatCannotRun) {
    write_file(home / "plain.txt", "no header here");
    for (const char* name : {"missing.k", "plain.txt"}) {
        const RunResult r = run(std::string("-cs ") + name);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.out.find(std::string(name) + " could not be evaluated."), std::string::npos) << r.out;
    }
}

}  // namespace

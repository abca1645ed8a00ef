// The security manager: the `secure` dialect, checks against per-directory
// policies on real paths, the permission question on a pseudo-terminal, and
// the start-up defaults.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "boot/host.h"
#include "security/security.h"
#include "test_eval.h"

namespace {

struct Case {
    std::string source;
    std::string expected;
};

void reset_policy() {
    eval_text("1");  // boots the interpreter
    g_security = SecurityInitial;
    g_security_paths.clear();
}

// Runs a check and reports how it ended: "ok", "error N" or "quit N".
std::string check(SecurityAccess access, const std::string& target,
                  SecurityCategory category = SecurityCategory::File) {
    const CatchPoint cp;
    try {
        security_check(access, category, target.c_str());
        return "ok";
    } catch (const RaisedError&) {
        cp.restore();
        return "error " + std::to_string(last_error_number());
    } catch (const QuitSignal& q) {
        cp.restore();
        return "quit " + std::to_string(q.exit_status);
    }
}

// A fresh directory for one test, removed afterwards. Its real path, so
// expectations do not depend on links above the temporary directory.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/kesto-security-XXXXXX";
        path = std::filesystem::canonical(mkdtemp(name)).string();
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// eval_text, reporting a quit as "quit <exit status>".
std::string run(const std::string& source) {
    const CatchPoint cp;
    try {
        return eval_text(source);
    } catch (const QuitSignal& q) {
        cp.restore();
        return "quit " + std::to_string(q.exit_status);
    }
}

void run_table(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(eval_text(cases[i].source), cases[i].expected) << cases[i].source;
}

// Only raising changes here: lowering would ask (see PermissionQuestion).
TEST(Secure, DialectAndRaising) {
    reset_policy();
    const Case cases[] = {
        {"secure query", "[net allow file [allow read ask write ask execute]]"},
        {"secure [file [allow]]", "error 307"},
        {"secure [file [allow read ask]]", "error 307"},
        {"secure [disk allow]", "error 305"},
        {"secure read", "error 305"},
        {"secure bogus", "error 305"},
        {"secure [file read]", "error 305"},  // an access word alone is no policy
        {"secure [file [read allow]]", "error 305"},
        {"secure [file [allow bogus]]", "error 305"},
        {"secure [file 3]", "error 305"},
        {"secure [net]", "error 305"},
        {"secure [%a//b allow]", "error 515"},
        {"secure [%/.. allow]", "error 515"},
        {"secure [net quit file]", "error 305"},
        // A refused request changes nothing, even the part before the fault.
        {"secure query", "[net allow file [allow read ask write ask execute]]"},
        // Raising asks nothing; the result is the prior settings.
        {"secure [net quit]", "[net allow file [allow read ask write ask execute]]"},
        {"secure [file [throw write] library quit]", "[net quit file [allow read ask write ask execute]]"},
        {"secure query", "[net quit file [allow read throw write ask execute]]"},
        {"secure [file throw]", "[net quit file [allow read throw write ask execute]]"},
        {"secure query", "[net quit file throw]"},
        {"secure quit", "[net quit file throw]"},
        {"secure query", "[net quit file quit]"},
    };
    run_table(cases, std::size(cases));
}

std::vector<Case> path_entry_cases() {
    const std::string cwd = std::filesystem::canonical(std::filesystem::current_path()).string();
    return {
        // An entry starts from the policy that already applies to its path.
        {"secure [file allow %/x/y/ [throw read throw write] %/x/y/z quit]", "[net allow file allow]"},
        {"secure query", "[net allow file allow %/x/y [throw read throw write allow execute] %/x/y/z quit]"},
        // `file` drops the entries given before it in the same block.
        {"secure [%/x/w quit file allow %/x/y/ [throw read throw write] %/x/y/z quit]",
         "[net allow file allow %/x/y [throw read throw write allow execute] %/x/y/z quit]"},
        {"secure query", "[net allow file allow %/x/y [throw read throw write allow execute] %/x/y/z quit]"},
        // A relative path starts from the current directory.
        {"secure [%/ throw %/x/y/ [throw read throw write] %/x/y/z quit %sub/ [allow all]]",
         "[net allow file allow %/x/y [throw read throw write allow execute] %/x/y/z quit]"},
        {"secure query", "[net allow file allow %/ throw %/x/y throw %/x/y/z quit %" + cwd + "/sub allow]"},
    };
}

TEST(Secure, PathEntries) {
    reset_policy();
    allow_all();
    const std::vector<Case> cases = path_entry_cases();
    run_table(cases.data(), cases.size());
}

// Collecting before every allocation finds a result left unguarded.
TEST(Secure, PathEntriesUnderTorture) {
    reset_policy();
    allow_all();
    const std::vector<Case> cases = path_entry_cases();
    const MemoryCounters saved = g_memory;
    g_memory.ballast_limit = 0;
    g_memory.ballast = 0;
    run_table(cases.data(), cases.size());
    g_memory = saved;
    reset_policy();
}

// What a file is, its size and its date are read access: a file the policy
// will not let be read is not described either.
TEST(SecurityCheck, FileInformationNeedsReadAccess) {
    reset_policy();
    allow_all();
    TempDir d, outside;
    { std::ofstream(d.path + "/in.txt") << "abc"; }
    { std::ofstream(outside.path + "/secret.txt") << "abcdef"; }
    ASSERT_EQ(eval_text("secure [file throw %" + d.path + " allow]"), "[net allow file allow]");
    const std::string in = "%" + d.path + "/in.txt";
    const std::string out = "%" + outside.path + "/secret.txt";
    const struct {
        std::string source;
        const char* expected;
    } cases[] = {
        {"read " + out, "error 514"},
        {"query open " + out, "error 514"},
        {"exists? " + out, "false"},  // exists? answers what it may know
        {"size? " + out, "error 514"},
        {"info? " + out, "error 514"},
        {"modified? " + out, "error 514"},
        {"dir? %" + outside.path, "error 514"},
        {"size? " + in, "3"},
        {"exists? " + in, "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
    reset_policy();
}

TEST(SecurityCheck, PoliciesOnRealPaths) {
    reset_policy();
    allow_all();
    TempDir d, outside;
    const std::string open = d.path + "/open";
    std::filesystem::create_directory(open);
    std::filesystem::create_directory(open + "/sub");
    std::filesystem::create_directory_symlink(outside.path, open + "/out");
    std::filesystem::create_symlink(outside.path + "/new.txt", open + "/dangling");
    std::filesystem::create_directory_symlink("sub", open + "/in");
    std::filesystem::create_directory_symlink("../other", open + "/up");
    std::filesystem::create_directory(d.path + "/other");
    ASSERT_EQ(eval_text("secure [net throw file throw %" + open + " allow %" + d.path + "/ro [allow read throw write] %" +
                        d.path + "/q quit %" + d.path + "/ask ask]"),
              "[net allow file allow]");
    ASSERT_EQ(eval_text("secure query"), "[net throw file throw %" + open + " allow %" + d.path +
                                                    "/ro [allow read throw write throw execute] %" + d.path +
                                                    "/q quit %" + d.path + "/ask ask]");
    const struct {
        SecurityAccess access;
        std::string target;
        const char* expected;
    } cases[] = {
        {SecurityAccess::Read, open + "/f.txt", "ok"},  // a file not made yet
        {SecurityAccess::ReadWrite, open + "/f.txt", "ok"},
        {SecurityAccess::Read, open + "/", "ok"},
        {SecurityAccess::Read, open, "ok"},
        {SecurityAccess::Read, open + "/in/x", "ok"},  // a link that stays inside
        {SecurityAccess::Read, d.path + "/other.txt", "error 514"},
        {SecurityAccess::Read, d.path + "/", "error 514"},
        {SecurityAccess::Read, d.path + "/openx/f", "error 514"},  // a prefix, not a directory above
        {SecurityAccess::Read, d.path + "/OPEN/f.txt", "error 514"},  // names are case-sensitive
        {SecurityAccess::Read, open + "/out/x", "error 514"},         // a link leading outside
        {SecurityAccess::ReadWrite, open + "/dangling", "error 514"}, // a file made through a dangling link
        {SecurityAccess::Read, open + "/up/x", "error 514"},
        {SecurityAccess::Read, d.path + "/ro/x", "ok"},
        {SecurityAccess::ReadWrite, d.path + "/ro/x", "error 514"},
        {SecurityAccess::Delete, d.path + "/ro/x", "error 514"},
        {SecurityAccess::Rename, d.path + "/ro/x", "error 514"},
        {SecurityAccess::MakeDir, d.path + "/ro/x", "error 514"},
        {SecurityAccess::Read, d.path + "/q/x", "quit 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.access, c.target), c.expected) << c.target;
    EXPECT_EQ(check(SecurityAccess::Read, "example.com", SecurityCategory::Net), "error 514");

    // Nobody to ask without a window.
    set_security_noninteractive(true);
    EXPECT_EQ(check(SecurityAccess::Read, d.path + "/ask/x"), "quit 1");
    EXPECT_EQ(run("secure allow"), "quit 1");  // lowering, and nobody to ask
    set_security_noninteractive(false);
    reset_policy();
}

// --- asking -----------------------------------------------------------------

// A child process whose controlling terminal is a pseudo-terminal the test
// holds the other end of; the child reports each outcome as a line on a pipe.
class AskingChild {
public:
    template <typename Fn>
    explicit AskingChild(Fn body, bool with_terminal = true) {
        if (with_terminal) {
            m_master = posix_openpt(O_RDWR | O_NOCTTY);
            if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
        }
        int results[2];
        if (pipe(results) != 0) return;
        const std::string slave = with_terminal ? ptsname(m_master) : "";
        m_pid = fork();
        if (m_pid == 0) {
            close(results[0]);
            if (m_master >= 0) close(m_master);
            setsid();  // leaves any terminal the tests run on
            if (with_terminal) {
                if (open(slave.c_str(), O_RDWR) < 0) _exit(2);  // becomes the controlling terminal
            } else {
                const int null = open("/dev/null", O_RDWR);
                dup2(null, STDIN_FILENO);
                unsetenv("DISPLAY");  // no question box either
                unsetenv("WAYLAND_DISPLAY");
            }
            m_results = results[1];
            body(*this);
            _exit(0);
        }
        close(results[1]);
        m_results = results[0];
    }
    ~AskingChild() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0) close(m_master);
        if (m_results >= 0) close(m_results);
    }
    bool started() const { return m_pid > 0; }

    // In the child: one outcome.
    void report(const std::string& line) {
        const std::string text = line + "\n";
        (void)!write(m_results, text.data(), text.size());
    }

    // In the test: waits for a prompt holding [expected], then types [keys].
    // Returns false (with the text seen) when none comes within 10 seconds.
    bool answer(const std::string& expected, const std::string& keys, std::string* seen = nullptr) {
        std::string text;
        for (;;) {
            const size_t at = text.find(expected);
            if (at != std::string::npos && text.find("[Q]uit? ", at) != std::string::npos) break;
            pollfd p{m_master, POLLIN, 0};
            char buf[512];
            ssize_t n = -1;
            if (poll(&p, 1, 10000) > 0) n = read(m_master, buf, sizeof buf);
            if (n <= 0) {
                if (seen) *seen = text;
                return false;
            }
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] != '\r') text.push_back(buf[i]);  // the terminal turns LF into CR LF
        }
        if (seen) *seen = text;
        return write(m_master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
    // Hangs up the terminal.
    void hang_up() {
        close(m_master);
        m_master = -1;
    }
    // Waits for the child and answers its report lines.
    std::string finish() {
        std::string all;
        char buf[512];
        for (;;) {
            pollfd p{m_results, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            ssize_t n = read(m_results, buf, sizeof buf);
            if (n <= 0) break;
            all.append(buf, static_cast<size_t>(n));
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return all;
    }

private:
    int m_master = -1;
    int m_results = -1;
    pid_t m_pid = -1;
};

TEST(PermissionQuestion, AnsweredOnTheTerminal) {
    reset_policy();
    TempDir d;
    const std::string file = d.path + "/f.txt";
    AskingChild child([&](AskingChild& c) {
        c.report(run("secure [net quit]"));  // raising: not asked
        c.report(run("e: disarm try [secure [net allow]] reduce [e/code e/arg1]"));  // No: names what was asked
        c.report(run("secure [net allow]"));  // Yes
        c.report(run("secure query"));
        c.report(check(SecurityAccess::Read, file));  // read is allowed: not asked
        c.report(check(SecurityAccess::ReadWrite, file));  // Yes, this time only
        c.report(check(SecurityAccess::ReadWrite, file));  // No
        c.report(check(SecurityAccess::Delete, file));  // Allow all
        c.report(run("secure query"));
        g_security.file = 0x221;
        c.report(check(SecurityAccess::MakeDir, file));  // Quit
        c.report(check(SecurityAccess::Rename, file));   // hang-up
    });
    ASSERT_TRUE(child.started());
    std::string seen;
    ASSERT_TRUE(child.answer("KESTO - Security Check\nScript requests permission to lower security level\n", "n", &seen))
        << seen;
    ASSERT_TRUE(child.answer("Script requests permission to lower security level", "Y", &seen)) << seen;
    // An unknown key is ignored; the question waits for a real answer.
    ASSERT_TRUE(child.answer("Script requests permission to open a port for read/write on: " + file + "\n", "xy",
                             &seen))
        << seen;
    ASSERT_TRUE(child.answer("Script requests permission to open a port for read/write on: " + file, "n", &seen))
        << seen;
    ASSERT_TRUE(child.answer("Script requests permission to delete: " + file, "a", &seen)) << seen;
    ASSERT_TRUE(child.answer("Script requests permission to make a directory named: " + file, "q", &seen)) << seen;
    ASSERT_TRUE(child.answer("Script requests permission to rename: " + file, "", &seen)) << seen;
    child.hang_up();
    EXPECT_EQ(child.finish(),
              "[net allow file [allow read ask write ask execute]]\n"
              "[513 [net allow]]\n"
              "[net quit file [allow read ask write ask execute]]\n"
              "[net allow file [allow read ask write ask execute]]\n"
              "ok\nok\nerror 514\nok\n"
              "[net allow file allow]\n"
              "quit 1\nquit 1\n");
}

TEST(PermissionQuestion, NobodyToAsk) {
    reset_policy();
    AskingChild child(
        [](AskingChild& c) {
            c.report(check(SecurityAccess::ReadWrite, "/tmp/x"));
            c.report(run("secure none"));
        },
        false);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.finish(), "quit 1\nquit 1\n");
}

// --- start-up ---------------------------------------------------------------

TEST(SecurityDefaults, NeverLowerTheCommandLine) {
    const struct {
        std::vector<std::string> args;
        uint32_t net, file;
    } cases[] = {
        {{}, LevelAllow, 0x111},
        {{"--secure", "throw"}, LevelThrow, 0x333},
        {{"+s"}, LevelQuit, 0x444},
        {{"-s"}, LevelAllow, 0x111},
        {{"-l", "--secure", "quit"}, LevelAllow, 0x111},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"kesto"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        HostOptions options;
        SecurityLevels levels = SecurityInitial;
        read_command_line(static_cast<int>(words.size()), argv.data(), options, levels);
        g_security = levels;
        apply_security_defaults();
        EXPECT_EQ(g_security.net, c.net) << ::testing::PrintToString(c.args);
        EXPECT_EQ(g_security.file, c.file) << ::testing::PrintToString(c.args);
    }
    g_security = SecurityInitial;
}

}  // namespace

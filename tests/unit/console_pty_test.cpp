// The console at a real terminal: kesto runs on a pseudo-terminal and is
// driven key by key, as a user at a terminal emulator would.
//
// Every wait has a deadline and the child is killed when a test ends, so a
// fault shows as a failure with the output so far, never as a hang.

#include <gtest/gtest.h>

#include "../support/fresh_home.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: the sanitizer build on a busy machine starts slowly.
constexpr int WaitMs = 20000;

// Keys as a terminal sends them.
const std::string Up = "\x1b[A", Down = "\x1b[B", Right = "\x1b[C", Left = "\x1b[D";
const std::string Home = "\x1b[H", End = "\x1b[F", Delete = "\x1b[3~", Backspace = "\x7f";
const std::string Enter = "\r", Tab = "\t", CtrlC = "\x03", CtrlD = "\x04", Escape = "\x1b";
const std::string CtrlA = "\x01", CtrlE = "\x05", CtrlK = "\x0b", CtrlL = "\x0c", CtrlR = "\x12", CtrlU = "\x15",
                  CtrlW = "\x17", AltB = "\x1b" "b", AltF = "\x1b" "f";

// One kesto process on a pseudo-terminal.
class Terminal {
public:
    // [output_file]: standard output goes there instead of the terminal;
    // [args] follow the program name.
    explicit Terminal(const fs::path& home, const std::string& output_file = "",
                      const std::vector<std::string>& args = {}) {
        // The environment is built before the fork: only exec follows it.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "HOME" && name != "XDG_STATE_HOME" && name != "DISPLAY" && name != "WAYLAND_DISPLAY" &&
                name != "TERM")
                env.push_back(entry);
        }
        env.push_back("HOME=" + home.string());
        env.push_back("XDG_STATE_HOME=" + (home / "state").string());
        env.push_back("TERM=xterm");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_text = {KESTO_BINARY};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string dir = home.string();

        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = 200;  // wide, so no line of these tests wraps
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            if (!output_file.empty()) {
                const int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(127);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0) close(m_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return m_pid > 0 && m_master >= 0; }

    void send(const std::string& keys) {
        size_t done = 0;
        while (done < keys.size()) {
            const ssize_t n = write(m_master, keys.data() + done, keys.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN) return;
            else {
                pollfd p{m_master, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
    }

    // Reads until [text] appears after what earlier waits have matched;
    // true when it did before the deadline. Later waits start after it.
    bool wait_for(const std::string& text, int ms = WaitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const size_t at = m_output.find(text, m_seen);
            if (at != std::string::npos) {
                m_seen = at + text.size();
                return true;
            }
            if (!read_some(deadline)) return false;
        }
    }

    // Waits for the child to end (reading its output meanwhile); its exit
    // status (128 + the signal when a signal ended it), or -1 when it did not
    // end before the deadline.
    int wait_exit(int ms = WaitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() >= deadline) return -1;
            if (!read_some(std::min(deadline, Clock::now() + std::chrono::milliseconds(50))))
                usleep(10000);  // output closed; only the exit is left to see
        }
    }

    // The terminal's line discipline as the program left it.
    bool modes(termios& t) const { return tcgetattr(m_master, &t) == 0; }

    // Everything read so far, for failure messages.
    const std::string& output() const { return m_output; }
    pid_t pid() const { return m_pid; }

private:
    bool read_some(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{m_master, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) return false;
        char buffer[4096];
        const ssize_t got = read(m_master, buffer, sizeof buffer);
        if (got > 0) {
            m_output.append(buffer, static_cast<size_t>(got));
            return true;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return false;  // EIO: the child closed the terminal
    }

    pid_t m_pid = -1;
    int m_master = -1;
    bool m_exited = false;
    std::string m_output;
    size_t m_seen = 0;
};

class ConsolePty : public fresh_home::FreshHome {
protected:
    ConsolePty() : FreshHome("kesto_pty_") {}
};

#define EXPECT_SHOWN(term, text) EXPECT_TRUE((term).wait_for(text)) << "waiting for: " << (text) << "\n" << (term).output()
#define ASSERT_SHOWN(term, text) ASSERT_TRUE((term).wait_for(text)) << "waiting for: " << (text) << "\n" << (term).output()

TEST_F(ConsolePty, LineEndsAndContinuation) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    t.send("print 1 + 2" + Enter);
    EXPECT_SHOWN(t, "\r\n3\r\n>> ");
    // An open bracket asks for more, indented four spaces a level.
    t.send("b: [1 [2" + Enter);
    EXPECT_SHOWN(t, "\r\n[        ");
    t.send("3]" + Enter);
    EXPECT_SHOWN(t, "\r\n[    ");
    t.send("]" + Enter);
    EXPECT_SHOWN(t, "== [1 [2");
    t.send("print [length? b length? b/2 b/2/2]" + Enter);
    EXPECT_SHOWN(t, "\r\n2 2 3\r\n>> ");
    // An open brace says so in its prompt.
    t.send("print {one" + Enter);
    EXPECT_SHOWN(t, "\r\n{    ");
    t.send("two}" + Enter);
    EXPECT_SHOWN(t, "one\r\ntwo\r\n>> ");
    // Keys typed while the last line still runs are kept for the next.
    t.send("print 40 + 2" + Enter + "print 6 * 7 + 1" + Enter);
    EXPECT_SHOWN(t, "\r\n42\r\n");
    EXPECT_SHOWN(t, "\r\n43\r\n>> ");
}

TEST_F(ConsolePty, EditingKeys) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    // "3 + 4", back before the +, erase the space, insert "0 ": 30 + 4.
    t.send("3 + 4" + Left + Left + Left + Backspace + "0 " + Enter);
    EXPECT_SHOWN(t, "== 34\r\n>> ");
    // The ways terminals send Home, End, Delete, Backspace and the arrows:
    // "2 * 5", Home, Delete, "3", End, Backspace, "7", Left, Right: 3 * 7.
    const struct {
        const char* home;
        const char* end;
        const char* del;
        const char* backspace;
        const char* left;
        const char* right;
    } keys[] = {
        {"\x1b[H", "\x1b[F", "\x1b[3~", "\x7f", "\x1b[D", "\x1b[C"},
        {"\x1bOH", "\x1bOF", "\x1b[3~", "\x08", "\x1bOD", "\x1bOC"},
        {"\x1b[1~", "\x1b[4~", "\x1b[3~", "\x7f", "\x1b[D", "\x1b[C"},
        {"\x1b[7~", "\x1b[8~", "\x1b[3~", "\x08", "\x1bOD", "\x1bOC"},
    };
    for (const auto& k : keys) {
        t.send(std::string("2 * 5") + k.home + k.del + "3" + k.end + k.backspace + "7" + k.left + k.right + Enter);
        EXPECT_SHOWN(t, "== 21\r\n>> ") << "home " << k.home + 1;
    }
    // A multi-byte character is one step for the cursor and for Backspace.
    t.send("print \"a\xc3\xa9z\"" + Left + Left + Backspace + Enter);
    EXPECT_SHOWN(t, "\r\naz\r\n>> ");
}

TEST_F(ConsolePty, LineEditingKeys) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    const struct {
        std::string keys;
        const char* shown;
    } cases[] = {
        {"+ 3" + CtrlA + "print 4 " + Enter, "\r\n7\r\n>> "},            // Ctrl-A
        {"print 9" + CtrlA + CtrlK + "print 8" + Enter, "\r\n8\r\n>> "},  // Ctrl-K
        {"junk junk" + CtrlU + "print 6" + Enter, "\r\n6\r\n>> "},        // Ctrl-U
        {"print 50 junk" + CtrlW + "+ 1" + Enter, "\r\n51\r\n>> "},       // Ctrl-W
        {"print 4 * 3" + AltB + AltB + AltB + "1" + CtrlE + Enter, "\r\n42\r\n>> "},     // Alt-B, Ctrl-E
        {"print 2 * 3" + CtrlA + AltF + AltF + "0" + Enter, "\r\n60\r\n>> "},            // Alt-F
    };
    for (const auto& c : cases) EXPECT_SHOWN((t.send(c.keys), t), c.shown);
    // Ctrl-L clears the screen and draws the line at its top.
    t.send("print 77" + CtrlL);
    EXPECT_SHOWN(t, "\x1b[H\x1b[2J\r>> print 77");
    t.send(Enter);
    EXPECT_SHOWN(t, "\r\n77\r\n>> ");
    // Ctrl-R finds the newest entry holding the text; Enter runs it.
    t.send(CtrlR + "4 *");
    EXPECT_SHOWN(t, "(reverse-i-search)`4 *': print 14 * 3");
    t.send(Enter);
    EXPECT_SHOWN(t, "\r\n42\r\n>> ");
}

// An input of several lines is one history entry: Up brings back the whole
// block, Enter runs it whole, and the history file keeps it on one line.
TEST_F(ConsolePty, MultiLineHistory) {
    {
        Terminal t(home);
        ASSERT_TRUE(t.started());
        ASSERT_SHOWN(t, ">> ");
        t.send("n: 0 loop 2 [" + Enter);
        EXPECT_SHOWN(t, "\r\n[    ");
        t.send("n: n + 1 print n]" + Enter);
        EXPECT_SHOWN(t, "\r\n1\r\n2\r\n>> ");
        t.send(Up);
        EXPECT_SHOWN(t, ">> n: 0 loop 2 [\x1b[K\r");  // (the terminal adds a CR before the LF)
        EXPECT_SHOWN(t, "\n[    n: n + 1 print n]\x1b[K");
        // Edit its first row (Up put the cursor at its end), then run it all.
        t.send(Left + Left + Backspace + "3" + Enter);
        EXPECT_SHOWN(t, "\r\n1\r\n2\r\n3\r\n>> ");
        t.send("print length? system/console/history" + Enter);
        EXPECT_SHOWN(t, "\r\n3\r\n>> ");
        t.send(CtrlD);
        ASSERT_EQ(t.wait_exit(), 0) << t.output();
    }
    std::ifstream in(home / "state/kesto/history");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"print length? system/console/history",
                                               "n: 0 loop 3 [\\nn: n + 1 print n]", "n: 0 loop 2 [\\nn: n + 1 print n]"}));
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    t.send(Up + Up + Enter);
    EXPECT_SHOWN(t, "\r\n1\r\n2\r\n3\r\n>> ");
}

// input and ask read through the line editor after the question; ask/hide
// shows a "*" for each key and never the text.
TEST_F(ConsolePty, InputThroughTheEditor) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    t.send("name: ask \"Name? \"" + Enter);
    ASSERT_SHOWN(t, "\nName? ");  // the question, not the command line
    t.send("Bob" + Left + "X");
    EXPECT_SHOWN(t, "\rName? BoXb\x1b[K\x1b[1D");  // the question stays, the cursor moves
    t.send(Enter);
    EXPECT_SHOWN(t, "== \"BoXb\"\r\n>> ");
    t.send("secret: ask/hide \"Key: \" none" + Enter);
    ASSERT_SHOWN(t, "\nKey: ");
    const size_t typed_from = t.output().size();
    t.send("qvxj" + Backspace + "k");
    EXPECT_SHOWN(t, "\rKey: ****\x1b[K");
    t.send(Enter);
    EXPECT_SHOWN(t, ">> ");
    EXPECT_EQ(t.output().find_first_of("qvxjk", typed_from), std::string::npos) << t.output();
    t.send("print secret = \"qvxk\"" + Enter);
    EXPECT_SHOWN(t, "\r\ntrue\r\n>> ");
    t.send("print mold system/console/history" + Enter);  // answers are no console input
    EXPECT_SHOWN(t, "{name: ask \"Name? \"}]\r\n");
    EXPECT_EQ(t.output().find("\"Bob"), std::string::npos);
    // Ctrl-C at the question halts the evaluation, back to the prompt.
    t.send("ask \"Again? \" print \"not reached\"" + Enter);
    ASSERT_SHOWN(t, "\nAgain? ");
    t.send("abc" + CtrlC);
    EXPECT_SHOWN(t, ">> ");
    t.send("print 5" + Enter);
    EXPECT_SHOWN(t, "\r\n5\r\n>> ");
    EXPECT_EQ(t.output().find("\r\nnot reached"), std::string::npos) << t.output();
}

// A script's question at a terminal: Ctrl-C halts the script (the console
// follows, as after any script) and the terminal is cooked again after.
TEST_F(ConsolePty, InterruptAtScriptQuestion) {
    std::ofstream(home / "q.k") << "KESTO []\nanswer: ask \"Q? \"\nprint \"not reached\"\n";
    Terminal t(home, "", {"q.k"});
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, "Q? ");
    t.send("abc");
    ASSERT_SHOWN(t, "\rQ? abc\x1b[K");  // the editor has the keys (a Ctrl-C before it would end the run)
    t.send(CtrlC);
    ASSERT_SHOWN(t, ">> ");
    t.send("print 1 + 1" + Enter);
    EXPECT_SHOWN(t, "\r\n2\r\n>> ");
    t.send("quit" + Enter);
    EXPECT_EQ(t.wait_exit(), 0) << t.output();
    EXPECT_EQ(t.output().find("not reached"), std::string::npos) << t.output();
    termios after{};
    ASSERT_TRUE(t.modes(after));
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

// echo copies what the console shows into a file, until echo none.
TEST_F(ConsolePty, EchoToFile) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    t.send("echo %log.txt" + Enter);
    EXPECT_SHOWN(t, ">> ");
    t.send("print 6 * 7" + Enter);
    EXPECT_SHOWN(t, "\r\n42\r\n>> ");
    t.send("1 + 1" + Enter);
    EXPECT_SHOWN(t, "== 2\r\n>> ");
    t.send("k: ask/hide \"Key: \"" + Enter);
    ASSERT_SHOWN(t, "\nKey: ");
    t.send("zqj" + Enter);
    EXPECT_SHOWN(t, ">> ");
    t.send("echo none" + Enter);
    EXPECT_SHOWN(t, ">> ");
    t.send("print \"after\"" + Enter);
    EXPECT_SHOWN(t, "\r\nafter\r\n>> ");
    std::ifstream in(home / "log.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, ">> print 6 * 7\n42\n>> 1 + 1\n== 2\n>> k: ask/hide \"Key: \"\nKey: \n== \"zqj\"\n>> echo none\n");
}

TEST_F(ConsolePty, HistoryRecall) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    t.send("print 111" + Enter);
    EXPECT_SHOWN(t, "\r\n111\r\n>> ");
    t.send(Enter);  // an empty line: nothing to keep
    EXPECT_SHOWN(t, ">> ");
    t.send("print 222" + Enter);
    EXPECT_SHOWN(t, "\r\n222\r\n>> ");
    t.send(Up + Up + Enter);
    EXPECT_SHOWN(t, "\r\n111\r\n>> ");
    // Down past the newest entry comes back to what was being typed.
    t.send("print 3" + Up + Down + "33" + Enter);
    EXPECT_SHOWN(t, "\r\n333\r\n>> ");
    // The repeated line moved to the front instead of being kept twice.
    t.send("print mold system/console/history" + Enter);
    EXPECT_SHOWN(t, "[\"print mold system/console/history\" \"print 333\" \"print 111\" \"print 222\"]\r\n>> ");
}

TEST_F(ConsolePty, TabCompletion) {
    std::ofstream(home / "notes-for-tab.txt") << "file text";
    std::ofstream(home / "zzq-one.txt") << "1";
    std::ofstream(home / "zzq-two.txt") << "2";
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    // One global word: completed, with a space after it.
    t.send("upperc" + Tab);
    EXPECT_SHOWN(t, ">> uppercase \x1b[K");
    t.send("\"ab\"" + Enter);
    EXPECT_SHOWN(t, "== \"AB\"\r\n>> ");
    // One file name, without regard to case.
    t.send("print read %NOTES" + Tab);
    EXPECT_SHOWN(t, "%notes-for-tab.txt\x1b[K");
    t.send(Enter);
    EXPECT_SHOWN(t, "\r\nfile text\r\n>> ");
    // Several words: the common part, then a second tab lists them.
    t.send("zzq-alpha: 1 zzq-beta: 2" + Enter);
    EXPECT_SHOWN(t, ">> ");
    t.send("zz" + Tab);
    EXPECT_SHOWN(t, ">> zzq-\x1b[K");
    t.send(Tab);
    EXPECT_SHOWN(t, "\nzzq-alpha  zzq-beta  ");  // (the terminal adds its own CR before LF)
    t.send("beta" + Enter);
    EXPECT_SHOWN(t, "== 2\r\n>> ");
    // Several files the same way.
    t.send("print read %zz" + Tab);
    EXPECT_SHOWN(t, "%zzq-\x1b[K");
    t.send(Tab);
    EXPECT_SHOWN(t, "\nzzq-one.txt  zzq-two.txt  ");
    t.send("two.txt" + Enter);
    EXPECT_SHOWN(t, "\r\n2\r\n>> ");
}

TEST_F(ConsolePty, EscapeAndInterrupt) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    // Ctrl-C and a lone Escape throw the line away.
    t.send("print \"lost\"" + CtrlC);
    EXPECT_SHOWN(t, "(escape)\r\n>> ");
    t.send("print \"lost too\"" + Escape);
    EXPECT_SHOWN(t, "(escape)\r\n>> ");
    // An evaluation that would run for ever is halted by Ctrl-C; the
    // console works on, with what it had.
    t.send("n: 0 forever [n: n + 1 if n = 1000 [print \"running\"]]" + Enter);
    ASSERT_SHOWN(t, "\r\nrunning\r\n");
    t.send(CtrlC);
    EXPECT_SHOWN(t, "\r\n>> ");
    t.send("print n > 1000" + Enter);
    EXPECT_SHOWN(t, "\r\ntrue\r\n>> ");
    t.send("m: 0 loop 2000000000 [m: m + 1 if m = 1000 [print \"looping\"]]" + Enter);
    ASSERT_SHOWN(t, "\r\nlooping\r\n");
    t.send(CtrlC);
    EXPECT_SHOWN(t, "\r\n>> ");
    t.send("print \"still\"" + Enter);
    EXPECT_SHOWN(t, "\r\nstill\r\n>> ");
    // Rules that would take for ever (each level tries two recursions) are
    // halted the same way.
    t.send("r: [[r | r] end] print \"parsing\" parse \"a\" r" + Enter);
    ASSERT_SHOWN(t, "\r\nparsing\r\n");
    t.send(CtrlC);
    EXPECT_SHOWN(t, "\r\n>> ");
    t.send("print \"parsed\"" + Enter);
    EXPECT_SHOWN(t, "\r\nparsed\r\n>> ");
    EXPECT_EQ(t.output().find("\r\nlost"), std::string::npos) << t.output();  // never run
    t.send(CtrlD);
    EXPECT_EQ(t.wait_exit(), 0) << t.output();
}

// Ctrl-C at the security question answers No: the refused operation fails
// and the session goes on.
TEST_F(ConsolePty, InterruptAtSecurityQuestionAnswersNo) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    t.send("secure [file ask] write %asked.txt \"x\"" + Enter);
    ASSERT_SHOWN(t, "[Q]uit? ");
    t.send(CtrlC);
    EXPECT_SHOWN(t, "** Access Error:");
    EXPECT_SHOWN(t, ">> ");
    t.send("print \"still here\"" + Enter);
    EXPECT_SHOWN(t, "\r\nstill here\r\n>> ");
    EXPECT_FALSE(fs::exists(home / "asked.txt"));
    t.send(CtrlD);
    EXPECT_EQ(t.wait_exit(), 0) << t.output();
}

// Ctrl-D on an empty line ends the console with status 0 and the terminal
// as it was; on a line with text it deletes at the cursor instead.
TEST_F(ConsolePty, EndOfInputRestoresTerminal) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    termios raw{};
    ASSERT_TRUE(t.modes(raw));
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);  // the editor reads keys raw
    t.send("print 12" + Left + CtrlD + Enter);
    EXPECT_SHOWN(t, "\r\n1\r\n>> ");
    t.send(CtrlD);
    EXPECT_EQ(t.wait_exit(), 0) << t.output();
    termios after{};
    ASSERT_TRUE(t.modes(after));
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    EXPECT_NE(after.c_iflag & ICRNL, 0u);
}

// Other ways out leave the terminal cooked too.
TEST_F(ConsolePty, OtherExitsRestoreTerminal) {
    {
        Terminal t(home);
        ASSERT_TRUE(t.started());
        ASSERT_SHOWN(t, ">> ");
        t.send("quit" + Enter);
        EXPECT_EQ(t.wait_exit(), 0) << t.output();
        termios after{};
        ASSERT_TRUE(t.modes(after));
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    }
    {
        // Terminated while waiting for a key.
        Terminal t(home);
        ASSERT_TRUE(t.started());
        ASSERT_SHOWN(t, ">> ");
        t.send("abc");
        EXPECT_SHOWN(t, ">> abc");
        kill(t.pid(), SIGTERM);
        EXPECT_EQ(t.wait_exit(), 128 + SIGTERM);  // ended by the signal, as it asked
        termios after{};
        ASSERT_TRUE(t.modes(after));
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    }
}

// Output to a file, keys from the terminal: plain lines, echoed by the
// terminal itself; none of the editor's redrawing lands in the file.
TEST_F(ConsolePty, OutputNotATerminal) {
    const fs::path out = home / "out.txt";
    Terminal t(home, out.string());
    ASSERT_TRUE(t.started());
    t.send("print 1 + 2" + Enter);
    EXPECT_SHOWN(t, "print 1 + 2\r\n");  // the terminal's echo
    t.send(CtrlD);
    EXPECT_EQ(t.wait_exit(), 0) << t.output();
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, ">> 3\n>> ");
    EXPECT_FALSE(fs::exists(home / "state/kesto/history"));  // nothing kept: not interactive
}

TEST_F(ConsolePty, HistoryKeptBetweenRuns) {
    {
        Terminal t(home);
        ASSERT_TRUE(t.started());
        ASSERT_SHOWN(t, ">> ");
        t.send("print \"first run\"" + Enter);
        EXPECT_SHOWN(t, "\r\nfirst run\r\n>> ");
        t.send("x: 5" + Enter);
        EXPECT_SHOWN(t, "== 5\r\n>> ");
        t.send(CtrlD);
        ASSERT_EQ(t.wait_exit(), 0) << t.output();
    }
    std::ifstream in(home / "state/kesto/history");
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "x: 5");
    EXPECT_EQ(second, "print \"first run\"");
    {
        Terminal t(home);
        ASSERT_TRUE(t.started());
        ASSERT_SHOWN(t, ">> ");
        t.send(Up + Up + Enter);
        EXPECT_SHOWN(t, "\r\nfirst run\r\n>> ");
        t.send("quit" + Enter);
        ASSERT_EQ(t.wait_exit(), 0) << t.output();
    }
    std::ifstream again(home / "state/kesto/history");
    std::getline(again, first);
    std::getline(again, second);
    EXPECT_EQ(first, "quit");
    EXPECT_EQ(second, "print \"first run\"");
}

// Every wait goes through the one wait loop, and Ctrl-C breaks each kind:
// a wait with a duration, an accept with no time limit, a read waiting for
// a silent peer. The ports stay usable afterwards.
// With system/console/break set to signal, Ctrl-C halts nothing: it queues
// [signal] on the system port, waking a wait on it, and the evaluation goes
// on. With break false it does nothing at all; true halts again.
TEST_F(ConsolePty, InterruptAsSignal) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    t.send("p: system/ports/system system/console/break: 'signal" + Enter);
    ASSERT_SHOWN(t, ">> ");
    // A wait on the port wakes.
    t.send("print \"waiting\" print [\"woken\" port? wait [p 20]] print mold pick p 1 print \"went on\"" + Enter);
    ASSERT_SHOWN(t, "\r\nwaiting\r\n");
    t.send(CtrlC);  // the terminal echoes ^C while the line runs
    EXPECT_SHOWN(t, "woken true\r\n[signal]\r\nwent on\r\n>> ");
    // A busy evaluation is not halted: it sees the message and ends itself.
    t.send("m: none print \"busy\" until [m: pick p 1] print [\"got\" mold m]" + Enter);
    ASSERT_SHOWN(t, "\r\nbusy\r\n");
    t.send(CtrlC);
    EXPECT_SHOWN(t, "got [signal]\r\n>> ");
    // Ctrl-C at the prompt keeps the line being typed.
    t.send("print \"kept\"");
    ASSERT_SHOWN(t, "print \"kept\"");
    t.send(CtrlC);
    t.send(Enter);
    EXPECT_SHOWN(t, "\r\nkept\r\n>> ");
    t.send("print mold pick p 1" + Enter);
    EXPECT_SHOWN(t, "\r\n[signal]\r\n>> ");
    // break false: the wait runs its time, nothing is queued.
    t.send("system/console/break: false print \"still\" print [\"waited\" mold wait [p 1]] print mold pick p 1" + Enter);
    ASSERT_SHOWN(t, "\r\nstill\r\n");
    t.send(CtrlC);
    EXPECT_SHOWN(t, "waited none\r\nnone\r\n>> ");
    // break true: Ctrl-C halts the wait again.
    t.send("system/console/break: true print \"halting\" wait [p 30] print \"not reached\"" + Enter);
    ASSERT_SHOWN(t, "\r\nhalting\r\n");
    t.send(CtrlC);
    EXPECT_SHOWN(t, ">> ");
    EXPECT_EQ(t.output().find("\r\nnot reached"), std::string::npos) << t.output();
    t.send(CtrlD);
    EXPECT_EQ(t.wait_exit(), 0) << t.output();
}

TEST_F(ConsolePty, InterruptBreaksNetworkWaits) {
    Terminal t(home);
    ASSERT_TRUE(t.started());
    ASSERT_SHOWN(t, ">> ");
    t.send("l: open tcp://:0 c: open join tcp://127.0.0.1: l/port-id print \"ready\"" + Enter);
    ASSERT_SHOWN(t, "\r\nready\r\n");
    const struct {
        const char* what;
        const char* line;
    } waits[] = {
        {"a long wait", "print \"waiting\" wait 60"},
        {"an accept", "s: first l print \"accepting\" first l"},
        {"a read", "print \"reading\" copy c"},
    };
    for (const auto& w : waits) {
        t.send(std::string(w.line) + Enter);
        ASSERT_SHOWN(t, "ing\r\n") << w.what;
        t.send(CtrlC);
        EXPECT_SHOWN(t, ">> ") << w.what;
    }
    t.send("insert s \"hi^/\" print copy c" + Enter);
    EXPECT_SHOWN(t, "\r\nhi\r\n\r\n>> ") << t.output();  // Ctrl-D only once the editor reads again
    t.send(CtrlD);
    EXPECT_EQ(t.wait_exit(), 0) << t.output();
}

}  // namespace

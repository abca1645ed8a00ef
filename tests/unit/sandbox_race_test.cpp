// The file sandbox against a directory swapped for a symbolic link while a
// script works in it: a helper process flips box/rdir between a link to a
// directory inside the box and a link to one outside, and each operation
// runs against it for a bounded time; nothing outside may change. The
// buffered write-back is checked against a single swap.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dir_handle.h"
#include "security/security.h"
#include "test_eval.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spit(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What lies outside the box, to compare before and after.
std::string snapshot(const fs::path& dir) {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        out += e.path().string() + " " + std::to_string(st.st_mode) + " " +
               (e.is_regular_file() ? slurp(e.path()) : std::string()) + "\n";
    }
    return out;
}

class SandboxRace : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kesto-race-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = fs::canonical(pattern);
        m_box = m_base / "box";
        m_outside = m_base / "outside";
        fs::create_directories(m_box / "realdir");
        fs::create_directories(m_outside);
        for (const char* name : {"v", "secret-name"}) spit(m_outside / name, "outside");
        chmod((m_outside / "v").c_str(), 0644);
        fs::create_directory_symlink("realdir", m_box / "rdir");
        fs::create_directory_symlink(m_outside, m_base / "alt");
        eval_text("1");
        m_saved = g_security;
        m_saved_paths = g_security_paths;
        allow_all();
        ASSERT_EQ(eval_text("system/script/path: %" + m_base.string() + "/ secure [file throw %" + m_box.string() +
                            "/ allow] 1"),
                  "1");
    }
    void TearDown() override {
        stop_flipping();
        plat_dir_use_openat2(true);
        g_security = m_saved;
        g_security_paths = m_saved_paths;
        fs::remove_all(m_base);
    }
    // Swaps box/rdir and base/alt (a link to the outside) as fast as it can.
    void start_flipping() {
        const std::string a = (m_box / "rdir").string(), b = (m_base / "alt").string();
        m_flipper = fork();
        ASSERT_GE(m_flipper, 0);
        if (m_flipper == 0) {
            for (;;) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        }
    }
    void stop_flipping() {
        if (m_flipper <= 0) return;
        kill(m_flipper, SIGKILL);
        waitpid(m_flipper, nullptr, 0);
        m_flipper = -1;
        // Back to a link inside, whichever way the last swap left it.
        if (fs::read_symlink(m_box / "rdir") != "realdir") {
            renameat2(AT_FDCWD, (m_box / "rdir").c_str(), AT_FDCWD, (m_base / "alt").c_str(), RENAME_EXCHANGE);
        }
    }

    fs::path m_base, m_box, m_outside;
    pid_t m_flipper = -1;
    SecurityLevels m_saved{};
    std::vector<SecurityPath> m_saved_paths;
};

struct RaceCase {
    const char* what;
    // One round, run again and again while the link flips: each step may
    // fail (refused or missing), never act outside. %box/realdir/ is the real
    // directory inside; %box/rdir/ the one that flips.
    const char* round;
};

const RaceCase k_races[] = {
    {"delete", "error? try [write %box/realdir/v \"x\"] error? try [delete %box/rdir/v]"},
    {"rename", "error? try [write %box/realdir/v \"x\"] error? try [rename %box/rdir/v %w] error? try [delete %box/realdir/w]"},
    {"make-dir", "error? try [make-dir %box/rdir/made/] error? try [delete %box/realdir/made/]"},
    {"set-modes",
     "error? try [write %box/realdir/v \"x\"] error? try [set-modes %box/rdir/v [owner-write: false]] error? try [set-modes %box/realdir/v [owner-write: true]]"},
    {"write", "error? try [write %box/rdir/v \"inside\"]"},
    {"buffered write-back", "error? try [p: open %box/rdir/v insert p \"!\" close p]"},
    {"remove through a directory port",
     "error? try [write %box/realdir/v \"x\"] error? try [p: open %box/rdir/ if q: find p %v [remove q] close p]"},
    // A listing that shows the outside's names is a leak, counted.
    {"listing", "if not error? set/any 'l try [read %box/rdir/] [if find l %secret-name [leaks: leaks + 1]]"},
};

void run_races(const fs::path& outside, const fs::path& base) {
    const std::string before = snapshot(outside);
    for (const RaceCase& c : k_races) {
        // A round is short; the rows share one flipping helper.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        int rounds = 0;
        std::string failure;
        while (std::chrono::steady_clock::now() < deadline && failure.empty()) {
            const std::string r = eval_text(std::string("leaks: 0 loop 20 [") + c.round + "] leaks");
            if (r != "0") failure = r;
            ++rounds;
        }
        EXPECT_EQ(failure, "") << c.what;
        EXPECT_EQ(snapshot(outside), before) << c.what << " changed the outside in " << rounds << " rounds";
        EXPECT_FALSE(fs::exists(outside / "w") || fs::exists(outside / "made")) << c.what;
        EXPECT_FALSE(fs::exists(base / "made")) << c.what;
    }
}

TEST_F(SandboxRace, NothingOutsideChanges) {
    start_flipping();
    run_races(m_outside, m_base);
}

// Where the system has no call that refuses links in one go, each
// component is opened on its own, refusing links just the same.
TEST_F(SandboxRace, NothingOutsideChangesComponentByComponent) {
    plat_dir_use_openat2(false);
    start_flipping();
    run_races(m_outside, m_base);
}

// One swap after opening is enough to redirect a write-back that goes by
// path: it must go to the file that was opened.
TEST_F(SandboxRace, WriteBackGoesToTheOpenedFile) {
    spit(m_box / "realdir" / "v", "inside");
    ASSERT_EQ(eval_text("p: open %box/rdir/v 1"), "1");
    renameat2(AT_FDCWD, (m_box / "rdir").c_str(), AT_FDCWD, (m_base / "alt").c_str(), RENAME_EXCHANGE);
    ASSERT_EQ(fs::read_symlink(m_box / "rdir"), m_outside);
    EXPECT_EQ(eval_text("insert tail p \"+more\" close p"), "unset");
    EXPECT_EQ(slurp(m_outside / "v"), "outside");
    EXPECT_EQ(slurp(m_box / "realdir" / "v"), "inside+more");
    // A directory port likewise deletes in the directory it opened.
    ASSERT_EQ(eval_text("d: open %box/rdir/ 1"), "error 514");  // now outside: refused
    renameat2(AT_FDCWD, (m_box / "rdir").c_str(), AT_FDCWD, (m_base / "alt").c_str(), RENAME_EXCHANGE);
    ASSERT_EQ(eval_text("d: open %box/rdir/ 1"), "1");
    renameat2(AT_FDCWD, (m_box / "rdir").c_str(), AT_FDCWD, (m_base / "alt").c_str(), RENAME_EXCHANGE);
    EXPECT_EQ(eval_text("remove find d %v close d 1"), "1");
    EXPECT_TRUE(fs::exists(m_outside / "v"));
    EXPECT_FALSE(fs::exists(m_box / "realdir" / "v"));
}

// Names in a directory port's listing are names, never paths: the listing
// is a block a script can change.
TEST_F(SandboxRace, ListingNamesCannotLeadElsewhere) {
    spit(m_box / "realdir" / "v", "inside");
    EXPECT_EQ(eval_text("d: open %box/realdir/ d/state/inBuffer/1: %../../outside/v remove d"), "error 508");
    EXPECT_EQ(eval_text("change d \"../../outside/w\""), "error 509");
    EXPECT_EQ(eval_text("close d 1"), "1");
    EXPECT_EQ(slurp(m_outside / "v"), "outside");
    EXPECT_TRUE(fs::exists(m_box / "realdir" / "v"));
}

}  // namespace

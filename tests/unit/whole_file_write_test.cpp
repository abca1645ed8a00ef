// Writing a whole file never leaves less than the old one: the new
// contents go beside it and take its place only once all is written,
// keeping its hard links, mode and owner; a full disk, an error or a killed
// program leaves the old file and nothing else.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir_handle.h"
#include "security/security.h"
#include "test_eval.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spit(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st;
}

// Every way of writing a whole file, with [data] the expression to write.
// A buffered port is changed and closed (its write-back); an error leaves it
// open, so its flags are reset for the clean-up close.
std::vector<std::string> whole_writes(const std::string& file, const std::string& data) {
    return {
        "write " + file + " " + data,
        "write/binary " + file + " to binary! " + data,
        "write/lines " + file + " reduce [" + data + "]",
        "save " + file + " " + data,
        "p: open " + file + " clear p insert p " + data + " close p",
    };
}

const char* const k_cleanup = "if all [value? 'p port? p] [p/state/flags: 512 error? try [close p]] p: none";

class WholeFileWrite : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kesto-write-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = fs::canonical(pattern);
        eval_text("1");
        m_saved = g_security;
        m_saved_paths = g_security_paths;
        allow_all();
        ASSERT_EQ(eval_text("system/script/path: %" + m_dir.string() + "/ 1"), "1");
    }
    void TearDown() override {
        plat_replace_use_unnamed(true);
        g_security = m_saved;
        g_security_paths = m_saved_paths;
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
    SecurityLevels m_saved{};
    std::vector<SecurityPath> m_saved_paths;
};

// A disk too small for the new contents: the error comes, the old file
// stays whole, and nothing is left beside it. Also where the new contents
// fit but copying them over a hard-linked file in place would not.
TEST_F(WholeFileWrite, FullDiskKeepsTheOldFile) {
    const fs::path small = m_dir / "small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full-disk cases not run";
    eval_text("big: head insert/dup copy \"\" \"x\" 200000 mid: head insert/dup copy \"\" \"y\" 40000");
    for (bool unnamed : {true, false}) {
        plat_replace_use_unnamed(unnamed);
        for (const std::string& source : whole_writes("%small/f", "big")) {
            spit(small / "f", "ORIGINAL");
            EXPECT_EQ(eval_text(source), "error 519") << source;
            eval_text(k_cleanup);
            EXPECT_EQ(slurp(small / "f"), "ORIGINAL") << source;
            EXPECT_EQ(names_in(small), std::vector<std::string>{"f"}) << source;
        }
        for (const std::string& source : whole_writes("%small/f", "mid")) {
            spit(small / "f", "ORIGINAL");
            fs::create_hard_link(small / "f", small / "g");
            EXPECT_EQ(eval_text(source), "error 519") << source;
            eval_text(k_cleanup);
            EXPECT_EQ(slurp(small / "f"), "ORIGINAL") << source;
            EXPECT_EQ(slurp(small / "g"), "ORIGINAL") << source;
            EXPECT_EQ(names_in(small), (std::vector<std::string>{"f", "g"})) << source;
            fs::remove(small / "g");
        }
    }
    umount2(small.c_str(), MNT_DETACH);
}

// The new contents reach every name of the file, and its mode stays.
TEST_F(WholeFileWrite, KeepsHardLinksAndMode) {
    for (bool unnamed : {true, false}) {
        plat_replace_use_unnamed(unnamed);
        for (const std::string& source : whole_writes("%f", "\"new\"")) {
            spit(m_dir / "f", "ORIGINAL");
            chmod((m_dir / "f").c_str(), 0640);
            fs::create_hard_link(m_dir / "f", m_dir / "g");
            const ino_t inode = stat_of(m_dir / "f").st_ino;
            EXPECT_EQ(eval_text(source), "unset") << source;
            EXPECT_NE(slurp(m_dir / "f"), "ORIGINAL") << source;
            EXPECT_EQ(slurp(m_dir / "g"), slurp(m_dir / "f")) << source;
            EXPECT_EQ(stat_of(m_dir / "f").st_ino, inode) << source;
            EXPECT_EQ(stat_of(m_dir / "f").st_mode & 07777, 0640u) << source;
            EXPECT_EQ(names_in(m_dir), (std::vector<std::string>{"f", "g"})) << source;
            fs::remove(m_dir / "g");
            // Without other links the new file takes the old one's place, mode and all.
            chmod((m_dir / "f").c_str(), 0604);
            EXPECT_EQ(eval_text(source), "unset") << source;
            EXPECT_EQ(stat_of(m_dir / "f").st_mode & 07777, 0604u) << source;
            EXPECT_EQ(names_in(m_dir), std::vector<std::string>{"f"}) << source;
        }
    }
    // A new file gets the usual mode.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(eval_text("write %fresh \"x\""), "unset");
    EXPECT_EQ(stat_of(m_dir / "fresh").st_mode & 0777, 0666u & ~mask);
}

// An error between opening and closing leaves the old file as it was; an
// append stays an append to the same file; a device is written, not
// replaced.
TEST_F(WholeFileWrite, ErrorsAppendsAndDevices) {
    spit(m_dir / "f", "ORIGINAL");
    EXPECT_EQ(eval_text("write/lines %f [\"a\" 2]"), "error 317");
    EXPECT_EQ(eval_text("write %f make error! \"boom\""), "error 800");
    EXPECT_EQ(slurp(m_dir / "f"), "ORIGINAL");
    fs::create_hard_link(m_dir / "f", m_dir / "g");
    EXPECT_EQ(eval_text("write/append %f \"+\""), "unset");
    EXPECT_EQ(slurp(m_dir / "g"), "ORIGINAL+");
    EXPECT_EQ(names_in(m_dir), (std::vector<std::string>{"f", "g"}));
    EXPECT_EQ(eval_text("write %/dev/null \"x\""), "unset");
}

// The owner and group stay: given to the new file where permitted (root),
// else the contents are copied over the old file in place.
TEST_F(WholeFileWrite, KeepsTheOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another owner";
    spit(m_dir / "f", "ORIGINAL");
    ASSERT_EQ(chown((m_dir / "f").c_str(), 4321, 4322), 0);
    for (const std::string& source : whole_writes("%f", "\"by root\"")) {
        EXPECT_EQ(eval_text(source), "unset") << source;
        EXPECT_EQ(stat_of(m_dir / "f").st_uid, 4321u) << source;
        EXPECT_EQ(stat_of(m_dir / "f").st_gid, 4322u) << source;
        EXPECT_NE(slurp(m_dir / "f"), "ORIGINAL") << source;
    }

    // Another user who may write the file and its directory, but cannot
    // give a file away.
    chmod(m_dir.c_str(), 0777);
    chmod((m_dir / "f").c_str(), 0666);
    const std::vector<std::string> writes = whole_writes("%f", "\"by nobody\"");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        for (size_t i = 0; i < writes.size(); ++i) {
            if (eval_text(writes[i]) != "unset") _exit(static_cast<int>(i + 1));
            const struct stat st = stat_of(m_dir / "f");
            if (st.st_uid != 4321 || st.st_gid != 4322 || (st.st_mode & 07777) != 0666) _exit(static_cast<int>(i + 11));
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1-10: that write failed; 11-20: it lost the owner or mode";
    EXPECT_NE(slurp(m_dir / "f").find("by nobody"), std::string::npos);
    EXPECT_EQ(names_in(m_dir), std::vector<std::string>{"f"});
}

// Killed in the middle of writing, the program leaves the old file or the
// whole new one, and nothing else.
TEST_F(WholeFileWrite, KilledPartWayLeavesAWholeFile) {
    const std::string big(8 << 20, 'x');
    spit(m_dir / "f", "ORIGINAL");
    spit(m_dir / "w.k", "KESTO [] big: head insert/dup copy \"\" \"x\" " + std::to_string(big.size()) +
                            " forever [write %f big]");
    for (int delay_ms : {30, 120, 400}) {
        pid_t pid = 0;
        const std::string script = (m_dir / "w.k").string();
        char* argv[] = {const_cast<char*>(KESTO_BINARY), const_cast<char*>("-q"), const_cast<char*>("-s"),
                        const_cast<char*>(script.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&pid, KESTO_BINARY, nullptr, nullptr, argv, environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::string now = slurp(m_dir / "f");
        EXPECT_TRUE(now == "ORIGINAL" || now == big) << "after " << delay_ms << " ms: " << now.size() << " bytes";
        // A kill between naming the new contents and renaming them over the
        // file can leave them under their hidden temporary name, never
        // under a name a script would take for data.
        std::vector<std::string> names;
        for (const std::string& n : names_in(m_dir))
            if (n.rfind(".f.kesto-", 0) != 0) names.push_back(n);
        EXPECT_EQ(names, (std::vector<std::string>{"f", "w.k"}));
    }
}

}  // namespace

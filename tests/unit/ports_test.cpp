// Ports, files and directories through source text, in a fresh temporary
// directory that the test makes the script's current directory.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include "base/fatal.h"
#include "ports/standard_ports.h"
#include "security/security.h"
#include "test_eval.h"
#include "values/series.h"

namespace {

// Checks ports by evaluating script text and comparing the molded result, or "error N", with an
// expected string. A table of cases runs top to bottom through run(), and words such as p, d and h
// keep their values from one row to the next, so the order of rows is part of each test. The
// fixture gives every test a fresh directory with known files and puts the security levels back
// afterwards. Where the script's own view could hide a mistake, a test looks from the C++ side
// instead: raw file bytes, link status or open descriptors.
struct Case {
    const char* source;
    const char* expected;
};

// Opens in binary so the bytes arrive unaltered. A file that cannot be opened gives an empty
// string, not a failure.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes on return, so a script run afterwards sees
// the complete bytes.
void spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class Ports : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal, because mkdtemp overwrites the X
        // characters with the name it chose.
        char pattern[] = "/tmp/kesto-ports-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The trailing slash makes this a directory name for the script and lets tests append file
        // names directly.
        m_dir = std::string(pattern) + "/";
        // Saved before the next line opens up file access; g_security is process-wide and would
        // otherwise leak into other tests.
        m_saved = g_security;
        g_security.file = file_policy_all(LevelAllow);
        // Relative names such as %plain.txt resolve against this path. The trailing 1 gives the
        // text a fixed result to compare, whatever the assignment itself returns.
        ASSERT_EQ(eval_text("system/script/path: %" + m_dir + " 1"), "1");
        // Mixes CR LF, a lone CR and LF CR. Each pair has to count as one line end, which is why
        // reading gives four lines and no empty ones.
        spit(m_dir + "crlf.txt", "a\r\nb\rc\n\rd");
        // Each digit equals its zero-based offset, so results can be checked by eye: skipping 7
        // leaves "789".
        spit(m_dir + "plain.txt", "0123456789");
        mkdir((m_dir + "sub").c_str(), 0755);
    }
    void TearDown() override {
        g_security = m_saved;
        // rm -rf also takes read-only files, and removes a link itself instead of what it points
        // to, which the mode and link tests rely on.
        std::system(("rm -rf " + m_dir).c_str());
    }
    // Uses EXPECT, so a wrong row is reported with its source and the rest still run. A later row
    // that needs a word set by the failed one may then fail as well.
    void run(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(eval_text(cases[i].source), cases[i].expected) << cases[i].source;
    }
    // Text printed and whether evaluation halted.
    std::string halts(const std::string& source) {
        // A halt leaves eval_text as a C++ exception, while a script error comes back as ordinary
        // "error N" text. A source that merely raises an error therefore yields "no halt".
        try {
            eval_text(source);
        } catch (const HaltSignal&) {
            return "halt";
        }
        return "no halt";
    }
    std::string m_dir;
    SecurityLevels m_saved{};
};

TEST_F(Ports, ReadingConvertsLineEndsUnlessBinary) {
    // The /with row treats "45" as one extra line end, so both digits vanish and a single newline
    // stands between 3 and 6. The last row climbs further than the root, which is refused instead
    // of stopping at the root.
    const Case cases[] = {
        {"read %crlf.txt", "{a\nb\nc\nd}"},
        {"read/binary %crlf.txt", "#{610D0A620D630A0D64}"},
        {"read/lines %crlf.txt", "[\"a\" \"b\" \"c\" \"d\"]"},
        {"read/part %plain.txt 4", "\"0123\""},
        {"read/skip %plain.txt 7", "\"789\""},
        {"read/with %plain.txt \"45\"", "\"0123^/6789\""},
        {"read/direct/part %crlf.txt 100", "\"a^/\""},  // a direct text read stops after a line end
        {"read %missing.txt", "error 500"},
        {"read %sub", "[]"},  // a directory named without its slash reads as a directory
        {"read %a//b", "error 515"},
        {"read %../../../../../../../../../../x", "error 515"},
    };
    run(cases, std::size(cases));
}

TEST_F(Ports, PathsResolveAgainstTheScriptPath) {
    // Paths are cleaned by text: in %/a/b/../c/. the ".." cancels b, and the final "." leaves just
    // the slash that marks a directory. An empty segment, or a ".." with nothing left to cancel,
    // is error 515.
    const Case cases[] = {
        {"to-local-file %/a/b/../c/.", "%/a/c/"},
        {"to-kesto-file \"x/./y\"", "%x/y"},
        {"to-local-file %a//b", "error 515"},
        {"to-local-file %/..", "error 515"},
        {"p: make port! %sub/../plain.txt reduce [p/target 1]", "[%plain.txt 1]"},
        {"make port! [scheme: 'file target: %/x path: %/tmp/]", "error 515"},  // absolute with a base
        {"get-modes %sub/x/../../plain.txt 'owner-write", "true"},
    };
    run(cases, std::size(cases));
    // Kept out of the table because the expected text holds the temporary directory's name. sub
    // and ".." cancel, so the port's path is the directory itself.
    EXPECT_EQ(eval_text("p: make port! %sub/../plain.txt p/path"), "%" + m_dir);
}

TEST_F(Ports, WritingAppendingAndLineEnds) {
    EXPECT_EQ(eval_text("write %w.txt \"a^/b\" read/binary %w.txt"), "#{610A62}");
    // Builds on the file left by the line above: "a^/b" gains "c" with no line end between them.
    EXPECT_EQ(eval_text("write/append %w.txt \"c\" read %w.txt"), "\"a^/bc\"");
    // The string given to /with is written for each line end, so the single ^/ becomes the two
    // bytes 0D 0A.
    EXPECT_EQ(eval_text("write/with %w.txt \"a^/b\" \"^M^/\" read/binary %w.txt"), "#{610D0A62}");
    EXPECT_EQ(eval_text("write/lines %w.txt [\"x\" \"y\"] read/lines %w.txt"), "[\"x\" \"y\"]");
    // Looks at the bytes because read/lines gives the same block with or without the final line
    // end.
    EXPECT_EQ(slurp(m_dir + "w.txt"), "x\ny\n");
    EXPECT_EQ(eval_text("write/lines %w.txt [\"x\" 1]"), "error 317");
    // /part counts bytes here, and the 0D that ends up last is stored unconverted.
    EXPECT_EQ(eval_text("write/binary/part %w.txt #{00FF0D0A} 3 read/binary %w.txt"), "#{00FF0D}");
    // Writing nothing still truncates: the three bytes from the line above must be gone.
    EXPECT_EQ(eval_text("write %w.txt \"\" read %w.txt"), "\"\"");
    EXPECT_EQ(eval_text("write %w.txt [1 \"two\" 3] read %w.txt"), "\"1two3\"");
    // The owner-write answer is false for root too, so it reflects the mode bits and not whether a
    // write would succeed.
    EXPECT_EQ(eval_text("write/allow %ro.txt \"a\" [read] get-modes %ro.txt 'owner-write"), "false");
    // Root is not bound by the mode bits, so the same write succeeds there and gives unset.
    EXPECT_EQ(eval_text("write %ro.txt \"b\""), geteuid() == 0 ? "unset" : "error 500");
}

TEST_F(Ports, BufferedPortWritesBackOnClose) {
    // The insert makes "0123456789ab", and removing two from the head leaves "23456789ab". The
    // read after close shows that the edited buffer reached the file.
    EXPECT_EQ(eval_text("p: open %plain.txt insert tail p \"ab\" remove/part p 2 close p read %plain.txt"),
              "\"23456789ab\"");
    // Every line is written with LF, including the last, which had no line end in the original
    // file.
    EXPECT_EQ(eval_text("p: open/lines %crlf.txt change p \"z\" update p close p read/binary %crlf.txt"),
              "#{7A0A620A630A640A}");
    // The file now holds "23456789ab" from the first check, so "5" is at index 4 and the second
    // character is "3".
    EXPECT_EQ(eval_text("p: open %plain.txt reduce [index? find p \"5\" length? p first next p]"), "[4 10 #\"3\"]");
    EXPECT_EQ(eval_text("close p"), "unset");
    // With /read, clear empties only the port's buffer; close must not carry that back, so the
    // file keeps its 10 characters.
    EXPECT_EQ(eval_text("p: open/read %plain.txt clear p close p length? read %plain.txt"), "10");
    EXPECT_EQ(eval_text("o: make system/standard/port [scheme: 'file target: %plain.txt] length? read o"), "10");
    // In a directory that cannot take a new file the contents are written in place.
    chmod(m_dir.c_str(), 0555);
    EXPECT_EQ(eval_text("p: open %plain.txt clear p insert p \"new\" close p read %plain.txt"), "\"new\"");
    // Without write permission on the directory, a user other than root could not delete its
    // entries in TearDown.
    chmod(m_dir.c_str(), 0755);
    // Nothing lingers beside the file from the replacement.
    EXPECT_EQ(eval_text("read %./"), "[%crlf.txt %plain.txt %sub/]");
}

TEST_F(Ports, OpenStatesAndPositions) {
    // The rows walk one port through its states: 501 for use before opening, 502 for opening
    // twice, 503 for closing twice. After the 999 row fails with 505 the port is still open, which
    // lets the next row repair func and close it.
    const Case cases[] = {
        {"p: make port! %plain.txt copy p", "error 501"},
        {"p: make port! %plain.txt query p p/status", "file"},
        {"p/size", "10"},
        {"p: open %plain.txt open p", "error 502"},
        {"close p close p", "error 503"},
        {"open p length? p", "10"},
        {"close p p/state/flags", "1024"},
        {"e: open %empty.txt first e", "error 315"},
        {"pick e 1", "none"},
        {"close e copy/deep open %plain.txt", "error 311"},
        {"p: open %plain.txt p/state/func: 999 close p", "error 505"},
        // A record a script replaced: closing still closes what the port holds.
        {"p/state/func: 1 p/state/misc: 5 close p", "unset"},
        {"p/state/misc: reduce [-1 0 \"x\"] close p", "error 503"},
        {"p: open/direct %plain.txt p/state/misc: reduce [-1 0 \"x\"] copy p", "error 505"},
        {"close p", "unset"},
        {"make port! http-no-colon", "error 300"},
        {"make port! [target: %x]", "error 505"},
        {"make port! [scheme: 'nothing-like-it]", "error 505"},
        {"q: make port! %dir/ q/scheme", "directory"},
        {"q: make port! %a/.. q/scheme", "directory"},
        {"q: make port! file:plain.txt q/scheme", "file"},
    };
    run(cases, std::size(cases));
}

TEST_F(Ports, DirectPortsReadItems) {
    // A direct port consumes what it reads, so pick p 1 after copying two lines gives the third,
    // "c". The next row gets the remaining "d" and then none at the end. In the binary row 48 is
    // the byte of "0", and the copy goes on from "1".
    const Case cases[] = {
        {"p: open/direct/lines %crlf.txt reduce [copy/part p 2 pick p 1]", "[[\"a\" \"b\"] \"c\"]"},
        {"reduce [copy p copy p]", "[[\"d\"] none]"},
        {"close p p: open/direct/binary %plain.txt reduce [pick p 1 copy/part p 3]", "[48 #{313233}]"},
        {"find p \"5\"", "error 323"},
        {"close p p: open/direct %plain.txt b: make string! 4 reduce [read-io p b 3 b]", "[3 \"012\"]"},
        {"n: read-io p b 1000000 n + 3 = length? b", "true"},  // never more than the buffer holds
        {"close p 1", "1"},
    };
    run(cases, std::size(cases));
}

TEST_F(Ports, DirectoriesListDeleteRename) {
    spit(m_dir + "a.txt", "A");
    spit(m_dir + ".hidden", "H");
    // In an open directory port, change on an entry renames the file and remove deletes it. A new
    // name that holds a slash, or is "." or "..", is error 509. The rows after the first 509 use
    // the port it left open, and the file renamed to b.txt is removed later on.
    const Case cases[] = {
        {"read %./", "[%.hidden %a.txt %crlf.txt %plain.txt %sub/]"},
        {"read %sub/", "[]"},
        {"d: open %./ change find d %a.txt \"b.txt\" close d read %./",
         "[%.hidden %b.txt %crlf.txt %plain.txt %sub/]"},
        {"d: open %./ change find d %b.txt \"sub/b.txt\"", "error 509"},
        {"change d \"..\"", "error 509"},
        {"change d \".\"", "error 509"},
        {"change d 12", "error 305"},
        {"remove find d %b.txt remove find d %sub/ close d read %./", "[%.hidden %crlf.txt %plain.txt]"},
        {"d: open %./ remove find d %.hidden length? d", "2"},
        {"close d d: open/new %made/ close d read %made/", "[]"},
        {"open/new %made/", "error 510"},
        {"write %made-by-write/ \"x\"", "error 323"},
        {"read %made-by-write/", "error 500"},
        {"q: make port! %made/ query q reduce [q/status q/size]", "[directory 0]"},
        {"q: make port! %nothing-here query q q/status", "none"},
        {"q: make port! %/ query q q/status", "directory"},
        {"read %/", "error 0"},  // placeholder, replaced below
    };
    // Leaves out the last row, since the root's listing differs between machines; the next line
    // only checks that a block comes back.
    run(cases, std::size(cases) - 1);
    EXPECT_EQ(eval_text("block? read %/"), "true");
    // Confirms on disk that a.txt, renamed to b.txt and then removed, is really gone.
    EXPECT_FALSE(std::ifstream(m_dir + "b.txt").good());
}

TEST_F(Ports, FileModes) {
    spit(m_dir + ".dot", "x");
    // Clears the owner's write bit, so the first row has a false to report.
    chmod((m_dir + "crlf.txt").c_str(), 0444);
    // In the access-date row, two set-words share the one value that follows, so both dates
    // change; 3:04:05.25 at +1:00 must equal 2:04:05.25 at +0:00. Asking for archived: true fails
    // with error 500, but false is accepted.
    const Case cases[] = {
        {"get-modes %crlf.txt 'owner-write", "false"},
        {"get-modes %plain.txt [owner-write hidden archived system]",
         "[owner-write: true hidden: false archived: false system: false]"},
        {"get-modes %.dot 'hidden", "true"},
        {"get-modes %plain.txt 'file-modes",
         "[creation-date access-date modification-date owner-write archived hidden system]"},
        {"get-modes %plain.txt 'forks", "[\"data\"]"},
        {"get-modes %plain.txt 'colour", "error 305"},
        {"get-modes %missing 'owner-write", "error 500"},
        {"set-modes %plain.txt [modification-date: 1-Jan-2001/12:00:00.5+0:00] "
         "1-Jan-2001/12:00:00.5+0:00 = get-modes %plain.txt 'modification-date",
         "true"},
        {"set-modes %plain.txt [access-date: modification-date: 2-Feb-2002/3:04:05.25+1:00] "
         "reduce [2-Feb-2002/2:04:05.25+0:00 = get-modes %plain.txt 'access-date "
         "2-Feb-2002/2:04:05.25+0:00 = get-modes %plain.txt 'modification-date]",
         "[true true]"},
        {"set-modes %plain.txt [creation-date: 1-Jan-2001]", "error 500"},
        {"set-modes %plain.txt [owner-write: false] get-modes %plain.txt 'owner-write", "false"},
        {"set-modes %plain.txt [full-path: %x]", "error 305"},
        {"set-modes %plain.txt [owner-write: 1]", "error 305"},
        {"set-modes %plain.txt [archived: true]", "error 500"},
        {"set-modes %plain.txt [archived: false] 1", "1"},
        {"open/custom %plain.txt [fork \"rsrc\"]", "error 500"},
        {"get-modes %plain.txt 'full-path", ""},  // checked below
    };
    // Skips the full-path row, whose expected value depends on the temporary directory and is
    // compared below.
    run(cases, std::size(cases) - 1);
    EXPECT_EQ(eval_text("get-modes %plain.txt 'full-path"), "%" + m_dir + "plain.txt");
}

TEST_F(Ports, GenericModes) {
    // Set-words given to get-modes only name the modes to report, and the values after them are
    // ignored: lines: "x" still answers false. set-modes does use the values and wants a logic, so
    // binary: 1 is error 305, and set-words with no value after them are error 315.
    const Case cases[] = {
        {"p: open/binary %plain.txt get-modes p 'port-modes", "[read write binary lines no-wait direct]"},
        {"get-modes p [binary lines]", "[binary: true lines: false]"},
        {"get-modes p [binary: 1 lines: \"x\" read]", "[binary: true lines: false read: true]"},
        {"get-modes p [1]", "error 305"},
        {"set-modes p [direct: true]", "error 305"},
        {"set-modes p [binary: 1]", "error 305"},
        {"set-modes p [lines: false] get-modes p [binary lines]", "[binary: true lines: false]"},
        {"set-modes p [lines: binary:]", "error 315"},
        {"close p 1", "1"},
    };
    run(cases, std::size(cases));
}

TEST_F(Ports, IncompatibleRefinementsHalt) {
    // A clash halts whether it is written as refinements or as words in a /mode block.
    EXPECT_EQ(halts("open/binary/lines %plain.txt"), "halt");
    EXPECT_EQ(halts("open/mode %plain.txt [binary lines]"), "halt");
    EXPECT_EQ(halts("read/binary/with %plain.txt \"x\""), "halt");
    // An unaccepted word in the block is an ordinary error, unlike the clashes above, so eval_text
    // returns it as text.
    EXPECT_EQ(eval_text("open/mode %plain.txt [append]"), "error 305");
    EXPECT_EQ(eval_text("open/allow %n.txt [read fly]"), "error 305");
}

TEST_F(Ports, WaitDurations) {
    // A wait that runs out gives none. The decimal and the time row both stand for ten
    // milliseconds; two durations in one block are refused instead of added or picked from.
    const Case cases[] = {
        {"wait []", "none"},
        {"wait none", "none"},
        {"wait 0", "none"},
        {"wait [1 2]", "error 305"},
        {"wait 0.01", "none"},
        {"wait 0:00:00.01", "none"},
        {"wait [%plain.txt]", "error 305"},
        {"wait open %plain.txt", "error 305"},  // files cannot be waited on
    };
    run(cases, std::size(cases));
}

// A port whose scheme is written in the language.
TEST_F(Ports, ScriptBridgePort) {
    // Each handler function logs its name in port/locals. The first read appends "abc", logs done
    // and returns 3; the second finds done and returns 0, which ends the copy. The log then reads
    // init, open, done, close.
    const char* handler =
        "h: make object! ["
        "  init: make function! [port spec] [port/locals: copy [init]]"
        "  open: make function! [port] [insert tail port/locals 'open]"
        "  read: make function! [port data] [either find port/locals 'done [0] [insert tail data \"abc\" insert tail port/locals 'done 3]]"
        "  close: make function! [port] [insert tail port/locals 'close]"
        "  get-sub-port: make function! [port] [true]"
        "] 1";
    // Asserted, because without h the rows that name it as their handler could not work.
    ASSERT_EQ(eval_text(handler), "1");
    // awake decides whether a wait ends: [false] lets the 0.02 seconds run out, while [true], or a
    // function that returns a word, hands back the port. A port listed twice counts twice under
    // wait/all.
    const Case cases[] = {
        {"p: open [scheme: 'mine handler: h] r: copy p close p reduce [r p/locals]",
         "[\"abc\" [init open done close]]"},
        {"p: open [scheme: 'mine handler: h] p/awake: [false] wait [p 0.02]", "none"},
        {"p/awake: [true] same? p wait [p 0.02]", "true"},
        {"p/awake: make function! [port] [port/user-data: 'woken] wait [p 0.02] p/user-data", "woken"},
        {"length? wait/all [p p 0.02]", "2"},
        {"sort p", "error 323"},  // the handler has no sort
        {"open [scheme: 'x handler: make object! [open: make function! [port] [throw make error! \"boom\"]]]",
         "error 800"},  // a thrown error is raised
        {"open [scheme: 'x handler: make object! [open: 5]]", "error 323"},
        {"close p 1", "1"},
    };
    run(cases, std::size(cases));
}

TEST_F(Ports, WritesNeedPermission) {
    g_security.file = 0x331;  // reading allowed, writing refused with the security error
    EXPECT_EQ(eval_text("write %denied.txt \"x\""), "error 514");
    // The refusal has to come before the file is created, so not even an empty one may exist.
    EXPECT_FALSE(std::ifstream(m_dir + "denied.txt").good());
    EXPECT_EQ(eval_text("read %plain.txt"), "\"0123456789\"");
}

TEST_F(Ports, OpensTheRealFileOfALink) {
    // Absolute targets keep both links valid whatever the current directory is.
    symlink((m_dir + "plain.txt").c_str(), (m_dir + "link.txt").c_str());
    EXPECT_EQ(eval_text("read %link.txt"), "\"0123456789\"");
    // full-path gives the link's own name, not that of the file it leads to.
    EXPECT_EQ(eval_text("get-modes %link.txt 'full-path"), "%" + m_dir + "link.txt");
    // A changed buffered port goes back to the file, and the link stays a link.
    EXPECT_EQ(eval_text("p: open %link.txt clear p insert p \"L\" close p read %plain.txt"), "\"L\"");
    struct stat st {};
    // lstat looks at the link itself. stat would follow it and could not tell a surviving link
    // from one replaced by a regular file.
    ASSERT_EQ(lstat((m_dir + "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A link to a directory lists as one and deletes as a link, leaving the directory.
    symlink((m_dir + "sub").c_str(), (m_dir + "dirlink").c_str());
    EXPECT_EQ(eval_text("d: open %./ remove find d %dirlink/ close d read %./"),
              "[%crlf.txt %link.txt %plain.txt %sub/]");
}

// A full file system: the error is raised and the old contents survive.
TEST_F(Ports, FailedWriteKeepsOldContents) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    const std::string mnt = m_dir + "small/";
    mkdir(mnt.c_str(), 0755);
    // 64k is far less than the 200000 characters written below, so the file system must run out of
    // space part way.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount tmpfs";
    spit(mnt + "keep.txt", "old contents");
    // The failure shows at close, because until then the inserted text sits only in the port's
    // buffer.
    EXPECT_EQ(eval_text("p: open %small/keep.txt insert tail p head insert/dup copy \"\" \"x\" 200000 close p"),
              "error 519");
    EXPECT_EQ(slurp(mnt + "keep.txt"), "old contents");
    EXPECT_EQ(eval_text("p/state/flags: 512 close p"), "unset");  // the port stays open with its data until then
    EXPECT_EQ(eval_text("write %small/big.txt head insert/dup copy \"\" \"x\" 200000"), "error 519");
    // Has to come before TearDown, as rm cannot remove a directory that is still a mount point.
    umount(mnt.c_str());
}

TEST_F(Ports, TableUnderTorture) {
    // Short versions of work from the other tests. The rows share files as well: t.txt, written by
    // the second, appears in the later listing, and the last reads p2.txt, the new name of
    // plain.txt.
    const Case cases[] = {
        {"read/lines %crlf.txt", "[\"a\" \"b\" \"c\" \"d\"]"},
        {"write/lines %t.txt [\"x\" \"y\"] read %t.txt", "\"x^/y^/\""},
        {"p: open/direct/lines %crlf.txt reduce [copy/part p 2 pick p 1]", "[[\"a\" \"b\"] \"c\"]"},
        {"close p read %sub/", "[]"},
        {"get-modes %plain.txt [owner-write hidden]", "[owner-write: true hidden: false]"},
        {"p: open %plain.txt insert p \"x\" close p read %plain.txt", "\"x0123456789\""},
        {"d: open %./ change find d %plain.txt \"p2.txt\" remove find d %crlf.txt close d read %./",
         "[%p2.txt %sub/ %t.txt]"},
        {"h: make object! [open: make function! [port] [] close: make function! [port] [] read: make function! [port data] [either tail? data [insert data \"ab\" 2] [0]]] "
         "p: open [scheme: 'mine handler: h] r: copy p close p r",
         "\"ab\""},
        {"wait/all [0.001]", "none"},
        {"get-modes %p2.txt [modification-date full-path] 1", "1"},
    };
    // Both values are process-wide and are put back after the run. run() only records mismatches,
    // so a wrong row still reaches the restore.
    const int32_t limit = g_memory.ballast_limit;
    const int32_t ballast = g_memory.ballast;
    g_memory.ballast_limit = 0;
    g_memory.ballast = 0;
    run(cases, std::size(cases));
    g_memory.ballast_limit = limit;
    g_memory.ballast = ballast;
}

// The count includes ".", ".." and the descriptor that opendir itself holds. These are the same in
// each call, so only a comparison of two counts has meaning.
int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// A port nothing refers to any more is closed by the collector.
TEST_F(Ports, UnreferencedOpenPortIsClosed) {
    const int before = open_descriptors();
    // Setting p to none drops the last reference without a close, and recycle then lets the
    // collector find the port.
    EXPECT_EQ(eval_text("p: open %plain.txt p: none recycle 1"), "1");
    EXPECT_EQ(eval_text("loop 200 [1] 1"), "1");  // the evaluator's periodic check closes it
    EXPECT_EQ(open_descriptors(), before);
    // Opened again, it owns its new descriptor and gives it back on close.
    EXPECT_EQ(eval_text("q: open %plain.txt q: none recycle loop 200 [1] 1"), "1");
    // "or" adds the bit and keeps the other flags. After close and open, the second close must
    // release the new descriptor, or the count below comes out one too high.
    EXPECT_EQ(eval_text("p: open %plain.txt p/state/flags: p/state/flags or 67108864 close p open p close p 1"), "1");
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Ports, StandardHandlePortsKeepTheProcessHandles) {
    // With true the standard ports use the file scheme; the call with false further down gives
    // console ports.
    init_paths_and_standard_ports(true, "kesto");
    EXPECT_EQ(eval_text("i: system/ports/input reduce [i/scheme get-modes i [read lines direct]]"),
              "[file [read: true lines: true direct: true]]");
    // Writing zero bytes exercises the output port without adding to the test's own output.
    EXPECT_EQ(eval_text("o: system/ports/output reduce [write-io o \"\" 0 get-modes o 'write]"), "[0 true]");
    EXPECT_EQ(eval_text("close o o/state/flags"), "1024");
    // F_GETFD fails with -1 on a closed descriptor, so this shows that closing the port left the
    // process's standard output open.
    EXPECT_NE(fcntl(1, F_GETFD), -1);
    init_paths_and_standard_ports(false, "kesto");
    EXPECT_EQ(eval_text("i: system/ports/input reduce [i/scheme i/state/flags]"), "[console 524865]");
    // Start-up made the script path the current directory; the fixture's again for the other tests.
    EXPECT_EQ(eval_text("system/script/path: %" + m_dir + " 1"), "1");
}

// Waiting on console input, with standard input a pipe the test writes.
TEST_F(Ports, WaitReturnsThePortThatBecomesReady) {
    init_paths_and_standard_ports(false, "kesto");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Keeps a second descriptor for the real standard input, because the dup2 below closes
    // descriptor 0 and puts the pipe's read end there.
    const int saved = dup(0);
    dup2(fds[0], 0);
    // Nothing has been written yet, so input? is false and the wait lasts its full 0.05 seconds.
    const Case before[] = {
        {"input?", "false"},
        {"wait [system/ports/input 0.05]", "none"},
    };
    run(before, std::size(before));
    // Four bytes fit in the pipe's buffer, so this write does not block although nobody is reading
    // yet.
    ASSERT_EQ(write(fds[1], "x\ny\n", 4), 4);
    // The 5 is only an upper limit, since input is already there. Copying both lines empties the
    // pipe, so the wait after it has no input to report.
    const Case after[] = {
        {"input?", "true"},
        {"same? wait [system/ports/input 5] system/ports/input", "true"},
        {"copy/part system/ports/input 2", "[\"x\" \"y\"]"},
        {"system/ports/input/awake: [false] wait [system/ports/input 0.05]", "none"},
        {"system/ports/input/awake: none 1", "1"},
    };
    run(after, std::size(after));
    // Input is waiting again, but awake is still [false], so the wait must time out: readiness
    // alone does not end it.
    ASSERT_EQ(write(fds[1], "z\n", 2), 2);
    EXPECT_EQ(eval_text("system/ports/input/awake: [false] wait [system/ports/input 0.05]"), "none");
    // Descriptor 0 must be restored before saved is closed, as that is the only other hold on the
    // real input kept here.
    dup2(saved, 0);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    // The input port belongs to the system object and outlives this test, so its awake is cleared
    // along with resetting the script path.
    EXPECT_EQ(eval_text("system/ports/input/awake: none system/script/path: %" + m_dir + " 1"), "1");
}

}  // namespace

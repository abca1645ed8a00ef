// local-request-file runs zenity with an argument vector and reads back
// what it prints. zenity itself needs a desktop session, so a stand-in
// program of that name records its arguments and answers as zenity does
// (the chosen paths, one a line; exit status 1 for cancel).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_eval.h"

namespace {

// Puts a private directory, named by process id, at the front of PATH so that a lookup of zenity
// finds the script written there. PATH belongs to the whole process, hence the restore after each
// test.
class RequestFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() / ("kesto-request-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        m_old_path = getenv("PATH") ? getenv("PATH") : "";
    }
    void TearDown() override {
        setenv("PATH", m_old_path.c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }
    // A zenity that records its arguments and prints [answer] with [status].
    void stand_in(const std::string& answer, int status) {
        const std::filesystem::path program = m_dir / "zenity";
        // The answer becomes a printf format inside single quotes: callers write \\n for a line
        // end and must avoid % and quotes. The temporary stream closes at the end of the
        // statement, so the script is complete before it runs.
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                               << (m_dir / "args").string() << "'\nprintf '" << answer << "'\nexit " << status << "\n";
        chmod(program.c_str(), 0755);
        // Built from the saved PATH, so a second call in one test does not stack the prefix.
        setenv("PATH", (m_dir.string() + ":" + m_old_path).c_str(), 1);
    }
    // Holds the latest run only, one argument a line; the newline passed as separator therefore
    // shows as an empty line.
    std::string args() {
        std::ifstream in(m_dir / "args");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path m_dir;
    std::string m_old_path;
};

// The trailing space lets a test append its own code. Both flags false gives --multiple without
// --save.
const char k_parms[] =
    "p: reduce [\"Pick\" \"Open\" %/start/ [%x.txt] [\"Text\" \"All\"] [[\"*.txt\" \"*.k\"] [\"*\"]] false false] ";

}  // namespace

TEST_F(RequestFile, PicksUpdateTheBlock) {
    stand_in("/home/u/docs/a.txt\\n/home/u/docs/b c.txt\\n", 0);
    // reduce works left to right, so p/3 and p/4 are read after the call has changed them.
    EXPECT_EQ(eval_text(std::string(k_parms) + "reduce [local-request-file p p/3 p/4]"),
              "[true %/home/u/docs/ [%a.txt %b%20c.txt]]");
    EXPECT_EQ(args(),
              "--file-selection\n--title=Pick\n--multiple\n--separator=\n\n--filename=/start/x.txt\n"
              "--file-filter=Text (*.txt; *.k) | *.txt *.k\n--file-filter=All (*) | *\n");
}

TEST_F(RequestFile, SaveSingleAndFilterPosition) {
    // The filter at the names' position is offered first.
    stand_in("/tmp/out.png\\n", 0);
    // next leaves the filter names at their second entry, so Images comes before Text. With no
    // names given, --filename is the bare directory.
    EXPECT_EQ(eval_text("p: reduce [\"Save\" \"\" %/w [] next [\"Text\" \"Images\"] [[\"*.txt\"] [\"*.png\"]] true true] "
                        "reduce [local-request-file p p/3 p/4]"),
              "[true %/tmp/ [%out.png]]");
    EXPECT_EQ(args(),
              "--file-selection\n--title=Save\n--save\n--filename=/w/\n"
              "--file-filter=Images (*.png) | *.png\n--file-filter=Text (*.txt) | *.txt\n");
}

TEST_F(RequestFile, CancelAndNoDialogAreFalse) {
    stand_in("", 1);
    EXPECT_EQ(eval_text(std::string(k_parms) + "reduce [local-request-file p p/4]"), "[false [%x.txt]]");
    // PATH now holds only the emptied directory, so a zenity installed on the machine cannot be
    // found either.
    setenv("PATH", m_dir.string().c_str(), 1);
    std::filesystem::remove(m_dir / "zenity");
    EXPECT_EQ(eval_text(std::string(k_parms) + "local-request-file p"), "false");
}

TEST_F(RequestFile, BadParametersAreRefused) {
    // Six values where the other calls pass eight; the next case has eight, but a string in the
    // directory's place.
    EXPECT_EQ(eval_text("local-request-file [\"a\" \"b\" %c [] [] []]"), "error 305");
    EXPECT_EQ(eval_text("local-request-file [\"a\" \"b\" \"c\" [] [] [] false false]"), "error 305");
}

TEST_F(RequestFile, TheWrapperGivesFullPaths) {
    stand_in("/d/one.k\\n", 0);
    EXPECT_EQ(eval_text("request-file/only/file %/d/"), "%/d/one.k");
    EXPECT_EQ(eval_text("request-file"), "[%/d/one.k]");
    // Cancel, which local-request-file reports as false, comes out of the wrapper as none.
    stand_in("", 1);
    EXPECT_EQ(eval_text("request-file"), "none");
}

// Host services seen from inside: the command-line splitter, the argument
// vector launch builds under each policy, the registry natives over a
// store in a fresh directory, and shortcut files.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "platform/registry_store.h"
#include "security/security.h"
#include "test_eval.h"

namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte: binary mode and stream-buffer iterators skip no white space and
// translate no line ends. A file that can't be opened gives an empty string, not an error, so a
// caller has to rule that out itself.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh configuration directory for one test, and the policy reset.
class Store : public ::testing::Test {
protected:
    void SetUp() override {
        eval_text("1");
        // mkdtemp writes the unique name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/kesto-registry-XXXXXX";
        dir = fs::canonical(mkdtemp(name));
        const char* old = getenv("XDG_CONFIG_HOME");
        // The text is copied before the setenv below, because getenv's pointer may go stale once
        // the variable changes. had is kept apart from saved so that a variable set to nothing is
        // restored as empty, not unset.
        if (old) saved = old;
        had = old != nullptr;
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        // g_security and g_security_paths are process-wide, so SetUp and TearDown both reset them.
        // A test that wants a stricter level sets it after this point.
        g_security = SecurityInitial;
        g_security.file = file_policy_all(LevelAllow);
        g_security_paths.clear();
    }
    void TearDown() override {
        if (had) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir);
        g_security = SecurityInitial;
        g_security_paths.clear();
    }
    fs::path dir;
    std::string saved;
    bool had = false;
};

// Quotes join with the text they touch, so a"b c"d is the one word ab cd, and a pair of quotes
// with nothing inside still makes an empty word. A run of blanks outside quotes separates words
// without adding empty ones.
TEST(SplitCommandLine, QuotesAndEscapes) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {"echo \"a b\" 'c \"d\"' e\\ f", {"echo", "a b", "c \"d\"", "e f"}},
        {"\"\" x", {"", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\\\"x\\\\ \\n\"", {"\"x\\ \\n"}},  // only " \ $ ` are escaped inside "..."
        {"$HOME `id` ;rm *", {"$HOME", "`id`", ";rm", "*"}},  // nothing is expanded or run
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        EXPECT_TRUE(split_command_line(c.line, &words)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    std::vector<std::string> words;
    // The third input gives its length, since a plain literal would end at the NUL and pass as the
    // word a. What words holds after a refusal is not checked.
    for (const std::string& bad : {std::string("a 'b"), std::string("\"a"), std::string("a\0b", 3)})
        EXPECT_FALSE(split_command_line(bad, &words));
}

// launch_arguments reads g_security and g_security_paths besides the request, so an unchanged
// request gives other arguments once the policy changes.
TEST_F(Store, LaunchCarriesTheCallersPolicy) {
    LaunchRequest r;
    r.program = "/opt/kesto";
    r.value = "my script.k";
    using V = std::vector<std::string>;
    // The value keeps its space without quoting because it is an element of its own in the vector,
    // not part of a command line.
    EXPECT_EQ(launch_arguments(r), (V{"/opt/kesto", "--secure", "allow", "-l", "my script.k"}));

    r.value.clear();
    r.uninstall = r.secure_cmd = r.zivu = true;
    r.zivu_url = "zivu://x";
    // With an empty value -l still closes the list, and the address after --zivu is a separate
    // argument.
    EXPECT_EQ(launch_arguments(r),
              (V{"/opt/kesto", "--secure", "allow", "-u", "--secure-cmd", "--zivu", "zivu://x", "-l"}));

    // The strictest level of the file and net policy, path entries included;
    // --secure-cmd would only lower a level already ask or stricter.
    LaunchRequest plain;
    plain.program = "k";
    plain.value = "--do";  // a value never reads as a switch
    // The shift puts throw into one field of the packed file policy while the rest stay at allow.
    // That single field, for one path, is enough to raise the whole launch to throw.
    g_security_paths.push_back({"/secret", file_policy_all(LevelAllow) | (LevelThrow << 4)});
    EXPECT_EQ(launch_arguments(plain), (V{"k", "--secure", "throw", "-l", "./--do"}));
    plain.secure_cmd = true;
    EXPECT_EQ(launch_arguments(plain), (V{"k", "--secure", "throw", "-l", "./--do"}));
    g_security_paths.clear();
    g_security.net = LevelAsk;
    // With the path entry gone, files are at allow and net at ask, so ask is the stricter. Index 2
    // is the level, right after the program and --secure.
    EXPECT_EQ(launch_arguments(plain)[2], "ask");
    // A guarded shell is passed on even when files and network are allowed.
    g_security.net = LevelAllow;
    g_security.shell = LevelAsk;
    // Switched off in the request, so the --secure-cmd expected below can only come from the shell
    // level.
    plain.secure_cmd = false;
    EXPECT_EQ(launch_arguments(plain), (V{"k", "--secure", "allow", "--secure-cmd", "-l", "./--do"}));
}

// The rows run in order on one store and rely on what earlier ones left. Creating
// Software\Kesto\Console also makes Software\Kesto, which then can't be deleted while Console, "."
// and "a/b.." lie below it. A row added or moved can change what later rows return.
TEST_F(Store, RegistryRoundTrips) {
    const struct {
        const char* source;
        const char* expected;
    } cases[] = {
        {"get-value {Software\\Kesto} {HOME}", "none"},
        {"enum-key {Software}", "none"},
        {"exists-key? {Software\\Kesto}", "false"},
        {"create-key {Software\\Kesto\\Console}", "true"},
        {"exists-key? {software\\KESTO}", "true"},  // names ignore letter case
        {"enum-key {Software\\Kesto\\Console}", "[]"},
        {"create-key {Software\\Kesto\\a/b..}", "true"},  // a name, never a path
        {"create-key {Software\\Kesto\\.}", "true"},
        {"enum-key {Software\\Kesto}", "[\".\" \"a/b..\" \"Console\"]"},
        {"set-value {Software\\Kesto} {HOME} {/home/me}", "true"},
        {"set-value {Software\\Kesto} {home} {/home/you}", "true"},  // the same value
        {"get-value {Software\\Kesto} {HOME}", "\"/home/you\""},
        {"set-value {Software\\Kesto} {Path} {%KESTO_TEST_VAR%/x %NOPE_UNSET% 100%}", "true"},
        {"get-value {Software\\Kesto} {Path}", "\"/expanded/x %NOPE_UNSET% 100%\""},
        {"set-value/binary {Software\\Kesto} {Bin} #{00FF0A}", "true"},
        {"get-value {Software\\Kesto} {Bin}", "\"^@\xFF^/\""},
        {"set-value {Software\\Kesto} {Big} head insert/dup copy {} {x} 257", "true"},
        {"get-value {Software\\Kesto} {Big}", "none"},  // longer than a value may be read
        {"set-value {Software\\Missing} {x} {y}", "false"},
        {"delete-key {Software\\Kesto}", "false"},  // it still has sub-keys
        {"delete-key {Software\\Kesto\\Console}", "true"},
        {"exists-key? {Software\\Kesto\\Console}", "false"},
        {"delete-key {Software\\Kesto\\Console}", "false"},
        // Only the current user's root is written.
        {"create-key/hklm {Software\\Kesto}", "false"},
        {"set-value/hklm {Software} {x} {y}", "false"},
        {"delete-key/hkcr {x}", "false"},
        {"exists-key?/hklm {Software}", "false"},
    };
    // Needed while the table runs: %KESTO_TEST_VAR%/x reads back as /expanded/x, whereas the unset
    // name and the lone percent sign after 100 stay as written.
    setenv("KESTO_TEST_VAR", "/expanded", 1);
    for (const auto& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
    unsetenv("KESTO_TEST_VAR");

    // The three kinds of value are stored as such.
    RegistryValue v;
    // Asks the store directly, because get-value gives a string for all three kinds and so hides
    // the type.
    ASSERT_TRUE(plat_registry_get_value("hkcu", "software\\kesto", "PATH", &v));
    EXPECT_EQ(v.type, RegistryType::ExpandString);
    ASSERT_TRUE(plat_registry_get_value("hkcu", "Software\\Kesto", "Bin", &v));
    EXPECT_EQ(v.type, RegistryType::Binary);
    // The length is given because the first byte is NUL, which would otherwise end the literal at
    // once.
    EXPECT_EQ(v.data, std::string("\0\xFF\n", 3));
    ASSERT_TRUE(plat_registry_get_value("hkcu", "Software\\Kesto", "home", &v));
    EXPECT_EQ(v.type, RegistryType::String);
    // Nothing of a name escapes its key's directory.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find("/.."), std::string::npos) << entry.path();
}

TEST_F(Store, ReadOnlyRootsReadWhatExists) {
    // Filled through the store's own functions, since create-key/hklm and set-value/hklm refuse
    // this root.
    ASSERT_TRUE(plat_registry_create_key("hklm", "Software\\Vendor"));
    ASSERT_TRUE(plat_registry_set_value("hklm", "Software\\Vendor", "v", {RegistryType::String, "1"}));
    EXPECT_EQ(eval_text("reduce [exists-key?/hklm {Software\\Vendor} get-value/hklm {Software\\Vendor} {v}]"),
              "[true \"1\"]");
    EXPECT_EQ(eval_text("get-value {Software\\Vendor} {v}"), "none");  // another root
}

TEST_F(Store, DamagedValuesAreNeverOverwritten) {
    ASSERT_TRUE(plat_registry_create_key("hkcu", "K"));
    ASSERT_TRUE(plat_registry_set_value("hkcu", "K", "a", {RegistryType::String, "1"}));
    const fs::path values = dir / "kesto/registry/hkcu/K/=values";
    std::string text = slurp(values);
    // An empty text would let the loop below run zero times and the test pass with nothing
    // checked.
    ASSERT_FALSE(text.empty());
    for (size_t cut = 1; cut < text.size(); ++cut) {  // every truncation
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the store reads it. Opening it also truncates, so a round starts from
        // its own cut whatever the previous one left.
        std::ofstream(values, std::ios::binary) << text.substr(0, cut);
        RegistryValue v;
        if (cut == std::strlen("KESTO-REGISTRY 1\n")) continue;  // no values at all: a sound file
        EXPECT_FALSE(plat_registry_get_value("hkcu", "K", "a", &v)) << cut;
        EXPECT_FALSE(plat_registry_set_value("hkcu", "K", "b", {RegistryType::String, "2"})) << cut;
    }
}

TEST_F(Store, SandboxRefusesWrites) {
    // Made while writes are still allowed, so that delete-key and set-value below are refused on a
    // key that exists.
    ASSERT_EQ(eval_text("create-key {K}"), "true");
    g_security.library = LevelThrow;
    for (const char* source : {"create-key {K2}", "delete-key {K}", "set-value {K} {a} {b}",
                               "create-zivu %/bin/true %/tmp/x.desktop %/tmp {x}"})
        EXPECT_EQ(eval_text(source), "error 514") << source;
    // Reading needs no library access.
    EXPECT_EQ(eval_text("reduce [exists-key? {K} enum-key {K}]"), "[true []]");
    EXPECT_EQ(eval_text("exists-key? {K2}"), "false");
    // Back to allow, so that only the shell level can account for the errors that follow.
    g_security.library = LevelAllow;
    g_security.shell = LevelThrow;
    for (const char* source : {"launch {x.k}", "run {true}", "run %x.txt", "browse http://x/"})
        EXPECT_EQ(eval_text(source), "error 514") << source;
}

TEST_F(Store, ShortcutIsADesktopEntry) {
    const fs::path dest = dir / "app.desktop";
    const std::string source = "create-zivu {/opt/my app/run $x \"%1\"} " + std::string("%") + dest.string() +
                               " {/opt/my app} {Runs it\nExec=evil}";
    EXPECT_EQ(eval_text(source), "true");
    // Exec is escaped twice: quoting puts a backslash before $ and ", then the entry format
    // doubles that backslash, so $x is written \\$x. The percent sign is doubled so that %1 is no
    // field code. The line break in the comment is written as \n, which keeps Exec=evil inside
    // Comment instead of starting a second Exec line.
    EXPECT_EQ(slurp(dest),
              "[Desktop Entry]\nType=Application\nName=run $x \"%1\"\n"
              "Exec=\"/opt/my app/run \\\\$x \\\\\"%%1\\\\\"\"\n"
              "Path=/opt/my app\nComment=Runs it\\nExec=evil\n");
    EXPECT_EQ(fs::status(dest).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(eval_text("create-zivu %/bin/true %/nonexistent-dir/x.desktop %/ {x}"), "false");
}

}  // namespace

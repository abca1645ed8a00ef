// The component table and loader: system/components after start-up, the
// per-component checks, native tables, init hooks and start-up blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot/boot_cells.h"
#include "boot/components.h"
#include "boot/host.h"
#include "crypto/compress.h"
#include "natives/natives.h"
#include "test_eval.h"
#include "text/loader.h"
#include "text/mold.h"
#include "text/scanner.h"
#include "torture_scope.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

// Tests here share one booted interpreter, and most of them go through eval_text, which evaluates
// a source string and returns the result as text. Tests that add components do so through
// load_component or load_component_table, then read the name, header and result triples appended
// to system/components. Positions such as 46 and 49 hold only while the list starts at its
// built-in length, so those tests end with restore_components. The death tests make their changes
// in a child process and need no such clean-up. The names below must stay in table order, since
// they are matched to component_table() by index.
const char* const k_names[] = {"protocols", "getprefs", "Install", "graphics", "duro",    "sound",   "linkprefs", "desktop",
                               "crypt",     "bignum",   "dhdsa",   "rsa",      "rmp",     "sysport", "zivu"};

// Puts system/components back to the fifteen built-in triples.
void restore_components() { eval_text("clear skip system/components 45"); }

const uint8_t* text_of(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// The length comes from strlen, so this suits text only; compressed data with zero bytes has to go
// to load_component directly. With the default arguments the component has no native table at all.
ValueCell* load_text(const char* s, const NativeFn* natives = nullptr, uint32_t count = 0) {
    boot_interpreter();
    return load_component(text_of(s), std::strlen(s), natives, count);
}

// Reads from the cell's index to the series tail, so a title positioned past its head yields just
// the rest. A title that is not a string gives an empty string.
std::string title_of(Context* header) {
    const ValueCell* t = block_at(context_values(header), ScriptTitle);
    return t->type == TypeString ? std::string(reinterpret_cast<const char*>(cell_series(t)->data) + cell_index(t),
                                               cell_series(t)->tail - cell_index(t))
                                 : "";
}

TEST(Components, TableInLoadOrder) {
    eval_text("");
    std::string names = "[";
    for (const char* n : k_names) names += std::string(names.size() > 1 ? " " : "") + n;
    names += "]";
    EXPECT_EQ(eval_text("extract system/components 3"), names);
    EXPECT_EQ(eval_text("length? system/components"), "45");
    EXPECT_EQ(eval_text("system/components/2/title"), "\"Internet Protocols\"");
    // Yields the name of the first triple whose second value is not an object, so a failure shows
    // which component is wrong.
    EXPECT_EQ(eval_text("foreach [n h s] system/components [if not object? h [break/return n]]"), "none");
    ASSERT_EQ(component_count(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        ValueCell word;
        set_unbound_word(&word, TypeWord, intern(k_names[i]));
        Context* header = find_component(&word);
        ASSERT_NE(header, nullptr) << k_names[i];
        EXPECT_EQ(title_of(header), component_table()[i].title) << k_names[i];
    }
    // Names compare without regard to case; unknown names find nothing.
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern("INSTALL"));
    EXPECT_NE(find_component(&word), nullptr);
    set_unbound_word(&word, TypeWord, intern("no-such-component"));
    EXPECT_EQ(find_component(&word), nullptr);
}

// The Needs check of a script header reads a component's version.
TEST(Components, NeedsReadsComponentVersion) {
    // Together the first two cases place duro's version at 1.0.0 or above and below 9.0.0. A
    // component that is absent gives the same error as one that is too old.
    const struct {
        const char* source;
        std::string expected;
    } cases[] = {
        {"load/header {KESTO [Needs: [duro 1.0.0]] 1} true", "true"},
        {"load/header {KESTO [Needs: [duro 9.0.0]] 1}", "error 324"},
        {"load/header {KESTO [Needs: [missing 1.0]] 1}", "error 324"},
    };
    for (const auto& c : cases) {
        const std::string r = eval_text(c.source);
        // Only the start of the result is compared, so whatever follows the error number does not
        // matter.
        EXPECT_EQ(r.substr(0, c.expected.size()), c.expected) << c.source;
    }
}

// Each load adds one to twice-count, with none counting as 0: the first load gives 1, the second
// 2. The closing block is not evaluated by the script; it is the script's last value and so its
// result.
const char* const k_twice =
    "KESTO [Title: \"Twice\" Date: 1-Jan-2000 Name: twice Version: 1.2.3] twice-count: 1 + any [twice-count 0] "
    "[twice-started: twice-count]";

TEST(Components, LoadingTwiceAppendsTwoTriples) {
    // Clears what another test may have left in these words; a count left at 2 would end at 4.
    eval_text("twice-count: none twice-started: none");
    load_text(k_twice);
    ValueCell* r = load_text(k_twice);
    EXPECT_EQ(r->type, TypeBlock);  // the script's result
    // 45 built-in values plus two triples of three make 51. The new names are then at 46 and 49,
    // and the first result block at 48.
    EXPECT_EQ(eval_text("length? system/components"), "51");
    EXPECT_EQ(eval_text("reduce [pick system/components 46 pick system/components 49 twice-count]"),
              "[twice twice 2]");
    // The result block of each load is its start-up block, run in order.
    EXPECT_EQ(eval_text("block? pick system/components 48"), "true");
    // The blocks read twice-count only now, after both loads, so each of them sets twice-started
    // to 2.
    run_component_start_up();
    EXPECT_EQ(eval_text("twice-started"), "2");
    restore_components();
}

bool refuse() { return false; }
bool agree() { return true; }

TEST(Components, InitHookReturningFalseSkips) {
    const char* skipped = "KESTO [Title: \"No\" Date: 1-Jan-2000 Name: skipped Version: 1.0.0] skipped-ran: true";
    const char* loaded = "KESTO [Title: \"Yes\" Date: 1-Jan-2000 Name: loaded Version: 1.0.0]";
    const Component table[] = {
        {"No", text_of(skipped), std::strlen(skipped), nullptr, 0, refuse},
        {"Yes", text_of(loaded), std::strlen(loaded), nullptr, 0, agree},
        {nullptr, nullptr, 0, nullptr, 0, nullptr},
    };
    eval_text("skipped-ran: false");  // boots too
    load_component_table(table, 2);
    // The refused component leaves no triple behind: "loaded" directly follows the built-in values
    // at 46, and the length is 45 + 3 = 48. The word still being false shows that the refused
    // script's body never ran.
    EXPECT_EQ(eval_text("reduce [pick system/components 46 length? system/components skipped-ran]"), "[loaded 48 false]");
    restore_components();
}

// The result cell is static because the caller gets a pointer to it after the function has
// returned. Each call overwrites the same cell.
ValueCell* native_seven(Frame, EvalPos*) {
    static ValueCell out;
    set_integer(&out, 7);
    return &out;
}

// A component's native definitions take its own table's functions in order.
TEST(Components, NativeTable) {
    const NativeFn table[] = {native_seven};
    load_text("KESTO [Title: \"N\" Date: 1-Jan-2000 Name: with-native Version: 1.0.0] seven: native [\"Seven.\"]", table, 1);
    EXPECT_EQ(eval_text("seven"), "7");
    EXPECT_EQ(eval_text("native? :seven"), "true");
    restore_components();
}

TEST(Components, InstallerHookReadsCommandLine) {
    const struct {
        uint32_t flags;
        const char* expected;
    } cases[] = {{OptReinstall, "1"}, {OptUninstall, "-1"}, {OptNoInstall, "false"}, {0, "none"}};
    // The host options are global to the process, so the flags are put back after the loop for the
    // tests that follow.
    const uint32_t saved = host_options().flags;
    for (const auto& c : cases) {
        // Resetting the option keeps one case's value from being taken for the next one's. It
        // comes before the flags change, so the first case also boots with the original flags.
        eval_text("system/options/install: none");  // boots too
        host_options().flags = c.flags;
        EXPECT_TRUE(component_table()[2].init_hook());
        EXPECT_EQ(eval_text("system/options/install"), c.expected) << c.flags;
    }
    host_options().flags = saved;
    eval_text("system/options/install: none");
}

// Every failed check stops the program with its crash message.
TEST(ComponentsDeathTest, CrashMessages) {
    // In this style the child runs the test program afresh up to the statement under test, so each
    // statement has to boot the interpreter itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"KESTO [Title: 'word Date: 1-Jan-2000 Name: x Version: 1.0.0]", "Invalid component header"},
        {"KESTO [Title: \"T\" Date: 1-Jan-2000 Name: \"x\" Version: 1.0.0]", "Invalid component header"},
        {"KESTO [Title: \"T\" Date: 1-Jan-2000 Name: x]", "Invalid component header"},
        {"KESTO [Title: \"T\" Date: 1-Jan-2000 Name: x Version: 1.0.0 Needs: [99.0.0]]", "Component script error"},
        {"not a compressed stream", "Component script error"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT((eval_text(""), load_text(c.text)), ::testing::ExitedWithCode(100), c.message) << c.text;
    // The list is replaced in the child alone; the parent's system/components stays whole for
    // later tests.
    EXPECT_EXIT((eval_text("system/components: none"), load_text(k_twice)), ::testing::ExitedWithCode(100),
                "Missing system/components list");
    // A native definition past the end of the component's table.
    EXPECT_EXIT((eval_text(""), load_text("KESTO [Title: \"T\" Date: 1-Jan-2000 Name: x Version: 1.0.0] n: native []")),
                ::testing::ExitedWithCode(100), "951");
}

TEST(Components, UnderTorture) {
    eval_text("twice-count: none twice-started: none");
    {
        // Lasts until the closing brace, so it covers the loads, the start-up blocks and the
        // compression but not the check after them.
        TortureScope torture;
        load_text(k_twice);
        load_text(k_twice);
        run_component_start_up();
        // A component stored compressed, as a text without its header
        // at the front would be.
        const Component& plain = component_table()[0];
        Series* packed = compress_bytes(plain.data, plain.size);
        // Nothing but this local pointer refers to the packed series, and the loader reads its
        // bytes while allocating, so it has to be held until the load is done.
        SeriesGuard keep(packed);
        load_component(packed->data, packed->tail, nullptr, 0);
    }
    // Three loads add nine values to the 45, giving 54. The last name is that of table entry 0,
    // loaded a second time from its compressed form.
    EXPECT_EQ(eval_text("reduce [length? system/components twice-started pick system/components 49 last extract system/components 3]"),
              "[54 2 twice protocols]");
    restore_components();
}

// Returns a copy, so one molded text can be compared with another whatever happens to the first
// series during the second mold.
std::string molded_all(const ValueCell* v) {
    Series* text = mold_value(v, nullptr, &MoldSerialized);
    return std::string(reinterpret_cast<const char*>(text->data), text->tail);
}

// The components built in pre-scanned are the values their text scans to:
// header and body, with the line breaks mold shows (a block's close on a
// line of its own included).
TEST(Components, PrescannedAsScanned) {
    boot_interpreter();
    const Component* table = component_table();
    size_t prescanned = 0;
    for (size_t i = 0; table[i].data; ++i) {
        // A size of zero marks an entry without pre-scanned cells. The others are counted, so the
        // test cannot pass by skipping the whole table.
        if (!table[i].cells_size) continue;
        ++prescanned;
        const Component& c = table[i];
        Series* text = std::memcmp(c.data, "KESTO", 5) == 0 ? make_string(reinterpret_cast<const char*>(c.data), c.size)
                                                             : decompress_bytes(c.data, c.size);
        SeriesGuard keep_text(text);
        ScanState state;
        // The scan state points into the text's own bytes, which is why the text is guarded until
        // both scans are over.
        init_scan_state(&state, text->data, text->tail);
        ASSERT_GT(find_script_header(&state), 0) << c.title;
        ValueCell header;
        // Both scans advance the same state: this one takes the header block, and the next
        // continues behind it to read the body. Their order cannot be swapped.
        set_series(&header, TypeBlock, scan_block(&state, ScanMode::Block), 0);
        // Saved before the body scan and the cell reader allocate, as only this local cell holds
        // the header block.
        ValueSave keep_header(&header);
        ValueCell body;
        set_series(&body, TypeBlock, scan_block(&state, ScanMode::None), 0);
        ValueSave keep_body(&body);
        ValueCell cells;
        set_series(&cells, TypeBlock, read_boot_cells(c.cells, c.cells_size), 0);
        ValueSave keep_cells(&cells);
        Series* outer = cell_series(&cells);
        // The cells hold exactly a header and a body. A wrong count stops the test here, before
        // block_at could reach past the end.
        ASSERT_EQ(outer->tail, 2u) << c.title;
        EXPECT_EQ(molded_all(block_at(outer, 0)), molded_all(&header)) << c.title;
        EXPECT_EQ(molded_all(block_at(outer, 1)), molded_all(&body)) << c.title;
    }
    EXPECT_GT(prescanned, 0u);
}

}  // namespace

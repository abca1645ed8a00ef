// Mold and form: every datatype's handler, string escapes, line breaks and
// indentation, recursion, the depth limits, mold_limited and print.

#include "base/fatal.h"
#include "text/mold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/console_sink.h"
#include "base/format.h"
#include "boot/host.h"
#include "eval/error.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// --- fixtures: values built by hand --------------------------------------------

// Everything the tests build hangs off one root block, so a collector never
// takes a fixture away in the middle of a test.
Series* g_keep = nullptr;

// Puts a copy of a value into the root block, so everything the value refers to stays reachable.
// The block is made on the first call and g_keep never goes back to null, so later calls append to
// the same block and fixtures pile up from test to test.
void keep_value(const ValueCell& v) {
    ValueSave hold(&v);  // making or growing the keep block may collect what v holds
    if (!g_keep) {
        g_keep = make_block(16);
        add_root_block(g_keep);
        g_keep->flags |= SeriesNoGuard;
    }
    *append_value(g_keep) = v;
}

// Wraps a bare series in a temporary cell at index 0, because the root block holds cells and not
// series pointers. The type given here tells the collector how to read the contents, so it must
// fit what the series stores.
void keep(uint8_t type, Series* s) {
    ValueCell v;
    set_series(&v, type, s, 0);
    keep_value(v);
}

// Builds a cell of the wanted type over a series, after rooting that series under a plain type of
// its own. Rooting comes first, and the index goes only into the returned cell, so an index at or
// beyond the tail can be built for the edge and error cases.
ValueCell series_value(uint8_t type, Series* s, uint32_t index = 0) {
    keep(type == TypeImage || is_block_kind(type) ? TypeBlock : TypeString, s);
    ValueCell v;
    set_series(&v, type, s, index);
    return v;
}

// The length is passed explicitly, so text with embedded NULs keeps all of its bytes. The index
// counts from 0, while the serialized form counts from 1: index 1 in "abc" is written as 2.
ValueCell text(const std::string& t, uint8_t type = TypeString, uint32_t index = 0) {
    return series_value(type, make_string(t.data(), t.size()), index);
}

// Binaries and bitsets live in the same kind of byte series as strings, so make_string builds them
// too; only the type in the cell differs.
ValueCell bytes(const std::vector<uint8_t>& b, uint8_t type = TypeBinary, uint32_t index = 0) {
    return series_value(type, make_string(reinterpret_cast<const char*>(b.data()), b.size()), index);
}

// The word has no context. Molding needs just the symbol and the word type, which supplies the
// decoration: "foo" comes out as foo:, :foo, 'foo or /foo.
ValueCell word(const char* name, uint8_t type = TypeWord) {
    ValueCell v;
    set_unbound_word(&v, type, intern(name));
    return v;
}

ValueCell integer(int32_t i) {
    ValueCell v;
    set_integer(&v, i);
    return v;
}

ValueCell decimal(double d) {
    ValueCell v;
    set_decimal(&v, d);
    return v;
}

ValueCell money(double amount, const char* currency = "") {
    ValueCell v;
    set_money(&v, amount, currency);
    return v;
}

// For a negative time below one second the sign has to be on nanos, since seconds is 0 then: (0,
// -500000000) molds as -0:00:00.5.
ValueCell time_of(int32_t seconds, int32_t nanos = 0) {
    ValueCell v;
    set_time(&v, seconds, nanos);
    return v;
}

// The zone counts half hours, so -16 is written -8:00 and 11 is written +5:30. With the default
// seconds, DateNoTime, the value is a pure date and no time part is written. The seconds are
// written as given and not shifted by the zone: 36000 with zone -16 gives 10:00-8:00.
ValueCell date_of(unsigned y, unsigned m, unsigned d, int zone = 0, uint32_t seconds = DateNoTime, int32_t nanos = 0) {
    ValueCell v;
    set_date(&v, pack_date(y, m, d, zone), seconds, nanos);
    return v;
}

ValueCell character(uint8_t c) {
    ValueCell v;
    set_char(&v, c);
    return v;
}

// Fewer than three parts still mold as three: {1, 2} gives 1.2.0 and an empty list gives 0.0.0.
ValueCell tuple(std::vector<uint8_t> parts) {
    ValueCell v;
    set_tuple(&v, parts.data(), static_cast<unsigned>(parts.size()));
    return v;
}

// Makes a cell that has a type but no content, for the types whose handler writes only a name, and
// as a start for cells whose fields a test fills in by hand.
ValueCell of_type(uint8_t type) {
    ValueCell v;
    reset_cell(&v, type);
    // Zeroed so that a test can set just the fields it needs; the function row fills d1 and d3 and
    // leaves d2 at zero.
    v.d1 = v.d2 = v.d3 = 0;
    return v;
}

// The flag belongs to the cell and asks for a break before that value, not after it. The cell is
// taken by value, so the caller's own copy stays unflagged.
ValueCell line_broken(ValueCell v) {
    v.flags2 |= FlagLineBreak;
    return v;
}

// Copies the cells into a new block and roots it before returning. The result can therefore sit in
// a plain C++ variable while further fixtures are allocated.
Series* block_series(const std::vector<ValueCell>& cells) {
    Series* s = make_block(cells.size(), cells.data());
    keep(TypeBlock, s);
    return s;
}

ValueCell block(const std::vector<ValueCell>& cells, uint8_t type = TypeBlock, uint32_t index = 0) {
    return series_value(type, block_series(cells), index);
}

// A list of [cells] linked in order, positioned at node [node] (2 is the
// first, 0 the tail).
ValueCell list_of(const std::vector<ValueCell>& cells, uint32_t node) {
    // A list is two series: the values in order, and a table of links between the nodes. The cell
    // refers to the values directly and to the links through d3. Node k stands for value k - 2, so
    // node 3 is the second value.
    Series* values = block_series(cells);
    const uint32_t n = static_cast<uint32_t>(cells.size());
    // Each entry is 8 bytes, a next and a previous node number of 4 bytes each. Node 0 is the tail
    // and node 1 is not used, so n values need n + 2 entries; one more is allocated as room.
    Series* links = make_series(n + 3, 8);
    // Rooted as a string because the entries are plain numbers; they must not be taken for value
    // cells.
    keep(TypeString, links);
    links->tail = n + 2;
    std::vector<uint32_t> words(2 * (n + 2), 0);
    // Entry 0 closes the ring at the tail: its next is the first node and its previous is the
    // last. An empty list has 0 in both.
    words[0] = n ? 2 : 0;
    words[1] = n ? n + 1 : 0;
    // For two values the entries become node 2 = (next 3, previous 0) and node 3 = (next 0,
    // previous 2). A 0 means the tail in either direction.
    for (uint32_t k = 2; k < n + 2; ++k) {
        words[2 * k] = k + 1 < n + 2 ? k + 1 : 0;
        words[2 * k + 1] = k > 2 ? k - 1 : 0;
    }
    std::memcpy(links->data, words.data(), words.size() * 4);
    ValueCell v;
    set_series(&v, TypeList, values, node);
    v.d3 = series_handle(links);
    return v;
}

// Builds a context from two parallel blocks, where slot i of the words names slot i of the values.
// Slot 0 is reserved for self and starts as none, so the caller's first field lands in slot 1.
// Tests that patch a field afterwards have to count from there.
Context* context_of(const std::vector<std::pair<const char*, ValueCell>>& fields) {
    std::vector<ValueCell> words{word("self")};
    std::vector<ValueCell> values{of_type(TypeNone)};
    for (const auto& [name, value] : fields) {
        words.push_back(word(name));
        values.push_back(value);
    }
    Context* c = static_cast<Context*>(pool_alloc(PoolContexts));
    c->flags = 0;
    c->parent = 0;
    c->words = series_handle(block_series(words));
    c->values = series_handle(block_series(values));
    return c;
}

// Turns a context into an object whose slot 0 refers to the object itself, as object contexts
// expect. The self slot is never written when molding: an object without fields gives just the
// empty brackets.
ValueCell object_of(Context* c) {
    ValueCell v;
    set_object(&v, c);
    *block_at(context_values(c), 0) = v;  // self
    keep_value(v);  // a context nothing refers to is swept
    return v;
}

// Pixels as B,G,R,A quadruples; [width] x [height] as the size series says.
ValueCell image_of(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
    // The pixels are kept as raw bytes, four to a pixel. The size series is separate and need not
    // agree with them, which lets the table test images whose size claims more or fewer pixels
    // than there are.
    Series* px = make_string(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    keep(TypeString, px);
    Series* size = make_series(4, 4);
    keep(TypeString, size);
    const uint32_t words[3] = {width, height, 0};
    std::memcpy(size->data, words, sizeof words);
    size->tail = 3;
    ValueCell v;
    set_series(&v, TypeImage, px, 0);
    v.d3 = series_handle(size);
    return v;
}

// Copies by tail and not up to a NUL, so that text holding NUL characters compares in full.
std::string text_of(Series* s) { return std::string(reinterpret_cast<char*>(s->data), s->tail); }

// Starts from an empty mold stack, so the depth a test reads afterwards comes from this call
// alone. With a null output mold_value supplies the series itself. mold_all and form follow the
// same pattern.
std::string mold(const ValueCell& v) {
    clear_mold_stack();
    return text_of(mold_value(&v, nullptr));
}
// Differs from mold only in the options passed, which select the #[...] constructs. These keep
// what the plain form loses, such as the type of a file or the part of a series before its index.
std::string mold_all(const ValueCell& v) {
    clear_mold_stack();
    return text_of(mold_value(&v, nullptr, &MoldSerialized));
}
std::string form(const ValueCell& v) {
    clear_mold_stack();
    return text_of(form_value(&v, nullptr));
}

// Setting this changes what the next mold of a binary writes, because the molder asks for the base
// through test_binary_base, which SetUp installs.
int g_binary_base = 16;
int test_binary_base() { return g_binary_base; }

class MoldTest : public ::testing::Test {
protected:
    // Runs before each test. Memory comes before the symbols because the symbol table is itself a
    // block, and both must be up before a fixture can be built. The base is reset here since
    // BinaryBases leaves another one behind.
    void SetUp() override {
        init_memory();
        init_symbols();
        init_mold();
        g_binary_base = 16;
        set_binary_base_source(test_binary_base);
    }
    // Undoes the global hooks. A test may leave the depth check armed at its own stack frame,
    // which no longer exists once the test returns, so it has to be disarmed here. The last check
    // catches any path that raised the indent level without lowering it again.
    void TearDown() override {
        set_binary_base_source(nullptr);
        disarm_mold_depth_check();
        EXPECT_EQ(mold_indent_level(), 0);
    }
};

// --- the table ----------------------------------------------------------------------

using Text = std::optional<std::string>;

// One row of the table: how to make a value, and the text expected from mold, form and mold/all.
// The value is made by a function because the table can exist before or between runs, while a
// fixture needs memory and symbols to be set up.
struct Case {
    const char* name;
    std::function<ValueCell()> make;
    std::string molded;
    // An empty optional and an empty string are different here: {} means the same text as molded,
    // "" means that nothing at all may be written.
    Text formed;      // empty: as molded
    Text serialized;  // empty: as molded
};

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// The two lengths lie on either side of a limit: a string of up to 50 characters can stay in
// quotes, while one of 51 goes into braces even with nothing to escape.
const std::string k50(50, 'x');
const std::string k51(51, 'x');
// The 64 digits of 32 bytes of 0xAB, which is one full line of hexadecimal. With 32 bytes the
// digits already start on a new line, and a 33rd byte goes onto a second line.
const std::string k32hex = repeat("AB", 32);

// The rows double as a list of the rules, often in pairs around a limit. Whole decimals are fixed
// at 1E14 and use an exponent from 1E15. A string goes into braces if it holds a quote, has more
// than 50 characters, or has text left after its third escape: "a\nb\nc\n" stays quoted, "\n\n\nx"
// does not. Inside braces a line feed and a quote stand as they are, matched braces stay, and
// unmatched ones are escaped.
const std::vector<Case>& cases() {
    // Built once, on the first call. The functions in it capture nothing and make a new value each
    // time, so both table tests can run over the same rows.
    static const std::vector<Case> table = {
        // simple values
        {"unset", [] { return of_type(TypeUnset); }, "unset", "?unset?", "#[unset!]"},
        {"none", [] { return of_type(TypeNone); }, "none", {}, "#[none]"},
        {"true", [] { ValueCell v; set_logic(&v, true); return v; }, "true", {}, "#[true]"},
        {"false", [] { ValueCell v; set_logic(&v, false); return v; }, "false", {}, "#[false]"},
        {"end", [] { return of_type(TypeEnd); }, "end", "?end?", {}},
        {"error", [] { return of_type(TypeError); }, "error", "?error?", {}},
        {"native", [] { return of_type(TypeNative); }, "native", "?native?", {}},
        {"action", [] { return of_type(TypeAction); }, "action", "?action?", {}},
        {"op", [] { return of_type(TypeOp); }, "op", "?op?", {}},
        {"routine", [] { return of_type(TypeRoutine); }, "routine", "?routine?", {}},
        {"library", [] { return of_type(TypeLibrary); }, "library", "?library?", {}},
        {"struct", [] { return of_type(TypeStruct); }, "", {}, {}},
        {"event", [] { return of_type(TypeEvent); }, "", {}, {}},
        {"datatype", [] { ValueCell v; set_datatype(&v, TypeInteger); return v; }, "integer!", "integer",
         "#[datatype! integer!]"},
        {"type set", [] { ValueCell v; set_datatype(&v, TypeAnyBlock); return v; }, "any-block!", "any-block",
         "#[datatype! any-block!]"},
        // words
        {"word", [] { return word("foo"); }, "foo", {}, {}},
        {"word keeps its spelling", [] { return word("FooBar"); }, "FooBar", {}, {}},
        {"set-word", [] { return word("foo", TypeSetWord); }, "foo:", "foo", {}},
        {"get-word", [] { return word("foo", TypeGetWord); }, ":foo", "foo", {}},
        {"lit-word", [] { return word("foo", TypeLitWord); }, "'foo", "foo", {}},
        {"refinement", [] { return word("foo", TypeRefinement); }, "/foo", "foo", {}},
        // numbers
        {"integer", [] { return integer(-42); }, "-42", {}, {}},
        {"integer min", [] { return integer(std::numeric_limits<int32_t>::min()); }, "-2147483648", {}, {}},
        {"decimal integral", [] { return decimal(100.0); }, "100", {}, "100.0"},
        {"decimal fraction", [] { return decimal(1.5); }, "1.5", {}, {}},
        {"decimal tenth", [] { return decimal(0.1); }, "0.1", {}, {}},
        {"decimal small fixed", [] { return decimal(0.0001); }, "0.0001", {}, {}},
        {"decimal small exp", [] { return decimal(1.5e-7); }, "1.5E-7", {}, {}},
        {"decimal big exp", [] { return decimal(1e20); }, "1E+20", {}, {}},
        {"decimal 14 digits fixed", [] { return decimal(1e14); }, "100000000000000", {}, "100000000000000.0"},
        {"decimal 1E15", [] { return decimal(1e15); }, "1E+15", {}, {}},
        {"decimal 15 digits", [] { return decimal(-123456789012345678.0); }, "-1.23456789012346E+17", {},
         {}},
        {"decimal exp 3 digits", [] { return decimal(1e-300); }, "1E-300", {}, {}},
        {"decimal negative zero", [] { return decimal(-0.0); }, "0", {}, "0.0"},
        {"decimal nan", [] { return decimal(std::nan("")); }, "0", {}, "0.0"},
        {"money whole", [] { return money(1); }, "$1.00", {}, {}},
        {"money negative", [] { return money(-0.5); }, "-$0.50", {}, {}},
        {"money currency rounds", [] { return money(1234.567, "USD"); }, "USD$1234.57", {}, {}},
        {"money cents", [] { return money(0.57); }, "$0.57", {}, {}},
        {"money below a cent", [] { return money(0.0567); }, "$0.06", {}, {}},
        {"money too small", [] { return money(1e-7); }, "$0.00", {}, {}},
        {"money zero", [] { return money(0); }, "$0.00", {}, {}},
        {"money largest", [] { return money(999999999999999.0); }, "$999999999999999.00", {}, {}},
        // time and date
        {"time h:mm", [] { return time_of(5400); }, "1:30", {}, {}},
        {"time seconds", [] { return time_of(5415); }, "1:30:15", {}, {}},
        {"time fraction", [] { return time_of(0, 250000000); }, "0:00:00.25", {}, {}},
        {"time nanosecond", [] { return time_of(0, 1); }, "0:00:00.000000001", {}, {}},
        {"time negative", [] { return time_of(-5400); }, "-1:30", {}, {}},
        {"time negative fraction", [] { return time_of(0, -500000000); }, "-0:00:00.5", {}, {}},
        {"time zero", [] { return time_of(0); }, "0:00", {}, {}},
        {"time many hours", [] { return time_of(360000); }, "100:00", {}, {}},
        {"time extreme", [] { return time_of(std::numeric_limits<int32_t>::min()); }, "-596523:14:08", {},
         {}},
        {"date", [] { return date_of(2000, 1, 1); }, "1-Jan-2000", {}, {}},
        {"date short year", [] { return date_of(99, 12, 31); }, "31-Dec-0099", {}, {}},
        {"date time zone", [] { return date_of(2000, 1, 1, -16, 36000); }, "1-Jan-2000/10:00-8:00", {},
         {}},
        {"date half-hour zone", [] { return date_of(2000, 1, 1, 11, 0); }, "1-Jan-2000/0:00+5:30", {},
         {}},
        {"date minus half hour", [] { return date_of(2000, 1, 1, -1, 0); }, "1-Jan-2000/0:00-0:30", {},
         {}},
        {"date fraction", [] { return date_of(1999, 12, 31, 0, 86399, 500000000); }, "31-Dec-1999/23:59:59.5",
         {}, {}},
        // char, pair, tuple
        {"char", [] { return character('a'); }, "#\"a\"", "a", {}},
        {"char newline", [] { return character(10); }, "#\"^/\"", "\n", {}},
        {"char tab", [] { return character(9); }, "#\"^-\"", "\t", {}},
        {"char nul", [] { return character(0); }, "#\"^@\"", std::string(1, '\0'), {}},
        {"char quote", [] { return character('"'); }, "#\"^\"\"", "\"", {}},
        {"char caret", [] { return character('^'); }, "#\"^^\"", "^", {}},
        {"char del", [] { return character(127); }, "#\"^~\"", "\x7F", {}},
        {"char escape", [] { return character(27); }, "#\"^[\"", "\x1B", {}},
        {"char 30", [] { return character(30); }, "#\"^!\"", "\x1E", {}},
        {"char high", [] { return character(0xE9); }, "#\"\xE9\"", "\xE9", {}},
        {"pair", [] { ValueCell v; set_pair(&v, 10, -20); return v; }, "10x-20", {}, {}},
        {"tuple", [] { return tuple({1, 2, 3}); }, "1.2.3", {}, {}},
        {"tuple padded", [] { return tuple({1, 2}); }, "1.2.0", {}, {}},
        {"tuple empty", [] { return tuple({}); }, "0.0.0", {}, {}},
        {"tuple ten", [] { return tuple({255, 0, 1, 2, 3, 4, 5, 6, 7, 8}); }, "255.0.1.2.3.4.5.6.7.8", {},
         {}},
        // strings
        {"string", [] { return text("abc"); }, "\"abc\"", "abc", {}},
        {"string empty", [] { return text(""); }, "\"\"", "", {}},
        {"string newline", [] { return text("a\nb"); }, "\"a^/b\"", "a\nb", {}},
        {"string controls", [] { return text(std::string("\0\t\r\x1F", 4)); }, "{^@^-^M^_}",
         std::string("\0\t\r\x1F", 4), {}},
        {"string caret and del", [] { return text("^\x7F"); }, "\"^^^~\"", "^\x7F", {}},
        {"string high bytes", [] { return text("\xE9\xA0\xFF"); }, "\"\xE9\xA0\xFF\"", "\xE9\xA0\xFF", {}},
        {"string 50 chars", [] { return text(k50); }, "\"" + k50 + "\"", k50, {}},
        {"string 51 chars", [] { return text(k51); }, "{" + k51 + "}", k51, {}},
        {"string quote", [] { return text("a\"b"); }, "{a\"b}", "a\"b", {}},
        {"string three escapes, last at end", [] { return text("a\nb\nc\n"); }, "\"a^/b^/c^/\"", "a\nb\nc\n", {}},
        {"string text after third escape", [] { return text("\n\n\nx"); }, "{\n\n\nx}", "\n\n\nx", {}},
        {"string four escapes", [] { return text("\t\t\t\t"); }, "{^-^-^-^-}", "\t\t\t\t", {}},
        {"braced keeps quote and LF", [] { return text("\"\n\t^"); }, "{\"\n^-^^}", "\"\n\t^", {}},
        {"braced unmatched close", [] { return text("a\"}b"); }, "{a\"^}b}", "a\"}b", {}},
        {"braced matched braces", [] { return text("{a}\"}"); }, "{{a}\"^}}", "{a}\"}", {}},
        {"braced unclosed open", [] { return text("a\"{b}{"); }, "{a\"^{b^}^{}", "a\"{b}{", {}},
        {"quoted braces stay", [] { return text("a}b{"); }, "\"a}b{\"", "a}b{", {}},
        {"string at index", [] { return text("abc", TypeString, 1); }, "\"bc\"", "bc", "#[string! \"abc\" 2]"},
        {"string at tail", [] { return text("abc", TypeString, 3); }, "\"\"", "", "#[string! \"abc\" 4]"},
        {"issue", [] { return text("abc", TypeIssue); }, "#abc", "abc", "#[issue! \"abc\"]"},
        {"issue drops delimiters", [] { return text("a b[c]", TypeIssue); }, "#abc", "a b[c]",
         "#[issue! \"a b[c]\"]"},
        {"tag", [] { return text("b x=\"1\"", TypeTag); }, "<b x=\"1\">", {}, "#[tag! {b x=\"1\"}]"},
        {"file", [] { return text("a.txt", TypeFile); }, "%a.txt", "a.txt", "#[file! \"a.txt\"]"},
        {"file space", [] { return text("/my dir/a b", TypeFile); }, "%/my%20dir/a%20b", "/my dir/a b",
         "#[file! \"/my dir/a b\"]"},
        {"file delimiters", [] { return text("a(b)[c];\"", TypeFile); }, "%a%28b%29%5Bc%5D%3B%22", "a(b)[c];\"",
         "#[file! {a(b)[c];\"}]"},
        {"file percent colon backslash", [] { return text("50%:a\\b", TypeFile); }, "%50%25%3Aa%5Cb", "50%:a\\b",
         "#[file! \"50%:a\\b\"]"},
        {"file empty", [] { return text("", TypeFile); }, "%\"\"", "", "#[file! \"\"]"},
        {"file at index", [] { return text("ab", TypeFile, 1); }, "%b", "b", "#[file! \"ab\" 2]"},
        {"url", [] { return text("http://x/a b", TypeUrl); }, "http://x/a%20b", "http://x/a b",
         "#[url! \"http://x/a b\"]"},
        {"url nbsp and percent", [] { return text("http://x/\xA0%", TypeUrl); }, "http://x/%A0%25", "http://x/\xA0%",
         "#[url! \"http://x/\xA0%\"]"},
        {"url keeps colon", [] { return text("mailto:x", TypeUrl); }, "mailto:x", {}, "#[url! \"mailto:x\"]"},
        {"email", [] { return text("a@b.c", TypeEmail); }, "a@b.c", {}, "#[email! \"a@b.c\"]"},
        // binary and bitset
        {"binary", [] { return bytes({0, 1, 2}); }, "#{000102}", {}, {}},
        {"binary empty", [] { return bytes({}); }, "#{}", {}, {}},
        {"binary upper hex", [] { return bytes({0xAB, 0xCD, 0xEF}); }, "#{ABCDEF}", {}, {}},
        {"binary at index", [] { return bytes({0, 1, 2}, TypeBinary, 1); }, "#{0102}", {},
         "#[binary! #{000102} 2]"},
        {"binary 32 bytes", [] { return bytes(std::vector<uint8_t>(32, 0xAB)); }, "#{\n" + k32hex + "\n}", {}, {}},
        {"binary 33 bytes", [] { return bytes(std::vector<uint8_t>(33, 0xAB)); }, "#{\n" + k32hex + "\nAB\n}", {}, {}},
        {"bitset", [] { return bytes({0x0F, 0x80}, TypeBitset); }, "make bitset! #{0F80}", {},
         "#[bitset! #{0F80}]"},
        // image
        {"image", [] { return image_of(2, 1, {1, 2, 3, 0, 0xA, 0xB, 0xC, 0}); }, "make image! [2x1 #{0102030A0B0C}]",
         {}, "#[image! 2x1 #{0102030A0B0C}]"},
        {"image alpha", [] { return image_of(2, 1, {1, 2, 3, 0, 0xA, 0xB, 0xC, 5}); },
         "make image! [2x1 #{0102030A0B0C} #{0005}]", {},
         "#[image! 2x1 #{0102030A0B0C} #{0005}]"},
        {"image size larger than pixels", [] { return image_of(4, 4, {1, 2, 3, 0, 4, 5, 6, 0}); },
         "make image! [4x4 #{010203040506}]", {}, "#[image! 4x4 #{010203040506}]"},
        {"image pixels beyond size", [] { return image_of(1, 1, {1, 2, 3, 0, 4, 5, 6, 7}); },
         "make image! [1x1 #{010203}]", {}, "#[image! 1x1 #{010203}]"},
        // blocks
        {"block", [] { return block({word("a"), integer(1), text("x")}); }, "[a 1 \"x\"]", "a 1 x", {}},
        {"block empty", [] { return block({}); }, "[]", "", {}},
        {"block nested", [] { return block({word("a"), block({word("b"), block({})})}); }, "[a [b []]]", "a b ",
         {}},
        {"block at index", [] { return block({word("a"), word("b"), word("c")}, TypeBlock, 2); }, "[c]", "c",
         "#[block![a b c]3]"},
        {"block at tail", [] { return block({word("a")}, TypeBlock, 1); }, "[]", "", "#[block![a]2]"},
        {"block serialized values", [] { return block({of_type(TypeNone), text("a", TypeFile)}); },
         "[none %a]", "none a", "[#[none] #[file! \"a\"]]"},
        {"paren", [] { return block({word("a"), word("b")}, TypeParen); }, "(a b)", "a b", {}},
        {"path", [] { return block({word("a"), word("b"), integer(1)}, TypePath); }, "a/b/1", {}, {}},
        // The scanner takes no paren inside a path, so mold/all writes the construct.
        {"path with paren", [] { return block({word("a"), block({word("b")}, TypeParen)}, TypePath); }, "a/(b)",
         {}, "#[path![a (b)]]"},
        {"path at index", [] { return block({word("a"), word("b"), word("c")}, TypePath, 1); }, "b/c", {},
         "#[path![a b c]2]"},
        {"set-path", [] { return block({word("a"), word("b")}, TypeSetPath); }, "a/b:", {}, {}},
        {"lit-path", [] { return block({word("a"), word("b")}, TypeLitPath); }, "'a/b", {}, {}},
        {"hash", [] { return block({word("a"), integer(1)}, TypeHash); }, "make hash! [a 1]", "a 1",
         "#[hash![a 1]]"},
        {"hash at index", [] { return block({word("a"), integer(1)}, TypeHash, 1); }, "make hash! [1]", "1",
         "#[hash![a 1]2]"},
        {"list", [] { return list_of({word("a"), word("b")}, 2); }, "make list! [a b]", "a b", "#[list![a b]]"},
        {"list second node", [] { return list_of({word("a"), word("b"), word("c")}, 3); }, "make list! [b c]",
         "b c", "#[list![a b c]2]"},
        {"list at tail", [] { return list_of({word("a")}, 0); }, "make list! []", "", "#[list![a]2]"},
        {"list empty", [] { return list_of({}, 0); }, "make list! []", "", "#[list![]]"},
        {"form without space after LF", [] { return block({text("a\n"), text("b")}); }, "[\"a^/\" \"b\"]",
         "a\nb", {}},
        // functions and objects
        {"function",
         [] {
             // A function cell refers to its spec through d1 and to its body through d3.
             // block_series has rooted both blocks, so they survive although the cell itself is
             // only a local here.
             ValueCell f = of_type(TypeFunction);
             f.d1 = series_handle(block_series({word("a")}));
             f.d3 = series_handle(block_series({word("b")}));
             return f;
         },
         "func [a][b]", "?function?", "#[function! [a][b]]"},
        {"object",
         [] { return object_of(context_of({{"a", integer(1)}, {"b", word("c")}, {"c", word("d", TypeLitWord)}})); },
         "\nmake object! [\n    a: 1\n    b: 'c\n    c: 'd\n]", "?object?",
         "\n#[object! [\n    a: 1\n    b: c\n    c: 'd\n]]"},
        {"object empty", [] { return object_of(context_of({})); }, "\nmake object! [\n]", "?object?",
         "\n#[object! [\n]]"},
        {"port",
         [] {
             // A port is a context under another type: mold and mold/all write it just like an
             // object, and only form tells them apart. Slot 0 stays none here, as object_of is not
             // used.
             ValueCell p;
             set_port(&p, context_of({{"scheme", word("file", TypeLitWord)}}));
             keep_value(p);
             return p;
         },
         "\nmake object! [\n    scheme: 'file\n]", "?port?",
         "\n#[object! [\n    scheme: 'file\n]]"},
        {"symbol",
         [] {
             // Interning returns the symbol's index in the symbol table. The cell stored there has
             // a datatype of its own, which cannot be reached through a word, so the test copies
             // it straight from the table.
             ValueCell s = *block_at(symbol_table(), intern("Spelled"));
             return s;
         },
         "Spelled", {}, {}},
    };
    return table;
}

// With [torture], the values are built normally (their builders hold
// pieces in C++ variables) and kept on the value save stack; only the
// molding runs with a collection before every allocation.
void run_table(bool torture) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const ValueCell made = c.make();
        // Within this loop the name keep means this guard and hides the function keep.
        ValueSave keep(&made);
        // Saved so that the torture setting lasts for one row only and the next row's builder runs
        // under normal collection.
        const MemoryCounters saved = g_memory;
        if (torture) {
            // With a limit of 0 the budget is used up from the start, which is what brings on the
            // collection before every allocation.
            g_memory.ballast_limit = 0;
            g_memory.ballast = 0;
        }
        // Read back through the guard, so that what gets molded is the value held on the save
        // stack.
        const ValueCell v = *keep.get();
        EXPECT_EQ(mold(v), c.molded);
        // A row without its own form or serialized text falls back to the molded one, so the
        // shorthand {} still checks all three outputs.
        EXPECT_EQ(form(v), c.formed.value_or(c.molded));
        EXPECT_EQ(mold_all(v), c.serialized.value_or(c.molded));
        EXPECT_EQ(mold_stack_depth(), 0u);
        EXPECT_EQ(mold_indent_level(), 0);
        // Only the two changed fields are put back; anything else the molding altered in g_memory
        // stays. The checks above are EXPECT and not ASSERT because an ASSERT would return on
        // failure and skip this, leaving every later test in torture mode.
        g_memory.ballast_limit = saved.ballast_limit;
        g_memory.ballast = saved.ballast;
    }
}

TEST_F(MoldTest, EveryHandlerMoldsFormsAndSerializes) { run_table(false); }

// Same rows and same expected text, but a series that the molder uses without protecting it can
// now be collected in the middle of a mold, which shows up as wrong output or a crash.
TEST_F(MoldTest, TableUnderTortureMode) { run_table(true); }

TEST_F(MoldTest, BinaryBases) {
    struct BaseCase {
        int base;
        std::vector<uint8_t> data;
        std::string expected;
    };
    // 48 bytes give 64 base-64 characters, exactly one line.
    const std::string b64_48(64, 'A');
    // The rows fix where breaks go in each base. In base 64, 48 bytes get a break after the full
    // line but none before it, while 54 bytes (64 + 8 characters) get both. In base 2 a line is 8
    // bytes: 9 bytes end right after the last 8 digits, but 10 bytes end with a break before the
    // closing brace.
    const BaseCase base_cases[] = {
        {64, {0, 1, 2}, "64#{AAEC}"},
        {64, {'A', 'B'}, "64#{QUI=}"},
        {64, {'A'}, "64#{QQ==}"},
        {64, {}, "64#{}"},
        {64, std::vector<uint8_t>(48, 0), "64#{" + b64_48 + "\n}"},
        {64, std::vector<uint8_t>(54, 0), "64#{\n" + b64_48 + "\n" + std::string(8, 'A') + "\n}"},
        {2, {1, 0x80}, "2#{0000000110000000}"},
        {2, std::vector<uint8_t>(9, 0xFF), "2#{\n" + std::string(64, '1') + "\n11111111}"},
        {2, std::vector<uint8_t>(10, 0), "2#{\n" + std::string(64, '0') + "\n" + std::string(16, '0') + "\n}"},
        {8, {0xFF}, "#{FF}"},  // any other base writes hexadecimal
    };
    for (const BaseCase& c : base_cases) {
        SCOPED_TRACE(c.expected);
        g_binary_base = c.base;
        EXPECT_EQ(mold(bytes(c.data)), c.expected);
    }
}

// --- line breaks and indentation -------------------------------------------------------

TEST_F(MoldTest, LineBreaksAndIndentation) {
    // [a
    //     b]
    ValueCell two_lines = block({word("a"), line_broken(word("b"))});
    // The separating space is written before the break, so a space stands at the end of the first
    // line. It is part of the expected format.
    EXPECT_EQ(mold(two_lines), "[a \n    b]");

    // A flagged end marker puts the bracket on its own line.
    Series* s = block_series({line_broken(word("a")), line_broken(integer(1))});
    // The cell at the tail is the end marker. It has flags like any other cell, and a break there
    // has no following value to precede, so it goes before the closing bracket.
    block_at(s, s->tail)->flags2 |= FlagLineBreak;
    ValueCell flagged_end = series_value(TypeBlock, s);
    EXPECT_EQ(mold(flagged_end), "[\n    a \n    1\n]");

    // Nested contents are indented one more level.
    ValueCell nested = block({word("x"), block({word("y"), line_broken(word("z"))})});
    // z is indented by eight spaces although both brackets open on the first line: the indent
    // counts the open brackets, not the lines broken so far.
    EXPECT_EQ(mold(nested), "[x [y \n        z]]");

    // Without brackets (mold/only, save) nothing is indented.
    clear_mold_stack();
    // A null bracket argument leaves out both the brackets and the indent level that goes with
    // them; passing "()" below brings both back.
    EXPECT_EQ(text_of(mold_block_contents(&two_lines, nullptr, nullptr)), "a \nb");
    clear_mold_stack();
    EXPECT_EQ(text_of(mold_block_contents(&two_lines, nullptr, "()")), "(a \n    b)");

    // A path never breaks between its parts.
    ValueCell path = block({word("a"), line_broken(word("b"))}, TypePath);
    EXPECT_EQ(mold(path), "a/b");

    // Form ignores line breaks.
    EXPECT_EQ(form(two_lines), "a b");

    // Binary digits break at the current indent.
    ValueCell wide = block({bytes(std::vector<uint8_t>(32, 0xAB))});
    // The digits and the closing brace take the indent of the enclosing block, four spaces here,
    // where the same binary on its own starts at the margin.
    EXPECT_EQ(mold(wide), "[#{\n    " + k32hex + "\n    }]");
}

// --- recursion and depth -----------------------------------------------------------------

TEST_F(MoldTest, SelfContainingValuesMoldAsEllipsis) {
    Series* s = block_series({word("a")});
    // The cell points at the series, so the append that follows changes what self shows: the
    // block's second value becomes the block itself.
    ValueCell self = series_value(TypeBlock, s);
    *append_value(s) = self;
    EXPECT_EQ(mold(self), "[a [...]]");
    EXPECT_EQ(form(self), "a ...");
    EXPECT_EQ(mold_all(self), "[a [...]]");

    // A paren inside a path inside the block still sees the block.
    Series* p = block_series({word("x")});
    *append_value(p) = series_value(TypeParen, s);
    *append_value(s) = series_value(TypePath, p);
    // The inner cell is a paren and the outer one a block, yet they share one series and the
    // repeat is noticed. The inner cell's type picks the brackets around the dots, hence (...).
    EXPECT_EQ(mold(self), "[a [...] x/(...)]");

    // A list that contains itself stops as well.
    ValueCell l = list_of({word("a"), word("b")}, 2);
    *block_at(cell_series(&l), 1) = l;
    // Value 1 belongs to node 3, so the b was replaced by the list. The repeat keeps its make
    // list! prefix and only its contents are cut.
    EXPECT_EQ(mold(l), "make list! [a make list! [...]]");

    // The field me is slot 1, as slot 0 is self; that is the slot overwritten with the object
    // below.
    Context* c = context_of({{"me", of_type(TypeNone)}});
    ValueCell obj = object_of(c);
    *block_at(context_values(c), 1) = obj;
    EXPECT_EQ(mold(obj), "\nmake object! [\n    me: \n    make object! [...]\n]");
    EXPECT_EQ(mold_all(obj), "\n#[object! [\n    me: \n    #[object! [...]]\n]]");

    // A function whose body holds the function.
    ValueCell f = of_type(TypeFunction);
    // The body has to exist before the function cell can refer to it, and the function is appended
    // to it afterwards. In the result the inner function still shows its spec, and only the body
    // that is already being written becomes dots.
    Series* body = block_series({word("b")});
    f.d1 = series_handle(block_series({}));
    f.d3 = series_handle(body);
    *append_value(body) = f;
    EXPECT_EQ(mold(f), "func [][b func [][...]]");
}

// A chain of [depth] blocks, each holding the next.
ValueCell nested_blocks(int depth) {
    // Depth 1 is the block [1] itself, so the loop adds depth - 1 more around it. Each level is
    // rooted as it is made.
    ValueCell inner = block({integer(1)});
    for (int i = 1; i < depth; ++i) inner = block({inner});
    return inner;
}

TEST_F(MoldTest, ModerateNestingMolds) {
    ValueCell v = nested_blocks(200);
    std::string expected = repeat("[", 200) + "1" + repeat("]", 200);
    EXPECT_EQ(mold(v), expected);
    EXPECT_EQ(form(v), "1");
}

TEST_F(MoldTest, DeepNestingRaisesStackOverflow) {
    // Deep enough for the recursion to run into the depth limit, unlike the 200 levels above,
    // which must still mold.
    ValueCell v = nested_blocks(100000);
    // Mold and form are both tried, since each has to stop with the error and clean up after
    // itself.
    for (bool mold_it : {true, false}) {
        clear_mold_stack();
        try {
            if (mold_it) mold_value(&v, nullptr);
            else form_value(&v, nullptr);
            // Reached only when nothing was raised. FAIL records the failure and returns from the
            // test, so it is not caught below.
            FAIL() << "no error";
        } catch (const RaisedError&) {
            // 902 is the stack overflow error; any other number means the molding failed for a
            // different reason.
            EXPECT_EQ(last_error_number(), 902);
        }
        // The unwinding popped everything it pushed.
        EXPECT_EQ(mold_stack_depth(), 0u);
        EXPECT_EQ(mold_indent_level(), 0);
    }
}

TEST_F(MoldTest, ArmedDepthCheckFiresOnceAndDisarms) {
    // A base far above this frame: the armed check fires at once.
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // The stack grows towards lower addresses, so a base 0x80000 bytes (512 KiB) higher makes it
    // look as if that much were already in use.
    arm_mold_depth_check(reinterpret_cast<const void*>(here + 0x80000));
    ValueCell v = integer(1);
    EXPECT_THROW(mold_value(&v, nullptr), RaisedError);
    EXPECT_EQ(last_error_number(), 902);
    // Firing disarms the check. Otherwise the mold on the next line would raise again with the
    // same base.
    EXPECT_FALSE(mold_depth_check_armed());
    EXPECT_EQ(mold(v), "1");

    // Armed at this frame, ordinary molds run.
    arm_mold_depth_check(__builtin_frame_address(0));
    // With the base at this frame, 50 levels use too little stack to set off the check.
    EXPECT_EQ(mold(nested_blocks(50)), repeat("[", 50) + "1" + repeat("]", 50));
    // A mold that succeeds leaves the check armed; TearDown disarms it.
    EXPECT_TRUE(mold_depth_check_armed());
}

// --- errors ------------------------------------------------------------------------------

TEST_F(MoldTest, ErrorsRaisedWhileMolding) {
    struct ErrorCase {
        const char* name;
        ValueCell value;
        int number;
    };
    // Each index is one past the tail, which is an error; an index equal to the tail is valid and
    // molds as empty, as the table shows. In the same way 1E15 is the first whole amount of money
    // too large, as 999999999999999 still molds.
    const ErrorCase error_cases[] = {
        {"string past tail", text("ab", TypeString, 3), 315},
        {"file past tail", text("ab", TypeFile, 3), 315},
        {"binary past tail", bytes({1}, TypeBinary, 2), 315},
        {"block past tail", block({integer(1)}, TypeBlock, 2), 315},
        {"removed list node", [] {
             // Damages the link table of a one-value list. Node 2 starts at byte 2 * 8, and the 4
             // bytes after its next link are its previous link; 0xFFFFFFFF there marks the node as
             // removed, so a list positioned on it has no place to mold from.
             ValueCell l = list_of({word("a")}, 2);
             uint32_t removed = 0xFFFFFFFF;
             std::memcpy(cell_extra(&l)->data + 2 * 8 + 4, &removed, 4);
             return l;
         }(), 315},
        {"infinite decimal", decimal(INFINITY), 401},
        {"money 1E15", money(1e15), 401},
        {"infinite money", money(-INFINITY), 401},
        // Inside nested blocks the stack and indent are restored too.
        {"nested infinity", block({block({line_broken(decimal(INFINITY))})}), 401},
    };
    for (const ErrorCase& c : error_cases) {
        SCOPED_TRACE(c.name);
        clear_mold_stack();
        EXPECT_THROW(mold_value(&c.value, nullptr), RaisedError);
        EXPECT_EQ(last_error_number(), c.number);
        // The error may leave from inside open blocks, so every level has to take itself off the
        // stack and lower the indent while the exception passes through.
        EXPECT_EQ(mold_stack_depth(), 0u);
        EXPECT_EQ(mold_indent_level(), 0);
    }
}

// The process is expected to end, so the statement runs in a child, and the exit code and the
// message are matched from outside. The 54 in the message is TypeCount, the type put into the bad
// cell, so a change of that constant means a change here.
TEST_F(MoldTest, CorruptTypeInBlockIsFatal) {
    // Built in the child only, so no corrupt block outlives the test.
    EXPECT_EXIT(
        {
            host_options().flags |= OptNoWindow;  // no message box in the child
            set_fatal_message_box(false);
            ValueCell bad = block({integer(1), of_type(TypeCount)});
            mold_value(&bad, nullptr);
        },
        ::testing::ExitedWithCode(100), "Corrupt datatype: 54");
}

// --- output handling ---------------------------------------------------------------------

TEST_F(MoldTest, AppendsToAGivenOutputEvenItsOwnSource) {
    ValueCell prefix = text("x: ");
    Series* out = cell_series(&prefix);
    ValueCell v = integer(7);
    // With an output given, the text goes after what is already there and nothing is cleared.
    mold_value(&v, out);
    EXPECT_EQ(text_of(out), "x: 7");
    // The byte after the tail stays 0, so the data can also be read as a C string.
    EXPECT_EQ(out->data[out->tail], 0);

    // The source string is the output: it is read after the output grows.
    ValueCell s = text("abc");
    // Growing the output may move its bytes, and here they are the source as well. Only the
    // original three characters are molded, not the text being added behind them.
    mold_value(&s, cell_series(&s));
    EXPECT_EQ(text_of(cell_series(&s)), "abc\"abc\"");
    ValueCell b = bytes({0x41, 0x42});
    mold_value(&b, cell_series(&b));
    EXPECT_EQ(text_of(cell_series(&b)), "AB#{4142}");
}

TEST_F(MoldTest, LongStringsGrowTheOutputOnce) {
    std::string big(100000, 'q');
    // A quote does not need an escape inside braces, so the result is exactly two characters
    // longer than the source.
    big[500] = '"';
    ValueCell v = text(big);
    std::string m = mold(v);
    // An ASSERT, because front and back below must not be called on an empty string.
    ASSERT_EQ(m.size(), big.size() + 2);
    EXPECT_EQ(m.front(), '{');
    EXPECT_EQ(m.back(), '}');
}

// The limit counts the characters of the output, including an opening quote or bracket, and the
// three dots come on top: limit 3 gives "ab... when molded. Text of exactly the limit gets no
// dots, and a limit of 0 means no limit.
TEST_F(MoldTest, MoldLimitedCutsAndMarks) {
    struct LimitCase {
        ValueCell value;
        uint32_t limit;
        bool mold;
        const char* expected;
    };
    const LimitCase limit_cases[] = {
        {text("abcdef"), 3, false, "abc..."},
        {text("abcdef"), 3, true, "\"ab..."},
        {text("abc"), 3, false, "abc"},
        {text("abcdef"), 0, false, "abcdef"},
        {block({integer(1), integer(2), integer(3)}), 4, true, "[1 2..."},
    };
    for (const LimitCase& c : limit_cases) {
        SCOPED_TRACE(c.expected);
        clear_mold_stack();
        EXPECT_EQ(text_of(mold_limited(&c.value, c.limit, c.mold)), c.expected);
    }

    // A huge block is cut long before it is all written.
    std::vector<ValueCell> many(100000, integer(123456));
    ValueCell huge = block(many);
    Series* cut = mold_limited(&huge, 20, true);
    // The first 20 characters are the bracket, 123456 and a space twice, and then 12345; the cut
    // may fall in the middle of a value.
    EXPECT_EQ(text_of(cut), "[123456 123456 12345...");
    // The whole text would take about 700,000 characters. A small output series shows that molding
    // stopped at the limit and did not write everything and shorten it afterwards.
    EXPECT_LT(cut->size, 4096u);
}

// Global because the console writer is a plain function and cannot carry a reference to a test's
// local variable.
std::vector<std::string> g_written;
void capture_writer(const char* bytes, size_t length) { g_written.emplace_back(bytes, length); }

TEST_F(MoldTest, PrintFormsAndSkipsNuls) {
    // The list outlives a test run, so it has to start empty.
    g_written.clear();
    set_console_writer(capture_writer);
    ValueCell v = block({text(std::string("a\0b", 3)), word("c", TypeSetWord)});
    print_value(&v);
    ValueCell n = character(0);
    print_value(&n);
    // Taken out before the comparison, so that nothing printed afterwards ends up in the list.
    set_console_writer(nullptr);
    // A NUL splits the output into separate writes, and both pieces come from the first value,
    // where the set-word is formed without its colon. The lone NUL character leads to no write at
    // all.
    EXPECT_EQ(g_written, (std::vector<std::string>{"a", "b c"}));
}

TEST_F(MoldTest, MessageDirectivesMoldAndForm) {
    // Needed before format_text meets a value directive, because the value's text goes through a
    // scratch space first.
    init_print_buffers();
    char buffer[200];
    ValueCell s = text("hi");
    // %r molds its value and %v forms it, so the same string appears once with quotes and once
    // without.
    format_text(buffer, sizeof buffer - 1, "%r %v!", &s, &s);
    EXPECT_STREQ(buffer, "\"hi\" hi!");

    // A long value is cut with a mark to fit the value scratch space.
    ValueCell long_text = text(std::string(200, 'z'));
    size_t n = format_text(buffer, sizeof buffer - 1, "%v", &long_text);
    // The 200 characters are limited by the scratch space and not by the buffer, which would have
    // held 199 of them.
    EXPECT_LT(n, 64u);
    EXPECT_EQ(std::string(buffer).substr(n - 3), "...");

    // A value that cannot be molded leaves the last error alone.
    try {
        // Sets the last error to 300, so that the check at the end can tell whether formatting
        // changed it.
        raise(ErrorCode::NoValue);
    } catch (const RaisedError&) {
    }
    ValueCell inf = decimal(INFINITY);
    // Infinity raises 401 when molded. The formatter deals with that itself, writes the type name
    // between question marks instead, and leaves 300 as the last error, so a message can be put
    // together while another error is being reported.
    format_text(buffer, sizeof buffer - 1, "[%r]", &inf);
    EXPECT_STREQ(buffer, "[?decimal?]");
    EXPECT_EQ(last_error_number(), 300);
}

}  // namespace

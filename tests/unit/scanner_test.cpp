// Scanner: source text to values. Most cases are rows of a table that scans
// a text and compares a compact rendering of the resulting block, including
// the line-break flags ("|" before a flagged value, "|end" for a flagged end
// marker). Set KESTO_TORTURE=1 to collect before every allocation.

#include "text/scanner.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/chars.h"
#include "eval/error.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// Bytes outside printable ASCII are written as hex in angle brackets, so a tab shows as <09> and
// expected texts stay plain ASCII. The byte is unsigned, which keeps values above 127 from
// comparing as negative.
std::string bytes_text(const Series* s, uint32_t from = 0) {
    std::string out;
    for (uint32_t i = from; i < s->tail; ++i) {
        const uint8_t b = s->data[i];
        if (b < 32 || b >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", b);
            out += hex;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

// Declared ahead because blocks nest: render calls this for the contents of a block, and this
// calls render for each value.
std::string render_block(const Series* s);

// The line-break flag goes in front whatever the type. Types with their own layout return from the
// switch, strings and blocks are handled after it by kind, and what is left, such as none or
// unset, shows as its type name alone.
std::string render(const ValueCell* v) {
    std::string out = (v->flags2 & FlagLineBreak) ? "|" : "";
    const std::string name = type_name(v->type);
    char buf[96];
    switch (v->type) {
    // The spelling shown is the one stored for this symbol, so a test can see upper and lower case
    // as written.
    case TypeWord: case TypeSetWord: case TypeGetWord: case TypeLitWord: case TypeRefinement:
        return out + name + " " + symbol_name(v->d1);
    case TypeInteger: return out + "integer " + std::to_string(cell_int(v));
    case TypeDecimal: {
        // to_chars writes the shortest digits that read back as the same double and does not
        // depend on the locale. It adds no closing NUL, so the end pointer sets the length.
        auto r = std::to_chars(buf, buf + sizeof buf, cell_decimal(v));
        return out + "decimal " + std::string(buf, r.ptr);
    }
    case TypeMoney: {
        // Three letters and a NUL fill the array. Without a denomination the first byte is 0, and
        // then the separating space is left out too.
        char code[4];
        money_currency(v, code);
        auto r = std::to_chars(buf, buf + sizeof buf, cell_decimal(v));
        return out + "money " + code + (code[0] ? " " : "") + std::string(buf, r.ptr);
    }
    // Whole seconds come first, then the fraction in billionths: 1:30.5 is 90 and 500000000.
    case TypeTime: return out + "time " + std::to_string(cell_int(v)) + " " + std::to_string(static_cast<int32_t>(v->d2));
    case TypeDate:
        std::snprintf(buf, sizeof buf, "date %u-%u-%u", date_year(v), date_month(v), date_day(v));
        out += buf;
        // The zone is counted in half hours, so -8:00 prints as -16 and +5:30 as 11. Zone zero
        // prints nothing.
        if (date_zone(v)) out += " zone " + std::to_string(date_zone(v));
        // DateNoTime keeps a date without a time apart from midnight, which prints as "at 0".
        if (v->d1 != DateNoTime) out += " at " + std::to_string(v->d1) + (v->d2 ? "." + std::to_string(v->d2) : "");
        return out;
    case TypeChar: return out + "char " + std::to_string(v->d1);
    case TypePair: return out + "pair " + std::to_string(cell_int(v)) + " " + std::to_string(static_cast<int32_t>(v->d2));
    case TypeTuple: {
        out += "tuple ";
        for (unsigned i = 0; i < tuple_length(v); ++i) {
            if (i) out += '.';
            out += std::to_string(tuple_bytes(v)[i]);
        }
        return out;
    }
    case TypeLogic: return out + (v->d1 ? "logic true" : "logic false");
    case TypeDatatype: return out + "datatype " + type_name(v->d1);
    case TypeBitset: return out + "bitset " + bytes_text(cell_series(v));
    default: break;
    }
    if (is_string_kind(v->type)) {
        out += name + " \"" + bytes_text(cell_series(v)) + "\"";
        // The position counts from zero and is added when the value does not start at the head.
        // The text before it is still the whole series: #[string! "abc" 2] shows "abc"@1.
        if (cell_index(v)) out += "@" + std::to_string(cell_index(v));
        return out;
    }
    if (is_block_kind(v->type)) {
        out += name + " [" + render_block(cell_series(v)) + "]";
        if (cell_index(v)) out += "@" + std::to_string(cell_index(v));
        return out;
    }
    return out + name;
}

std::string render_block(const Series* s) {
    std::string out;
    for (uint32_t i = 0; i < s->tail; ++i) {
        if (i) out += ' ';
        out += render(block_at(const_cast<Series*>(s), i));
    }
    // The cell at the tail lies behind the last value and must be an end marker. If it is not, the
    // text says so, and any comparison using it fails without a separate check.
    const ValueCell* end = block_at(const_cast<Series*>(s), s->tail);
    if (end->type != TypeEnd) return out + " <no end marker>";
    // A line break before the closing bracket or the end of the text has no value to sit on, so
    // the end marker carries it.
    if (end->flags2 & FlagLineBreak) out += s->tail ? " |end" : "|end";
    return out;
}

std::string scan(const std::string& text) {
    ValueCell* v = scan_text(text.data(), text.size());
    // This does not stop the helper if it fails, it just reports the wrong type along with
    // whatever comparison follows.
    EXPECT_EQ(v->type, TypeBlock);
    return render_block(cell_series(v));
}

std::string cell_text(const ValueCell* v) {
    // A missing error argument may be null or another type. Both give this fixed text, and the
    // rows for error 401 expect it for both arguments.
    if (!v || !is_string_kind(v->type)) return "<not a string>";
    const Series* s = cell_series(v);
    return std::string(reinterpret_cast<const char*>(s->data), s->tail);
}

std::string g_near;

// Stands in for the evaluator's error builder: records the near text the
// scanner offers while the error is being built.
void capturing_builder(int number, const ValueCell* const*, unsigned, ValueCell* out) {
    // The near text can be read only while the error is being built, so it has to be copied into
    // g_near here, not in the catch block.
    const ValueCell* near = scan_error_near();
    g_near = near->type == TypeString ? cell_text(near) : "<none>";
    // The error cell is filled with just enough to be valid, with the number in its third word.
    reset_cell(out, TypeError);
    out->d1 = out->d2 = 0;
    out->d3 = static_cast<uint32_t>(number);
}

struct ScanFailure {
    // Zero means that the text scanned without an error.
    int number = 0;
    std::string arg1, arg2, near;
};

ScanFailure scan_failure(const std::string& text) {
    ScanFailure f;
    g_near = "<not built>";
    set_error_builder(capturing_builder);
    // The point is taken before the scan so that restore() can go back to it after an error has
    // cut through nested blocks.
    CatchPoint point;
    try {
        ValueCell* v = scan_text(text.data(), text.size());
        // If the scan succeeds against expectation, its rendering goes into arg1, and the failure
        // message of the test shows what was read.
        f.arg1 = "scanned: " + render_block(cell_series(v));
    } catch (const RaisedError&) {
        point.restore();
        f.number = last_error_number();
        f.arg1 = cell_text(last_error_arg(0));
        f.arg2 = cell_text(last_error_arg(1));
        f.near = g_near;
    }
    // Reached on both paths, so the capturing builder does not stay installed for later tests.
    set_error_builder(nullptr);
    return f;
}

class ScannerTest : public ::testing::Test {
protected:
    // Memory comes before symbols, and both are set up once for the whole suite. Tests therefore
    // share the symbol table and whatever was allocated earlier.
    static void SetUpTestSuite() {
        init_memory();
        init_symbols();
    }
    void SetUp() override {
        // The limit is saved before torture mode can set it to zero, so TearDown can put it back
        // in either case.
        m_saved_limit = g_memory.ballast_limit;
        if (std::getenv("KESTO_TORTURE")) {
            g_memory.ballast_limit = 0;
            g_memory.ballast = 0;
        }
        // Two-digit years are completed from the current year, so it is fixed to make the table
        // independent of the clock. With 2002, year 51 becomes 2051, 49 years ahead, while 52
        // would be 50 ahead and becomes 1952.
        set_scan_current_year(2002);
    }
    void TearDown() override {
        g_memory.ballast_limit = m_saved_limit;
        // The ballast starts the next test full, at the saved limit, and not at what it was before
        // this test.
        g_memory.ballast = m_saved_limit;
        set_scan_current_year(0);
    }

private:
    int32_t m_saved_limit = BallastDefault;
};

struct ValueCase {
    const char* source;
    const char* expected;
};

// C++ escapes are resolved first, so \n is a real line break while ^/ reaches the scanner as two
// characters. With slashes and digits the day comes first: 1/2/2003 is 1 February. In a time with
// two parts and a fraction, the parts are minutes and seconds, so 1:30.5 is 90.5 seconds, and
// 10:30PM is 22 * 3600 + 30 * 60 = 81000. The integer range is not symmetric: 2147483648 becomes a
// decimal, -2147483648 stays an integer. CR LF and a lone CR both become one line break.
const ValueCase k_value_cases[] = {
    // words and paths
    {"a", "word a"},
    {"a: :a 'a", "set-word a get-word a lit-word a"},
    {"a/b/c:", "set-path [word a word b word c]"},
    {"a/b: 1", "set-path [word a word b] integer 1"},
    {"'a/b", "lit-path [word a word b]"},
    {":a/b", "path [get-word a word b]"},
    {"a/1/b", "path [word a integer 1 word b]"},
    {"a/1:", "set-path [word a integer 1]"},
    {"a/:b/c", "path [word a get-word b word c]"},
    {"/ // /abc", "word / word // refinement abc"},
    {"< <= <> >= >> >", "word < word <= word <> word >= word >> word >"},
    {"+ - ++ -- +- -abc", "word + word - word ++ word -- word +- word -abc"},
    {"a<b>", "word a tag \"b\""},
    {". .a", "word . word .a"},
    // numbers
    {"2147483647 -2147483647", "integer 2147483647 integer -2147483647"},
    {"2147483648 -2147483648", "decimal 2147483648 integer -2147483648"},
    {"1'000 007 +5 -0", "integer 1000 integer 7 integer 5 integer 0"},
    {"1.5 1,5 .5 -.5 +1.5", "decimal 1.5 decimal 1.5 decimal 0.5 decimal -0.5 decimal 1.5"},
    {"1e3 1.5e-3 2E+2 1e-400", "decimal 1000 decimal 0.0015 decimal 200 decimal 0"},
    {"99999999999", "decimal 99999999999"},
    {"1.2.3 255.0.0.1 1..3 1.5.", "tuple 1.2.3 tuple 255.0.0.1 tuple 1.0.3 tuple 1.5.0"},
    {"10x20 -1x-2 0X5", "pair 10 20 pair -1 -2 pair 0 5"},
    {"$1.50 USD$12.50 -$3 usd$1 +EU$2,5",
     "money 1.5 money USD 12.5 money -3 money USD 1 money EU 2.5"},
    // times
    {":30 1:30.5 10:30PM 12:15am", "time 1800 0 time 90 500000000 time 81000 0 time 900 0"},
    {"1:02:03.25 -1:30 0:0:0.1234567899", "time 3723 250000000 time -5400 0 time 0 123456789"},
    {"596522:00", "time 2147479200 0"},
    // dates
    {"1/2/2003", "date 2003-2-1"},
    {"1-Jan-2000/10:00-8:00", "date 2000-1-1 zone -16 at 36000"},
    {"1-Jan-2000/10:00:00+0530 1-jan-2000/1:00+5:30", "date 2000-1-1 zone 11 at 36000 date 2000-1-1 zone 11 at 3600"},
    {"1-Jan-2000/0:00-1200 1-Jan-2000/0:00+0800", "date 2000-1-1 zone -24 at 0 date 2000-1-1 zone 16 at 0"},
    {"29-Feb-2000 2000-02-29 1-February-2004", "date 2000-2-29 date 2000-2-29 date 2004-2-1"},
    {"1-jan-99 1-jan-51 1-jan-52 1-jan-100", "date 1999-1-1 date 2051-1-1 date 1952-1-1 date 100-1-1"},
    {"1-Jan-2000/ 1-Jan-2000/1:30.5", "date 2000-1-1 date 2000-1-1 at 90.500000000"},
    // strings
    {"\"a{b\" {a\"b} {a{b}c}", "string \"a{b\" string \"a\"b\" string \"a{b}c\""},
    {"\"^(tab)^/\"", "string \"<09><0A>\""},
    {"\"^@^A^z^[^\\^]^_^!^^^~^-^\"^}^q\"", "string \"<00><01><1A><1B><1C><1D><1F><1E>^<7F><09>\"}<11>\""},
    {"\"^(line)^(TAB)^(page)^(escape)^(esc)^(back)^(del)^(null)\"", "string \"<0A><09><0C><1B><1B><08><7F><00>\""},
    {"\"^(41)^(1FF)^(x)^(41\"", "string \"A<FF>(x)(41\""},
    {"{a^{b} {a\r\nb\rc}", "string \"a{b\" string \"a<0A>b<0A>c\""},
    // binaries
    {"64#{QUJD} 64#{QUI=} 64#{QQ==} 64#{Q U\nJ D}", "binary \"ABC\" binary \"AB\" binary \"A\" binary \"ABC\""},
    {"2#{00000001} 16#{0a 0B} #{} #{ff}", "binary \"<01>\" binary \"<0A><0B>\" binary \"\" binary \"<FF>\""},
    // chars, issues, tags, files, emails, urls
    {"#\"a\" #\"\" #\"^(tab)\" #\"^/\"", "char 97 char 0 char 9 char 10"},
    {"#abc # #1-2", "issue \"abc\" issue \"\" issue \"1-2\""},
    {"<b> <a href=\"x>y\"> </p>", "tag \"b\" tag \"a href=\"x>y\"\" tag \"/p\""},
    {"%a/b.txt %\"my file\" %a%20b %a\\b", "file \"a/b.txt\" file \"my file\" file \"a b\" file \"a/b\""},
    {"a@b %40@x", "email \"a@b\" email \"@@x\""},
    {"ftp://a/b mailto:x http://h/%41 ftp:", "url \"ftp://a/b\" url \"mailto:x\" url \"http://h/A\" set-word ftp"},
    // constructs
    {"#[none] #[true] #[false] #[unset!] #[none!]", "none logic true logic false unset none"},
    {"#[datatype! integer!] #[datatype! any-string!]", "datatype integer datatype any-string"},
    {"#[string! \"abc\" 2] #[url! \"x\"] #[email! a@b]", "string \"abc\"@1 url \"x\" email \"a@b\""},
    {"#[block! [a b] 3] #[path! [a b]] #[set-path! [a]]", "block [word a word b]@2 path [word a word b] set-path [word a]"},
    {"#[string! 10]", "block [word string! integer 10]"},
    {"#[bitset! #{FF00}]", "bitset <FF><00>"},
    // blocks and line breaks
    {"[a (b)] (c)", "block [word a paren [word b]] paren [word c]"},
    {"a b\nc ; note\nd", "word a word b |word c |word d"},
    {"a ; note", "word a |end"},
    {"a\r\nb\rc\n", "word a |word b |word c |end"},
    {"x [\n  a\n] y", "word x block [|word a |end] word y"},
    {"\n[a]\n(b\n)", "|block [word a] |paren [word b |end]"},
    {"a\n/b", "word a |refinement b"},
    {"{a\nb} c\nd", "string \"a<0A>b\" word c |word d"},
    {"", ""},
    {"\n", "|end"},
};

TEST_F(ScannerTest, ValuesAndLineBreaks) {
    for (const ValueCase& c : k_value_cases) EXPECT_EQ(scan(c.source), c.expected) << "source: " << c.source;
}

struct ErrorCase {
    const char* source;
    int number;
    const char* arg1;
    const char* arg2;
};

// For error 200 the first argument names the kind of token that was attempted, and the second is
// the offending text, which may be shorter than the source: a//b reports a/. For 201 the second
// argument is the missing bracket: in [a) the ] is still due, and in a] the [ never came. Error
// 401 carries no arguments. In 596522:99:99 the sum is 2147479200 + 5940 + 99 = 2147485239
// seconds, which passes 2147483647.
const ErrorCase k_error_cases[] = {
    {"10/20", 200, "date", "10/20"},
    {"12abc", 200, "integer", "12abc"},
    {"-> x", 200, "word", "->"},
    {"=>", 200, "word", "=>"},
    {">>= <=>", 200, "word", ">>="},
    {"a,b", 200, "word", "a,b"},
    {"\\a", 200, "word", "\\a"},
    {"'+1", 200, "word", "'+1"},
    {"''a", 200, "word", "''a"},
    {"'1", 200, "word-lit", "'1"},
    {":", 200, "word-get", ":"},
    {"'", 200, "word-lit", "'"},
    {"a/", 200, "path", "a/"},
    {"a//b", 200, "path", "a/"},
    {"x a/(b)", 200, "path", "a/"},
    {"a/\"b\"", 200, "path", "a/"},
    {"a/ b", 200, "path", "a/"},
    {"\"abc\nd", 200, "string", "\"abc"},
    {"x {abc", 200, "string", "{abc"},
    {"}", 200, "string", "}"},
    {"\"a^", 200, "string", "\"a^"},
    {"#{F}", 200, "binary", "#{F}"},
    {"2#{0101}", 200, "binary", "2#{0101}"},
    {"8#{00}", 200, "binary", "8#{00}"},
    {"64#{QUI=QUJD}", 200, "binary", "64#{QUI=QUJD}"},
    {"64#{Q===}", 200, "binary", "64#{Q===}"},
    {"#{GG}", 200, "binary", "#{GG}"},
    {"#\"ab\"", 200, "char", "#\"ab\""},
    {"#\"a", 200, "char", "#\"a"},
    {"12#abc", 200, "issue", "12#abc"},
    {"<abc", 200, "tag", "<abc"},
    {"@a", 200, "email", "@a"},
    {"a@b@c", 200, "email", "a@b@c"},
    {"%", 200, "file", "%"},
    {"%a:b", 200, "file", "%a:b"},
    {"%a%00", 200, "file", "%a%00"},
    {"%a%zz", 200, "file", "%a%zz"},
    {"http://a/%zz", 200, "url", "http://a/%zz"},
    {"29-Feb-1900", 200, "date", "29-Feb-1900"},
    {"31-Apr-2000", 200, "date", "31-Apr-2000"},
    {"1-Ja-2000", 200, "date", "1-Ja-2000"},
    {"1-Jan/2000", 200, "date", "1-Jan/2000"},
    {"1-Jan-16384", 200, "date", "1-Jan-16384"},
    {"1-Jan-2000/24:00", 200, "date", "1-Jan-2000/24:00"},
    {"1-Jan-2000/10:00+1:15", 200, "date", "1-Jan-2000/10:00+1:15"},
    {"1-Jan-2000/10:00+1300", 200, "date", "1-Jan-2000/10:00+1300"},
    {"1-Jan-2000/10:00+0545", 200, "date", "1-Jan-2000/10:00+0545"},
    {"1-Jan-2000/10:00+8", 200, "date", "1-Jan-2000/10:00+8"},
    {"1-Jan-2000x", 200, "date", "1-Jan-2000x"},
    {"12:", 200, "time", "12:"},
    {"596523:00", 200, "time", "596523:00"},
    {"596522:99:99", 200, "time", "596522:99:99"},
    {"1:99999999999999", 200, "time", "1:99999999999999"},
    {"10:30.5PM", 200, "time", "10:30.5PM"},
    {"13:00PM", 200, "time", "13:00PM"},
    {"1.2.3.4.5.6.7.8.9.10.11", 200, "tuple", "1.2.3.4.5.6.7.8.9.10.11"},
    {"1.256.3", 200, "tuple", "1.256.3"},
    {"99999999999x1", 200, "pair", "99999999999x1"},
    {"1x", 200, "pair", "1x"},
    {"1,5.2", 200, "decimal", "1,5.2"},
    {"1e", 200, "decimal", "1e"},
    {"$", 200, "money", "$"},
    {"$1e5", 200, "money", "$1e5"},
    {"ABCD$1", 200, "money", "ABCD$1"},
    {"#[foo]", 200, "construct", "#[foo]"},
    {"#[none 1]", 200, "construct", "#[none 1]"},
    {"#[string! \"abc\" 5]", 200, "construct", "#[string! \"abc\" 5]"},
    {"#[function! []]", 200, "construct", "#[function! []]"},
    {"#[object! [a: 1] 2]", 200, "construct", "#[object! [a: 1] 2]"},
    {"1#[none]", 200, "construct", "1#[none]"},
    {"[a", 201, "end-of-script", "]"},
    {"(a", 201, "end-of-script", ")"},
    {"a]", 201, "end-of-block", "["},
    {"a)", 201, "end-of-paren", "("},
    {"[a)", 201, "end-of-paren", "]"},
    {"(a]", 201, "end-of-block", ")"},
    {"1e400", 401, "<not a string>", "<not a string>"},
    {"-1e400", 401, "<not a string>", "<not a string>"},
};

TEST_F(ScannerTest, SyntaxErrors) {
    for (const ErrorCase& c : k_error_cases) {
        const ScanFailure f = scan_failure(c.source);
        // If the row scanned without an error, number is 0 and arg1 holds the rendered block, so
        // the message shows what came out instead.
        EXPECT_EQ(f.number, c.number) << "source: " << c.source << " (" << f.arg1 << ")";
        EXPECT_EQ(f.arg1, c.arg1) << "source: " << c.source;
        EXPECT_EQ(f.arg2, c.arg2) << "source: " << c.source;
    }
}

TEST_F(ScannerTest, ErrorNearTextShowsTheLine) {
    struct NearCase {
        const char* source;
        const char* near;
    };
    // The near text is the line number and the line itself, without its leading blanks. The line
    // counter has to follow breaks inside strings and tags too, and it must go back to the opening
    // line when an unclosed block or string is reported.
    const NearCase cases[] = {
        {"12abc", "(line 1) 12abc"},
        {"x\ny\n  \t12abc z\nw", "(line 3) 12abc z"},
        // An unclosed block reports the line where its contents began.
        {"a\n  b [c\n d\n", "(line 2) b [c"},
        // Line breaks inside braces count.
        {"{a\nb}\n12abc", "(line 3) 12abc"},
        // A brace string cut off by the end of text restores the line.
        {"x\n{abc\n\ndef", "(line 2) {abc"},
        {"a\r\n]", "(line 2) ]"},
        // An escaped line break is still a line break.
        {"{a^\nb}\n12abc", "(line 3) 12abc"},
        // So do line breaks inside a tag.
        {"<a\nb\r\nc> x\n12abc", "(line 4) 12abc"},
    };
    for (const NearCase& c : cases) EXPECT_EQ(scan_failure(c.source).near, c.near) << "source: " << c.source;
    // The scan before this raised an error, so this shows that the near text is cleared again
    // afterwards.
    EXPECT_EQ(scan_error_near()->type, TypeNone) << "the near text lives only while the error is built";
}

TEST_F(ScannerTest, EmbeddedNulIsRefusedNotTruncated) {
    // The explicit length carries the NUL into the string. Built from the literal alone, it would
    // stop after "a b" and there would be nothing to test.
    const std::string text("a b\0c d", 7);
    const ScanFailure f = scan_failure(text);
    EXPECT_EQ(f.number, 200);
    EXPECT_EQ(f.arg1, "end-of-script");
    EXPECT_EQ(f.arg2, std::string(1, '\0'));
    // Inside quotes the NUL belongs to the string being read, so the error names the string and
    // not the end of the script.
    const std::string in_string("\"a\0b\"", 5);
    EXPECT_EQ(scan_failure(in_string).arg1, "string");
}

TEST_F(ScannerTest, OneValueMarkerStopsTheOutermostScanOnly) {
    const char text[] = "\n[a b] c d";
    ScanState state;
    // The size of the array includes the closing NUL, which is not part of the source.
    init_scan_state(&state, reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
    // The marker ends the scan after one value at the outer level. The inner block must still be
    // read in full, both a and b, without using the marker up.
    state.one_value = ScanOneValue;
    Series* block = scan_block(&state, ScanMode::None);
    EXPECT_EQ(render_block(block), "|block [word a word b]");
    // The position is left right behind the value, so the next call can go on from there with the
    // same state. The closing NUL of the literal makes the rest readable as a C string.
    EXPECT_EQ(reinterpret_cast<const char*>(state.begin), std::string(" c d"));
    EXPECT_EQ(state.one_value, ScanOneValue);

    state.one_value = ScanOneValue;
    block = scan_block(&state, ScanMode::None);
    EXPECT_EQ(render_block(block), "word c");
    state.one_value = ScanOneValue;
    EXPECT_EQ(render_block(scan_block(&state, ScanMode::None)), "word d");
    // At the end of the text a further call gives an empty block and no error, which is how a
    // caller can tell that nothing is left.
    EXPECT_EQ(render_block(scan_block(&state, ScanMode::None)), "");
}

TEST_F(ScannerTest, LargeAndDeepBlocksGrowTheStack) {
    std::string wide = "[";
    // Each pass adds a word and an integer, so 5000 passes give 10000 values in one block.
    // Checking the last two shows that the order survived each growth of the stack.
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        wide.append("w").append(n).append(" ").append(n).append(" ");
    }
    wide += "]";
    ValueCell* v = scan_text(wide.data(), wide.size());
    Series* inner = cell_series(block_at(cell_series(v), 0));
    ASSERT_EQ(inner->tail, 10000u);
    EXPECT_EQ(render(block_at(inner, 9999)), "integer 4999");
    EXPECT_EQ(render(block_at(inner, 9998)), "word w4999");

    std::string deep(300, '[');
    deep += "x";
    deep += std::string(300, ']');
    v = scan_text(deep.data(), deep.size());
    Series* s = cell_series(v);
    for (int depth = 0; depth < 300; ++depth) {
        // These must be ASSERT and not EXPECT: the next step treats the only cell as a block,
        // which would read wrong memory if it were something else.
        ASSERT_EQ(s->tail, 1u);
        ASSERT_EQ(block_at(s, 0)->type, TypeBlock);
        s = cell_series(block_at(s, 0));
    }
    EXPECT_EQ(render_block(s), "word x");
}

TEST_F(ScannerTest, NestingTooDeepIsAnErrorNotACrash) {
    // The scanner recurses for nested blocks, so the depth is limited and must raise 902 before
    // the native stack runs out. The second text shows that 3000 levels are still accepted.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(scan_failure(deep).number, 902);
    const std::string fine = std::string(3000, '(') + std::string(3000, ')');
    Series* s = cell_series(scan_text(fine.data(), fine.size()));
    for (int depth = 0; depth < 3000; ++depth) {
        ASSERT_EQ(s->tail, 1u);
        s = cell_series(block_at(s, 0));
    }
    EXPECT_EQ(s->tail, 0u);
}

TEST_F(ScannerTest, ScanAfterAnErrorStartsClean) {
    // The error strikes two blocks deep with several values already gathered. If these stayed on
    // the scanner's stack, they would turn up in front of x and y in the next scan.
    EXPECT_EQ(scan_failure("[[a b [c 12abc").number, 200);
    EXPECT_EQ(scan("x y"), "word x word y");
}

TEST_F(ScannerTest, WordsShareSymbolsWithTheirSpellingKept) {
    // The length of 12 covers the closing colon, so the third word is a set-word. It still has to
    // share the canonical symbol of the other two.
    ValueCell* v = scan_text("Abc abc ABC:", 12);
    Series* s = cell_series(v);
    EXPECT_EQ(canonical(block_at(s, 0)->d1), canonical(block_at(s, 1)->d1));
    EXPECT_EQ(canonical(block_at(s, 0)->d1), canonical(block_at(s, 2)->d1));
    // Each spelling is stored as its own symbol, and canonical() leads them to a common one.
    // Compare words through canonical(), as the plain numbers differ with case.
    EXPECT_STREQ(symbol_name(block_at(s, 0)->d1), "Abc");
    EXPECT_STREQ(symbol_name(block_at(s, 1)->d1), "abc");
    EXPECT_STREQ(symbol_name(block_at(s, 2)->d1), "ABC");
    EXPECT_TRUE(block_at(s, 0)->flags1 & FlagUnbound);
}

// The builders are also used on text that is not a whole source (to-integer
// and friends): they must stop at their length, not at a NUL.
TEST_F(ScannerTest, BuildersReadOnlyTheirLength) {
    const uint8_t quoted[] = "\"abc\"";
    ValueCell out;
    // The length leaves out the closing quote, which does follow in memory. The builder must fail
    // by returning null and not read on to find it.
    EXPECT_EQ(scan_string(quoted, 4, &out), nullptr);
    EXPECT_EQ(out.type, TypeEnd);
    const uint8_t ch[] = "#\"a\"";
    EXPECT_EQ(scan_char(ch, 3, &out), nullptr);
    const uint8_t num[] = "123";
    // On success the builder returns the position behind the last byte it used. Reading past the
    // length would give 123 here instead of 12.
    ASSERT_EQ(scan_integer(num, 2, &out), num + 2);
    EXPECT_EQ(cell_int(&out), 12);
    const uint8_t date[] = "1-Jan-2000/10:00";
    // Ten bytes are exactly the date part. The slash and the time behind it must be left alone, so
    // the result has no time.
    ASSERT_EQ(scan_date(date, 10, &out), date + 10);
    EXPECT_EQ(out.d1, DateNoTime);
    const uint8_t tag_like[] = "16#{0a}";
    // Six bytes end before the closing brace, so the binary counts as unfinished.
    EXPECT_EQ(scan_binary(tag_like, 6, &out), nullptr);
}

TEST_F(ScannerTest, TokenKindsAndNames) {
    struct KindCase {
        const char* source;
        int kind;
        int length;
    };
    // The length shows where a token stops: a<b> ends after the a because a tag begins there, and
    // /abc/d stops before the second slash. A comment yields a line token of length 0. A negative
    // kind means that the token was recognised as that kind but is malformed, as with 12abc, and
    // it still covers the whole text.
    const KindCase cases[] = {
        {"abc def", KindWord, 3},   {"a<b>", KindWord, 1},       {"<b> x", KindTag, 3},
        {"1.2.3", KindTuple, 5},     {"1-Jan-2000", KindDate, 10}, {"1e5", KindDecimal, 3},
        {"#[a]", KindConstruct, 2},  {"16#{00}", KindBinary, 7},  {"/abc/d", KindRefine, 4},
        {"ftp://a/b c", KindUrl, 9}, {"; x\ny", KindLine, 0},     {"12abc", -KindInteger, 5},
        {"%a/b c", KindFile, 4},     {"$1", KindMoney, 2},        {"'a", KindLitWord, 2},
    };
    for (const KindCase& c : cases) {
        // A fresh state for each row, so that no position or flag carries over from the token
        // before.
        ScanState state;
        init_scan_state(&state, reinterpret_cast<const uint8_t*>(c.source), std::strlen(c.source));
        EXPECT_EQ(next_token(&state), c.kind) << c.source;
        EXPECT_EQ(state.end - state.begin, c.length) << c.source;
    }
    EXPECT_STREQ(scan_kind_name(KindEnd), "end-of-script");
    EXPECT_STREQ(scan_kind_name(KindSetWord), "word-set");
    EXPECT_STREQ(scan_kind_name(KindConstruct), "construct");
    // KindCount is one past the last kind, so there is no name to return.
    EXPECT_EQ(scan_kind_name(KindCount), nullptr);
}

// The character tables, rebuilt here from the lexical rules byte by byte.
TEST_F(ScannerTest, CharacterTablesFollowTheLexicalRules) {
    // The position in each string gives the class number, so the order of the characters matters.
    // The first delimiter is NUL itself, which is why the lookup below uses memchr with a length
    // of 12 and not strchr.
    const char* delimiters = "\0\n\r()[]{}\"/;";
    const char* specials = "@%\\:'<>+-\x01.,#$";  // \x01 marks the unused code 9
    for (unsigned b = 0; b < 256; ++b) {
        uint8_t expected;
        const char* d = static_cast<const char*>(std::memchr(delimiters, static_cast<int>(b), 12));
        // Byte 0 is excluded because strchr would match the closing NUL of the string.
        const char* s = b ? std::strchr(specials, static_cast<int>(b)) : nullptr;
        // Delimiters are tested first, since NUL, LF and CR are also below 32 and would otherwise
        // get class 0 like blanks. The upper bits of the result give the group and the lower ones
        // a value: "@" is 0x20, "%" 0x21, the digit 7 is 0x67, and "a" and "A" are both 0x4A, so
        // hex digits can be read straight from the table. Other characters, including bytes above
        // 127, are plain word characters, 0x40.
        if (d) expected = static_cast<uint8_t>(d - delimiters + 1);
        else if (b < 32 || b == 127 || b == 0xA0 || b == ' ') expected = 0;
        else if (s && b != 1) expected = static_cast<uint8_t>(0x20 | (s - specials));
        else if (b >= '0' && b <= '9') expected = static_cast<uint8_t>(0x60 | (b - '0'));
        else if ((b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f')) expected = static_cast<uint8_t>(0x40 | (10 + (b | 0x20) - 'a'));
        else expected = 0x40;
        EXPECT_EQ(lex_class_table[b], expected) << "byte " << b;

        // Letters lie 32 apart in ASCII and in the upper Latin-1 range. 0xF7 is the division sign
        // there and has no capital, and 0xFF does not fit the rule and maps to 0x9F.
        uint8_t up = static_cast<uint8_t>(b);
        if (b >= 'a' && b <= 'z') up = static_cast<uint8_t>(b - 32);
        else if (b >= 0xE0 && b <= 0xFE && b != 0xF7) up = static_cast<uint8_t>(b - 32);
        else if (b == 0x9A || b == 0x9D || b == 0x9E) up = static_cast<uint8_t>(b - 16);
        else if (b == 0xFF) up = 0x9F;
        EXPECT_EQ(upper_case_table[b], up) << "byte " << b;
        // The inverse of the table above, with 0xD7, the multiplication sign, left out. 0xDF lies
        // outside the range and maps to itself in both tables.
        uint8_t low = static_cast<uint8_t>(b);
        if (b >= 'A' && b <= 'Z') low = static_cast<uint8_t>(b + 32);
        else if (b >= 0xC0 && b <= 0xDE && b != 0xD7) low = static_cast<uint8_t>(b + 32);
        else if (b == 0x8A || b == 0x8D || b == 0x8E) low = static_cast<uint8_t>(b + 16);
        else if (b == 0x9F) low = 0xFF;
        EXPECT_EQ(lower_case_table[b], low) << "byte " << b;
    }
}

}  // namespace

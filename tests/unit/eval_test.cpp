// The evaluator, function calls and error values, through source text.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "base/console_sink.h"
#include "base/fatal.h"
#include "eval/error_value.h"
#include "test_eval.h"
#include "values/symbols.h"

namespace {

// The expected text is what eval_text returns for the source: the written form of the value, or a
// status such as unset, error 301 or signal 0.
struct Case {
    const char* source;
    const char* expected;
};

// Rows run in table order and share the global words, so a row may rely on one above it. EXPECT
// rather than ASSERT lets the later rows run after a mismatch.
void run_table(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(eval_text(cases[i].source), cases[i].expected) << cases[i].source;
}

// The two refused assignments to x come after x is set to 10, and the later (x) row still expects
// 10: a failed assignment must leave the old value in place.
TEST(Evaluator, WordsAndAssignment) {
    const Case cases[] = {
        {"x: 10 x", "10"},
        {"x: y: 'abc y", "abc"},
        {"'a", "a"},
        {"x: 10 :x", "10"},
        {"x:", "error 301"},     // need-value at the end of the block
        {"x: ()", "error 301"},  // an empty paren gives unset
        {"no-such-word-here", "error 300"},
        {"[a b c]", "[a b c]"},
        {"(x)", "10"},
        {"", "unset"},
        {"1 != 2", "error 306"},  // != has no op
        {"integer? 1", "true"},
        {"number? 1.5", "true"},
        {"series? none", "false"},
        {"block? [a]", "true"},
    };
    run_table(cases, std::size(cases));
}

// The object o made in the first row serves the next three. Its b starts as a block and is
// replaced by the word z through a set-path.
TEST(Evaluator, PathsIntoObjects) {
    const Case cases[] = {
        {"o: make object! [a: 1 b: [x y]] o/a", "1"},
        {"o/b: 'z o/b", "z"},
        {"o/nothing-here", "error 311"},
        {"o2: make o [c: 3] o2/a", "1"},
        {"p: make object! [f: make function! [x] [x]] p/f 7", "7"},
    };
    run_table(cases, std::size(cases));
}

// For f/b/a 1 2 the refinements take arguments in the order of the call, so y gets 1 and x gets 2,
// and the body returns 2. In the [throw] row, return 1 inside g passes through g and ends h; if it
// ended g alone, h would go on to its last value, 2.
TEST(Functions, ArgumentsAndRefinements) {
    const Case cases[] = {
        {"f: make function! [a b] [b] f 1 2", "2"},
        {"f: make function! [/a x /b y] [x] f/b/a 1 2", "2"},  // /b's arguments first
        {"f/a 5", "5"},
        {"f/c 1", "error 310"},
        {"f: make function! [a [integer!]] [a] f 'x", "error 303"},
        {"f: make function! [a] [a] f", "error 302"},
        {"make function! [a a] []", "error 327"},
        {"make function! [a: b] []", "error 305"},
        {"make function! [a [no-such-type!]] []", "error 305"},
        {"f: make function! ['w] [w] f hello", "hello"},
        {"f: make function! [:w] [w] x: 5 f x", "5"},
        {"f: make function! [] [return 5 6] f", "5"},
        {"f: make function! [] [exit 6] f", "unset"},
        {"f: make function! [] [break] f", "signal 0"},  // no loop: passes out
        {"g: make function! [[throw]] [return 1] h: make function! [] [g 2] h", "1"},
        {"f: make function! [] [f] f", "error 902"},  // deep recursion
    };
    run_table(cases, std::size(cases));
}

// Shared by the tests that capture console output. The writer appends, so a test clears this
// before it starts capturing.
std::string g_output;
void capture(const char* bytes, size_t length) { g_output.append(bytes, length); }

// Runs the source under try_block and returns the printed report of the error it yields. Scanning,
// binding and evaluating are done by hand here because eval_text gives back text, while
// report_error needs the error cell itself.
std::string report_of(const char* source) {
    boot_interpreter();
    ValueCell block = *scan_text(source, std::strlen(source));
    // The cell is a local copy, so it is registered to keep the block it refers to alive while
    // evaluation allocates. The error cell below is held for the same reason.
    ValueSave keep(&block);
    bind_block(global_context(), block_at(cell_series(&block), 0), true);
    ValueCell err = *try_block(cell_series(&block), 0, false);
    ValueSave keep_err(&err);
    g_output.clear();
    set_console_writer(capture);
    report_error(&err);
    // The writer is taken out again before returning, so that later console output does not land
    // in g_output.
    set_console_writer(nullptr);
    return g_output;
}

TEST(Errors, Reports) {
    EXPECT_EQ(report_of("make error! \"oops\""), "** User Error: oops\n** Near: make error! \"oops\"\n");
    EXPECT_EQ(report_of("make error! [script no-value foo]"),
              "** Script Error: foo has no value\n** Near: make error! [script no-value foo]\n");
    // This id has two places for arguments and none are supplied, so both print as (missing
    // value).
    EXPECT_EQ(report_of("make error! [script no-arg]"),
              "** Script Error: (missing value) is missing its (missing value) argument\n"
              "** Near: make error! [script no-arg]\n");
    // Near shows the body of f, where the failure happened, and Where names the function that was
    // running.
    EXPECT_EQ(report_of("f: make function! [] [no-such-thing] f"),
              "** Script Error: no-such-thing has no value\n** Where: f\n** Near: no-such-thing\n");
    // Near holds at most five values.
    EXPECT_EQ(report_of("a: b: c: d: e: f: no-value-here"),
              "** Script Error: no-value-here has no value\n** Near: a: b: c: d: e:\n");
}

TEST(Evaluator, TraceLines) {
    boot_interpreter();
    g_output.clear();
    set_console_writer(capture);
    // Tracing is a global evaluator flag, so it is switched off again before the checks; left on,
    // it would affect the tests that follow.
    g_eval.trace = true;
    std::string r = eval_text("x: 5 f: make function! [] [x] f");
    g_eval.trace = false;
    set_console_writer(nullptr);
    EXPECT_EQ(r, "5");
    EXPECT_NE(g_output.find("Trace:  x: (set-word)\n"), std::string::npos) << g_output;
    EXPECT_NE(g_output.find("Trace:  5 (integer)\n"), std::string::npos) << g_output;
    EXPECT_NE(g_output.find("Result: 5 (integer)\n"), std::string::npos) << g_output;
}

TEST(Errors, NumbersMapToCategories) {
    ValueCell err;
    boot_interpreter();
    make_error(400, &err);
    ValueSave keep(&err);
    // The code is held twice, in d3 of the cell and in the code slot of the error object, and the
    // two must agree.
    EXPECT_EQ(err.d3, 400u);
    Series* values = context_values(cell_context(&err));
    EXPECT_EQ(cell_int(block_at(values, ErrSlotCode)), 400);
    EXPECT_STREQ(symbol_name(block_at(values, ErrSlotType)->d1), "math");
    EXPECT_STREQ(symbol_name(block_at(values, ErrSlotId)->d1), "zero-divide");
    // An unknown id, an unknown category and an argument that is no block are each refused with
    // 305, so no half-filled error value comes out.
    EXPECT_EQ(eval_text("make error! [script bogus-id]"), "error 305");
    EXPECT_EQ(eval_text("make error! [bogus no-value]"), "error 305");
    EXPECT_EQ(eval_text("make error! 12"), "error 305");
}

TEST(Errors, HaltIsNotCaughtByTry) {
    boot_interpreter();
    const char* source = "halt";
    ValueCell block = *scan_text(source, 4);
    ValueSave keep(&block);
    bind_block(global_context(), block_at(cell_series(&block), 0), true);
    // Taken before the throw, so that restore has a state from before the halt to go back to once
    // the C++ exception has left try_block.
    const CatchPoint cp;
    EXPECT_THROW(try_block(cell_series(&block), 0, false), HaltSignal);
    cp.restore();
}

}  // namespace

namespace {

TEST(Functions, NonRecursiveCallAllocatesNothing) {
    boot_interpreter();
    // Defined in a separate evaluation, so that what making the function allocates falls before
    // the counters are read.
    eval_text("alloc-free: make function! [a b] [b]");
    const char* source = "alloc-free 1 2 alloc-free 3 4";
    ValueCell block = *scan_text(source, std::strlen(source));
    ValueSave keep(&block);
    Series* b = cell_series(&block);
    bind_block(global_context(), block_at(b, 0), true);
    // Read after scanning and binding, so the two counters cover do_block alone. Ballast and the
    // free series headers are both compared, and either one moving means the calls allocated.
    const int32_t ballast = g_memory.ballast;
    const uint32_t free_headers = pool_stats(PoolSeriesHeaders).free_count;
    ValueCell* r = do_block(b, 0);
    EXPECT_EQ(cell_int(r), 4);
    EXPECT_EQ(g_memory.ballast, ballast);
    EXPECT_EQ(pool_stats(PoolSeriesHeaders).free_count, free_headers);
}

// Lists the natives of the main table that are still placeholders; the
// list shrinks to nothing as they are built.
TEST(Natives, PlaceholdersLeft) {
    std::ifstream in(std::string(KESTO_SOURCE_DIR) + "/src/natives/pending.cpp");
    ASSERT_TRUE(in.good());
    std::string line, left;
    int count = 0;
    while (std::getline(in, line)) {
        const size_t at = line.find("PENDING(native_");
        const size_t quote = line.find('"');
        // A line counts if it starts in the first column with the macro and holds a quoted name;
        // indented or commented lines are passed over.
        if (at != 0 || quote == std::string::npos) continue;
        left += " " + line.substr(quote + 1, line.rfind('"') - quote - 1);
        ++count;
    }
    std::printf("natives still to build (%d):%s\n", count, left.c_str());
    // The count is printed for information, so placeholders do not fail the test. It fails if the
    // source file cannot be opened.
    SUCCEED();
}

// Random expressions of numbers, words, parens, prefix calls and set-word
// chains: the shortcuts the evaluator takes (a paren or number on the right
// of an op, set-words stored after their value) must give what the plain
// steps give. Tracing switches the shortcuts off, so each text runs both
// ways and the results and the variables must agree.
class ExpressionMaker {
public:
    explicit ExpressionMaker(uint32_t seed) : m_rng(seed) {}

    // One time in four a chain of 0 to 6 set-words comes first, then a term and up to three more
    // joined by operators. Operators have no precedence, so the text needs no grouping to be
    // valid.
    std::string expression(int depth) {
        std::string out;
        const int chain = pick(4) == 0 ? static_cast<int>(pick(7)) : 0;  // up to 6 set-words
        for (int i = 0; i < chain; ++i) out += std::string(k_words[pick(std::size(k_words))]) + ": ";
        out += term(depth);
        const int ops = static_cast<int>(pick(4));
        for (int i = 0; i < ops; ++i) out += std::string(" ") + k_ops[pick(std::size(k_ops))] + " " + term(depth);
        // A comparison last, so its logic! result is seldom an operand.
        if (pick(5) == 0) out += std::string(" ") + k_comparisons[pick(std::size(k_comparisons))] + " " + term(depth);
        return out;
    }

private:
    static constexpr const char* k_words[] = {"a", "b", "c", "p", "q"};
    static constexpr const char* k_ops[] = {"+", "-", "*", "//"};
    static constexpr const char* k_comparisons[] = {"<", "=", "<>", ">="};

    // Takes a remainder instead of using a standard distribution, whose results differ between
    // libraries while those of mt19937 are fixed. n must not be zero.
    uint32_t pick(size_t n) { return static_cast<uint32_t>(m_rng() % n); }

    std::string term(int depth) {
        // At depth 0 the choice is limited to cases 0 to 4, which are plain numbers and words, so
        // the recursion ends. The nested cases pass depth - 1 and are reached when depth is above
        // 0.
        switch (pick(depth > 0 ? 9 : 5)) {
        // Gives integers from -5 to 15, so zero and negative operands turn up, and with // a zero
        // divisor.
        case 0: return std::to_string(static_cast<int>(pick(21)) - 5);
        case 1: return std::to_string(pick(9)) + ".5";
        case 2:
        case 3: return k_words[pick(std::size(k_words))];
        case 4: return std::string(":") + k_words[pick(std::size(k_words))];
        case 5:
        case 6: return "(" + expression(depth - 1) + ")";
        case 7: return pick(2) ? "- " + term(depth - 1) : "negated " + term(depth - 1);
        // Two expressions in one paren make its value that of the last one. One time in eight the
        // paren is empty and gives unset, which brings the error paths into the comparison.
        default: return pick(8) ? "(" + expression(depth - 1) + " " + expression(depth - 1) + ")" : "()";
        }
    }

    std::mt19937 m_rng;
};

TEST(Evaluator, ShortcutsMatchThePlainSteps) {
    boot_interpreter();
    ExpressionMaker maker(20270104);
    // Repeated in front of each text, because the expression may assign to any of these variables
    // and both runs must start from the same values.
    const std::string setup = "a: 3 b: 2.5 c: -7 p: 0 q: 1 negated: make function! [x] [0 - x] ";
    for (int i = 0; i < 400; ++i) {
        // The reduce at the end shows the variables as well as the result, so a set-word stored
        // wrongly is seen. If the expression fails, reduce is not reached and the error text is
        // what gets compared.
        const std::string text = setup + "r: " + maker.expression(3) + " reduce [r a b c p q]";
        const std::string fast = eval_text(text);
        g_output.clear();
        // The trace lines go to g_output instead of the console; the clear above keeps them from
        // piling up over 400 rounds.
        set_console_writer(capture);
        g_eval.trace = true;
        const std::string plain = eval_text(text);
        g_eval.trace = false;
        set_console_writer(nullptr);
        EXPECT_EQ(fast, plain) << text;
    }
}

}  // namespace

// Infix arithmetic and comparisons on numbers skip the argument frame; every
// result, overflow included, must be the one the action itself gives.
TEST(Evaluator, InfixNumbersMatchTheirActions) {
    // Chosen for their edges: zero as a divisor, both ends of the 32-bit integer range, 7 beside
    // 7.0 to tell equality from strict equality, and 1e308, whose sum with itself exceeds a
    // double.
    const char* const operands[] = {"0", "7", "-3", "2147483647", "-2147483648", "0.5", "-2.25", "7.0", "1e308"};
    const struct {
        const char* op;
        const char* action;
    } ops[] = {{"+", "add"},     {"-", "subtract"},   {"*", "multiply"}, {"/", "divide"}, {"//", "remainder"}, {"=", "equal?"},
               {"==", "strict-equal?"}, {"<>", "not-equal?"}, {"<", "lesser?"},  {">", "greater?"},
               {"<=", "lesser-or-equal?"}, {">=", "greater-or-equal?"}, {"=?", "same?"}};
    for (const auto& o : ops)
        for (const char* a : operands)
            for (const char* b : operands) {
                const std::string infix = std::string(a) + " " + o.op + " " + b;
                const std::string prefix = std::string(o.action) + " " + a + " " + b;
                EXPECT_EQ(eval_text(infix), eval_text(prefix)) << infix;
            }
    // The loops compare infix with prefix and would miss a fault common to both, so these lines
    // pin the results themselves.
    EXPECT_EQ(eval_text("2147483647 + 1"), "error 401");
    // The quotient would be 2147483648, one more than the largest 32-bit integer.
    EXPECT_EQ(eval_text("-2147483648 / -1"), "error 401");
    EXPECT_EQ(eval_text("1 / 0"), "error 400");
    EXPECT_EQ(eval_text("1.5 // 0.0"), "error 400");
    // Operators apply from left to right: 1 + 2 is 3, and 3 * 3 is 9.
    EXPECT_EQ(eval_text("1 + 2 * 3"), "9");
    EXPECT_EQ(eval_text("1 + (2 + (3 + 4))"), "10");
}

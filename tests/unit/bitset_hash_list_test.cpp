// bitset!, hash! and list! through source text.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_eval.h"
#include "torture_scope.h"
#include "types/series_internal.h"

namespace {

// Runs short scripts through eval_text and compares the text of the last value, or of an error,
// with what is expected. Three tables of such pairs cover bitset!, hash! and list!, each run once
// plainly and once more together under a TortureScope. Beside the tables, a randomised check
// applies the same changes to a hash! and a block! and requires the same search answers from both.
// One test repeats that check with a lower hash tag limit, which is a shared setting and has to be
// put back afterwards.
struct Case {
    // Script text; where it holds several expressions, only the last one's value is compared, so
    // many rows end by naming the variable again to show its state.
    const char* source;
    // The exact text of the result, or "error" and the error number when the script is meant to
    // fail.
    const char* expected;
};

// A mismatch does not stop the loop, so one run reports each failing row, identified by its
// source. The count is passed separately because the array arrives as a bare pointer.
void run_table(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(eval_text(cases[i].source), cases[i].expected) << cases[i].source;
}

// Bits count from the low end of each byte: inserting 9 into a 16-bit set touches byte 1 (9 / 8)
// and bit 1 (9 % 8), giving #{0002}. Inserting a character past the end grows the set, so hex 10,
// which is 16, turns one byte into #{000001}; an integer past the end is error 305 instead.
const Case bitsets[] = {
    {"make bitset! 12", "error 305"},
    {"make bitset! 16", "make bitset! #{0000}"},
    {"find make bitset! \"abc\" \"cab\"", "true"},
    {"find make bitset! \"abc\" \"abd\"", "none"},
    {"find make bitset! \"abc\" \"\"", "true"},
    {"find make bitset! #\"a\" #\"a\"", "true"},
    {"find make bitset! #\"a\" #\"A\"", "none"},
    {"b: make bitset! [#\"a\" - #\"c\" #\"x\"] find b \"abcx\"", "true"},
    {"b: make bitset! [#\"a\" - #\"c\" #\"x\"] find b #\"d\"", "none"},
    {"make bitset! [#\"c\" - #\"a\"]", "error 315"},
    {"make bitset! [#\"c\" - 5]", "error 315"},
    {"make bitset! [1]", "error 305"},
    {"make bitset! 1.5", "error 305"},
    {"make bitset! #{0102}", "make bitset! #{0102}"},
    {"find make bitset! #{02} 1", "true"},
    {"find make bitset! #{02} 8", "error 305"},
    {"find make bitset! 8 #\"z\"", "none"},  // beyond a short set: clear
    {"b: make bitset! 8 insert b #\"^(10)\" b", "make bitset! #{000001}"},
    {"b: make bitset! 8 insert b 9", "error 305"},
    {"b: make bitset! 16 insert b 9 b", "make bitset! #{0002}"},
    {"b: make bitset! \"ab\" remove/part b \"a\" find b \"b\"", "true"},
    {"b: make bitset! \"ab\" remove/part b #\"b\" find b #\"b\"", "none"},
    {"b: make bitset! \"ab\" remove b", "error 305"},
    {"b: make bitset! \"ab\" clear b find b #\"a\"", "none"},
    {"equal? make bitset! 8 make bitset! 16", "false"},
    {"equal? make bitset! \"a\" make bitset! \"a\"", "true"},
    {"equal? make bitset! 8 \"x\"", "false"},
    {"lesser? make bitset! 8 \"x\"", "error 304"},
    {"lesser? make bitset! #{01} make bitset! #{02}", "true"},
    {"b: make bitset! #{0F} c: complement b b", "make bitset! #{0F}"},
    {"complement make bitset! #{0F}", "make bitset! #{F0}"},
    {"negate make bitset! #{00}", "make bitset! #{FF}"},
    {"b: make bitset! #{01} c: copy b insert c 1 b", "make bitset! #{01}"},
    {"or~ make bitset! #{01} make bitset! #{0200}", "make bitset! #{0300}"},
    {"and~ make bitset! #{03} make bitset! #{02}", "make bitset! #{02}"},
    {"xor~ make bitset! #{03} make bitset! #{01}", "make bitset! #{02}"},
    {"and~ make bitset! #{03} #{02}", "error 304"},
    {"random make bitset! 8", "error 312"},
};

// std::size takes the row count from the array type, so a new row needs no other edit.
TEST(Bitset, Actions) { run_table(bitsets, std::size(bitsets)); }

// Many rows change the hash and then search it, since a change moves values to new positions:
// after "remove h" on [a 1 b 2], b sits at 2 rather than 3 and select must still reach its 2. The
// last rows build long runs of equal keys; 300 copies of [k v] make 600 values, so the last k is
// at 599.
const Case hashes[] = {
    {"h: make hash! [a 1 b 2] select h 'b", "2"},
    {"h: make hash! [a 1 b 2] remove h select h 'b", "2"},
    {"h: make hash! [a 1 b 2] remove h select h 'a", "none"},
    {"h: make hash! [a 1 b 2] insert h [c 3] select h 'c", "3"},
    {"h: make hash! [a 1 b 2] insert h [c 3] select h 'a", "1"},
    {"h: make hash! [x 1 x 2] index? find h 'x", "1"},
    {"h: make hash! [x 1 x 2] index? find/last h 'x", "3"},
    {"h: make hash! [x 1 x 2] index? find/reverse tail h 'x", "3"},
    {"h: make hash! [x 1 y 2] find next h 'x", "none"},
    {"h: make hash! [\"Ab\" 1] select h \"aB\"", "1"},
    {"h: make hash! [\"Ab\" 1] select/case h \"aB\"", "none"},
    {"h: make hash! [#\"a\" 1] select h #\"A\"", "1"},
    {"h: make hash! [1 2.5 3] find h 2.5000000000000001", "make hash! [2.5 3]"},
    {"h: make hash! [1 \"s\" 3] find h string!", "make hash! [\"s\" 3]"},
    {"h: make hash! [a b] h/a", "b"},
    {"h: make hash! [a b] h/a: 'c select h 'a", "c"},
    {"h: make hash! [a b c] poke h 1 'z select h 'z", "b"},
    {"h: make hash! [a b c] poke h 1 'z select h 'a", "none"},
    {"h: make hash! [a 1] change h [b 2 c 3] select h 'c", "3"},
    {"h: make hash! [a 1 b 2] change/part h 'x 2 select h 'b", "2"},
    {"h: make hash! [a 1 b 2] clear next next h select h 'b", "none"},
    {"h: make hash! [b 1 a 2] sort/skip h 2 select h 'a", "2"},
    {"h: make hash! [a 1] c: copy h insert c [z 0] select h 'z", "none"},
    {"c: copy make hash! [a 1] insert c [z 0] select c 'z", "0"},
    {"to hash! [a b]", "make hash! [a b]"},
    {"select/skip make hash! [a 1 2 b 3 4] 'b 3", "make hash! [3 4]"},
    {"trim make hash! []", "error 312"},
    {"h: make hash! [] insert/dup h [k] 600 length? h", "600"},
    {"h: make hash! [] insert/dup h [k v] 300 index? find/last h 'k", "599"},
};

TEST(Hash, Actions) { run_table(hashes, std::size(hashes)); }

// Random changes applied to a hash! and a block! alike must leave find
// giving the same answers: the index never loses or invents a match.
// 1, 257 and 513 share a bucket of 256 (their entries differ only in the
// tags), as do the word a and the string "a".
void check_index_follows_every_change(unsigned seed) {
    // The seed is fixed by the caller, so a failing run can be repeated.
    std::mt19937 rng(seed);
    // Keys are script text, not values. None may contain a capital X, because X stands for the
    // series name in the lines built below.
    const char* keys[] = {"'a", "'b", "'c", "'d", "\"s\"", "\"S\"", "\"a\"", "1", "2", "257", "513", "#\"x\"", "[p]"};
    auto key = [&] { return std::string(keys[rng() % std::size(keys)]); };
    // Every round starts from empty series and makes 60 changes before anything is compared. The
    // 13 keys and 6 search forms then give 78 probes, each evaluated once per series.
    for (int round = 0; round < 20; ++round) {
        std::string script = "hsh: make hash! [] blk: copy [] ";
        for (int step = 0; step < 60; ++step) {
            // Positions run from 0 to 7, so they can lie beyond the end while the series is short.
            const int pos = static_cast<int>(rng() % 8);
            std::string op;
            // Each numbered case has one chance in eight. The default splits again, appending
            // seven times in eight and clearing otherwise, so a clear comes about once in 64 steps
            // and the series usually has time to grow.
            switch (rng() % 8) {
            case 0: op = "insert at X " + std::to_string(pos) + " " + key(); break;
            case 1: op = "insert/dup at X " + std::to_string(pos) + " [" + key() + " " + key() + "] 3"; break;
            case 2: op = "remove/part at X " + std::to_string(pos) + " " + std::to_string(rng() % 3); break;
            case 3: op = "change at X " + std::to_string(pos) + " [" + key() + "]"; break;
            case 4: op = "poke X 1 " + key(); break;
            // The draw becomes an int before 2 is taken away; rng() is unsigned, so 0 - 2 would
            // otherwise wrap to a huge count. The range is -2 to 2.
            case 5:
                // A negative count or a position behind moves the change back.
                op = "change/part at X " + std::to_string(pos) + " [" + key() + " " + key() + "] " +
                     std::to_string(static_cast<int>(rng() % 5) - 2);
                break;
            // One value replaces 0 to 2 values, so the series may grow, keep its length or shrink.
            case 6:
                op = "change/part at X " + std::to_string(pos) + " " + key() + " " + std::to_string(rng() % 3);
                break;
            default: op = rng() % 8 ? "insert tail X " + key() : "clear at X " + std::to_string(pos); break;
            }
            // Searching backwards from index 0 is a test for a prefix.
            if (op.rfind("poke", 0) == 0) op = "if-not-empty: " + op;  // placeholder replaced below
            // The random choices are already made, so both series receive the same operation with
            // the same keys.
            for (const char* target : {"hsh", "blk"}) {
                std::string line = op;
                // 14 is the length of the marker "if-not-empty: ".
                if (line.rfind("if-not-empty: ", 0) == 0) line = line.substr(14) + " ";
                // The loop ends only when no X is left, so a target name containing a capital X
                // would make it run forever.
                for (size_t at; (at = line.find('X')) != std::string::npos;) line.replace(at, 1, target);
                // Poke needs a value at position 1, so a 0 is inserted first and then overwritten:
                // "poke X 1 'b" becomes "insert hsh 0 poke hsh 1 'b". The marker must be gone by
                // now, or this prefix test would not match.
                if (line.rfind("poke", 0) == 0) line = "insert " + std::string(target) + " 0 " + line;
                script += line + " ";
            }
        }
        // A change that fails would make the later probes meaningless, so errors and unequal
        // lengths end the check here. The assertions return from this function only, and the
        // calling test still goes on.
        const std::string base = eval_text(script + " length? blk");
        ASSERT_EQ(base.find("error"), std::string::npos) << script;
        ASSERT_EQ(base, eval_text(script + " length? hsh")) << script;
        for (const char* k : keys) {
            // Find is wrapped in index? because the found series would print differently, as "make
            // hash! [...]" against "[...]". Select returns the stored value, which can be compared
            // directly.
            for (const char* form : {"index? find X ", "index? find/last X ", "index? find/case X ",
                                     "index? find/skip X 2 ", "index? find/reverse tail X ",
                                     "select X "}) {
                std::string probe = std::string(form) + k;
                // The record size has to follow the searched value, so this form is rebuilt: for
                // 'a it reads "index? find/skip X 'a 2".
                if (std::string(form).find("/skip") != std::string::npos)
                    probe = std::string("index? find/skip X ") + k + " 2";
                std::string ph = probe, pb = probe;
                ph.replace(ph.find('X'), 1, "hsh");
                pb.replace(pb.find('X'), 1, "blk");
                // Each probe runs the whole script again and so builds its series anew. A failed
                // search is compared too: whatever text it gives must be the same for both.
                std::string rh = eval_text(script + ph);
                std::string rb = eval_text(script + pb);
                EXPECT_EQ(rh, rb) << script << "\n" << probe;
            }
        }
    }
}

TEST(Hash, IndexFollowsEveryChange) { check_index_follows_every_change(12345); }

// The same with tags given up past 12 values: blocks cross that length both
// ways, so the untagged index and the change between the two are covered.
TEST(Hash, UntaggedIndexFollowsEveryChange) {
    eval_text("1");
    // The call hands back the former limit, kept so that later tests do not run with 12.
    const uint32_t old = set_hash_tag_limit(12);
    // Twelve values reach the limit without passing it. This is an EXPECT because an ASSERT would
    // leave the test before the limit is restored.
    EXPECT_TRUE(eval_text("h: make hash! [] insert/dup h 'a 12 select h 'a") == "a");
    check_index_follows_every_change(54321);
    set_hash_tag_limit(old);
}

// A list variable stays with its node, not with an index. With n at the second node, removing that
// node makes "first n" error 315, though "head n" still finds [1 3]; removing the first node
// leaves n at [2 3]. Counts past the end differ by action: remove/part stops at the tail, while
// sort/part gives error 315. One row clears the list from inside its own sort comparison and
// expects it to end empty.
const Case lists[] = {
    {"l: make list! [1 2 3] remove next l l", "make list! [1 3]"},
    {"l: make list! [1 2 3] n: next l remove n n", "error 315"},  // n names the removed node
    {"l: make list! [1 2 3] n: next l remove l n", "make list! [2 3]"},
    {"l: make list! [1 2 3] n: next l remove next l first n", "error 315"},
    {"l: make list! [1 2 3] n: next l remove next l head n", "make list! [1 3]"},
    {"l: make list! [1 2 3] remove next l insert l 0 head l", "make list! [0 1 3]"},
    {"l: make list! [1 2 3] remove next l insert l 0 length? head l", "3"},
    {"l: make list! [1 2 3] back tail l", "make list! [3]"},
    {"l: make list! [1 2 3] index? tail l", "4"},
    {"l: make list! [1 2 3] index? next l", "2"},
    {"l: make list! [1 2 3] pick l 0", "none"},
    {"l: make list! [1 2 3] at tail l 1", "make list! []"},
    {"l: make list! [1 2 3] pick tail l -1", "3"},
    {"l: make list! [1 2 3] pick l -1", "none"},
    {"l: make list! [1 2 3] pick l 3", "3"},
    {"l: make list! [1 2 3] pick l 4", "none"},
    {"l: make list! [1 2 3] at l -5", "make list! [1 2 3]"},
    {"l: make list! [1 2 3] at l 9", "make list! []"},
    {"l: make list! [1 2 3] skip tail l -2", "make list! [2 3]"},
    {"l: make list! [1 2 3] skip l 10", "make list! []"},
    {"l: make list! [1 2 3] back l", "make list! [1 2 3]"},
    {"l: make list! [1 2 3] next tail l", "make list! []"},
    {"l: make list! [1 2 3] poke l 2 'x l", "make list! [1 x 3]"},
    {"l: make list! [1 2 3] poke tail l 1 'x", "error 315"},
    {"l: make list! [1 2 3] last next next l", "3"},
    {"last make list! []", "error 315"},
    {"third make list! [1 2]", "error 315"},
    {"second make list! [1 2]", "2"},
    {"length? next make list! [1 2 3]", "2"},
    {"l: make list! [a 1 b 2] l/b", "2"},
    {"l: make list! [a 1 b 2] l/b: 5 l", "make list! [a 1 b 5]"},
    {"l: make list! [a 1 b] l/b", "error 311"},
    {"l: make list! [a 1 b 2] l/2", "1"},
    {"l: make list! [a b] head insert tail l [c d]", "make list! [a b c d]"},
    {"l: make list! [a b] insert next l 'x", "make list! [b]"},
    {"l: make list! [a b] head insert/dup l 'x 2", "make list! [x x a b]"},
    {"l: make list! [a b] head insert/only l [x y]", "make list! [[x y] a b]"},
    {"l: make list! [a b] head insert l make list! [x y]", "make list! [x y a b]"},
    {"l: make list! [a b] head insert l l", "make list! [a b a b]"},
    {"l: make list! [a b c] head change l [x y z w]", "make list! [x y z w]"},
    {"l: make list! [a b c] change l 'x", "make list! [b c]"},
    {"l: make list! [a b c] head change/part l 'x 2", "make list! [x c]"},
    {"l: make list! [a b c] clear next l l", "make list! [a]"},
    {"l: make list! [a b c] head remove/part next l 5", "make list! [a]"},
    {"l: make list! [a b c] l: clear l insert l 'z head l", "make list! [z]"},
    {"find make list! [a b c] 'b", "make list! [b c]"},
    {"find/tail make list! [a b c] 'b", "make list! [c]"},
    {"find make list! [a b c] [b c]", "make list! [b c]"},
    {"find make list! [a 1 b] integer!", "make list! [1 b]"},
    {"index? find/last make list! [a b a b] 'a", "3"},
    {"index? find/reverse tail make list! [a b a b] 'b", "4"},
    {"find/skip make list! [a b b a] 'b 2", "make list! [b a]"},
    {"find/skip make list! [a b a b] 'b 2", "none"},
    {"find/match make list! [a b c] [a b]", "make list! [c]"},
    {"find make list! [1.0 2] 1", "none"},
    {"select make list! [a 1 b 2] 'b", "2"},
    {"select make list! [a 1 b] 'b", "none"},
    {"sort make list! [3 1 2]", "make list! [1 2 3]"},
    {"l: make list! [3 1 2] sort/part next l 5", "error 315"},
    {"l: make list! [4 3 1 2] sort/part next l 2 head l", "make list! [4 1 3 2]"},
    {"sort/reverse make list! [1 3 2]", "make list! [3 2 1]"},
    {"l: make list! [3 1 2] sort/compare l make function! [a b] [clear head l true] head l", "make list! []"},
    {"random/only make list! []", "none"},
    {"length? random make list! [a b c]", "3"},
    {"sort random make list! [c b a]", "make list! [a b c]"},
    {"l: make list! [1 [2]] c: copy/deep l insert second c 0 l", "make list! [1 [2]]"},
    {"l: make list! [1 [2]] c: copy l insert second c 0 l", "make list! [1 [0 2]]"},
    {"copy/part make list! [a b c] 2", "make list! [a b]"},
    {"make list! none", "make list! []"},
    {"make list! 10", "make list! []"},
    {"make list! \"x\"", "error 305"},
    {"make list! next [a b]", "make list! [b]"},
    {"to block! make list! [a b]", "[a b]"},
    {"equal? make list! [a b] make list! [a b]", "true"},
    {"equal? make list! [a b] [a b]", "false"},
    {"lesser? make list! [a b] [a b]", "error 304"},
    {"lesser? make list! [1 2] make list! [1 3]", "true"},
    {"strict-equal? make list! [\"a\"] make list! [\"A\"]", "false"},
    {"equal? make list! [\"a\"] make list! [\"A\"]", "true"},
    {"l: make list! [a] same? l l", "true"},
    {"trim make list! []", "error 312"},
};

TEST(List, Actions) { run_table(lists, std::size(lists)); }

}  // namespace

namespace {

TEST(BitsetHashListTorture, AllTables) {
    eval_text("1");
    // The scope needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the tables run.
    const TortureScope torture;
    run_table(bitsets, std::size(bitsets));
    run_table(hashes, std::size(hashes));
    run_table(lists, std::size(lists));
}

}  // namespace

// The host fast paths of append, repend, join, replace, rejoin and reform
// against the bodies of those functions: the same results, the same
// changes to their series and the same errors, and the bodies again as
// soon as anything they rely on is redefined.

#include <gtest/gtest.h>

#include <string>

#include "eval/intrinsics.h"
#include "test_eval.h"

namespace {

// [source] evaluated with the fast paths and again with the bodies: both
// results, and whether the fast run used a fast path.
struct Both {
    std::string fast;
    std::string body;
    bool used;
};

Both run_both(const std::string& source) {
    eval_text("");
    const uint64_t before = intrinsic_runs();
    Both b;
    b.fast = eval_text(source);
    b.used = intrinsic_runs() > before;
    set_intrinsics_enabled(false);
    b.body = eval_text(source);
    set_intrinsics_enabled(true);
    return b;
}

TEST(Intrinsics, AllRegisteredAtBoot) {
    eval_text("");
    EXPECT_EQ(intrinsic_count(), 6u);
}

struct Case {
    const char* source;
    const char* expected;
};

// What each returns and leaves in its series; errors molded as their id,
// near and where, which must not tell the two ways apart either.
const Case k_cases[] = {
    {"s: copy \"ab\" reduce [append s 1 s]", "[\"ab1\" \"ab1\"]"},
    {"s: next copy \"ab\" append s \"c\"", "\"abc\""},
    {"b: copy [1] append b [2 3]", "[1 2 3]"},
    {"b: copy [1] append/only b [2 3]", "[1 [2 3]]"},
    {"append #{01} #{0203}", "#{010203}"},
    {"append make hash! [a 1] [b 2]", "make hash! [a 1 b 2]"},
    {"append make list! [1] 2", "make list! [1 2]"},
    {"append %dir/ %f.txt", "%dir/f.txt"},
    {"b: copy [] append b :print type? last b", "native!"},
    {"e: disarm try [append make image! 1x1 \"x\"] reduce [e/id e/near e/where]", ""},
    {"repend copy [] [1 + 1 \"x\"]", "[2 \"x\"]"},
    {"repend/only copy [] [1 + 1]", "[[2]]"},
    {"repend copy \"a\" 5", "\"a5\""},
    {"f: does [repend [] [return 5] 1] f", "1"},
    {"g: func [b] [repend b [2 / 0]] e: disarm try [g copy []] reduce [e/id e/near e/where]", ""},
    {"join \"k\" 5", "\"k5\""},
    {"join \"k\" [1 + 2 \"x\"]", "\"k3x\""},
    {"join [1] [2 3]", "[1 2 3]"},
    {"join 'w \"x\"", "\"wx\""},
    {"join 1.5 2", "\"1.52\""},
    {"a: \"k\" join a 1 a", "\"k\""},
    {"r: none f: does [r: join \"a\" [return 7] 8] reduce [f r]", ""},
    {"t: copy \"a fox, a Fox, a FOX\" replace/all t \"fox\" \"wolf\"", "\"a wolf, a wolf, a wolf\""},
    {"t: copy \"a fox, a Fox\" replace/all/case t \"fox\" \"wolf\"", "\"a wolf, a Fox\""},
    {"t: copy \"aaaa\" replace/all t \"aa\" \"b\"", "\"bb\""},
    {"t: copy \"aaa\" replace/all t \"a\" \"\"", "\"\""},
    {"t: copy \"abc\" replace/all t \"\" \"x\"", "\"abc\""},
    {"t: copy \"abc\" replace/all t \"z\" \"x\"", "\"abc\""},
    {"t: copy \"x-x-x\" head replace/all next next t \"x\" \"yy\"", "\"x-yy-yy\""},
    {"t: copy \"x-x\" replace/all t next \"ax\" next \"bcd\"", "\"cd-cd\""},
    {"replace/all copy %a/b/a.a \"a\" \"zz\"", "%zz/b/zz.zz"},
    {"t: copy \"x-x\" replace/all t \"x\" t", ""},
    {"t: copy \"a1a\" replace/all t 1 2", "\"a2a\""},
    {"replace copy \"a a\" \"a\" \"b\"", "\"b a\""},
    {"replace/all copy [1 2 1] 1 3", "[3 2 3]"},
    {"rejoin [\"a\" 1 + 1 [x]]", "\"a2x\""},
    {"rejoin [1 2]", "\"12\""},
    {"rejoin []", "[]"},
    {"rejoin [[1] 2]", "[1 2]"},
    {"rejoin [%a/ \"b\"]", "%a/b"},
    {"e: disarm try [rejoin [() \"x\"]] reduce [e/id e/near e/where]", ""},
    {"f: does [rejoin [\"a\" return 5] 6] f", "6"},
    {"reform [1 + 1 \"a\"]", "\"2 a\""},
    {"reform \"x\"", "\"x\""},
    {"e: disarm try [reform [1 / 0]] reduce [e/id e/near e/where]", ""},
};

TEST(Intrinsics, SameAsTheBodies) {
    for (const Case& c : k_cases) {
        const Both b = run_both(c.source);
        EXPECT_EQ(b.fast, b.body) << c.source;
        if (*c.expected) {
            EXPECT_EQ(b.fast, c.expected) << c.source;
        }
    }
}

TEST(Intrinsics, TheCommonCasesAreFast) {
    for (const char* source : {"append copy \"\" 1", "repend copy [] [1]", "join \"a\" 1",
                               "replace/all copy \"aa\" \"a\" \"b\"", "rejoin [\"a\" 1]", "reform [1]"}) {
        EXPECT_TRUE(run_both(source).used) << source;
    }
}

// Redefining a word a body uses, or changing the body itself, sends the
// calls back to the body until the original is restored.
TEST(Intrinsics, RedefinitionsReachTheBody) {
    const Case cases[] = {
        {"old: :insert insert: func [s v /part r /only /dup c] [\"mine\"] r: append copy [] 1 insert: :old r",
         "\"mine\""},
        {"old: :append append: func [s v /only] [[x]] r: join \"a\" \"b\" append: :old r", "[x]"},
        {"old: :append append: func [s v /only] [[x]] r: repend copy [] [1] append: :old r", "[x]"},
        {"b: second :append insert tail b 1 r: append copy [] 2 remove back tail b r", "1"},
        {"old: :all system/words/all: func [b] [false] r: replace/all copy \"aa\" \"a\" \"b\" system/words/all: :old r",
         "\"bb\""},
    };
    for (const Case& c : cases) {
        const Both b = run_both(c.source);
        EXPECT_EQ(b.fast, c.expected) << c.source;
        EXPECT_EQ(b.body, c.expected) << c.source;
        EXPECT_FALSE(b.used) << c.source;
    }
    EXPECT_TRUE(run_both("append copy \"\" 1").used) << "restored definitions are fast again";
}

}  // namespace

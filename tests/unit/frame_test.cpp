// Argument plans: what each slot takes, made once per word list and shared
// by the clones an object makes of its functions.

#include "eval/frame.h"

#include <gtest/gtest.h>

#include "test_eval.h"
#include "values/symbols.h"

namespace {

// The value of global word [name].
const ValueCell* global(const char* name) {
    ValueCell w;
    set_unbound_word(&w, TypeWord, intern(name));
    bind_word(global_context(), &w, false);
    return get_var(&w);
}

const ArgPlan* plan_of(const ValueCell* function) {
    Context* ctx = context_from_handle(function->d2);
    return ctx ? arg_plan(function, ctx) : nullptr;
}

TEST(ArgPlan, KindsTypeMasksAndRefinements) {
    ASSERT_EQ(eval_text("plan-f: func [a [integer! series!] 'b :c /r d] [a] 0"), "0");
    const ArgPlan* p = plan_of(global("plan-f"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0].kind, TypeWord);
    EXPECT_EQ(p[1].kind, TypeLitWord);
    EXPECT_EQ(p[2].kind, TypeGetWord);
    EXPECT_EQ(p[3].kind, TypeRefinement);
    EXPECT_EQ(p[4].kind, TypeWord);
    // A type set takes its whole range, a plain type its own bit only.
    EXPECT_TRUE(p[0].types >> TypeInteger & 1);
    EXPECT_TRUE(p[0].types >> TypeString & 1);
    EXPECT_TRUE(p[0].types >> TypeBlock & 1);
    EXPECT_FALSE(p[0].types >> TypeDecimal & 1);
    EXPECT_NE(p[0].spec_at, 0u);
    // An untyped slot takes every value but none at all and errors.
    EXPECT_FALSE(p[1].types >> TypeUnset & 1);
    EXPECT_FALSE(p[1].types >> TypeError & 1);
    EXPECT_TRUE(p[1].types >> TypeNone & 1);
    EXPECT_EQ(p[1].spec_at, 0u);
    EXPECT_EQ(p[3].canon, canonical(intern("r")));
}

TEST(ArgPlan, ClonedFunctionsShareThePlan) {
    ASSERT_EQ(eval_text("plan-o: make object! [m: func [x [integer!]] [x]] plan-p: make plan-o [] plan-p/m 4"), "4");
    const ValueCell* o = global("plan-o");
    const ValueCell* p = global("plan-p");
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern("m"));
    const ValueCell* om = find_value(cell_context(o), &word);
    const ValueCell* pm = find_value(cell_context(p), &word);
    ASSERT_TRUE(om && pm);
    EXPECT_NE(om->d2, pm->d2);  // each has its own argument context
    EXPECT_EQ(plan_of(om), plan_of(pm));
    EXPECT_EQ(eval_text("plan-p/m \"x\""), "error 303");
}

TEST(ArgPlan, AWordListWithoutAPlanGetsOneWhenCalled) {
    ASSERT_EQ(eval_text("plan-g: func [n [integer!]] [n + 1] 0"), "0");
    const ValueCell* g = global("plan-g");
    Series* words = context_words(context_from_handle(g->d2));
    words->companion = 0;
    EXPECT_EQ(eval_text("plan-g 1"), "2");
    EXPECT_NE(words->companion, 0u);
    EXPECT_EQ(eval_text("plan-g 1.5"), "error 303");
}


// Natives and actions take their arguments as windows of the argument stack
// with no frame entry: every way out of a call must give its window back,
// or the stack would grow with every error, break and throw.
TEST(NativeWindows, EveryWayOutGivesTheWindowBack) {
    const ArgumentMark before = argument_mark();
    const uint32_t depth = object_frame_depth();
    const char* const cases[][2] = {
        {"either true [first (1 / 0)] [0]", "error 400"},
        {"loop 300 [attempt [either true [1 / 0] [0]]] 1", "1"},
        {"catch [loop 5 [either true [throw 5] [0]]]", "5"},
        {"foreach x [1 2 3] [if x = 2 [break]] 2", "2"},
        {"f: func [k] [either k = 0 [return 7] [f k - 1]] f 300", "7"},
        {"attempt [pick [1 2] (either true [make error! \"x\"] [1])] 3", "3"},
        {"b: [1 2] b/1", "1"},
        {"t: make hash! [a 1] select t 'a", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval_text(c[0]), c[1]) << c[0];
        const ArgumentMark after = argument_mark();
        EXPECT_EQ(after.chunk, before.chunk) << c[0];
        EXPECT_EQ(after.offset, before.offset) << c[0];
        EXPECT_EQ(object_frame_depth(), depth) << c[0];
    }
}

}  // namespace

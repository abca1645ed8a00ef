#include "values/series.h"

#include <gtest/gtest.h>

#include "cell_builders.h"

TEST(Series, DeepCopyOfABlockThatContainsItselfContainsTheCopy) {
    init_words();
    GuardScope scope;
    Series* text = make_string("ab", 2);
    guard_push(text);
    Series* b = guarded_block({int_cell(1), series_cell(TypeString, text), int_cell(0), int_cell(0)});
    *block_at(b, 2) = series_cell(TypeBlock, b, 1);
    Series* sibling = guarded_block({int_cell(2)});
    *block_at(b, 3) = series_cell(TypeParen, sibling);

    Series* copy = copy_block(b, 0, 0, true);
    guard_push(copy);
    ASSERT_EQ(copy->tail, 4u);
    EXPECT_NE(block_at(copy, 1)->d1, series_handle(text));
    EXPECT_EQ(block_at(copy, 2)->d1, series_handle(copy));
    EXPECT_EQ(cell_index(block_at(copy, 2)), 1u);
    EXPECT_NE(block_at(copy, 3)->d1, series_handle(sibling));
    EXPECT_EQ(block_at(b, 2)->d1, series_handle(b)) << "the original is unchanged";
}

TEST(Series, DeepCopyOfDeepNestingNeedsNoHostRecursion) {
    init_words();
    GuardScope scope;
    constexpr uint32_t Depth = 200000;  // far past what host recursion would survive
    Series* inner = nullptr;
    Series* outer = nested_chain(Depth, int_cell(7), &inner);
    Series* copy = copy_block(outer, 0, 0, true);
    guard_push(copy);
    Series* at = copy;
    uint32_t depth = 1;
    while (block_at(at, 0)->type == TypeBlock) {
        ASSERT_NE(at, inner);
        at = cell_series(block_at(at, 0));
        ++depth;
    }
    EXPECT_EQ(depth, Depth);
    EXPECT_EQ(cell_int(block_at(at, 0)), 7);
    EXPECT_NE(at, inner);
}

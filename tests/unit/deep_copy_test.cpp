#include "values/series.h"

#include <vector>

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

// The blocks under way are looked up two ways (the outer few in place, the
// deeper ones in a table): a block containing one at either depth, and a
// block met again after its copy is done, must all come out right.
TEST(Series, DeepCopyOfLongCyclesAtAnyDepthContainsTheCopies) {
    init_words();
    GuardScope scope;
    constexpr uint32_t Depth = 40;
    for (uint32_t target : {0u, 5u, 20u, 39u}) {
        Series* inner = nullptr;
        Series* outer = nested_chain(Depth, int_cell(0), &inner);
        std::vector<Series*> chain;
        for (Series* at = outer;; at = cell_series(block_at(at, 0))) {
            chain.push_back(at);
            if (at == inner) break;
        }
        ASSERT_EQ(chain.size(), Depth);
        // The innermost block holds the block at [target] and a block that
        // sits beside the chain, reached twice.
        Series* side = guarded_block({int_cell(9)});
        Series* last = guarded_block({series_cell(TypeBlock, chain[target]), series_cell(TypeBlock, side),
                                      series_cell(TypeBlock, side)});
        *block_at(inner, 0) = series_cell(TypeBlock, last);

        Series* copy = copy_block(outer, 0, 0, true);
        guard_push(copy);
        std::vector<Series*> copied;
        for (Series* at = copy; copied.size() < Depth; at = cell_series(block_at(at, 0))) copied.push_back(at);
        Series* last_copy = cell_series(block_at(copied.back(), 0));
        ASSERT_NE(last_copy, last);
        EXPECT_EQ(cell_series(block_at(last_copy, 0)), copied[target]) << "target " << target;
        Series* side1 = cell_series(block_at(last_copy, 1));
        Series* side2 = cell_series(block_at(last_copy, 2));
        EXPECT_NE(side1, side);
        EXPECT_NE(side2, side);
        EXPECT_NE(side1, side2) << "a block beside the path is copied each time it is met";
        for (uint32_t k = 0; k < Depth; ++k) EXPECT_NE(copied[k], chain[k]);
    }
}

// Pools, series growth and copying, guard stacks and the object-frame stack.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eval/error.h"
#include "values/collector.h"
#include "values/series.h"

namespace {

// These tests hold series in C++ variables without guards, so the
// collector stays off unless a test switches it on.
class SeriesTest : public ::testing::Test {
protected:
    // The counters are copied after init_memory() and before the collector is switched off, so the
    // saved copy holds the initialised state with its own collector setting.
    void SetUp() override {
        init_memory();
        m_saved = g_memory;
        g_memory.collector_enabled = false;
    }
    // Puts back the whole struct, so a test that changes the ballast or the collector switch
    // leaves nothing behind, even when an ASSERT ends it early.
    void TearDown() override { g_memory = m_saved; }

private:
    MemoryCounters m_saved;
};

// Takes the length from the tail, not from the terminator, and counts units as bytes, so it suits
// series of width 1 only. The result is a copy and outlives free_series().
std::string text_of(Series* s) { return std::string(reinterpret_cast<char*>(s->data), s->tail); }

TEST_F(SeriesTest, SizeClassBoundaries) {
    struct Case {
        uint64_t bytes;
        unsigned pool;
    };
    // Up to 256 bytes the classes go in steps of 16: 16 bytes fit pool 0 and 17 need pool 1. From
    // there each class doubles the limit, 512 for pool 16 up to 4096 for pool 19, and one byte
    // more goes to PoolSystem. A request for 0 bytes shares pool 0.
    const Case cases[] = {{0, 0},     {1, 0},     {16, 0},    {17, 1},    {256, 15},  {257, 16},  {512, 16},
                          {513, 17},  {1024, 17}, {1025, 18}, {2048, 18}, {2049, 19}, {4096, 19}, {4097, PoolSystem}};
    for (const Case& c : cases) EXPECT_EQ(size_class(c.bytes), c.pool) << c.bytes << " bytes";
}

TEST_F(SeriesTest, PoolTableShape) {
    EXPECT_EQ(pool_stats(0).unit_size, 16u);
    EXPECT_EQ(pool_stats(0).units_per_segment, 256u);
    EXPECT_EQ(pool_stats(2).units_per_segment, 128u);
    EXPECT_EQ(pool_stats(4).units_per_segment, 64u);
    EXPECT_EQ(pool_stats(15).unit_size, 256u);
    EXPECT_EQ(pool_stats(15).units_per_segment, 32u);
    EXPECT_EQ(pool_stats(19).unit_size, 4096u);
    EXPECT_EQ(pool_stats(PoolSeriesHeaders).unit_size, sizeof(Series));
    // A context keeps its value list's buffer address beside the handles.
    EXPECT_EQ(pool_stats(PoolContexts).unit_size, sizeof(Context));
}

// Even a request for no units gets room for the terminator, so reading the unit at the tail is
// valid on an empty series.
TEST_F(SeriesTest, EmptySeriesHoldsItsTerminator) {
    Series* s = make_series(0, 1);
    EXPECT_EQ(s->tail, 0u);
    EXPECT_GE(s->size, 1u);
    EXPECT_EQ(s->data[0], 0);
    Series* b = make_block(0);
    EXPECT_EQ(b->tail, 0u);
    EXPECT_EQ(block_at(b, 0)->type, TypeEnd);
    free_series(s);
    free_series(b);
}

TEST_F(SeriesTest, FifteenBytesInSixteenMoveOnOneInsert) {
    Series* s = make_string("abcdefghijklmno", 15);
    // 15 characters and the terminator fill all 16 units. With no spare unit the next insert has
    // to move the buffer, which is what the rest of the test relies on.
    ASSERT_EQ(s->size, 16u);
    uint8_t* before = s->data;
    insert_units(s, 0, "X", 1);
    EXPECT_NE(s->data, before);
    EXPECT_EQ(text_of(s), "Xabcdefghijklmno");
    EXPECT_EQ(s->data[s->tail], 0);
    free_series(s);
}

TEST_F(SeriesTest, LargeGrowthDoublesFrom2048) {
    std::string big(3000, 'a');
    Series* s = make_string(big.data(), big.size());
    std::string more(2000, 'b');
    append_units(s, more.data(), more.size());
    // The 5000 characters and their terminator need 5001 units. Doubling from 2048 gives 4096,
    // still too small, then 8192.
    EXPECT_EQ(s->size, 8192u);
    EXPECT_EQ(s->tail, 5000u);
    EXPECT_EQ(text_of(s), big + more);
    free_series(s);
}

// A cell refers to the series header and an index, not to the buffer, so it stays valid when
// growth replaces s->data. Index 1 still finds the 'b' afterwards.
TEST_F(SeriesTest, ValuesSeeTheMovedBuffer) {
    Series* s = make_string("ab", 2);
    ValueCell v;
    set_series(&v, TypeString, s, 1);
    uint8_t* before = s->data;
    std::string more(5000, 'c');
    append_units(s, more.data(), more.size());
    ASSERT_NE(s->data, before);
    EXPECT_EQ(cell_series(&v), s);
    EXPECT_EQ(cell_series(&v)->tail, 5002u);
    EXPECT_EQ(cell_series(&v)->data[cell_index(&v)], 'b');
    free_series(s);
}

TEST_F(SeriesTest, InsertAndRemoveKeepTheTerminator) {
    Series* s = make_string("hello", 5);
    // The result is the index just after the inserted units: the clipped index 5 plus 1 gives 6.
    EXPECT_EQ(insert_units(s, 99, "!", 1), 6u);  // index clipped to the tail
    EXPECT_EQ(text_of(s), "hello!");
    remove_units(s, 6, 3);  // at the tail: nothing
    remove_units(s, 60, 1);
    remove_units(s, 1, 0);
    remove_units(s, 1, -2);
    EXPECT_EQ(text_of(s), "hello!");
    // Removes "el", the two units from index 1, and the units behind them close the gap,
    // terminator included.
    remove_units(s, 1, 2);
    EXPECT_EQ(text_of(s), "hlo!");
    EXPECT_EQ(s->data[s->tail], 0);
    remove_units(s, 2, 100);  // past the tail: cut there
    EXPECT_EQ(text_of(s), "hl");
    EXPECT_EQ(s->data[s->tail], 0);
    free_series(s);
}

TEST_F(SeriesTest, InsertFromItself) {
    Series* s = make_string("abcdefghijklmno", 15);
    // The series is full at 16 units, so inserting 5 replaces the buffer that the source pointer
    // points into. The units inserted must be the old ones at 10 to 14, "klmno", whatever has
    // moved meanwhile.
    insert_units(s, 0, s->data + 10, 5);  // the source moves with the buffer
    EXPECT_EQ(text_of(s), "klmnoabcdefghijklmno");
    free_series(s);
}

TEST_F(SeriesTest, ReserveKeepsTail) {
    Series* b = make_block(0);
    reserve_series(b, 100);
    EXPECT_EQ(b->tail, 0u);
    // 101 is the 100 cells asked for plus one for the end cell.
    EXPECT_GE(series_capacity(b), 101u);
    EXPECT_EQ(block_at(b, 0)->type, TypeEnd);
    free_series(b);
}

TEST_F(SeriesTest, AppendValueEndsWithEnd) {
    Series* b = make_block(0);
    // append_value() returns the new cell for the caller to fill, and it is filled here before the
    // next append can move the block.
    for (int i = 0; i < 100; ++i) set_integer(append_value(b), i);
    EXPECT_EQ(b->tail, 100u);
    EXPECT_EQ(cell_int(block_at(b, 99)), 99);
    EXPECT_EQ(block_at(b, 100)->type, TypeEnd);
    free_series(b);
}

TEST_F(SeriesTest, OversizedRequestRaisesNoMemory) {
    EXPECT_THROW(make_series(uint64_t{1} << 31, 1), RaisedError);
    EXPECT_EQ(last_error_number(), 316);
    // The unit count is lower than in the first request, but 2^28 units of 16 bytes make 2^32
    // bytes, which no longer fits in 32 bits. The limit has to hold for the product as well as for
    // the count.
    EXPECT_THROW(make_series(uint64_t{1} << 28, 16), RaisedError);
    EXPECT_EQ(last_error_number(), 316);
    Series* s = make_string("x", 1);
    EXPECT_THROW(expand_series(s, 0, uint64_t{1} << 40), RaisedError);
    EXPECT_EQ(last_error_number(), 316);
    EXPECT_EQ(text_of(s), "x");  // nothing lost
    free_series(s);
}

TEST_F(SeriesTest, FixedSeriesRaisesGlobalsFull) {
    Series* b = make_block(3);
    // With this flag the buffer may not be replaced, so an append that finds no room raises error
    // 903 where another series would grow.
    b->flags |= SeriesFixed;
    uint8_t* data = b->data;
    // Declared outside the macro so the count survives the throw. The append that throws skips the
    // increment, which leaves the count equal to the tail.
    int appended = 0;
    EXPECT_THROW(
        {
            for (; appended < 10; ++appended) set_integer(append_value(b), appended);
        },
        RaisedError);
    EXPECT_EQ(last_error_number(), 903);
    EXPECT_GE(appended, 2);  // what fits in place still goes in
    EXPECT_EQ(b->data, data);
    EXPECT_EQ(b->tail, static_cast<uint32_t>(appended));
    EXPECT_EQ(cell_int(block_at(b, 1)), 1);
    b->flags &= ~SeriesFixed;
    free_series(b);
}

TEST_F(SeriesTest, CopySeriesWritesTheTerminator) {
    Series* s = make_string("abc", 3);
    Series* c = copy_series(s);
    EXPECT_EQ(text_of(c), "abc");
    EXPECT_EQ(c->data[3], 0);
    EXPECT_NE(c->data, s->data);
    free_series(s);
    free_series(c);
}

TEST_F(SeriesTest, DeepCopyBlock) {
    Series* inner = make_block(0);
    set_integer(append_value(inner), 7);
    Series* str = make_string("text", 4);
    Series* outer = make_block(0);
    set_integer(append_value(outer), 1);
    set_series(append_value(outer), TypeBlock, inner, 1);
    set_series(append_value(outer), TypeString, str, 2);

    // A length of 0 copies through to the tail: from index 1 of 3 cells that is 2. A shallow copy
    // repeats the cells, so the first one still refers to inner itself.
    Series* shallow = copy_block(outer, 1, 0, false);
    EXPECT_EQ(shallow->tail, 2u);
    EXPECT_EQ(cell_series(block_at(shallow, 0)), inner);

    Series* deep = copy_block(outer, 0, 0, true);
    ASSERT_EQ(deep->tail, 3u);
    const ValueCell* b = block_at(deep, 1);
    EXPECT_NE(cell_series(b), inner);
    EXPECT_EQ(cell_index(b), 1u);  // each value keeps its index
    EXPECT_EQ(cell_int(block_at(cell_series(b), 0)), 7);
    const ValueCell* s = block_at(deep, 2);
    EXPECT_NE(cell_series(s), str);
    EXPECT_EQ(cell_index(s), 2u);
    EXPECT_EQ(text_of(cell_series(s)), "text");

    Series* part = copy_block(outer, 1, 1, false);
    EXPECT_EQ(part->tail, 1u);
    // A start beyond the tail gives an empty block, not an error.
    Series* past = copy_block(outer, 9, 0, false);
    EXPECT_EQ(past->tail, 0u);
}

TEST_F(SeriesTest, DeepCopyOfACycleEnds) {
    Series* b = make_block(0);
    set_integer(append_value(b), 1);
    // A deep copy that followed each reference afresh would never finish here. It has to recognise
    // a block it is already copying and refer to that copy.
    set_series(append_value(b), TypeBlock, b, 0);  // the block holds itself
    Series* c = copy_block(b, 0, 0, true);
    ASSERT_EQ(c->tail, 2u);
    EXPECT_EQ(cell_series(block_at(c, 1)), c);  // the copy holds the copy
}

TEST_F(SeriesTest, GuardStacksGrow) {
    // Other guards may already be held, so the tops are compared with this starting point and not
    // with zero.
    GuardTops start = guard_tops();
    std::vector<Series*> held;
    for (int i = 0; i < 1000; ++i) {
        // Odd rounds make byte series and even rounds 16-byte ones, so each of the two guard
        // stacks receives 500. The last, held[999], is odd and ends on top of the byte stack.
        held.push_back(make_series(4, i % 2 ? 1 : 16));
        guard_push(held.back());
    }
    GuardTops full = guard_tops();
    EXPECT_EQ(full.bytes - start.bytes, 500u);
    EXPECT_EQ(full.blocks - start.blocks, 500u);
    EXPECT_EQ(cell_series(block_at(byte_guard_stack(), full.bytes - 1)), held[999]);
    // Guards come off in the reverse order of their pushes.
    for (int i = 999; i >= 0; --i) guard_pop(held[i]);
    GuardTops end = guard_tops();
    EXPECT_EQ(end.bytes, start.bytes);
    EXPECT_EQ(end.blocks, start.blocks);
    EXPECT_EQ(block_at(byte_guard_stack(), end.bytes)->type, TypeEnd);
    for (Series* s : held) free_series(s);
}

TEST_F(SeriesTest, ValueSaveStackGrowsAndRestores) {
    GuardTops start = guard_tops();
    {
        GuardScope scope;
        ValueCell v;
        for (int i = 0; i < 300; ++i) {
            set_integer(&v, i);
            save_push(&v);
        }
        EXPECT_EQ(cell_int(save_peek()), 299);
        // save_peek() counts down from the top, so 299 reaches the first save. It still reads 0
        // although v has changed since, so each push stores a copy of the value.
        EXPECT_EQ(cell_int(save_peek(299)), 0);
    }
    EXPECT_EQ(guard_tops().saves, start.saves);
    ValueCell v;
    set_integer(&v, 42);
    ValueSave saved(&v);
    EXPECT_EQ(cell_int(saved.get()), 42);
}

TEST_F(SeriesTest, TortureModePoisonsAndNeverReuses) {
    const MemoryCounters before = g_memory;
    Series* s = make_string("secret", 6);
    g_memory.ballast_limit = 0;  // as recycle/torture leaves it
    g_memory.ballast = 0;
    g_memory.collector_enabled = true;
    ASSERT_TRUE(torture_mode());
    uint32_t collections = g_collector.collections;
    // In this mode the next allocation collects first, so s must be guarded before t is made.
    guard_push(s);
    Series* t = make_string("x", 1);  // collects first
    guard_push(t);
    EXPECT_GT(g_collector.collections, collections);
    guard_pop(t);
    guard_pop(s);
    // Kept in a local because free_series() overwrites the header. The buffer can still be read
    // afterwards, as torture mode does not give it back.
    uint8_t* data = s->data;
    free_series(s);
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[5], 0xFF);
    EXPECT_EQ(s->width, 0);
    EXPECT_EQ(s->freed, 1);
    EXPECT_EQ(s->tail, 0xDEADBEEFu);
    EXPECT_EQ(s->size, 0xDEADBEEFu);
    guard_push(t);
    Series* u = make_string("y", 1);
    guard_pop(t);
    EXPECT_NE(u, s);  // the released header is never handed out again
    g_memory = before;
}

TEST_F(SeriesTest, SmallSeriesNeverReachTheSystemAllocator) {
    const PoolStats before = pool_stats(PoolSystem);
    for (int i = 0; i < 10000; ++i) {
        // Sizes run from 1 to 4000 bytes. With the terminator that is at most 4001, within the
        // 4096 of the largest pool.
        Series* s = make_series(static_cast<uint64_t>(i % 4000) + 1, 1);
        free_series(s);
    }
    const PoolStats after = pool_stats(PoolSystem);
    EXPECT_EQ(after.free_count, before.free_count);
    EXPECT_EQ(after.total_units, before.total_units);
}

TEST_F(SeriesTest, UnwindObjectFrames) {
    const uint32_t depth = object_frame_depth();
    Context* running = static_cast<Context*>(pool_alloc(PoolContexts));
    *running = Context{ContextInUse, 0, 0, 0, nullptr};
    Series* own_args = make_block(2);
    for (uint32_t i = 0; i < 2; ++i) set_integer(append_value(own_args), static_cast<int32_t>(i + 1));
    // Starting the window frame points own_args at the window, so the original buffer and size are
    // noted here to check that unwinding restores them.
    uint8_t* own_buffer = own_args->data;
    const uint32_t own_size = own_args->size;
    Context* recursive = static_cast<Context*>(pool_alloc(PoolContexts));
    *recursive = Context{ContextInUse, 0, 0, series_handle(own_args), series_cells(own_args)};
    push_object_frame(running);
    ValueCell* window = push_window_frame(2, 0, 0);
    EXPECT_EQ(window[1].type, TypeNone);
    EXPECT_EQ(window[2].type, TypeEnd);
    set_integer(window, 7);
    // The frame for running sits at depth, so the window's frame is depth + 1.
    start_window_frame(depth + 1, recursive);
    EXPECT_EQ(cell_int(block_at(own_args, 0)), 7);  // the window stands in for the list
    EXPECT_EQ(recursive->cells, window);            // and the context reads it
    for (int i = 0; i < 300; ++i) push_object_frame(nullptr);  // grows past its first size
    EXPECT_EQ(object_frame_depth(), depth + 302);
    unwind_object_frames(depth);
    EXPECT_EQ(object_frame_depth(), depth);
    // The frame set this mark and unwinding clears it. The recursive context was marked before its
    // window started, so its mark belongs to the outer call.
    EXPECT_EQ(running->flags & ContextInUse, 0u);
    // The outer call's arguments are back, and its mark stays.
    EXPECT_EQ(own_args->data, own_buffer);
    EXPECT_EQ(own_args->size, own_size);
    EXPECT_EQ(recursive->cells, series_cells(own_args));
    EXPECT_EQ(cell_int(block_at(own_args, 0)), 1);
    EXPECT_NE(recursive->flags & ContextInUse, 0u);
    // The next window reuses the released cells.
    EXPECT_EQ(push_window_frame(2, 0, 0), window);
    // This must come before the contexts and own_args are released, since frames still on the
    // stack may refer to them.
    unwind_object_frames(depth);
    free_series(own_args);
    pool_free(PoolContexts, running);
    pool_free(PoolContexts, recursive);
}

TEST_F(SeriesTest, WindowsLargerThanAChunk) {
    const uint32_t depth = object_frame_depth();
    ValueCell* small = push_window_frame(3, 0, 0);
    ValueCell* large = push_window_frame(10000, 0, 0);
    EXPECT_EQ(large[9999].type, TypeNone);
    EXPECT_EQ(large[10000].type, TypeEnd);
    ValueCell* after = push_window_frame(3, 0, 0);
    // The small window is still in use, so its cells cannot be handed out again until the unwind
    // below.
    EXPECT_NE(after, small);
    unwind_object_frames(depth);
    EXPECT_EQ(push_window_frame(3, 0, 0), small);
    unwind_object_frames(depth);
}

TEST_F(SeriesTest, StatisticsBlocks) {
    Series* pools = stats_pools_block();
    ASSERT_EQ(pools->tail, PoolCount);
    Series* row = cell_series(block_at(pools, 0));
    ASSERT_EQ(row->tail, 6u);
    EXPECT_EQ(cell_int(block_at(row, 0)), 16);
    EXPECT_EQ(stats_series_block()->tail, 7u);
    EXPECT_EQ(stats_frames_block()->tail, 5u);
    EXPECT_EQ(stats_recycle_block()->tail, 6u);
    SeriesStats s = stats_series();
    // The four groups must not overlap or leave a header out, or the sum would differ from the
    // total.
    EXPECT_EQ(s.total, s.value_series + s.byte_series + s.other_width + s.not_in_use);
    EXPECT_GT(stats_total_bytes(), 0u);
    uint32_t counts[TypeCount];
    stats_types(counts);
    EXPECT_GT(counts[TypeLogic], 0u);  // the true and false cells
}

TEST_F(SeriesTest, RootCellsNeverMove) {
    // The pointer is held across 500 more requests. Root storage therefore has to grow by adding
    // blocks, as moving the cells would leave this pointer dangling.
    ValueCell* first = root_cell();
    set_integer(first, 12345);
    for (int i = 0; i < 500; ++i) set_integer(root_cell(), i);  // fills several root blocks
    EXPECT_EQ(cell_int(first), 12345);
}

}  // namespace

/*
 * Checks which series, contexts and open ports survive a garbage collection. The tests build small
 * values, guard some of them, trigger a collection by calling collect() or by using up the
 * ballast, then look at the freed headers through handles saved beforehand. Collector state is
 * global, so the fixture restores the memory settings and drops its guards after each test. Ports
 * take two steps: a collection only flags an unreferenced port, and close_flagged_ports() later
 * runs the close action, for which a fake is installed here.
 */
#include "base/fatal.h"
#include "values/collector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boot/host.h"
#include "cell_builders.h"
#include "eval/error.h"
#include "values/context.h"

namespace {

// A freed header is told by its zero width. Callers save the handle while the series is alive and
// ask before its header can be handed out again.
bool is_freed(uint32_t handle) { return series_from_handle(handle)->width == 0; }

// Puts the memory counters back after a test that switches the collector
// off or into torture mode.
class MemoryRestore {
public:
    MemoryRestore() : m_saved(g_memory) {}
    ~MemoryRestore() {
        g_memory.ballast_limit = m_saved.ballast_limit;
        g_memory.collector_enabled = m_saved.collector_enabled;
        // Restarts from the saved limit, not the saved ballast, so the next test does not begin
        // with a partly spent allowance.
        g_memory.ballast = m_saved.ballast_limit;
    }

private:
    MemoryCounters m_saved;
};

// Members are destroyed in reverse order after TearDown: the scope drops the guards first, then
// the memory settings go back.
class Collector : public ::testing::Test {
protected:
    void SetUp() override { init_words(); }
    MemoryRestore m_memory;
    GuardScope m_scope;
};

}  // namespace

TEST_F(Collector, CollectionInsideANestedAllocationFreesWhatIsNotGuarded) {
    for (bool guarded : {false, true}) {
        SCOPED_TRACE(guarded ? "guarded" : "unguarded");
        // A scope per round, so the guards of one round cannot keep anything alive in the next.
        GuardScope scope;
        Series* growing = make_block(1);
        guard_push(growing);
        Series* held = make_block(4);  // only in this variable
        const uint32_t handle = series_handle(held);
        if (guarded) guard_push(held);
        // With the ballast spent, the next allocation must collect. That places the collection
        // inside reserve_series, while the block is being moved.
        g_memory.ballast = 0;
        reserve_series(growing, 500);  // moving it collects first
        EXPECT_EQ(is_freed(handle), !guarded);
        EXPECT_FALSE(is_freed(series_handle(growing)));
    }
}

TEST_F(Collector, AnEntryAboveTheGuardTopKeepsNothing) {
    Series* below = make_block(1);
    guard_push(below);
    Series* above = make_block(1);
    // As if host code had stored past the top: the end cell comes first.
    Series* stack = block_guard_stack();
    // Writing at index tail + 1 takes tail + 2 cells: with a tail of 1 the stray cell is number 2,
    // the third. Without this room the store would run past the stack's memory.
    ASSERT_LT((stack->tail + 2) * sizeof(ValueCell), stack->size);
    *block_at(stack, stack->tail + 1) = series_cell(TypeBlock, above);
    collect();
    EXPECT_TRUE(is_freed(series_handle(above)));
    EXPECT_FALSE(is_freed(series_handle(below)));
}

TEST_F(Collector, SeriesOfOtherWidthsAreMarkedByFlagOnly) {
    // Read as cells, these bytes would be an invalid type code.
    Series* guarded = make_series(64, 4);
    std::memset(guarded->data, 0xEE, guarded->size);
    // The tail covers all 64 units, so a collector that wrongly read the data as cells would find
    // something to read instead of an empty series.
    guarded->tail = 64;
    guard_push(guarded);  // goes on the block guard stack
    // The holder is guarded with placeholder cells first; the series allocated below become
    // reachable once their cells replace these.
    Series* holder = guarded_block({int_cell(0), int_cell(0)});
    Series* named = make_series(16, 4);
    std::memset(named->data, 0xEE, named->size);
    named->tail = 16;
    *block_at(holder, 0) = series_cell(TypeBlock, named);
    Series* extra = make_series(4, 4);
    ValueCell hash = series_cell(TypeHash, named);
    // A hash cell refers to two series, the second by its handle in d3. Nothing else names
    // [extra], so its survival shows that d3 is followed.
    hash.d3 = series_handle(extra);
    *block_at(holder, 1) = hash;
    guard_push(symbol_hash_table());
    collect();
    EXPECT_FALSE(is_freed(series_handle(guarded)));
    EXPECT_FALSE(is_freed(series_handle(named)));
    EXPECT_FALSE(is_freed(series_handle(extra)));
}

TEST_F(Collector, AnObjectsContextGoesBackWithItsSeries) {
    Context* lost;
    {
        GuardScope scope;
        Series* text = make_string("text", 4);
        guard_push(text);
        lost = construct({word_cell(TypeSetWord, "oc-text"), series_cell(TypeString, text)});
    }
    // The handles are read now because the collection clears the context's fields; afterwards
    // there would be no way to find its series.
    const uint32_t handle = context_handle(lost);
    const uint32_t values = lost->values;
    const uint32_t words = lost->words;
    const uint32_t body = block_at(context_values(lost), 0)->d2;
    const uint32_t text = field(lost, "oc-text")->d1;
    Series* kept_text = make_string("x", 1);
    guard_push(kept_text);
    Context* kept = keep_alive(construct({word_cell(TypeSetWord, "oc-text"), series_cell(TypeString, kept_text)}));

    // Counted after the last allocation, so the rise across collect() is exactly the number of
    // contexts that collection freed.
    const uint32_t free_before = pool_stats(PoolContexts).free_count;
    collect();
    EXPECT_EQ(context_from_handle(handle)->values, 0u);
    // At least one, not exactly one: contexts left unguarded by earlier tests in the same process
    // may go in this collection too.
    EXPECT_GE(g_collector.contexts_freed_last, 1u);
    EXPECT_EQ(pool_stats(PoolContexts).free_count, free_before + g_collector.contexts_freed_last);
    EXPECT_TRUE(is_freed(values));
    EXPECT_TRUE(is_freed(words));
    EXPECT_TRUE(is_freed(body));
    EXPECT_TRUE(is_freed(text));

    // Guarding the value list alone keeps the whole object.
    EXPECT_NE(kept->values, 0u);
    EXPECT_FALSE(is_freed(kept->words));
}

TEST_F(Collector, ASurvivorForgetsAParentThatWasFreed) {
    // No guard is pushed for the prototype, so the child's parent field is the only link left to
    // it.
    Context* proto = construct({word_cell(TypeSetWord, "par-a"), int_cell(1)});
    Context* child = keep_alive(construct({word_cell(TypeSetWord, "par-b"), int_cell(2)}, proto));
    ASSERT_EQ(context_from_handle(child->parent), proto);
    collect();
    EXPECT_EQ(proto->values, 0u) << "a child does not keep its prototype alive";
    EXPECT_EQ(child->parent, 0u) << "nor names it once it is gone";
    // The lookup still succeeds with no parent, so the child holds its own par-a instead of
    // reaching it through the prototype.
    EXPECT_EQ(cell_int(field(child, "par-a")), 1);
}

TEST_F(Collector, RecycleOffNeverCollectsAndOnCollectsAtOnce) {
    recycle(RecycleMode::Off);
    const uint32_t before = g_collector.collections;
    for (int i = 0; i < 2000; ++i) make_series(1500, 1);  // three times the ballast
    EXPECT_EQ(g_collector.collections, before);
    // Allocations are still charged while collecting is off: 2000 series of 1500 bytes take
    // 3,000,000 bytes and push the ballast below zero.
    EXPECT_LT(g_memory.ballast, 0);
    recycle(RecycleMode::On);
    EXPECT_EQ(g_collector.collections, before + 1);
    EXPECT_GE(g_collector.headers_freed_last, 2000u);
    EXPECT_EQ(g_memory.ballast, BallastDefault);
}

TEST_F(Collector, CountersAddUpWithThePools) {
    collect();  // start from a clean heap
    // A copy, since g_collector changes in place; [after] below can be a reference because it is
    // read only after the collection.
    const CollectorCounters before = g_collector;
    for (int i = 0; i < 50; ++i) make_block(2);
    for (int i = 0; i < 5; ++i) construct({word_cell(TypeSetWord, "cnt-a"), int_cell(i)});
    const uint32_t header_free = pool_stats(PoolSeriesHeaders).free_count;
    const uint32_t context_free = pool_stats(PoolContexts).free_count;
    collect();
    const CollectorCounters& after = g_collector;
    EXPECT_EQ(after.collections, before.collections + 1);
    // Exact, because the first collect() already removed older garbage; the five objects are the
    // only contexts dropped since.
    EXPECT_EQ(after.contexts_freed_last, 5u);
    EXPECT_GE(after.headers_freed_last, 50u + 5u * 3u) << "blocks, and per object a body, words and values";
    EXPECT_EQ(pool_stats(PoolSeriesHeaders).free_count, header_free + after.headers_freed_last);
    EXPECT_EQ(pool_stats(PoolContexts).free_count, context_free + after.contexts_freed_last);
    EXPECT_EQ(after.headers_freed_total, before.headers_freed_total + after.headers_freed_last);
    EXPECT_EQ(after.contexts_freed_total, before.contexts_freed_total + after.contexts_freed_last);
    EXPECT_GT(after.values_visited, 0u);

    // Listed in the order of the stats block's cells, and copied before the block is made, since
    // making it is an allocation that could itself move the ballast.
    const uint32_t expected[] = {after.collections,          after.headers_freed_total, after.headers_freed_last,
                                 after.contexts_freed_total, after.contexts_freed_last,
                                 static_cast<uint32_t>(g_memory.ballast)};
    Series* stats = stats_recycle_block();
    ASSERT_EQ(stats->tail, 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(block_at(stats, i)->d1, expected[i]) << i;
}

// A fixed ballast would make every megabyte allocated pay for the whole
// live heap again; past the default the ballast follows the heap.
TEST_F(Collector, TheBallastGrowsWithALargeLiveHeapAndShrinksAfterIt) {
    collect();
    EXPECT_EQ(g_memory.ballast_limit, BallastDefault) << "a small heap keeps the default";
    {
        GuardScope scope;
        Series* big = make_series(40u << 20, 1);  // 40 MB held
        guard_push(big);
        collect();
        // 40 MB is 41,943,040 bytes and a seventh of it about 5,991,900, which lies between 5 MB
        // (5,242,880) and 6 MB (6,291,456).
        EXPECT_GE(g_memory.ballast_limit, 5 << 20);  // a seventh of what survived
        EXPECT_LE(g_memory.ballast_limit, 6 << 20);
        EXPECT_EQ(g_memory.ballast, g_memory.ballast_limit);
        const uint32_t before = g_collector.collections;
        for (int i = 0; i < 3; ++i) make_series(1u << 20, 1);  // beyond the default, well within the ballast
        EXPECT_EQ(g_collector.collections, before);
    }
    collect();
    EXPECT_EQ(g_memory.ballast_limit, BallastDefault) << "once the heap is small again";
    recycle(RecycleMode::Torture);
    EXPECT_EQ(g_memory.ballast_limit, 0) << "torture mode is kept";
    recycle(RecycleMode::On);
}

// A marker that called itself once per level would need a million host stack frames; even at 48
// bytes each that is 48 MB, far beyond a usual stack.
TEST_F(Collector, DeepNestingNeedsNoHostRecursion) {
    constexpr uint32_t Depth = 1000000;
    {
        GuardScope scope;
        Series* inner = nullptr;
        Series* outer = nested_chain(Depth, word_cell(TypeWord, "deep-word"), &inner);
        collect();
        EXPECT_FALSE(is_freed(series_handle(inner)));
        // Each block of the chain holds one cell, so marking all of it visits at least as many
        // values as there are levels.
        EXPECT_GE(g_collector.values_visited, Depth);
        Context* obj = keep_alive(construct({word_cell(TypeSetWord, "deep-word"), int_cell(1)}));
        bind_block(obj, block_at(outer, 0), false);
        EXPECT_EQ(word_context(block_at(inner, 0)), obj) << "binding walks the whole chain too";
    }
    collect();
    EXPECT_GE(g_collector.headers_freed_last, Depth);
}

TEST_F(Collector, TortureModePoisonsWhatItFrees) {
    recycle(RecycleMode::Torture);
    EXPECT_TRUE(torture_mode());
    Series* lost = make_block(1);
    make_block(1);  // collects first, and nothing refers to [lost]
    // The second block was allocated after the collection, yet the old header still reads as
    // freed, so it was not reused for that block.
    EXPECT_EQ(lost->freed, 1);
    EXPECT_EQ(lost->width, 0);
    recycle(RecycleMode::On);
    EXPECT_FALSE(torture_mode()) << "any other mode leaves torture mode";
}

TEST(CollectorDeath, InvalidMemoryStopsTheProgram) {
    // The threadsafe style starts the test binary anew for each child, so the broken heap stays
    // out of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*run)();
        const char* message;
    };
    const Case cases[] = {
        {"stale reference after torture free",
         [] {
             recycle(RecycleMode::Torture);
             Series* lost = make_block(1);
             collect();
             // The root cell makes the next collection reach a series that the previous one freed.
             set_series(root_cell(), TypeBlock, lost, 0);
             collect();
         },
         "recycling invalid memory"},
        {"cell code past the last datatype",
         [] {
             ValueCell* cell = root_cell();
             cell->type = 60;
             collect();
         },
         "Invalid data type during recycle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There is no fixture here, so the child sets up the words itself. The message is matched
        // against standard error, and the exit status must be 100.
        EXPECT_EXIT(
            {
                host_options().flags |= OptNoWindow;
                set_fatal_message_box(false);
                init_words();
                c.run();
            },
            ::testing::ExitedWithCode(100), c.message);
    }
}

// --- open ports ----------------------------------------------------------------

namespace {

std::vector<uint32_t> g_closed;  // contexts of the ports closed, in order
uint32_t g_failing = 0;          // the port whose close raises

// Follows the port's state slot to its state object, then that object's flags slot; the port must
// have a state object.
ValueCell* state_flags(Context* port) {
    const ValueCell* state = block_at(context_values(port), PortStateSlot);
    return block_at(context_values(cell_context(state)), StateFlagsSlot);
}

// Behaves as the port layer's close does: clears the state flags to the
// closed bit and takes the port off the list. Evaluation would clobber the
// shared result cell, so this does too.
void fake_close(ValueCell* port, ValueCell* list_cell) {
    Context* context = cell_context(port);
    // Recorded before the possible raise, so a close that fails still shows up in the order of
    // closes.
    g_closed.push_back(context_handle(context));
    set_integer(result_cell(), -1);
    g_memory.ballast = 0;
    make_block(8);  // closing allocates, and here collects: the port must survive it
    if (context_handle(context) == g_failing) {
        // Leaves an object frame and a guard behind before raising, so the caller has to unwind
        // both stacks.
        push_object_frame(context);
        guard_push(make_block(1));
        raise(ErrorCode::NoValue);
    }
    set_integer(state_flags(context), 0x400);
    Series* list = cell_series(list_cell);
    for (uint32_t i = 0; i < list->tail; ++i)
        if (block_at(list, i)->d1 == port->d1) remove_units(list, i, 1);
}

ValueCell* g_list_cell = nullptr;

class OpenPorts : public Collector {
protected:
    void SetUp() override {
        Collector::SetUp();
        // The root cell is taken once and shared by the tests of this fixture; each one gives it a
        // fresh list.
        if (!g_list_cell) g_list_cell = root_cell();
        set_series(g_list_cell, TypeBlock, make_block(8), 0);
        set_open_port_list(g_list_cell);
        set_port_close_action([](ValueCell* port) { fake_close(port, g_list_cell); });
        g_closed.clear();
        g_failing = 0;
    }
    // Unhooks the list and the close action before the cell is emptied, so collections in later
    // tests neither flag nor close these ports.
    void TearDown() override {
        set_open_port_list(nullptr);
        set_port_close_action(nullptr);
        set_none(g_list_cell);
    }

    // A port whose state object holds [flags], appended to the open-port
    // list and referenced from nowhere else.
    static Context* open_port(uint32_t flags) {
        // The guards protect the half-built state and port from the allocations below; they end on
        // return, leaving the list as the only reference.
        GuardScope scope;
        Context* state = keep_alive(make_context(nullptr, 2, false));
        set_slot_word(block_at(context_words(state), 0), TypeWord, intern("self"));
        set_slot_word(block_at(context_words(state), 1), TypeWord, intern("flags"));
        set_object(block_at(context_values(state), 0), state);
        set_integer(block_at(context_values(state), 1), static_cast<int32_t>(flags));
        // Just enough slots for PortStateSlot to be the last one.
        Context* port = keep_alive(make_context(nullptr, PortStateSlot + 1, false));
        for (uint32_t i = 0; i <= PortStateSlot; ++i)
            set_slot_word(block_at(context_words(port), i), TypeWord, intern("port-field"));
        set_object(block_at(context_values(port), 0), port);
        set_object(block_at(context_values(port), PortStateSlot), state);
        ValueCell cell;
        set_port(&cell, port);
        append_units(cell_series(g_list_cell), &cell, 1);
        return port;
    }

    static bool has(Context* port, uint32_t bit) { return state_flags(port)->d1 & bit; }
};

}  // namespace

TEST_F(OpenPorts, AnUnreferencedPortIsFlaggedThenClosedAtTheSafePoint) {
    Context* kept = open_port(0x200);
    ValueCell kept_cell;
    set_port(&kept_cell, kept);
    save_push(&kept_cell);  // a variable still refers to it
    Context* lost = open_port(0x200);
    // This port is unreferenced too, but it already carries the closed bit, which exempts it from
    // flagging.
    Context* process = open_port(0x200 | PortClosedByCollector);  // a standard handle

    collect();
    EXPECT_TRUE(has(lost, PortToBeClosed));
    EXPECT_FALSE(has(kept, PortToBeClosed));
    EXPECT_FALSE(has(process, PortToBeClosed));
    EXPECT_TRUE(g_closed.empty()) << "nothing is closed inside a collection";
    EXPECT_NE(lost->values, 0u) << "the list keeps it alive until it is closed";
    EXPECT_TRUE(ports_awaiting_close());

    close_flagged_ports();
    ASSERT_EQ(g_closed, std::vector<uint32_t>{context_handle(lost)});
    EXPECT_TRUE(has(lost, PortClosedByCollector));
    EXPECT_FALSE(has(lost, PortToBeClosed));
    EXPECT_FALSE(ports_awaiting_close());
    // The kept and the process port remain; only the lost one was taken off.
    EXPECT_EQ(cell_series(g_list_cell)->tail, 2u);

    collect();
    EXPECT_EQ(lost->values, 0u) << "off the list, nothing refers to it";
    EXPECT_FALSE(has(kept, PortToBeClosed));
    close_flagged_ports();
    EXPECT_EQ(g_closed.size(), 1u);
}

TEST_F(OpenPorts, AnErrorInOneCloseIsContained) {
    // Opened first, so its error comes before the other port's close and would prevent it if it
    // escaped the loop.
    Context* failing = open_port(0x200);
    Context* fine = open_port(0x200);
    g_failing = context_handle(failing);
    collect();
    // Set after the collection and before the closes, each of which overwrites the cell with -1.
    set_integer(result_cell(), 42);
    const GuardTops tops = guard_tops();
    const uint32_t depth = object_frame_depth();

    close_flagged_ports();
    EXPECT_EQ(g_closed, (std::vector<uint32_t>{context_handle(failing), context_handle(fine)}));
    EXPECT_TRUE(has(failing, PortClosedByCollector)) << "still counted as closed";
    EXPECT_FALSE(has(failing, PortToBeClosed));
    EXPECT_TRUE(has(fine, PortClosedByCollector));
    EXPECT_EQ(guard_tops().blocks, tops.blocks);
    EXPECT_EQ(guard_tops().saves, tops.saves);
    EXPECT_EQ(object_frame_depth(), depth);
    EXPECT_EQ(cell_int(result_cell()), 42) << "the shared cells are as they were";

    // The raise came before the removal, so the failing port is still listed and unreferenced; its
    // closed bit is what stops another attempt.
    collect();
    EXPECT_FALSE(has(failing, PortToBeClosed)) << "never flagged again";
}

// The hash! index as scripts cannot see it: bucket counts and growth.

#include <gtest/gtest.h>

#include <string>

#include "test_eval.h"
#include "types/series_internal.h"

namespace {

// The hash! that the global word `h` holds after [source].
const ValueCell* hash_after(const std::string& source) {
    EXPECT_NE(eval_text(source).rfind("error", 0), 0u) << source;
    ValueCell h = *scan_text("h", 1);
    Series* b = cell_series(&h);
    bind_block(global_context(), block_at(b, 0), true);
    const ValueCell* value = get_var(block_at(b, 0));
    EXPECT_EQ(value->type, TypeHash);
    return value;
}

uint32_t buckets_after(const std::string& source) { return hash_bucket_count(hash_after(source)); }

TEST(HashIndex, SizeFollowsTheBlock) {
    EXPECT_EQ(hash_table_size(0), 256u);
    EXPECT_EQ(hash_table_size(256), 256u);
    EXPECT_EQ(hash_table_size(257), 1024u);
    EXPECT_EQ(hash_table_size(4096), 4096u);
    EXPECT_EQ(buckets_after("h: make hash! [a b]"), 256u);
    EXPECT_EQ(buckets_after("b: make block! 0 insert/dup b [k] 300 h: make hash! b"), 1024u);
    // Growth by insertion has a later threshold than make: 300 values given to make need 1024
    // buckets, yet 511 inserted ones stay in 256. The next row adds the 512th and moves to 1024,
    // so it depends on the h left here.
    EXPECT_EQ(buckets_after("h: make hash! [] insert/dup h [k] 511"), 256u);
    EXPECT_EQ(buckets_after("insert h 'k"), 1024u);
    EXPECT_EQ(eval_text("index? find/last h 'k"), "512");
}

TEST(HashIndex, BucketsSpreadAndFoldCase) {
    boot_interpreter();
    ValueCell a, b;
    make_string_value(&a, "Key", 3);
    ValueSave keep_a(&a);
    make_string_value(&b, "kEY", 3);
    ValueSave keep_b(&b);
    EXPECT_EQ(hash_value(&a, 256), hash_value(&b, 256));
    ValueCell x, y;
    set_integer(&x, 5);
    set_integer(&y, 261);
    // Integers map to their value modulo the size, plus one: 5 gives 6, and 261 leaves 5 and also
    // gives 6.
    EXPECT_EQ(hash_value(&x, 256), 6u);
    EXPECT_EQ(hash_value(&y, 256), 6u);
    set_logic(&x, true);
    set_logic(&y, false);
    EXPECT_NE(hash_value(&x, 256), hash_value(&y, 256));
}

// Tags stop when the block outgrows them and come back with the next
// rebuild of a block short enough; lookups answer alike either way.
TEST(HashIndex, TagsFollowTheBlockLength) {
    boot_interpreter();
    const uint32_t old = set_hash_tag_limit(6);
    EXPECT_TRUE(hash_index_tagged(hash_after("h: make hash! [a 1 b 2 c 3]")));
    EXPECT_FALSE(hash_index_tagged(hash_after("insert h [d 4]")));
    EXPECT_EQ(eval_text("reduce [select h 'a select h 'd select h 'e]"), "[1 4 none]");
    EXPECT_FALSE(hash_index_tagged(hash_after("remove/part h 4")));
    EXPECT_TRUE(hash_index_tagged(hash_after("sort/skip h 2")));
    EXPECT_EQ(eval_text("reduce [select h 'd select h 'a select h 'b select h 'c]"), "[none none 2 3]");
    set_hash_tag_limit(old);
    EXPECT_TRUE(hash_index_tagged(hash_after("h: make hash! [a 1 b 2 c 3 d 4]")));
}

}  // namespace

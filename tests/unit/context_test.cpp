#include "base/fatal.h"
#include "values/context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "boot/host.h"
#include "cell_builders.h"
#include "eval/error.h"
#include "values/collector.h"
#include "values/symbols.h"
#include "values/well_known.h"

namespace {

// Turns a raised error into a plain number that a test can compare. The result is 0 when f returns
// normally, so a missing error shows up as a mismatch such as 0 against 309. Exceptions of other
// types pass through.
template <typename F>
int raised_number(F f) {
    try {
        f();
    } catch (const RaisedError&) {
        // The number comes from the shared error state and not from the exception object, so it
        // has to be read before anything else raises.
        return last_error_number();
    }
    return 0;
}

// The scope member is constructed before SetUp and destroyed after the test body, so it spans the
// series that the body guards. init_words runs again for each test in the same process and
// therefore has to tolerate repeated calls.
class Words : public ::testing::Test {
protected:
    void SetUp() override { init_words(); }
    GuardScope m_scope;
};

}  // namespace

// Checks both directions of the table. The sample rows tie an enumerator to its spelling, which
// catches a shift that the round trip alone would miss if both lookups were shifted alike.
TEST_F(Words, WellKnownWordsKeepTheirOrderAndNumbers) {
    struct Case {
        Sym sym;
        const char* text;
    };
    const Case cases[] = {{Sym::Event, "event"},   {Sym::Tcp, "tcp"},        {Sym::Minus, "-"},
                          {Sym::Bar, "|"},         {Sym::CharPtr, "char*"},  {Sym::CallbackType, "callback!"},
                          {Sym::None, "none"},     {Sym::FullPath, "full-path"}, {Sym::Child, "child"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(well_known(c.sym), canonical(find_symbol(c.text)));
    }
    for (unsigned i = 0; i < static_cast<unsigned>(Sym::Count); ++i) {
        const Sym s = static_cast<Sym>(i);
        // Stops at the first mismatch, because one misplaced entry would usually displace the
        // entries after it too.
        ASSERT_EQ(well_known_sym(well_known(s)), s) << i;
    }
    // Sym::Count doubles as the answer for a word that is not in the table.
    EXPECT_EQ(well_known_sym(canonical(intern("not-well-known"))), Sym::Count);
}

// Operator words must have consecutive canonical numbers. Both ends of the range are inclusive,
// hence the + 1: a lowest of 40 and a highest of 42 would mean three operators.
TEST_F(Words, OperatorWordsFormOneRange) {
    const OperatorRange range = operator_range();
    EXPECT_EQ(range.highest - range.lowest + 1, static_cast<uint32_t>(OpWord::Count));
    for (unsigned i = 0; i < static_cast<unsigned>(OpWord::Count); ++i) {
        const OpWord op = static_cast<OpWord>(i);
        EXPECT_EQ(operator_of(operator_word(op)), op) << i;
    }
    // The minus sign has an enumerator in both Sym and OpWord, and the two must lead to the same
    // canonical number.
    EXPECT_EQ(operator_word(OpWord::Subtract), well_known(Sym::Minus));
    EXPECT_EQ(canonical(find_symbol(">=")), operator_word(OpWord::GreaterOrEqual));
    EXPECT_FALSE(is_operator_word(well_known(Sym::Tcp)));
    // Zero must not fall inside the operator range.
    EXPECT_FALSE(is_operator_word(0));
}

TEST_F(Words, BaseObjectIsSelfOnly) {
    Context* base = base_object();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(context_words(base)->tail, 1u);
    const ValueCell* self = block_at(context_values(base), 0);
    EXPECT_EQ(self->type, TypeObject);
    EXPECT_EQ(cell_context(self), base);
    // The self cell keeps the handle of the object's body block in d2. For the base object that
    // body is two cells: a set-word and a word bound to the base object itself.
    Series* body = series_from_handle(self->d2);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->tail, 2u);
    EXPECT_EQ(block_at(body, 0)->type, TypeSetWord);
    EXPECT_EQ(word_context(block_at(body, 1)), base);

    // With neither a body nor a prototype the new object still gets a self slot. It adds no words,
    // so it reuses the base object's word list and has only its values to itself.
    Context* plain = make_object(nullptr, 0, nullptr, ObjectMode::Construct);
    const ValueCell* own = block_at(context_values(plain), 0);
    EXPECT_EQ(cell_context(own), plain) << "self names the new object, not the prototype";
    EXPECT_EQ(context_words(plain), context_words(base));
}

// A bind call changes only words that the given context knows. This lets several contexts be bound
// one after the other over the same code without undoing each other.
TEST_F(Words, BindingKeepsEarlierBindingsWhereTheContextLacksTheWord) {
    Context* obj = construct({word_cell(TypeSetWord, "kb-field"), int_cell(1)});
    keep_alive(obj);
    Series* code = guarded_block({word_cell(TypeWord, "kb-field"), word_cell(TypeWord, "kb-nowhere")});
    // Binding starts at the cell passed in and runs on through the block. With false as the last
    // argument, words missing from the context are left alone.
    bind_block(obj, block_at(code, 0), false);
    ASSERT_EQ(word_context(block_at(code, 0)), obj);
    EXPECT_FALSE(word_is_bound(block_at(code, 1))) << "not in the object, no add";

    // Neither this context nor the global one knows kb-field at this point, so the two calls below
    // must leave its binding to obj in place.
    Series* names = guarded_block({word_cell(TypeWord, "kb-other")});
    Context* other = context_from_words(global_context(), block_at(names, 0));
    keep_alive(other);
    bind_block(other, block_at(code, 0), false);
    bind_block(global_context(), block_at(code, 0), false);
    EXPECT_EQ(word_context(block_at(code, 0)), obj);
    // For a bound word d2 is the slot index. Slot 0 is self, so the object's first own field is
    // slot 1.
    EXPECT_EQ(block_at(code, 0)->d2, 1u);

    // With true, a missing word is added to the context and then bound. The new slot starts out
    // unset, and get_var_any hands that back where get_var would raise.
    bind_block(global_context(), block_at(code, 0), true);
    EXPECT_EQ(word_context(block_at(code, 1)), global_context());
    EXPECT_EQ(get_var_any(block_at(code, 1))->type, TypeUnset);
}

TEST_F(Words, BindingEntersBlocksAndPathsButNotHashListOrRefinements) {
    Context* obj = construct({word_cell(TypeSetWord, "bw"), int_cell(1)});
    keep_alive(obj);
    struct Case {
        uint8_t container;
        uint32_t index;   // where the nested value starts
        bool first_bound;
        bool second_bound;
    };
    // The row with TypeBlock and index 1 shows that binding enters a nested value at its position:
    // the word at 0 lies before it and stays unbound, the word at 1 is bound. The rows for hash
    // and list expect no binding inside at all.
    const Case cases[] = {
        {TypeBlock, 0, true, true},  {TypeParen, 0, true, true},   {TypePath, 0, true, true},
        {TypeSetPath, 0, true, true}, {TypeLitPath, 0, true, true}, {TypeBlock, 1, false, true},
        {TypeHash, 0, false, false}, {TypeList, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.container) << " index " << c.index);
        // Each case needs fresh blocks, since words bound by one case would still be bound in the
        // next.
        Series* inner = guarded_block({word_cell(TypeGetWord, "bw"), word_cell(TypeLitWord, "bw")});
        Series* outer = guarded_block({word_cell(TypeRefinement, "bw"), word_cell(TypeSetWord, "bw"),
                                       series_cell(c.container, inner, c.index)});
        bind_block(obj, block_at(outer, 0), false);
        EXPECT_FALSE(word_is_bound(block_at(outer, 0))) << "refinements stay as they are";
        EXPECT_EQ(word_context(block_at(outer, 1)), obj);
        EXPECT_EQ(word_is_bound(block_at(inner, 0)), c.first_bound);
        EXPECT_EQ(word_is_bound(block_at(inner, 1)), c.second_bound);
    }
}

// Cell 1 refers to the block from its start and cell 2 refers to it from position 1, so a walk
// that simply followed nested blocks would never finish. Both bind_block and rebind_block have to
// cope with this.
TEST_F(Words, BindingABlockThatContainsItselfEnds) {
    Context* obj = construct({word_cell(TypeSetWord, "cyc"), int_cell(1)});
    keep_alive(obj);
    Series* b = guarded_block({word_cell(TypeWord, "cyc"), int_cell(0), int_cell(0)});
    *block_at(b, 1) = series_cell(TypeBlock, b, 0);
    *block_at(b, 2) = series_cell(TypeParen, b, 1);
    bind_block(obj, block_at(b, 0), false);
    EXPECT_EQ(word_context(block_at(b, 0)), obj);

    Context* copy = make_object(nullptr, 0, obj, ObjectMode::Construct);
    keep_alive(copy);
    // Moves words bound to the last argument over to the first. The word was bound to obj above,
    // so it must now belong to copy.
    rebind_block(copy, block_at(b, 0), obj);
    EXPECT_EQ(word_context(block_at(b, 0)), copy);
}

// A block met again at a lower index is walked again from there, also once
// the walk has entered more blocks than it keeps at hand; the marks a walk
// leaves on the blocks it entered are gone when it ends, so the next walk
// enters them again.
TEST_F(Words, BindingWalksASharedBlockFromItsLowestIndex) {
    Context* obj = construct({word_cell(TypeSetWord, "sh1"), int_cell(1), word_cell(TypeSetWord, "sh2"), int_cell(2)});
    keep_alive(obj);
    for (const uint32_t before : {0u, 40u}) {
        SCOPED_TRACE(::testing::Message() << before << " other blocks first");
        Series* shared = guarded_block({word_cell(TypeWord, "sh1"), word_cell(TypeWord, "sh2")});
        Series* outer = guarded_block({});
        for (uint32_t i = 0; i < before; ++i)
            *append_value(outer) = series_cell(TypeBlock, guarded_block({word_cell(TypeWord, "sh2")}));
        *append_value(outer) = series_cell(TypeBlock, shared, 1);
        *append_value(outer) = series_cell(TypeParen, shared, 1);
        *append_value(outer) = series_cell(TypeBlock, shared, 0);
        bind_block(obj, block_at(outer, 0), false);
        EXPECT_EQ(word_context(block_at(shared, 0)), obj);
        EXPECT_EQ(word_context(block_at(shared, 1)), obj);
        for (uint32_t i = 0; i < outer->tail; ++i) EXPECT_EQ(cell_series(block_at(outer, i))->walk, 0) << i;
        Context* other = construct({word_cell(TypeSetWord, "sh1"), int_cell(3)});
        keep_alive(other);
        bind_block(other, block_at(outer, 0), false);
        EXPECT_EQ(word_context(block_at(shared, 0)), other);
    }
}

// Contexts of a few dozen words look words up by canonical number modulo
// 64, the smallest ones search their list: either way words that share a
// bucket find their own slots.
TEST_F(Words, BindingToASmallContextTellsWordsOfOneBucketApart) {
    char a[16], b[16];
    uint32_t sa = 0, sb = 0;
    for (int i = 0; !sb; ++i) {
        std::snprintf(b, sizeof b, "bucket%d", i);
        const uint32_t s = canonical(intern(b));
        if (!sa) {
            std::snprintf(a, sizeof a, "%s", b);
            sa = s;
        } else if (s % 64 == sa % 64) {
            sb = s;
        }
    }
    for (const int fillers : {0, 12}) {
        SCOPED_TRACE(::testing::Message() << fillers << " other words");
        Series* body = guarded_block({word_cell(TypeSetWord, "other"), int_cell(0), word_cell(TypeSetWord, a),
                                      int_cell(1), word_cell(TypeSetWord, b), int_cell(2)});
        for (int i = 0; i < fillers; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "filler%d", i);
            *append_value(body) = word_cell(TypeSetWord, name);
            *append_value(body) = int_cell(9);
        }
        Context* obj = make_object(body, 0, nullptr, ObjectMode::Construct);
        keep_alive(obj);
        Series* code = guarded_block({word_cell(TypeWord, b), word_cell(TypeWord, a), word_cell(TypeWord, "unrelated")});
        bind_block(obj, block_at(code, 0), false);
        EXPECT_EQ(cell_int(get_var(block_at(code, 0))), 2);
        EXPECT_EQ(cell_int(get_var(block_at(code, 1))), 1);
        EXPECT_FALSE(word_is_bound(block_at(code, 2)));
    }
}

// An object's word list can be shared while its values are separate. Setting sh-a to 3 in the
// derived object leaves the prototype at 1, and sh-b is inherited as 2.
TEST_F(Words, ObjectsShareTheWordListUnlessASetWordIsNew) {
    Context* proto = construct({word_cell(TypeSetWord, "sh-a"), int_cell(1), word_cell(TypeSetWord, "sh-b"), int_cell(2)});
    keep_alive(proto);
    Context* same = construct({word_cell(TypeSetWord, "sh-a"), int_cell(3)}, proto);
    keep_alive(same);
    EXPECT_EQ(context_words(same), context_words(proto));
    EXPECT_EQ(cell_int(field(same, "sh-a")), 3);
    EXPECT_EQ(cell_int(field(same, "sh-b")), 2);
    EXPECT_EQ(cell_int(field(proto, "sh-a")), 1);

    // The body introduces three new words, so the shared list no longer fits and the object needs
    // its own: self, two inherited words and three new ones make 6. sh-c appears twice but gets
    // one slot, and the later value 5 wins.
    Context* wider = construct({word_cell(TypeSetWord, "sh-c"), int_cell(4), word_cell(TypeSetWord, "sh-c"),
                                int_cell(5), word_cell(TypeSetWord, "sh-d"), word_cell(TypeSetWord, "sh-e"),
                                int_cell(6)},
                               proto);
    keep_alive(wider);
    EXPECT_NE(context_words(wider), context_words(proto));
    EXPECT_EQ(context_words(wider)->tail, 6u) << "self a b, then c d e once each";
    EXPECT_EQ(context_values(wider)->tail, 6u);
    EXPECT_EQ(cell_int(field(wider, "sh-c")), 5);
    EXPECT_EQ(cell_int(field(wider, "sh-d")), 6) << "chained set-words share the value";
    EXPECT_EQ(cell_int(field(wider, "sh-e")), 6);
    // The derived object records its prototype as its parent.
    EXPECT_EQ(context_from_handle(wider->parent), proto);
    for (uint32_t i = 0; i < context_values(wider)->tail; ++i)
        EXPECT_TRUE(block_at(context_values(wider), i)->flags1 & FlagUntouched) << i;
}

// Construct mode evaluates nothing. The words none, off, false, on and true become values whatever
// their case, get-words and lit-words become plain words, set-paths and lit-paths become plain
// paths, and a paren is stored as it is.
TEST_F(Words, ConstructStoresValuesLiterally) {
    Series* path = guarded_block({word_cell(TypeWord, "cv-x")});
    // A logic of -1 means that the row expects no logic value, so that check is skipped.
    struct Case {
        ValueCell given;
        uint8_t stored_type;
        int32_t logic;  // for logic results
    };
    const Case cases[] = {
        {word_cell(TypeWord, "none"), TypeNone, -1},     {word_cell(TypeWord, "off"), TypeLogic, 0},
        {word_cell(TypeWord, "false"), TypeLogic, 0},    {word_cell(TypeWord, "on"), TypeLogic, 1},
        {word_cell(TypeWord, "TRUE"), TypeLogic, 1},     {word_cell(TypeWord, "cv-plain"), TypeWord, -1},
        {word_cell(TypeGetWord, "cv-g"), TypeWord, -1},  {word_cell(TypeLitWord, "cv-l"), TypeWord, -1},
        {series_cell(TypeSetPath, path), TypePath, -1},  {series_cell(TypeLitPath, path), TypePath, -1},
        {series_cell(TypeParen, path), TypeParen, -1},   {int_cell(7), TypeInteger, -1},
    };
    for (const Case& c : cases) {
        Context* obj = construct({word_cell(TypeSetWord, "cv-slot"), c.given});
        keep_alive(obj);
        const ValueCell* v = field(obj, "cv-slot");
        SCOPED_TRACE(int(c.given.type));
        EXPECT_EQ(v->type, c.stored_type);
        if (c.logic >= 0) {
            EXPECT_EQ(static_cast<int32_t>(v->d1), c.logic);
        }
        if (c.stored_type == TypeWord) {
            EXPECT_EQ(v->d1, c.given.d1) << "keeps its own spelling";
        }
    }
    Context* trailing = construct({word_cell(TypeSetWord, "cv-last")});
    EXPECT_EQ(field(trailing, "cv-last")->type, TypeUnset) << "a set-word with no value keeps its slot as it was";
}

namespace {

// A function! cell {spec, argument context, body} with one argument [arg];
// the body [arg field] has `field` bound to [object] and `arg` to the
// argument context.
ValueCell make_test_function(Context* object) {
    // This scope ends on return, so the caller has to store the returned cell somewhere reachable
    // before a collection can run. The test does so at once, in a field of the kept prototype.
    GuardScope scope;
    Series* spec = guarded_block({word_cell(TypeWord, "fn-arg")});
    Context* args = make_context(global_context(), 1, false);
    guard_push(context_values(args));
    // An argument context has no self slot here: the single argument sits in slot 0.
    set_slot_word(block_at(context_words(args), 0), TypeWord, intern("fn-arg"));
    args->flags |= ContextInUse;  // as if the function were running
    Series* body = guarded_block({word_cell(TypeWord, "fn-arg"), word_cell(TypeWord, "cp-field")});
    // The two calls complement each other. The object claims cp-field and leaves fn-arg unbound,
    // then the argument context claims fn-arg and leaves cp-field bound to the object.
    bind_block(object, block_at(body, 0), false);
    bind_block(args, block_at(body, 0), false);
    ValueCell f;
    reset_cell(&f, TypeFunction);
    f.d1 = series_handle(spec);
    f.d2 = context_handle(args);
    f.d3 = series_handle(body);
    return f;
}

}  // namespace

// Covers what make_object does with inherited values of each kind: blocks, strings, bitsets and
// hashes are copied, functions are partly copied, and objects are shared. Copied code must refer
// to the new object wherever it referred to the prototype.
TEST_F(Words, PrototypeValuesAreCopiedAndRebound) {
    // The zeros only reserve slots. The real values are written straight into the fields below,
    // because a body cannot already hold words bound to the object it is creating.
    Context* proto = construct({word_cell(TypeSetWord, "cp-field"), int_cell(1), word_cell(TypeSetWord, "cp-block"),
                                int_cell(0), word_cell(TypeSetWord, "cp-text"), int_cell(0),
                                word_cell(TypeSetWord, "cp-bits"), int_cell(0), word_cell(TypeSetWord, "cp-hash"),
                                int_cell(0), word_cell(TypeSetWord, "cp-fn"), int_cell(0),
                                word_cell(TypeSetWord, "cp-obj"), int_cell(0)});
    keep_alive(proto);

    Series* nested = guarded_block({word_cell(TypeWord, "cp-field")});
    Series* blk = guarded_block({word_cell(TypeWord, "cp-field"), series_cell(TypeBlock, nested)});
    // Binds the nested block as well, since blk holds it as a block value.
    bind_block(proto, block_at(blk, 0), false);
    *field(proto, "cp-block") = series_cell(TypeBlock, blk, 1);
    *field(proto, "cp-text") = series_cell(TypeString, make_string("abc", 3));
    ValueCell bits;
    set_series(&bits, TypeBitset, make_string("\x0F\xF0", 2));
    *field(proto, "cp-bits") = bits;
    Series* hashed = guarded_block({int_cell(1)});
    ValueCell hash = series_cell(TypeHash, hashed);
    // A hash cell refers to two series: its values through d1 and an extra one through d3. Both
    // have to be copied, or the two hashes would share the extra series.
    hash.d3 = series_handle(make_series(4, 4));
    *field(proto, "cp-hash") = hash;
    *field(proto, "cp-fn") = make_test_function(proto);
    ValueCell inner_obj;
    set_object(&inner_obj, base_object());
    *field(proto, "cp-obj") = inner_obj;

    // With a null body each field comes from the prototype.
    Context* obj = make_object(nullptr, 0, proto, ObjectMode::Construct);
    keep_alive(obj);
    recycle(RecycleMode::Collect);  // everything the copy holds must be reachable from it

    const ValueCell* b = field(obj, "cp-block");
    EXPECT_NE(b->d1, field(proto, "cp-block")->d1);
    EXPECT_EQ(cell_index(b), 1u) << "the copy keeps the value's position";
    Series* b_copy = cell_series(b);
    EXPECT_EQ(word_context(block_at(b_copy, 0)), obj);
    Series* nested_copy = cell_series(block_at(b_copy, 1));
    EXPECT_NE(nested_copy, nested);
    EXPECT_EQ(word_context(block_at(nested_copy, 0)), obj) << "nested blocks are re-bound too";
    EXPECT_EQ(word_context(block_at(blk, 0)), proto) << "the prototype's block is untouched";

    for (const char* name : {"cp-text", "cp-bits"}) {
        SCOPED_TRACE(name);
        const ValueCell* mine = field(obj, name);
        const ValueCell* theirs = field(proto, name);
        ASSERT_NE(mine->d1, theirs->d1) << "a string or bitset is never shared with the prototype";
        EXPECT_EQ(cell_series(mine)->tail, cell_series(theirs)->tail);
        // Builds the strings from pointer and tail, so the comparison does not depend on a
        // terminator or stop at a zero byte.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(cell_series(mine)->data), cell_series(mine)->tail),
                  std::string(reinterpret_cast<char*>(cell_series(theirs)->data), cell_series(theirs)->tail));
    }
    const ValueCell* h = field(obj, "cp-hash");
    EXPECT_NE(h->d1, hash.d1);
    EXPECT_NE(h->d3, hash.d3);
    EXPECT_EQ(cell_extra(h)->width, 4);

    // A copied function keeps the spec handle but gets its own argument context and body. The word
    // list of the argument context can still be shared, since only the values differ from one
    // function to the other.
    const ValueCell* f = field(obj, "cp-fn");
    const ValueCell* g = field(proto, "cp-fn");
    ASSERT_EQ(f->type, TypeFunction);
    EXPECT_EQ(f->d1, g->d1) << "the spec is shared";
    ASSERT_NE(f->d2, g->d2) << "the argument context is cloned";
    Context* args = context_from_handle(f->d2);
    EXPECT_EQ(args->words, context_from_handle(g->d2)->words);
    EXPECT_FALSE(args->flags & ContextInUse) << "no call runs in the clone";
    ASSERT_NE(f->d3, g->d3);
    Series* body = series_from_handle(f->d3);
    EXPECT_EQ(word_context(block_at(body, 0)), args);
    // In the copied body fn-arg points to the cloned argument context and cp-field to the new
    // object, while the line below checks that the prototype's body still points to the prototype.
    EXPECT_EQ(word_context(block_at(body, 1)), obj);
    EXPECT_EQ(word_context(block_at(series_from_handle(g->d3), 1)), proto);

    EXPECT_EQ(field(obj, "cp-obj")->d1, inner_obj.d1) << "objects are shared, not copied";
}

// Keeps three failures apart: 309 for a word without a context, 300 for reading a bound word whose
// slot is unset, and 325 for assigning to a protected word.
TEST_F(Words, VariablesReportUnboundUnsetAndProtected) {
    Context* obj = construct({word_cell(TypeSetWord, "pv-locked"), int_cell(1), word_cell(TypeSetWord, "pv-free"),
                              int_cell(2), word_cell(TypeSetWord, "pv-unset"), int_cell(0)});
    keep_alive(obj);
    set_unset(field(obj, "pv-unset"));
    // The first three cells are a word, a set-word and a get-word for the same slot, which the
    // protection checks below rely on.
    Series* code = guarded_block({word_cell(TypeWord, "pv-locked"), word_cell(TypeSetWord, "pv-locked"),
                                  word_cell(TypeGetWord, "pv-locked"), word_cell(TypeWord, "pv-free"),
                                  word_cell(TypeWord, "pv-unset"), word_cell(TypeWord, "pv-unbound")});
    bind_block(obj, block_at(code, 0), false);
    ValueCell* locked = block_at(code, 0);
    ValueCell* free_word = block_at(code, 3);
    ValueCell* unset_word = block_at(code, 4);
    ValueCell* unbound = block_at(code, 5);
    const ValueCell nine = int_cell(9);

    EXPECT_EQ(raised_number([&] { get_var(unbound); }), 309);
    EXPECT_EQ(raised_number([&] { set_var(unbound, &nine); }), 309);
    EXPECT_EQ(raised_number([&] { protect_word(unbound, true); }), 309);
    EXPECT_EQ(raised_number([&] { get_var(unset_word); }), 300);
    // Reading the same unset slot without the check returns its cell instead of raising.
    EXPECT_EQ(get_var_any(unset_word)->type, TypeUnset);

    EXPECT_TRUE(field(obj, "pv-free")->flags1 & FlagUntouched);
    set_var(free_word, &nine);
    EXPECT_EQ(cell_int(get_var(free_word)), 9);
    EXPECT_FALSE(field(obj, "pv-free")->flags1 & FlagUntouched) << "assignment clears untouched";

    protect_word(locked, true);
    // Protection belongs to the slot and not to the cell it was set through, so all three word
    // forms are refused.
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(raised_number([&] { set_var(block_at(code, i), &nine); }), 325);
    }
    EXPECT_EQ(cell_int(get_var(locked)), 1) << "a refused assignment changes nothing";
    // Protection is lifted through the set-word, the assignment goes through the get-word and the
    // result is read through the plain word, which again shows that they share one slot.
    protect_word(block_at(code, 1), false);
    set_var(block_at(code, 2), &nine);
    EXPECT_EQ(cell_int(get_var(locked)), 9);
}

// Of the five cells only the plain word and the set-word become slots; the refinement, the integer
// and the lit-word are skipped. No self slot is added, so the tail is 2.
TEST_F(Words, ContextsFromWordsAndClones) {
    Series* names = guarded_block({word_cell(TypeWord, "use-a"), word_cell(TypeSetWord, "use-b"),
                                   word_cell(TypeRefinement, "use-c"), int_cell(1), word_cell(TypeLitWord, "use-d")});
    Context* use = context_from_words(global_context(), block_at(names, 0));
    keep_alive(use);
    Series* words = context_words(use);
    ASSERT_EQ(words->tail, 2u);
    EXPECT_EQ(context_values(use)->tail, 2u);
    // The set-word is stored as a plain word that is marked unbound, with its canonical number in
    // d3.
    EXPECT_EQ(block_at(words, 1)->type, TypeWord);
    EXPECT_TRUE(block_at(words, 1)->flags1 & FlagUnbound);
    EXPECT_EQ(block_at(words, 1)->d3, canonical(intern("use-b")));
    EXPECT_EQ(block_at(context_values(use), 0)->type, TypeUnset);
    EXPECT_EQ(context_from_handle(use->parent), global_context());

    Series* inner = guarded_block({int_cell(5)});
    *block_at(context_values(use), 0) = series_cell(TypeBlock, inner);
    // The flag decides only whether the clone gets its own word list. In both cases the nested
    // block must be a new series.
    for (bool copy_words : {false, true}) {
        Context* c = clone_context(use, copy_words);
        keep_alive(c);
        EXPECT_EQ(c->parent, use->parent);
        EXPECT_EQ(c->words == use->words, !copy_words);
        EXPECT_NE(block_at(context_values(c), 0)->d1, series_handle(inner)) << "values are copied deep";
    }
}

namespace {

// Written by fake_evaluator and read by the test once make_object has returned.
Context* g_seen_object = nullptr;
uint32_t g_seen_depth = 0;

// Stands in for the evaluator: each set-word takes the integer after it.
void fake_evaluator(Series* body, uint32_t index, Context* object) {
    g_seen_object = object;
    g_seen_depth = object_frame_depth();
    // Frames are indexed from 0, so the innermost one is at depth - 1. It must already name the
    // object while the body runs.
    EXPECT_EQ(object_frame_at(g_seen_depth - 1)->context, context_handle(object));
    for (uint32_t i = index; i < body->tail; ++i) {
        ValueCell* w = block_at(body, i);
        ValueCell* v = block_at(body, i + 1);  // the end cell after the last value
        if (w->type == TypeSetWord && v->type == TypeInteger) set_var(w, v);
        // Gives the failing case a way to raise from inside the body. The test expects this error
        // as number 300.
        if (w->type == TypeWord && canonical(w->d1) == canonical(intern("ev-fail"))) raise1(ErrorCode::NoValue, w);
    }
}

}  // namespace

TEST_F(Words, EvaluateModeRunsTheBodyInsideAnObjectFrame) {
    // The evaluator hook is shared by the whole process, so the old one is saved here and put back
    // at the end.
    const ObjectBodyEvaluator previous = object_body_evaluator();
    set_object_body_evaluator(fake_evaluator);
    const uint32_t depth = object_frame_depth();
    // The leading integer is there to be skipped: make_object is given index 1, so evaluation
    // starts at the set-word.
    Series* body = guarded_block({int_cell(0), word_cell(TypeSetWord, "ev-a"), int_cell(4)});
    Context* obj = make_object(body, 1, nullptr, ObjectMode::Evaluate);
    EXPECT_EQ(g_seen_object, obj);
    EXPECT_EQ(g_seen_depth, depth + 1);
    EXPECT_EQ(object_frame_depth(), depth);
    EXPECT_EQ(cell_int(field(obj, "ev-a")), 4);
    // fake_evaluator assigns through set_var, which clears the untouched flag, so the flag can be
    // present here only if make_object sets it after the evaluator returns.
    EXPECT_TRUE(field(obj, "ev-a")->flags1 & FlagUntouched) << "set after the body has run";
    EXPECT_EQ(block_at(context_values(obj), 0)->d2, series_handle(body));

    Series* failing = guarded_block({word_cell(TypeSetWord, "ev-a"), int_cell(1), word_cell(TypeWord, "ev-fail")});
    // The error leaves make_object as an exception, and the object frame has to be popped on that
    // path too, or the depth would stay one too high.
    EXPECT_EQ(raised_number([&] { make_object(failing, 0, nullptr, ObjectMode::Evaluate); }), 300);
    EXPECT_EQ(object_frame_depth(), depth);
    set_object_body_evaluator(previous);
}

TEST_F(Words, GlobalContextRaises903WhenFull) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child process: filling the global context would leave no room
    // for the other tests.
    EXPECT_EXIT(
        {
            int number = 0;
            for (int i = 0; number == 0 && i < 9000; ++i) {
                // A new name on each pass makes bind_word add a slot each time, until one call
                // raises and ends the loop. The limit of 9000 has to exceed the free slots;
                // otherwise number stays 0 and the child exits with 1.
                const std::string name = "g903-" + std::to_string(i);
                ValueCell w = word_cell(TypeWord, name.c_str());
                number = raised_number([&] { bind_word(global_context(), &w, true); });
            }
            const bool full = context_words(global_context())->tail == GlobalCapacity;
            std::exit(number == 903 && full ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Global names are compared by canonical number, so a second definition that differs only in case
// still counts as a duplicate.
TEST_F(Words, DefiningAGlobalTwiceIsBootError950) {
    ValueCell* cell = define_global("defined-once", TypeInteger, 12);
    EXPECT_EQ(cell->type, TypeInteger);
    ValueCell w = word_cell(TypeWord, "DEFINED-ONCE");
    bind_word(global_context(), &w, false);
    // Compares addresses: get_var returns the slot itself, the same cell that define_global handed
    // out.
    EXPECT_EQ(get_var(&w), cell) << "found through the global index by canonical number";
    // In this style the child starts the test again from the top, so the first definition also
    // exists there before the second one is tried. The message shows the spelling of the second
    // attempt.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            host_options().flags |= OptNoWindow;
            set_fatal_message_box(false);
            define_global("Defined-Once", TypeNone, 0);
        },
        ::testing::ExitedWithCode(100), "Boot Error 950: Defined-Once");
}

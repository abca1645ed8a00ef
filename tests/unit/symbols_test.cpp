/*
 * Interns spellings and checks that each keeps its own symbol number, while those differing only
 * in case share one canonical number, that of the first interned. Aliasing then moves whole groups
 * under another word, and bulk interning makes the hash grow. The tests pass no table around, so
 * each uses its own spelling prefix to start from unused words.
 */
#include "values/symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "values/context.h"

TEST(Symbols, CaseVariantsShareTheFirstCanonical) {
    struct Case {
        const char* later;
        bool same_symbol;
        bool same_canonical;
    };
    const uint32_t first = intern("sym-foo");
    const Case cases[] = {
        {"sym-foo", true, true},   {"Sym-Foo", false, true}, {"SYM-FOO", false, true},
        {"sym-fo", false, false}, {"sym-foo2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later);
        const uint32_t sym = intern(c.later);
        EXPECT_EQ(sym == first, c.same_symbol);
        EXPECT_EQ(canonical(sym) == first, c.same_canonical);
        EXPECT_EQ(intern(c.later), sym) << "interning again must find the same spelling";
        EXPECT_STREQ(symbol_name(sym), c.later);
    }
    EXPECT_EQ(canonical(first), first);
}

TEST(Symbols, AliasJoinsAGroupOrRefuses) {
    init_words();
    const uint32_t base = intern("alias-base");
    const uint32_t joined = alias(base, "alias-new");
    ASSERT_NE(joined, 0u);
    EXPECT_EQ(canonical(joined), canonical(base));
    EXPECT_EQ(canonical(intern("ALIAS-NEW")), canonical(base)) << "later case variants follow the alias";

    // A spelling that already has case variants brings them along.
    const uint32_t grouped = intern("alias-grouped");
    // Interned before the alias call, so two existing symbols must change canonical, not just the
    // spelling passed in.
    const uint32_t variant = intern("Alias-Grouped");
    ASSERT_NE(alias(base, "alias-grouped"), 0u);
    EXPECT_EQ(canonical(grouped), canonical(base));
    EXPECT_EQ(canonical(variant), canonical(base));

    define_global("alias-defined", TypeNone, 0);
    const char* refused[] = {
        "Alias-Base",     // a variant of the word itself
        "alias-new",      // already a variant
        "alias-defined",  // has a global slot
    };
    for (const char* text : refused) EXPECT_EQ(alias(base, text), 0u) << text;
    // Zero and a number past the last symbol name no word to join, so both get the refusal value
    // 0.
    EXPECT_EQ(alias(0, "alias-nothing"), 0u);
    EXPECT_EQ(alias(symbol_count() + 10, "alias-nothing"), 0u);
}

TEST(Symbols, HashGrowthKeepsEverySymbolFindable) {
    const uint32_t size_before = symbol_hash_size();
    std::vector<std::pair<std::string, uint32_t>> made;
    for (int i = 0; i < 6000; ++i) {
        std::string text = "grow-" + std::to_string(i);
        made.emplace_back(text, intern(text.c_str()));
    }
    EXPECT_GT(symbol_hash_size(), size_before);
    // Growth must keep the table about half full at most: a size of 1000 would allow 501 entries.
    EXPECT_LE(symbol_hash_entries(), symbol_hash_size() / 2 + 1);
    for (const auto& [text, sym] : made) {
        ASSERT_EQ(find_symbol(text.c_str()), sym) << text;
        ASSERT_EQ(intern(text.c_str()), sym) << text;
        std::string upper = text;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Each pass also adds a symbol, GROW-0 after grow-0, so the table may grow again while
        // later entries still await their lookup.
        ASSERT_EQ(canonical(intern(upper.c_str())), sym) << upper;
    }
}

// Start-up of words and contexts, the well-known words and the operator
// words.

#include "values/well_known.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "values/context.h"
#include "values/context_internal.h"
#include "values/symbols.h"

namespace {

constexpr unsigned WellKnownCount = static_cast<unsigned>(Sym::Count);
constexpr unsigned OperatorCount = static_cast<unsigned>(OpWord::Count);

constexpr const char* k_well_known_text[] = {
#define KESTO_SYM_TEXT(name, text) text,
    KESTO_WELL_KNOWN_WORDS(KESTO_SYM_TEXT)
#undef KESTO_SYM_TEXT
};
constexpr const char* k_operator_text[] = {
#define KESTO_OP_TEXT(name, text) text,
    KESTO_OPERATOR_WORDS(KESTO_OP_TEXT)
#undef KESTO_OP_TEXT
};
static_assert(std::size(k_well_known_text) == WellKnownCount);
static_assert(std::size(k_operator_text) == OperatorCount);

uint32_t g_well_known[WellKnownCount];
// (canonical, Sym) sorted by canonical, for the reverse lookup.
std::pair<uint32_t, Sym> g_well_known_sorted[WellKnownCount];
uint32_t g_operators[OperatorCount];
OperatorRange g_operator_range = {0, 0};
bool g_operators_contiguous = false;
bool g_words_ready = false;

void intern_operator_words() {
    for (unsigned i = 0; i < OperatorCount; ++i) g_operators[i] = canonical(intern(k_operator_text[i]));
    const auto [lo, hi] = std::minmax_element(std::begin(g_operators), std::end(g_operators));
    g_operator_range = OperatorRange{*lo, *hi};
    g_operators_contiguous = *hi - *lo + 1 == OperatorCount;
}

void intern_well_known_words() {
    for (unsigned i = 0; i < WellKnownCount; ++i) {
        g_well_known[i] = canonical(intern(k_well_known_text[i]));
        g_well_known_sorted[i] = {g_well_known[i], static_cast<Sym>(i)};
    }
    std::sort(std::begin(g_well_known_sorted), std::end(g_well_known_sorted));
}

}  // namespace

void init_words() {
    if (g_words_ready) return;
    init_memory();
    init_symbols();
    init_global_context();
    // The operator words go first so that nothing else has taken any of
    // their spellings ("-" is also a well-known word) and their canonical
    // numbers come out consecutive.
    intern_operator_words();
    intern_well_known_words();
    init_base_object();
    g_words_ready = true;
}

bool words_ready() { return g_words_ready; }

uint32_t well_known(Sym word) { return g_well_known[static_cast<unsigned>(word)]; }

Sym well_known_sym(uint32_t canon) {
    auto* end = std::end(g_well_known_sorted);
    auto* it = std::lower_bound(std::begin(g_well_known_sorted), end, canon,
                                      [](const std::pair<uint32_t, Sym>& e, uint32_t c) { return e.first < c; });
    return it != end && it->first == canon ? it->second : Sym::Count;
}

uint32_t operator_word(OpWord word) { return g_operators[static_cast<unsigned>(word)]; }

OperatorRange operator_range() { return g_operator_range; }

OpWord operator_of(uint32_t canon) {
    if (canon < g_operator_range.lowest || canon > g_operator_range.highest) return OpWord::Count;
    // Interned in list order into a fresh table, the offset is the operator.
    const uint32_t offset = canon - g_operator_range.lowest;
    if (g_operators_contiguous && g_operators[offset] == canon) return static_cast<OpWord>(offset);
    for (unsigned i = 0; i < OperatorCount; ++i)
        if (g_operators[i] == canon) return static_cast<OpWord>(i);
    return OpWord::Count;
}

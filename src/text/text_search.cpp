#include "text/text_search.h"

#include <algorithm>
#include <cstring>

#include "base/chars.h"
#include "values/series.h"

namespace {

// The bytes a case table maps to the same byte as a given one: a letter
// has two spellings, most other bytes one.
struct Spellings {
    unsigned count;  // MaxSpellings + 1 when there are more
    uint8_t bytes[4];
};
constexpr unsigned MaxSpellings = 4;

struct SpellingTable {
    const uint8_t* fold = nullptr;
    Spellings of[256];
};

void build_spellings(SpellingTable& t, const uint8_t* fold) {
    t.fold = fold;
    for (unsigned b = 0; b < 256; ++b) {
        Spellings& s = t.of[b];
        s.count = 0;
        for (unsigned c = 0; c < 256; ++c) {
            if (fold[c] != fold[b]) continue;
            if (s.count < MaxSpellings) s.bytes[s.count] = static_cast<uint8_t>(c);
            ++s.count;
        }
        s.count = std::min(s.count, MaxSpellings + 1);
    }
}

// The callers fold through the two case tables, so two built tables serve
// them all; any other table is built again when it is asked for.
const Spellings& spellings_of(const uint8_t* fold, uint8_t b) {
    static SpellingTable tables[2];
    for (SpellingTable& t : tables) {
        if (!t.fold) build_spellings(t, fold);
        if (t.fold == fold) return t.of[b];
    }
    build_spellings(tables[1], fold);
    return tables[1].of[b];
}

bool folded_equal(const uint8_t* at, const uint8_t* pattern, uint32_t length, const uint8_t* fold) {
    for (uint32_t k = 1; k < length; ++k)
        if (fold[at[k]] != fold[pattern[k]]) return false;
    return true;
}

// The window a search looks ahead in for each spelling of the first byte.
// It starts small and doubles while it holds no candidate, so a search
// costs what lies between its start and its match: a spelling that does
// not occur is never searched for to the end of the text.
constexpr size_t FirstWindow = 64;
constexpr size_t LargestWindow = size_t{1} << 16;

int64_t search_spellings(const uint8_t* text, const uint8_t* at, const uint8_t* stop, const uint8_t* pattern,
                         uint32_t length, const uint8_t* fold, const Spellings& sp) {
    const unsigned n = sp.count;
    const uint8_t* next[MaxSpellings] = {};  // next place of each spelling before [limit], or null
    const uint8_t* limit = at;
    size_t window = FirstWindow;
    while (at < stop) {
        if (limit <= at) {
            limit = at + std::min(window, static_cast<size_t>(stop - at));
            window = std::min(window * 2, LargestWindow);
            for (unsigned k = 0; k < n; ++k)
                next[k] = static_cast<const uint8_t*>(std::memchr(at, sp.bytes[k], static_cast<size_t>(limit - at)));
        }
        const uint8_t* best = nullptr;
        for (unsigned k = 0; k < n; ++k)
            if (next[k] && (!best || next[k] < best)) best = next[k];
        if (!best) {
            at = limit;
            continue;
        }
        if (folded_equal(best, pattern, length, fold)) return best - text;
        at = best + 1;
        for (unsigned k = 0; k < n; ++k)
            if (next[k] == best)
                next[k] = at < limit ? static_cast<const uint8_t*>(
                                           std::memchr(at, sp.bytes[k], static_cast<size_t>(limit - at)))
                                     : nullptr;
    }
    return -1;
}

}  // namespace

int64_t search_bytes(const uint8_t* text, uint32_t start, uint32_t end, const uint8_t* pattern, uint32_t length,
                     const uint8_t* fold) {
    if (length == 0 || start > end || length > end - start) return -1;
    const uint8_t* at = text + start;
    const uint8_t* stop = text + (end - length) + 1;  // every candidate lies before it
    if (!fold) {
        while (at < stop) {
            at = static_cast<const uint8_t*>(std::memchr(at, pattern[0], static_cast<size_t>(stop - at)));
            if (!at) return -1;
            if (std::memcmp(at + 1, pattern + 1, length - 1) == 0) return at - text;
            ++at;
        }
        return -1;
    }
    const Spellings& sp = spellings_of(fold, pattern[0]);
    if (sp.count <= MaxSpellings) return search_spellings(text, at, stop, pattern, length, fold, sp);
    // A byte with very many spellings: compare every place.
    const uint8_t first = fold[pattern[0]];
    for (; at < stop; ++at)
        if (fold[*at] == first && folded_equal(at, pattern, length, fold)) return at - text;
    return -1;
}

int64_t find_text(Series* s, uint32_t start, uint32_t length, const std::string& pattern, bool case_sensitive) {
    return search_bytes(s->data, start, start + length, reinterpret_cast<const uint8_t*>(pattern.data()),
                        static_cast<uint32_t>(pattern.size()), case_sensitive ? nullptr : upper_case_table);
}

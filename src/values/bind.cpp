// Binding words of whole blocks to contexts.

#include "values/context.h"

#include <unordered_map>
#include <vector>

namespace {

bool descends_into(uint8_t type) { return type >= TypeBlock && type <= TypeLitPath; }

// The series already walked and the lowest index each was walked from. Most
// blocks hold a handful of nested blocks: those are kept in a small array
// searched in order, and a map takes over beyond it.
class WalkedSet {
public:
    // True when [index] of [handle] is new (lower than any walked so far),
    // which it records.
    bool enter(uint32_t handle, uint32_t index) {
        if (m_map.empty()) {
            for (uint32_t i = 0; i < m_count; ++i) {
                if (m_handles[i] != handle) continue;
                if (m_indexes[i] <= index) return false;
                m_indexes[i] = index;
                return true;
            }
            if (m_count < Inline) {
                m_handles[m_count] = handle;
                m_indexes[m_count] = index;
                ++m_count;
                return true;
            }
            for (uint32_t i = 0; i < m_count; ++i) m_map.emplace(m_handles[i], m_indexes[i]);
        }
        auto [it, fresh] = m_map.try_emplace(handle, index);
        if (fresh) return true;
        if (it->second <= index) return false;
        it->second = index;
        return true;
    }

private:
    static constexpr uint32_t Inline = 16;
    uint32_t m_handles[Inline];
    uint32_t m_indexes[Inline];
    uint32_t m_count = 0;
    std::unordered_map<uint32_t, uint32_t> m_map;
};

// Calls [visit] on every cell of [cells] and of the blocks, parens and paths
// nested in them, depth first in source order. A block that contains itself
// (directly or not) is walked once from each lower index it is met at, so a
// cycle ends and nesting depth costs heap, not host stack.
template <typename Visit>
void walk_cells(ValueCell* cells, Visit visit) {
    constexpr size_t InlineDepth = 32;
    ValueCell* shallow[InlineDepth];
    size_t depth = 0;
    std::vector<ValueCell*> deep;  // resume points beyond the first InlineDepth
    WalkedSet walked;
    ValueCell* p = cells;
    for (;;) {
        if (p->type == TypeEnd) {
            if (depth == 0) return;
            --depth;
            if (depth < InlineDepth) {
                p = shallow[depth];
            } else {
                p = deep.back();
                deep.pop_back();
            }
            continue;
        }
        ValueCell* here = p++;
        if (!descends_into(here->type)) {
            visit(here);
            continue;
        }
        Series* s = cell_series(here);
        const uint32_t index = cell_index(here);
        if (!s || s->width != sizeof(ValueCell) || index >= s->tail) continue;
        if (!walked.enter(here->d1, index)) continue;
        if (depth < InlineDepth) shallow[depth] = p;
        else deep.push_back(p);
        ++depth;
        p = block_at(s, index);
    }
}

}  // namespace

void bind_word(Context* context, ValueCell* word, bool add) {
    int32_t slot = find_slot(context, word);
    if (slot < 0) {
        if (!add || context != global_context()) return;
        slot = add_global_slot(word->d1);
    }
    word->d2 = static_cast<uint32_t>(slot);
    word->d3 = context_handle(context);
    word->flags1 &= static_cast<uint8_t>(~FlagUnbound);
}

void bind_block(Context* context, ValueCell* cells, bool add) {
    walk_cells(cells, [&](ValueCell* v) {
        if (v->type >= TypeWord && v->type <= TypeLitWord) bind_word(context, v, add);
    });
}

void rebind_block(Context* new_context, ValueCell* cells, Context* old_context) {
    if (new_context == old_context) return;
    const uint32_t old_handle = context_handle(old_context);
    const uint32_t new_handle = context_handle(new_context);
    walk_cells(cells, [&](ValueCell* v) {
        if (v->type >= TypeWord && v->type <= TypeLitWord && word_is_bound(v) && v->d3 == old_handle) {
            v->d3 = new_handle;
            v->flags1 &= static_cast<uint8_t>(~FlagUnbound);
        }
    });
}

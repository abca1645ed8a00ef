// Binding words of whole blocks to contexts.

#include "values/context.h"

#include <unordered_map>
#include <vector>

namespace {

bool descends_into(uint8_t type) { return type >= TypeBlock && type <= TypeLitPath; }

// Calls [visit] on every cell of [cells] and of the blocks, parens and paths
// nested in them, depth first in source order. A block that contains itself
// (directly or not) is walked once from each lower index it is met at, so a
// cycle ends and nesting depth costs heap, not host stack.
template <typename Visit>
void walk_cells(ValueCell* cells, Visit visit) {
    std::vector<ValueCell*> resume;
    std::unordered_map<uint32_t, uint32_t> walked;  // series handle -> lowest index walked
    ValueCell* p = cells;
    for (;;) {
        if (p->type == TypeEnd) {
            if (resume.empty()) return;
            p = resume.back();
            resume.pop_back();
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
        auto [it, fresh] = walked.try_emplace(here->d1, index);
        if (!fresh) {
            if (it->second <= index) continue;
            it->second = index;
        }
        resume.push_back(p);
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

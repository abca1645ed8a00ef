// Binding words of whole blocks to contexts.

#include "values/context.h"

#include <cstring>
#include <memory>
#include <vector>

#include "values/symbols.h"

namespace {

bool descends_into(uint8_t type) { return type >= TypeBlock && type <= TypeLitPath; }

// Series handle to the lowest index walked from: an open-addressing table
// keyed by handle (never 0), kept inline while small and moved to the heap
// when it fills past half.
class HandleTable {
public:
    // True when [index] of [handle] is new (lower than any recorded so
    // far), which it records.
    bool enter(uint32_t handle, uint32_t index) {
        // Most walks meet no nested block: the table is cleared when first used.
        if (!m_cleared) {
            for (Entry& e : m_inline) e = Entry{0, 0};
            m_cleared = true;
        }
        Entry* slots = m_heap.empty() ? m_inline : m_heap.data();
        for (uint32_t h = spot(handle);; h = (h + 1) & m_mask) {
            Entry& e = slots[h];
            if (e.handle == handle) {
                if (e.index <= index) return false;
                e.index = index;
                return true;
            }
            if (e.handle == 0) {
                e.handle = handle;
                e.index = index;
                if (++m_count * 2 > m_mask + 1) grow();
                return true;
            }
        }
    }

private:
    struct Entry {
        uint32_t handle;
        uint32_t index;
    };
    static constexpr uint32_t Inline = 32;

    uint32_t spot(uint32_t handle) const { return (handle * 2654435761u) & m_mask; }

    void grow() {
        std::vector<Entry> old = m_heap.empty() ? std::vector<Entry>(m_inline, m_inline + Inline) : std::move(m_heap);
        m_mask = static_cast<uint32_t>(old.size() * 2 - 1);
        m_heap.assign(old.size() * 2, Entry{0, 0});
        for (const Entry& e : old) {
            if (e.handle == 0) continue;
            uint32_t h = spot(e.handle);
            while (m_heap[h].handle != 0) h = (h + 1) & m_mask;
            m_heap[h] = e;
        }
    }

    Entry m_inline[Inline];
    bool m_cleared = false;
    uint32_t m_mask = Inline - 1;
    uint32_t m_count = 0;
    std::vector<Entry> m_heap;
};

bool g_walking = false;  // a walk is under way: its series carry the walk mark

// The series already walked and the lowest index each was walked from.
// Nearly every nested block is met once, at its head: entering it only
// sets the walk mark in its header and notes the series, with no lookup.
// A series met again (a block shared within the walked code) is looked up
// in a table built the first time that happens. The marks are cleared when
// the walk ends, also when it ends by an error. A walk started inside
// another (which nothing does today) keeps to the table alone.
class WalkedSet {
public:
    // Nothing happens until the first nested block: most walks meet none.
    WalkedSet() = default;
    ~WalkedSet() {
        if (!m_started || !m_marks) return;
        for (uint32_t i = 0; i < m_count; ++i) at(i).series->walk = 0;
        g_walking = false;
    }
    WalkedSet(const WalkedSet&) = delete;
    WalkedSet& operator=(const WalkedSet&) = delete;

    bool enter(Series* s, uint32_t handle, uint32_t index) {
        if (!m_started) {
            m_started = true;
            m_marks = !g_walking;
            if (m_marks) g_walking = true;
        }
        if (m_marks && !s->walk && !m_indexed) {
            s->walk = 1;
            if (m_count < Inline) {
                m_inline[m_count] = Noted{s, handle, index};
            } else {
                if (m_count == Inline) m_more.reserve(1024);  // a walk this wide is a whole script's
                m_more.push_back(Noted{s, handle, index});
            }
            ++m_count;
            return true;
        }
        return enter_rest(s, handle, index);
    }

private:
    struct Noted {
        Series* series;
        uint32_t handle;
        uint32_t index;
    };
    static constexpr uint32_t Inline = 16;

    Noted& at(uint32_t i) { return i < Inline ? m_inline[i] : m_more[i - Inline]; }

    [[gnu::noinline]] bool enter_rest(Series* s, uint32_t handle, uint32_t index) {
        if (!m_table) m_table = std::make_unique<HandleTable>();
        if (!m_marks) return m_table->enter(handle, index);
        if (!s->walk) {
            s->walk = 1;
            if (m_count < Inline) m_inline[m_count] = Noted{s, handle, index};
            else m_more.push_back(Noted{s, handle, index});
            ++m_count;
            m_table->enter(handle, index);  // indexed by now
            return true;
        }
        if (!m_indexed) {
            // The first series met twice: from now on every one is indexed.
            for (uint32_t i = 0; i < m_count; ++i) m_table->enter(at(i).handle, at(i).index);
            m_indexed = true;
        }
        return m_table->enter(handle, index);
    }

    bool m_started = false;
    bool m_marks = false;
    bool m_indexed = false;
    uint32_t m_count = 0;
    Noted m_inline[Inline];
    std::vector<Noted> m_more;
    std::unique_ptr<HandleTable> m_table;  // made when first needed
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
        if (!walked.enter(s, here->d1, index)) continue;
        if (depth < InlineDepth) shallow[depth] = p;
        else deep.push_back(p);
        ++depth;
        p = block_at(s, index);
    }
}

// Word lists up to SearchedSlots long are searched; up to IndexedSlots
// they get buckets; longer ones get a SlotTable.
constexpr uint32_t SearchedSlots = 8;
constexpr uint32_t IndexedSlots = 24;

// Canonical number to first slot, open addressing over a power of two at
// least twice the entries.
class SlotTable {
public:
    SlotTable(const ValueCell* entries, uint32_t count) {
        uint32_t size = 64;
        while (size < count * 2) size *= 2;
        m_mask = size - 1;
        if (size > Inline) {
            m_heap.assign(static_cast<size_t>(size) * 2, 0);
            m_keys = m_heap.data();
        } else {
            std::memset(m_inline, 0, sizeof(uint32_t) * size);
        }
        m_slots = m_keys + size;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t canon = entries[i].d3;
            if (canon == 0) continue;
            uint32_t h = spot(canon);
            while (m_keys[h] != 0 && m_keys[h] != canon) h = (h + 1) & m_mask;
            if (m_keys[h] == canon) continue;  // the first entry wins
            m_keys[h] = canon;
            m_slots[h] = i;
        }
    }
    int32_t find(uint32_t canon) const {
        if (canon == 0) return -1;
        for (uint32_t h = spot(canon);; h = (h + 1) & m_mask) {
            if (m_keys[h] == canon) return static_cast<int32_t>(m_slots[h]);
            if (m_keys[h] == 0) return -1;
        }
    }

private:
    // Objects of up to a few hundred words keep their table on the stack.
    static constexpr uint32_t Inline = 512;

    uint32_t spot(uint32_t canon) const { return (canon * 2654435761u) & m_mask; }
    uint32_t m_mask;
    uint32_t m_inline[Inline * 2];  // keys, then slots (only keys are cleared)
    std::vector<uint32_t> m_heap;
    uint32_t* m_keys = m_inline;
    uint32_t* m_slots = nullptr;
};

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

namespace {

// Binds the words of [cells] that [context] (not the global one) has a slot
// for, each to the first entry with its canonical number as find_slot
// gives, and hands every other word to [miss].
template <typename Miss>
void bind_to_context(Context* context, ValueCell* cells, Miss miss) {
    // Nothing allocates while binding, so the word list stays put.
    Series* words = context_words(context);
    const ValueCell* entries = block_at(words, 0);
    const uint32_t count = words->tail;
    const ValueCell* symbols = block_at(symbol_table(), 0);  // cell n: symbol n, d1 its canonical number
    const uint32_t handle = context_handle(context);
    auto bind_to = [&](ValueCell* v, uint32_t slot) {
        v->d2 = slot;
        v->d3 = handle;
        v->flags1 &= static_cast<uint8_t>(~FlagUnbound);
    };
    if (count <= SearchedSlots) {
        // Most words of a body are not the context's own: one bit per
        // canonical number modulo 64 rules them out without the search.
        uint64_t present = 0;
        for (uint32_t i = 0; i < count; ++i) present |= uint64_t(1) << (entries[i].d3 & 63);
        walk_cells(cells, [&](ValueCell* v) {
            if (v->type < TypeWord || v->type > TypeLitWord) return;
            const uint32_t canon = symbols[v->d1].d1;
            if (present >> (canon & 63) & 1)
                for (uint32_t i = 0; i < count; ++i)
                    if (entries[i].d3 == canon) return bind_to(v, i);
            miss(v);
        });
        return;
    }
    if (count <= IndexedSlots) {
        // Canonical numbers modulo 64 pick a bucket. Most words of a body
        // are not the context's own and find their bucket empty; the others
        // nearly always find their entry first in it. Only a bucket that
        // two different words share is searched on from there.
        uint64_t present = 0;
        uint64_t shared = 0;
        uint8_t first[64];  // the first entry of each present bucket
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t canon = entries[i].d3;
            const uint64_t bit = uint64_t(1) << (canon & 63);
            if (!(present & bit)) {
                present |= bit;
                first[canon & 63] = static_cast<uint8_t>(i);
            } else if (entries[first[canon & 63]].d3 != canon) {
                shared |= bit;
            }
        }
        walk_cells(cells, [&](ValueCell* v) {
            if (v->type < TypeWord || v->type > TypeLitWord) return;
            const uint32_t canon = symbols[v->d1].d1;
            const uint64_t bit = uint64_t(1) << (canon & 63);
            if (present & bit) {
                const uint32_t at = first[canon & 63];
                if (entries[at].d3 == canon) return bind_to(v, at);
                if (shared & bit)
                    for (uint32_t i = at + 1; i < count; ++i)
                        if (entries[i].d3 == canon) return bind_to(v, i);
            }
            miss(v);
        });
        return;
    }
    // A large context: a table from canonical numbers to slots saves
    // searching the whole word list for each word of the block.
    const SlotTable table(entries, count);
    walk_cells(cells, [&](ValueCell* v) {
        if (v->type < TypeWord || v->type > TypeLitWord) return;
        const int32_t slot = table.find(symbols[v->d1].d1);
        if (slot >= 0) bind_to(v, static_cast<uint32_t>(slot));
        else miss(v);
    });
}

}  // namespace

void bind_block(Context* context, ValueCell* cells, bool add) {
    if (context == global_context() || !context_words(context)) {
        walk_cells(cells, [&](ValueCell* v) {
            if (v->type >= TypeWord && v->type <= TypeLitWord) bind_word(context, v, add);
        });
        return;
    }
    bind_to_context(context, cells, [](ValueCell*) {});
}

void rebind_and_bind(Context* new_context, ValueCell* cells, Context* old_context, Context* args) {
    if (args == global_context() || !context_words(args)) {
        rebind_block(new_context, cells, old_context);
        bind_block(args, cells, false);
        return;
    }
    const uint32_t old_handle = context_handle(old_context);
    const uint32_t new_handle = context_handle(new_context);
    bind_to_context(args, cells, [&](ValueCell* v) {
        if (word_is_bound(v) && v->d3 == old_handle) {
            v->d3 = new_handle;
            v->flags1 &= static_cast<uint8_t>(~FlagUnbound);
        }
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

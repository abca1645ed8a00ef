// Making objects from a prototype and a body.

#include "values/context.h"

#include <vector>

#include "base/fatal.h"
#include "values/context_internal.h"
#include "values/symbols.h"
#include "values/well_known.h"

namespace {

ObjectBodyEvaluator g_evaluator = nullptr;

// Guards a value series (or nothing) for its own lifetime by its handle,
// and then puts the block guard stack back where it found it, as a
// GuardScope does for all three stacks.
class BlockGuard {
public:
    explicit BlockGuard(Series* s) : m_top(g_stacks.blocks->tail) {
        if (const uint32_t handle = series_handle(s)) guard_push_block(handle);
    }
    ~BlockGuard() {
        Series* stack = g_stacks.blocks;
        if (stack->tail > m_top) {
            stack->tail = m_top;
            set_end(block_at(stack, m_top));
        }
    }
    BlockGuard(const BlockGuard&) = delete;
    BlockGuard& operator=(const BlockGuard&) = delete;

private:
    uint32_t m_top;
};

ValueCell* g_base = nullptr;  // root cell: object! of the base object

// The first slot among [count] word-list entries holding [canon], or -1.
int32_t entry_slot(const ValueCell* entries, uint32_t count, uint32_t canon) {
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].d3 == canon) return static_cast<int32_t>(i);
    return -1;
}

// How many slots the body's top-level set-words add to [inherited]
// prototype entries (each new word once), and, with [words], writes their
// entries after those. The added entries are searched as they are written,
// so a body with very many new fields costs time in their square; such
// bodies are rare and the search is a tight loop. Nothing here allocates,
// so the symbol table is read in place.
uint32_t add_set_words(const ValueCell* cells, const ValueCell* proto_entries, uint32_t inherited, Series* words) {
    if (!cells) return 0;
    const ValueCell* symbols = block_at(symbol_table(), 0);
    // Counting needs a list to search: a small one on the stack, a heap one
    // beyond it. Writing searches the new entries themselves.
    constexpr uint32_t Inline = 32;
    uint32_t seen_inline[Inline];
    std::vector<uint32_t> seen_heap;
    uint32_t added = 0;
    for (const ValueCell* p = cells; p->type != TypeEnd; ++p) {
        if (p->type != TypeSetWord) continue;
        const uint32_t canon = symbols[p->d1].d1;
        if (entry_slot(proto_entries, inherited, canon) >= 0) continue;
        bool seen = false;
        if (words) {
            seen = entry_slot(block_at(words, inherited), added, canon) >= 0;
        } else {
            const uint32_t* list = added <= Inline ? seen_inline : seen_heap.data();
            for (uint32_t i = 0; i < added && !seen; ++i) seen = list[i] == canon;
        }
        if (seen) continue;
        if (words) {
            set_slot_word(block_at(words, inherited + added), TypeWord, p->d1);
        } else if (added < Inline) {
            seen_inline[added] = canon;
        } else {
            if (added == Inline) seen_heap.assign(seen_inline, seen_inline + Inline);
            seen_heap.push_back(canon);
        }
        ++added;
    }
    return added;
}

// Gives the value in slot [i] of [object] its own copy of what it copied
// from [prototype]: each block kind a deep copy re-bound to [object], each
// byte series a copy, each function a re-bound body and a cloned argument
// context. The slot already holds the prototype's cell, so every series it
// names stays reachable while the copies are made.
void copy_slot_value(Context* object, Context* prototype, uint32_t i) {
    Series* values = context_values(object);
    ValueCell v = *block_at(values, i);
    const uint8_t t = v.type;
    if (t >= TypeBlock && t < TypeCount) {
        Series* s = cell_series(&v);
        if (!s || s->width != sizeof(ValueCell)) return;
        Series* copy = copy_block(s, 0, 0, true);
        block_at(values, i)->d1 = series_handle(copy);
        rebind_block(object, block_at(copy, 0), prototype);
        if ((t == TypeHash || t == TypeList) && v.d3) {
            Series* extra = copy_series(cell_extra(&v));
            block_at(values, i)->d3 = series_handle(extra);
        }
        return;
    }
    if (t >= TypeBitset && t < TypeBlock) {
        // A bitset or string shared between a prototype and its copy would
        // let a change to one show through the other.
        if (!v.d1) return;
        Series* copy = copy_series(cell_series(&v));
        block_at(values, i)->d1 = series_handle(copy);
        if (t == TypeImage && v.d3) {
            Series* size = copy_series(cell_extra(&v));
            block_at(values, i)->d3 = series_handle(size);
        }
        return;
    }
    if (t != TypeFunction) return;
    GuardScope scope;
    Context* args = context_from_handle(v.d2);
    Context* clone = nullptr;
    if (args && args->values) {
        clone = clone_context(args, false);
        guard_push(context_values(clone));
    }
    Series* body = series_from_handle(v.d3);
    Series* copy = nullptr;
    if (body && body->width == sizeof(ValueCell)) {
        copy = copy_block(body, 0, 0, true);
        if (clone) rebind_and_bind(object, block_at(copy, 0), prototype, clone);
        else rebind_block(object, block_at(copy, 0), prototype);
    }
    ValueCell* slot = block_at(values, i);
    if (clone) slot->d2 = context_handle(clone);
    if (copy) slot->d3 = series_handle(copy);
}

// The value a construct body stores for [v]: literal, except that the words
// none, false, off, true and on stand for their values, get-words and
// lit-words become words, and set-paths and lit-paths become paths.
ValueCell constructed_value(const ValueCell* v) {
    ValueCell out = *v;
    switch (v->type) {
    case TypeWord: {
        const uint32_t canon = canonical(v->d1);
        if (canon == well_known(Sym::None)) set_none(&out);
        else if (canon == well_known(Sym::False) || canon == well_known(Sym::Off)) set_logic(&out, false);
        else if (canon == well_known(Sym::True) || canon == well_known(Sym::On)) set_logic(&out, true);
        break;
    }
    case TypeGetWord:
    case TypeLitWord:
        out.type = TypeWord;
        break;
    case TypeSetPath:
    case TypeLitPath:
        out.type = TypePath;
        break;
    default:
        break;
    }
    return out;
}

void construct_pairs(Context* object, const ValueCell* cells) {
    Series* values = context_values(object);
    const uint32_t handle = context_handle(object);
    const ValueCell* p = cells;
    while (p->type != TypeEnd) {
        if (p->type != TypeSetWord) {
            ++p;
            continue;
        }
        const ValueCell* first = p;
        while (p->type == TypeSetWord) ++p;
        // Set-words at the very end have no value: their slots keep what
        // they hold.
        if (p->type == TypeEnd) break;
        const ValueCell value = constructed_value(p);
        for (const ValueCell* w = first; w != p; ++w)
            if (word_is_bound(w) && w->d3 == handle && w->d2 < values->tail) *block_at(values, w->d2) = value;
        ++p;
    }
}

}  // namespace

void set_object_body_evaluator(ObjectBodyEvaluator evaluator) { g_evaluator = evaluator; }
ObjectBodyEvaluator object_body_evaluator() { return g_evaluator; }

Context* base_object() { return g_base ? cell_context(g_base) : nullptr; }

void init_base_object() {
    if (g_base) return;
    // The base object is what evaluating the text "[self: self]" with an
    // empty prototype makes. It is built by hand so that start-up needs
    // neither the scanner nor the evaluator.
    GuardScope scope;
    const uint32_t self = intern("self");
    Series* body = make_block(2);
    guard_push(body);
    set_unbound_word(block_at(body, 0), TypeSetWord, self);
    set_unbound_word(block_at(body, 1), TypeWord, self);
    body->tail = 2;
    set_end(block_at(body, 2));
    Context* c = make_context(nullptr, 1, false);
    guard_push(context_values(c));
    set_slot_word(block_at(context_words(c), 0), TypeWord, self);
    bind_block(c, block_at(body, 0), false);
    ValueCell* slot = block_at(context_values(c), 0);
    set_object(slot, c, body);
    slot->flags1 |= FlagUntouched;
    ValueCell* root = root_cell();
    set_object(root, c, body);
    g_base = root;
}

Context* make_object(Series* body, uint32_t index, Context* prototype, ObjectMode mode) {
    if (!prototype) prototype = base_object();
    Series* proto_words = context_words(prototype);
    Series* proto_values = context_values(prototype);
    if (!proto_words || !proto_values || proto_words->tail != proto_values->tail || proto_words->tail == 0)
        crash("Unbalanced object frame");

    // The body never grows while the object is made, so its cells stay put.
    ValueCell* cells = nullptr;
    if (body) cells = block_at(body, index < body->tail ? index : body->tail);

    const uint32_t inherited = proto_words->tail;
    const uint32_t fresh = add_set_words(cells, block_at(proto_words, 0), inherited, nullptr);
    Context* object;
    {
        // Only making the context allocates before the object frame holds
        // the new object, and through it everything else. The prototype's
        // value list keeps its word list alive (a live context's words are
        // marked with it).
        BlockGuard keep_body(body);
        BlockGuard keep_prototype(proto_values);
        object = make_context(prototype, inherited + fresh, fresh == 0);
    }
    Series* values = context_values(object);
    if (fresh) {
        Series* words = context_words(object);
        for (uint32_t i = 0; i < inherited; ++i) *block_at(words, i) = *block_at(proto_words, i);
        add_set_words(cells, block_at(proto_words, 0), inherited, words);
    }
    for (uint32_t i = 0; i < inherited; ++i) *block_at(values, i) = *block_at(proto_values, i);
    // Slot 0 names the body, which the frame thus keeps alive as well.
    set_object(block_at(values, 0), object, body);

    const uint32_t depth = object_frame_depth();
    push_object_frame(object);
    try {
        for (uint32_t i = 1; i < inherited; ++i) copy_slot_value(object, prototype, i);
        if (cells) {
            bind_block(object, cells, false);
            if (mode == ObjectMode::Evaluate) {
                if (!g_evaluator) crash("No evaluator for object bodies");
                BlockGuard guard(body);  // the body may set `self` to something else
                g_evaluator(body, index, object);
            } else {
                construct_pairs(object, cells);
            }
        }
    } catch (...) {
        unwind_object_frames(depth);
        throw;
    }
    unwind_object_frames(depth);
    for (uint32_t i = 0; i < values->tail; ++i) block_at(values, i)->flags1 |= FlagUntouched;
    return object;
}

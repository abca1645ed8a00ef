// foreach and remove-each: walking a series a record at a time.

#include <vector>

#include "eval/error.h"
#include "natives/native_util.h"
#include "natives/natives.h"
#include "types/dispatch.h"
#include "values/context.h"

namespace {

// The loop words: a word takes the next value of the record, a set-word
// the series at the record's position.
struct Walk {
    Context* ctx = nullptr;
    std::vector<bool> positional;  // per slot: a set-word
    uint32_t width = 0;            // values one record takes
};

// The words block of the loop context, built from the 'word argument.
// Unguarded: the caller guards it at once.
Series* loop_words(const ValueCell* words, Walk* walk) {
    if (words->type != TypeBlock) {
        ValueCell w = *words;
        w.type = TypeWord;
        walk->positional.push_back(false);
        walk->width = 1;
        return make_block(1, &w);
    }
    Series* s = cell_series(words);
    for (uint32_t i = cell_index(words); i < s->tail; ++i) {
        const ValueCell* w = block_at(s, i);
        if (w->type != TypeWord && w->type != TypeSetWord) raise1(ErrorCode::InvalidArg, w);
        walk->positional.push_back(w->type == TypeSetWord);
        if (w->type == TypeWord) walk->width += 1;
    }
    if (walk->width == 0) raise1(ErrorCode::InvalidArg, words);
    return copy_block(s, cell_index(words), 0, false);
}

// Sets the loop words for the record at [index]; the series may have
// changed since the last step, so everything is read afresh.
// A list is walked through a block of its values: [list] is then the list
// itself and [nodes] its nodes, so a set-word gets the list at its node.
void fill_record(const Walk& walk, const ValueCell* data, uint32_t index, const ValueCell* list,
                 const std::vector<uint32_t>& nodes) {
    Series* s = cell_series(data);
    uint32_t at = index;
    for (size_t k = 0; k < walk.positional.size(); ++k) {
        ValueCell* slot = block_at(context_values(walk.ctx), static_cast<uint32_t>(k));
        if (walk.positional[k] && list) {
            *slot = *list;
            slot->d2 = index < nodes.size() ? nodes[index] : 0;
        } else if (walk.positional[k]) {
            set_series(slot, data->type, s, index < s->tail ? index : s->tail);
        } else if (at < s->tail) {
            series_element(s, data->type, at++, slot);
        } else {
            set_none(slot);
        }
    }
}

ValueCell* each(Frame frame, bool removing) {
    const ValueCell words = *frame_arg(frame, 0);
    const ValueCell data = *frame_arg(frame, 1);
    ValueCell body = *frame_arg(frame, 2);
    ValueSave keep_data(&data);
    Walk walk;
    Series* names = loop_words(&words, &walk);
    SeriesGuard guard_names(names);
    walk.ctx = context_from_words(nullptr, block_at(names, 0));
    ContextGuard guard_ctx(walk.ctx);
    // The body runs as a bound copy, so the caller's block stays as it was.
    Series* copy = copy_block(cell_series(&body), cell_index(&body), 0, true);
    SeriesGuard guard_copy(copy);
    set_series(&body, TypeBlock, copy, 0);
    bind_block(walk.ctx, block_at(copy, 0), false);
    // A list's position is a node, not an offset: walk a block of its values.
    const bool is_list = data.type == TypeList;
    ValueCell walked = data;
    std::vector<uint32_t> nodes;
    if (is_list) {
        nodes = list_nodes(&data);
        list_values(&data, &walked);
    }
    ValueSave keep_walked(&walked);
    Series* s = cell_series(&walked);

    const uint32_t start = cell_index(&walked);
    if (!removing) {
        // A body's value is where its run left it until the next run: only
        // the loop words change in between, so the last one is answered
        // from there, with no copy kept per step. The guarded copy keeps
        // the body alive for the whole walk.
        ValueCell* r = nullptr;
        for (uint32_t i = start; i < s->tail; i += walk.width) {
            fill_record(walk, &walked, i, is_list ? &data : nullptr, nodes);
            r = do_block_held(copy, 0);
            ValueCell out;
            if (loop_stops(r, &out)) return return_value(out);
        }
        if (!r) return none_cell();
        return r == result_cell() ? r : set_result(r);
    }

    std::vector<bool> judged;  // per record walked: remove it
    for (uint32_t i = start; i < s->tail; i += walk.width) {
        fill_record(walk, &walked, i, is_list ? &data : nullptr, nodes);
        ValueCell* r = do_block_held(copy, 0);
        if (r->type == TypeError) break;  // records judged so far are still removed
        judged.push_back(is_true(r));
    }

    if (is_list) {
        std::vector<bool> drop(nodes.size(), false);
        for (size_t k = 0; k < nodes.size(); ++k) drop[k] = k / walk.width < judged.size() && judged[k / walk.width];
        list_remove_values(&data, nodes, drop);
        return return_value(data);
    }

    // One pass: keep every unit not in a record judged true. The body may
    // have cut the series short of where the walk began.
    if (start >= s->tail) return return_value(data);
    const uint32_t w = s->width;
    uint32_t out = start;
    for (uint32_t i = start; i < s->tail; ++i) {
        const size_t record = (i - start) / walk.width;
        if (record < judged.size() && judged[record]) continue;
        if (out != i) std::memmove(series_unit(s, out), series_unit(s, i), w);
        ++out;
    }
    const bool moved = out != s->tail;
    s->tail = out;
    terminate_series(s);
    // The kept values moved under the index: it must follow them.
    if (moved && data.type == TypeHash) {
        ValueCell hash = data;
        reindex_hash(&hash);
    }
    return return_value(data);
}

}  // namespace

ValueCell* native_foreach(Frame frame, EvalPos*) { return each(frame, false); }
ValueCell* native_remove_each(Frame frame, EvalPos*) { return each(frame, true); }

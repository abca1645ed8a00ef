// The handler of object! values.

#include "eval/error.h"
#include "eval/function.h"
#include "types/dispatch.h"
#include "values/action_list.h"
#include "values/context.h"
#include "values/series.h"

namespace {

// Identity, not content: only the two payload words of the cells are compared and no field is
// visited, so two objects with the same fields and values but separate contexts are unequal. The
// handler uses this one test for the same, equal and strict-equal actions.
bool same_object(const ValueCell* a, const ValueCell* b) {
    return b->type == TypeObject && b->d1 == a->d1 && b->d2 == a->d2;
}

// A new block holding a copy of a whole context list (slot 0 included).
ValueCell* list_copy(Series* list) {
    Series* b = copy_block(list, 0, 0, false);
    ValueCell* r = result_cell();
    set_series(r, TypeBlock, b, 0);
    return r;
}

// Pairs of a set-word bound to the object and a copy of each slot's value.
Series* pair_block(Context* ctx) {
    // Slot 0 is skipped, so a context of 3 slots gives 2 fields and 4 cells: set-words at 0 and 2,
    // values at 1 and 3. A tail of 0 needs its own case because n is unsigned and n - 1 would wrap
    // to a huge count.
    Series* words = context_words(ctx);
    const uint32_t n = words->tail;
    Series* b = make_block(n ? (n - 1) * 2 : 0);
    SeriesGuard guard(b);
    for (uint32_t i = 1; i < n; ++i) {
        ValueCell* w = block_at(b, (i - 1) * 2);
        // The word carries ctx and slot i, so it refers to the field of the source object, not to
        // the value copied beside it.
        set_word(w, TypeSetWord, block_at(context_words(ctx), i)->d1, ctx, i);
        *block_at(b, (i - 1) * 2 + 1) = *block_at(context_values(ctx), i);
        // The copied cell brings the slot's flags with it. The mark is cleared on the copy alone,
        // so what query_object later reports for the object does not change.
        block_at(b, (i - 1) * 2 + 1)->flags1 &= ~FlagUntouched;
    }
    b->tail = n ? (n - 1) * 2 : 0;
    set_end(block_at(b, b->tail));
    return b;
}

ValueCell* object_value(Context* made, Series* spec) {
    ValueCell* r = result_cell();
    set_object(r, made, spec);
    return r;
}

ValueCell* make_from(Frame frame) {
    const ValueCell proto_cell = *frame_arg(frame, 0);
    const ValueCell spec = *frame_arg(frame, 1);
    Context* proto = nullptr;
    if (proto_cell.type == TypeObject) proto = cell_context(&proto_cell);
    else if (!(proto_cell.type == TypeDatatype && proto_cell.d1 == TypeObject)) raise1(ErrorCode::InvalidArg, &proto_cell);
    if (spec.type == TypeBlock) {
        // make_object keeps the body alive while it works, and the new
        // object refers to it.
        Series* body = cell_series(&spec);
        Context* made = make_object(body, cell_index(&spec), proto, ObjectMode::Evaluate);
        return object_value(made, body);
    }
    if (spec.type == TypeObject && proto) {
        // The second object's fields, as the pair block `third` gives,
        // become the body, stored literally: a field holding a function is
        // not called and a paren is not run.
        Series* body = pair_block(cell_context(&spec));
        SeriesGuard guard(body);
        Context* made = make_object(body, 0, proto, ObjectMode::Construct);
        return object_value(made, body);
    }
    raise1(ErrorCode::InvalidArg, &spec);
}

ValueCell* object_handler(Frame frame, unsigned action) {
    const ValueCell obj = *frame_arg(frame, 0);
    Context* ctx = cell_context(&obj);
    const ValueCell* other = frame_arg(frame, 1);
    switch (action) {
    case ActSameQ:
    case ActEqualQ:
    case ActStrictEqualQ:
        return logic_cell(same_object(&obj, other));
    case ActNotEqualQ:
    case ActStrictNotEqualQ:
        return logic_cell(!same_object(&obj, other));
    case ActFirst:
        return list_copy(context_words(ctx));
    case ActSecond:
        return list_copy(context_values(ctx));
    case ActThird: {
        Series* b = pair_block(ctx);
        ValueCell* r = result_cell();
        set_series(r, TypeBlock, b, 0);
        return r;
    }
    case ActPick: {
        const ValueCell index = *other;
        int n = 0;
        if (index.type == TypeInteger) n = cell_int(&index);
        else if (index.type == TypeLogic) n = index.d1 ? 1 : 2;
        else raise1(ErrorCode::InvalidArg, &index);
        if (n == 1) return list_copy(context_words(ctx));
        if (n == 2) return list_copy(context_values(ctx));
        raise(ErrorCode::PastEnd);
    }
    case ActPath: {
        const ValueCell selector = *other;
        const int32_t slot = selector.type == TypeWord ? find_slot(ctx, &selector) : -1;
        if (slot < 0) raise1(ErrorCode::InvalidPath, &selector);
        ValueCell* cell = block_at(context_values(ctx), static_cast<uint32_t>(slot));
        const ValueCell* store = frame_arg(frame, 2);
        if (store->type == TypeUnset) return cell;
        // A path assignment does not consult the slot's protection:
        // protection guards against slips through words, it is not a
        // security boundary.
        *cell = *store;
        cell->flags1 &= ~FlagUntouched;
        return cell;
    }
    case ActMake:
        return make_from(frame);
    case ActCopy: {
        Context* clone = clone_context(ctx, false);
        ContextGuard guard_clone(clone);
        set_object(block_at(context_values(clone), 0), clone, series_from_handle(obj.d2));
        // The copy's methods and blocks refer to the copy's fields, as a
        // clone made by `make` does, not to the original's.
        Series* values = context_values(clone);
        for (uint32_t i = 1; i < values->tail; ++i) {
            ValueCell* slot = block_at(values, i);
            if (slot->type == TypeFunction && slot->d3) {
                copy_function_for_object(slot, clone, ctx);
            } else if (is_block_kind(slot->type) && cell_series(slot)) {
                rebind_block(clone, block_at(cell_series(slot), 0), ctx);
            }
        }
        return object_value(clone, series_from_handle(obj.d2));
    }
    default:
        cannot_use(TypeObject, action);
    }
}

}  // namespace

// Gives the changed slots as a block of words bound to the object, or none if there are none.
// FlagUntouched is inverted: a slot counts as changed when the flag is absent. Both passes must
// use the same test, since the first sizes the block that the second fills.
ValueCell* query_object(const ValueCell* object, bool clear) {
    Context* ctx = cell_context(object);
    uint32_t touched = 0;
    for (uint32_t i = 0; i < context_values(ctx)->tail; ++i)
        if (!(block_at(context_values(ctx), i)->flags1 & FlagUntouched)) ++touched;
    if (!touched) return none_cell();
    Series* b = make_block(touched);
    uint32_t n = 0;
    for (uint32_t i = 0; i < context_values(ctx)->tail && n < touched; ++i) {
        ValueCell* slot = block_at(context_values(ctx), i);
        if (slot->flags1 & FlagUntouched) continue;
        set_word(block_at(b, n++), TypeWord, block_at(context_words(ctx), i)->d1, ctx, i);
        // Marking each reported slot again makes the next query list only fields changed since
        // this one.
        if (clear) slot->flags1 |= FlagUntouched;
    }
    b->tail = n;
    set_end(block_at(b, n));
    ValueCell* r = result_cell();
    set_series(r, TypeBlock, b, 0);
    return r;
}

void register_object_handler() { set_action_handler(TypeObject, object_handler); }

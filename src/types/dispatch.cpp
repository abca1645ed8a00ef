/*
 * Fills the action table so that a datatype without its own handler still answers, by raising an
 * error. The refusals here build their error arguments from datatype words, which come from a
 * block that is made on first use and kept for later calls.
 */
#include "types/dispatch.h"

#include <string>

#include "eval/error.h"
#include "eval/function.h"
#include "values/action_list.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// Needs no return value, because cannot_use never returns.
ValueCell* refuse(Frame frame, unsigned action) {
    cannot_use(frame_arg(frame, 0)->type, action);
}

}  // namespace

void init_action_handlers() {
    register_datatype_handler();
    register_object_handler();
    register_error_handler();
    register_function_handler();
    register_word_handler();
    register_number_handlers();
    register_money_handler();
    register_char_handler();
    register_pair_handler();
    register_tuple_handler();
    register_time_handler();
    register_date_handler();
    register_series_handler();
    register_bitset_handler();
    register_hash_handler();
    register_list_handler();
    // Must follow the registrations above: it fills just the slots they left empty.
    for (unsigned t = 0; t < TypeCount; ++t)
        if (!has_action_handler(t)) set_action_handler(t, refuse);
}

const ValueCell* datatype_word(unsigned type) {
    static ValueCell* words = nullptr;  // root block: one word per datatype
    if (!words) {
        Series* b = make_block(TypeCount);
        words = add_root_block(b);
        for (unsigned t = 0; t < TypeCount; ++t) {
            std::string name = std::string(type_name(t)) + "!";
            ValueCell* w = block_at(cell_series(words), t);
            set_unbound_word(w, TypeWord, intern(name.c_str(), name.size()));
            bind_word(global_context(), w, false);
        }
        b->tail = TypeCount;
        // The end marker goes one cell past the last word, at index TypeCount.
        set_end(block_at(b, TypeCount));
    }
    // An out-of-range type reads as TypeEnd, keeping the index inside the block.
    if (type >= TypeCount) type = TypeEnd;
    return block_at(cell_series(words), type);
}

void cannot_use(unsigned type, unsigned action) {
    ValueCell act = *action_name(action);
    // Ports leave here, before the datatype lookup, since their error carries just the action's
    // word.
    if (type == TypePort) raise1(ErrorCode::BadPortAction, &act);
    ValueCell dt = *datatype_word(type);
    raise2(ErrorCode::CannotUse, &act, &dt);
}

void expect_types(unsigned expected_type, unsigned actual_type) {
    ValueCell expected = *datatype_word(expected_type);
    ValueCell actual = *datatype_word(actual_type);
    raise2(ErrorCode::ExpectSet, &expected, &actual);
}

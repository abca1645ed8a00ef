#pragma once
// Action dispatch: one handler per datatype, selected by the datatype of an
// action's first argument.

#include <cstdint>
#include <vector>

#include "values/value.h"

// The table itself is in values/action_list.h.

#include "values/action_list.h"

// Installs the handlers, and the refusing handler for every datatype that
// has none.
void init_action_handlers();

// The standard refusal: 312 (cannot-use) with the action's and the
// datatype's words; 323 (bad-port-action) for ports.
[[noreturn]] void cannot_use(unsigned type, unsigned action);
// 304 (expect-set): the second argument has a type the handler refuses.
[[noreturn]] void expect_types(unsigned expected_type, unsigned actual_type);

// The number handlers' shortcut behind quick_number_action: the decimal
// comparisons and remainder.
ValueCell* number_quick_action(unsigned action, const ValueCell* a, const ValueCell* b);

// The datatype word of [type] (its global value is the datatype!).
const ValueCell* datatype_word(unsigned type);

// The words of [object]'s slots (self included) assigned since it was made
// or last cleared, bound to it, or none when there are none; [clear] marks
// them untouched again. The object part of `query`. May collect.
ValueCell* query_object(const ValueCell* object, bool clear);

// list! values for natives that walk a series by index: a list's position
// is a node, not an offset, so they work on its values as a block.
// [out] gets a new block! of [list]'s values from its position, in list
// order. May collect.
void list_values(const ValueCell* list, ValueCell* out);
// [out] gets a new list! of [block]'s values from its position. May collect.
void list_of_block(const ValueCell* block, ValueCell* out);
// The nodes of [list] from its position, in list order; `list_values`
// holds their values in the same order.
std::vector<uint32_t> list_nodes(const ValueCell* list);
// Removes the values of those of [nodes] still in [list] whose [drop] flag
// is set; the kept values move up into the first of them.
void list_remove_values(const ValueCell* list, const std::vector<uint32_t>& nodes, const std::vector<bool>& drop);

// Reverses [list]'s values from its position, all of them or as many as
// the /part [range] (null: none given) takes.
void list_reverse(const ValueCell* list, const ValueCell* range);

// For natives that move a hash!'s values themselves: rebuilds [hash]'s
// index over its whole block. May collect.
void reindex_hash(ValueCell* hash);

// The handlers, installed by init_action_handlers().
void register_datatype_handler();
void register_object_handler();
void register_error_handler();
void register_function_handler();
void register_word_handler();
void register_number_handlers();  // none!, logic!, integer!, decimal!
void register_money_handler();
void register_char_handler();
void register_pair_handler();
void register_tuple_handler();
void register_time_handler();
void register_date_handler();
void register_series_handler();
void register_bitset_handler();
void register_hash_handler();
void register_list_handler();

#include "values/action_list.h"

#include "base/raise.h"

namespace {

struct ActionRow {
    unsigned number;
    const char* word;
};
constexpr ActionRow k_actions[] = {
#define KESTO_ACTION_ROW(number, name, word) {number, word},
    KESTO_ACTIONS(KESTO_ACTION_ROW)
#undef KESTO_ACTION_ROW
};

ActionHandler g_handlers[TypeCount] = {};

// Before the datatype handlers are installed (a scanner used on its own,
// say) every action is refused without naming the datatype.
ValueCell* unhandled_action(Frame, unsigned) { raise(ErrorCode::CannotUse); }

}  // namespace

QuickNumberAction g_quick_number_action = nullptr;

void set_action_handler(unsigned type, ActionHandler handler) {
    if (type < TypeCount) g_handlers[type] = handler;
}

ActionHandler action_handler(unsigned type) {
    if (type >= TypeCount) corrupt_datatype(type);
    ActionHandler h = g_handlers[type];
    return h ? h : unhandled_action;
}

const char* action_word(unsigned number) {
    for (const ActionRow& a : k_actions)
        if (a.number == number) return a.word;
    return nullptr;
}

bool has_action_handler(unsigned type) { return type < TypeCount && g_handlers[type]; }

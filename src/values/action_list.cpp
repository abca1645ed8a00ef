#include "values/action_list.h"

#include "base/fatal.h"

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

}  // namespace

QuickNumberAction g_quick_number_action = nullptr;

void set_action_handler(unsigned type, ActionHandler handler) {
    if (type < TypeCount) g_handlers[type] = handler;
}

ActionHandler action_handler(unsigned type) {
    if (type >= TypeCount) corrupt_datatype(type);
    ActionHandler h = g_handlers[type];
    if (!h) crash("No action handler for datatype %d", static_cast<int>(type));
    return h;
}

const char* action_word(unsigned number) {
    for (const ActionRow& a : k_actions)
        if (a.number == number) return a.word;
    return nullptr;
}

bool has_action_handler(unsigned type) { return type < TypeCount && g_handlers[type]; }

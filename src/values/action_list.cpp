#include "values/action_list.h"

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

}  // namespace

const char* action_word(unsigned number) {
    for (const ActionRow& a : k_actions)
        if (a.number == number) return a.word;
    return nullptr;
}

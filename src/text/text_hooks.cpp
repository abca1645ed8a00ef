/*
 * Holds one process-wide hook table, copied in by the setter and refused until then.
 */
#include "text/text_hooks.h"

#include "base/fatal.h"

namespace {

TextHooks g_hooks = {};
bool g_set = false;

}  // namespace

void set_text_hooks(const TextHooks& hooks) {
    g_hooks = hooks;
    g_set = true;
}

const TextHooks& text_hooks() {
    if (!g_set) crash("Text hooks not set");
    return g_hooks;
}

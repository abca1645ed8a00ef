#pragma once
// `do` of an event! value belongs to Duro, above this layer; Duro installs
// it when it loads. Without it, `do` refuses events.

#include "values/value.h"

using EventDoHook = void (*)(const ValueCell* event);
void set_event_do_hook(EventDoHook hook);

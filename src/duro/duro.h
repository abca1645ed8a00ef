#pragma once
// Duro's start-up, called by the components that bring it.

#include <cstdint>

#include "eval/function.h"

// The graphics component: the face words and the face-to-image conversion.
void init_duro_graphics();
// The Duro component: the event port scheme, the event! datatype, `do` of
// events and the screen metrics in system/duro.
void init_duro();
// The Duro component's natives, in the order its script defines them.
const NativeFn* duro_natives();
uint32_t duro_native_count();
// After the components ran: the screen metrics into system/duro.
void start_duro();
// Destroys the windows, at exit.
void shutdown_duro();

/*
 * Starts and stops the graphics by calling the modules that do the work, and offers the native
 * table, whose count is computed from the array so the two agree.
 */
#include "duro/duro.h"

#include "duro/events.h"
#include "duro/face.h"
#include "duro/render.h"
#include "duro/show.h"
#include "platform/window.h"
#include "types/image_hooks.h"

namespace {

const NativeFn k_duro_natives[] = {native_show, native_hide};

}  // namespace

void init_duro_graphics() {
    duro_words();
    set_face_to_image_hook(face_to_image);
}

void init_duro() { init_duro_events(); }

void start_duro() { fill_screen_metrics(); }

const NativeFn* duro_natives() { return k_duro_natives; }
uint32_t duro_native_count() { return sizeof k_duro_natives / sizeof k_duro_natives[0]; }

void shutdown_duro() { close_all_windows(); }

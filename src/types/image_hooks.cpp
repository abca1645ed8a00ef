/*
 * Holds one replaceable hook pointer, null until set_face_to_image_hook stores another.
 */
#include "types/image_hooks.h"

namespace {

FaceToImageHook g_face_to_image = nullptr;

}  // namespace

void set_face_to_image_hook(FaceToImageHook hook) { g_face_to_image = hook; }
FaceToImageHook face_to_image_hook() { return g_face_to_image; }

#include "duro/duro.h"

#include "duro/face.h"
#include "duro/render.h"
#include "types/image_hooks.h"

void init_duro_graphics() {
    duro_words();
    set_face_to_image_hook(face_to_image);
}

#pragma once
// What the image! conversions ask of the Duro layer above: `to image!` of a
// face renders it. Installed when the graphics component loads; without it
// an object does not convert.

#include "values/value.h"

// True with the rendered image in [out]; false when [face] is not a face.
using FaceToImageHook = bool (*)(const ValueCell* face, ValueCell* out);
void set_face_to_image_hook(FaceToImageHook hook);
FaceToImageHook face_to_image_hook();

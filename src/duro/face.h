#pragma once
// The face contract: the host reads and writes a face's fields by their
// position in the object (0 is the object's self slot), never by name, so
// the prototype's field order is an interface.

#include <cstdint>

#include "values/value.h"

enum FaceField : uint32_t {
    FaceType = 1,
    FaceOffset,
    FaceSize,
    FaceSpan,
    FacePane,
    FaceText,
    FaceColor,
    FaceImage,
    FaceEffect,
    FaceData,
    FaceEdge,
    FaceFont,
    FacePara,
    FaceFeel,
    FaceSavedArea,
    FaceRate,
    FaceShowQ,
    FaceOptions,
    FaceParentFace,
    FaceOldOffset,
    FaceOldSize,
    FaceLineList,
    FaceChanges,
    FaceFlags,
    FaceAction,
    FaceFieldCount = FaceAction,
};

enum EdgeField : uint32_t { EdgeColor = 1, EdgeImage, EdgeEffect, EdgeSize };
enum FeelField : uint32_t { FeelRedraw = 1, FeelDetect, FeelOver, FeelEngage };
// Fields of system/duro.
enum DuroField : uint32_t {
    DuroScreenFace = 1,
    DuroFocalFace,
    DuroCaret,
    DuroHighlightStart,
    DuroHighlightEnd,
    DuroTitleSize,
    DuroResizeBorder,
    DuroNoResizeBorder,
};

// Bit 0 of face-flags: no redraw function anywhere below this face.
constexpr int32_t FaceNoRedrawBelow = 1;

// The object of [v] when it is a face (an object, or a word holding one,
// whose fifth field is `pane` and whose size is a pair of at least 1x1);
// null otherwise.
Context* face_context(const ValueCell* v);
inline bool face_is_valid(const ValueCell* v) { return face_context(v) != nullptr; }

// Field [pos] of object [c]; a shared none cell when [c] has fewer fields.
ValueCell* obj_field(Context* c, uint32_t pos);
// The object held by field [pos] of [c], or null.
Context* obj_object(Context* c, uint32_t pos);
inline ValueCell* face_field(Context* face, FaceField f) { return obj_field(face, f); }

// Face geometry is kept within these bounds, so sums of offsets, sizes and
// edges never overflow, whatever a script stores.
constexpr int32_t FaceCoordLimit = 1 << 24;
constexpr int32_t FaceSumLimit = 1 << 26;
inline int32_t clamp_add(int32_t a, int32_t b) {
    const int64_t s = int64_t{a} + b;
    return static_cast<int32_t>(s < -FaceSumLimit ? -FaceSumLimit : (s > FaceSumLimit ? FaceSumLimit : s));
}

// A pair field as two integers (each within FaceCoordLimit); false (and
// 0, 0) when it is not a pair.
bool pair_field(Context* c, uint32_t pos, int32_t& x, int32_t& y);
// The edge's size when the face has an edge object with a pair size.
bool face_edge_size(Context* face, int32_t& ew, int32_t& eh);
// show? is true.
bool face_shown(Context* face);
// The face in parent-face, or null.
Context* face_parent(Context* face);

// A colour tuple as a pixel 0x00RRGGBB (bytes blue, green, red, alpha in
// memory); -1 for anything else.
int64_t tuple_pixel(const ValueCell* v);

// system/duro as an object, or null before the Duro component set it.
Context* duro_object();

// Symbols the host compares with, interned once.
struct DuroWords {
    uint32_t pane, show, hide, draw, bevel, ibevel, bezel, ibezel, nubs, offset, text, activate;
    uint32_t resize, no_title, no_border, all_over, activate_on_show, parent, min_size;
    uint32_t round, merge;
};
const DuroWords& duro_words();
// True when [v] is a word of any kind spelled like [symbol] (case folded).
bool is_word_of(const ValueCell* v, uint32_t symbol);

/*
 * Reads fields out of face objects that scripts can shape as they like, so a missing field or a
 * wrong type gives none, null, zero or false instead of an error. Lookups go through obj_field,
 * which checks the position, and face_context decides whether a value counts as a face at all.
 * Names are compared as canonical symbols, with the common ones interned once and shared through
 * duro_words.
 */
#include "duro/face.h"

#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

ValueCell g_none_field;  // what a missing field reads as; reset on every use

}  // namespace

// Never returns null. The fallback cell is shared, so anything written to it is lost at the next
// missing field.
ValueCell* obj_field(Context* c, uint32_t pos) {
    Series* values = context_values(c);
    if (pos < values->tail) return block_at(values, pos);
    set_none(&g_none_field);
    return &g_none_field;
}

Context* obj_object(Context* c, uint32_t pos) {
    const ValueCell* v = obj_field(c, pos);
    return v->type == TypeObject ? cell_context(v) : nullptr;
}

Context* face_context(const ValueCell* v) {
    if (is_word_kind(v->type)) {
        if (!word_is_bound(v)) return nullptr;
        v = get_var_any(v);
    }
    if (v->type != TypeObject) return nullptr;
    Context* c = cell_context(v);
    Series* words = context_words(c);
    // Both lengths are checked before the cells are touched. An object then passes only with the
    // pane word in its place and a size of at least 1x1; a size of 0x20 is refused.
    if (words->tail <= FacePane || context_values(c)->tail <= FaceSize) return nullptr;
    const ValueCell* fifth = block_at(words, FacePane);
    if (canonical(fifth->d1) != duro_words().pane) return nullptr;
    const ValueCell* size = block_at(context_values(c), FaceSize);
    if (size->type != TypePair || static_cast<int32_t>(size->d1) < 1 || static_cast<int32_t>(size->d2) < 1)
        return nullptr;
    return c;
}

bool pair_field(Context* c, uint32_t pos, int32_t& x, int32_t& y) {
    const ValueCell* v = obj_field(c, pos);
    if (v->type != TypePair) {
        x = y = 0;
        return false;
    }
    auto clamp = [](uint32_t d) {
        const int32_t v = static_cast<int32_t>(d);
        return v < -FaceCoordLimit ? -FaceCoordLimit : (v > FaceCoordLimit ? FaceCoordLimit : v);
    };
    x = clamp(v->d1);
    y = clamp(v->d2);
    return true;
}

bool face_edge_size(Context* face, int32_t& ew, int32_t& eh) {
    Context* edge = obj_object(face, FaceEdge);
    // Zeroed first, so a face without an edge object still leaves both sizes set.
    ew = eh = 0;
    return edge && pair_field(edge, EdgeSize, ew, eh);
}

bool face_shown(Context* face) {
    const ValueCell* v = obj_field(face, FaceShowQ);
    return v->type == TypeLogic && v->d1;
}

// Null when the field holds no valid face, which ends a walk up the parents.
Context* face_parent(Context* face) { return face_context(obj_field(face, FaceParentFace)); }

int64_t tuple_pixel(const ValueCell* v) {
    // The 64-bit result keeps -1 apart from every colour. Missing parts count as zero and parts
    // past the third are ignored: 255.128.0 gives 0xFF8000.
    if (v->type != TypeTuple) return -1;
    const uint8_t* b = tuple_bytes(v);
    const unsigned n = tuple_length(v);
    const uint32_t r = n > 0 ? b[0] : 0, g = n > 1 ? b[1] : 0, bl = n > 2 ? b[2] : 0;
    return static_cast<int64_t>(bl | g << 8 | r << 16);
}

Context* duro_object() {
    ValueCell* d = system_slot(SysDuro);
    return d && d->type == TypeObject ? cell_context(d) : nullptr;
}

const DuroWords& duro_words() {
    static DuroWords w;
    static bool made = false;
    if (!made) {
        auto c = [](const char* s) { return canonical(intern(s)); };
        // The list is positional and must follow the field order of DuroWords.
        w = DuroWords{c("pane"),     c("show"),     c("hide"),      c("draw"),          c("bevel"),
                      c("ibevel"),   c("bezel"),    c("ibezel"),    c("nubs"),          c("offset"),
                      c("text"),     c("activate"), c("resize"),    c("no-title"),      c("no-border"),
                      c("all-over"), c("activate-on-show"),         c("parent"),        c("min-size"),
                      c("round"),    c("merge")};
        made = true;
    }
    return w;
}

bool is_word_of(const ValueCell* v, uint32_t symbol) {
    // Only the cell's side is made canonical here, so the caller must pass a canonical symbol.
    return (is_word_kind(v->type) || v->type == TypeSymbol) && canonical(v->d1) == symbol;
}

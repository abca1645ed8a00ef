// New series from old: copy, make and to, random shuffles and the bitwise
// actions of binaries and images.

#include <cstring>
#include <string>

#include "eval/error.h"
#include "eval/frame.h"
#include "text/mold.h"
#include "text/scanner.h"
#include "types/dispatch.h"
#include "types/image_hooks.h"
#include "types/series_internal.h"
#include "values/action_list.h"
#include "values/symbols.h"

namespace {

// A hash! is made as a block and then given its index.
uint8_t plain_type(uint8_t t) { return t == TypeHash ? static_cast<uint8_t>(TypeBlock) : t; }

// The value starts at index 0; a caller that needs another position sets it afterwards, as the
// scanning branch of series_make does. A hash! still needs rehash_block and an image its size
// before the result is complete.
ValueCell* new_series_value(uint8_t type, Series* s) {
    ValueCell* r = result_cell();
    set_series(r, type, s, 0);
    r->d3 = 0;
    return r;
}

ValueCell* string_value(uint8_t type, const std::string& bytes) {
    Series* s = make_string(bytes.data(), bytes.size());
    return new_series_value(type, s);
}

}  // namespace

// Copies from the current position, or only the /part range, into a new series whose value starts
// at its head. Block kinds are copied as cells, the other kinds as raw bytes.
[[gnu::noinline]] ValueCell* series_copy(Frame frame) {
    ValueCell* v = frame_arg(frame, 0);
    const uint32_t count = arg_given(frame, 1) ? part_length(v, frame_arg(frame, 2)) : remaining(v);
    // The series and index are read only after part_length has run, since a negative count moves
    // the value's position back.
    Series* s = cell_series(v);
    const uint32_t at = cell_index(v);
    if (is_block_kind(v->type)) {
        // Deep copies keep a block that holds itself as a copy that holds the copy.
        const bool deep = arg_given(frame, 3) && (v->type == TypeBlock || v->type == TypeHash);
        // An empty range gets a fresh empty block, so copy_block is not called with a position
        // that has nothing after it.
        Series* c = count ? copy_block(s, at, count, deep) : make_block(0);
        ValueCell* r = new_series_value(plain_type(v->type), c);
        // The copied cells form a plain block; the index belongs to the old series and has to be
        // built anew.
        if (v->type == TypeHash) rehash_block(r);
        return r;
    }
    const unsigned ub = unit_bytes(v);
    SeriesGuard guard(s);
    // Sizes are in bytes, with one extra for the terminator. The source is guarded first because
    // this allocation happens before its bytes are read.
    Series* c = make_series(static_cast<uint64_t>(count) * ub + 1, 1);
    std::memcpy(c->data, s->data + static_cast<size_t>(at) * ub, static_cast<size_t>(count) * ub);
    // The new series has a width of 1, so its tail counts bytes even for an image, where count is
    // in pixels.
    c->tail = count * ub;
    terminate_series(c);
    ValueCell* r = new_series_value(v->type, c);
    if (v->type == TypeImage) {
        // Whole rows keep the width; a partial copy becomes one row.
        uint32_t w, h;
        image_size(v, w, h);
        ValueCell image = *r;
        ValueSave keep(&image);
        // With a width of 10, a copy of 40 pixels becomes 10x4, while 25 pixels become a single
        // 25x1 row. Either way width times height equals the pixels copied.
        if (w && count % w == 0) set_image_size(&image, w, count / w);
        else set_image_size(&image, count, count ? 1 : 0);
        *r = image;
    }
    return r;
}

// --- make and to ---------------------------------------------------------------------

namespace {

const char* const JoinFirst[] = {"@", "/", "://", ""};
const char* const JoinLater[] = {".", "/", "/", ""};

// A result of -1 marks a type that cannot be joined from a block, which join_block reports as
// InvalidArg.
int join_row(uint8_t type) {
    switch (type) {
    case TypeEmail: return 0;
    case TypeFile: return 1;
    case TypeUrl: return 2;
    case TypeIssue: return 3;
    default: return -1;
    }
}

// The bytes of a string kind from its position, tags without brackets.
std::string raw_bytes(const ValueCell* v) {
    Series* s = cell_series(v);
    const uint32_t at = cell_index(v);
    return at < s->tail ? std::string(reinterpret_cast<const char*>(s->data + at), s->tail - at) : std::string();
}

std::string word_spelling(const ValueCell* w) { return std::string(symbol_name(w->d1), symbol_length(w->d1)); }

// Joins the elements from the block's position into one string of the target kind. The position
// must not lie beyond the tail, or the unsigned length below would wrap; series_make checks that
// before calling.
ValueCell* join_block(uint8_t target, const ValueCell* spec) {
    Series* s = cell_series(spec);
    const uint32_t at = cell_index(spec);
    const int row = join_row(target);
    // An email or url needs something on each side of its first separator, so one element is not
    // enough.
    const uint32_t minimum = (target == TypeEmail || target == TypeUrl) ? 2 : 1;
    if (row < 0 || s->tail - at < minimum) {
        // The error shows the first element when there is one, otherwise the block itself.
        ValueCell bad = at < s->tail ? *block_at(s, at) : *spec;
        raise1(ErrorCode::InvalidArg, &bad);
    }
    std::string out;
    for (uint32_t i = at; i < s->tail; ++i) {
        const ValueCell* e = block_at(s, i);
        if (i > at) {
            const char* sep = i == at + 1 ? JoinFirst[row] : JoinLater[row];
            // A file part that already ends in a slash gets no second one: "dir/" followed by "f"
            // gives dir/f.
            if (!(target == TypeFile && !out.empty() && out.back() == '/')) out += sep;
        }
        // Words add their spelling and string kinds their bytes from their own position. Any other
        // element, such as an integer, raises instead of being formed.
        if (e->type == TypeWord) out += word_spelling(e);
        else if (is_string_kind(e->type)) {
            Series* es = cell_series(e);
            if (cell_index(e) < es->tail)
                out.append(reinterpret_cast<const char*>(es->data + cell_index(e)), es->tail - cell_index(e));
        } else {
            ValueCell bad = *e;
            raise1(ErrorCode::InvalidArg, &bad);
        }
    }
    return string_value(target, out);
}

// Expects a size pair, optionally followed by a binary of colour bytes and then a binary of alpha
// bytes. The alpha is looked at only when the colour binary is present.
ValueCell* image_from_block(const ValueCell* spec) {
    Series* s = cell_series(spec);
    const uint32_t at = cell_index(spec);
    const ValueCell* size = at < s->tail ? block_at(s, at) : nullptr;
    // Negative components are refused before the size is read as unsigned, where they would turn
    // into huge dimensions.
    if (!size || size->type != TypePair || cell_int(size) < 0 || static_cast<int32_t>(size->d2) < 0) {
        ValueCell bad = *spec;
        raise1(ErrorCode::InvalidArg, &bad);
    }
    const uint32_t w = size->d1, h = size->d2;
    ValueCell image;
    make_image(&image, w, h);
    ValueSave keep(&image);
    s = cell_series(spec);
    Series* pixels = cell_series(&image);
    // The product is taken in 64 bits because two 32-bit sides can exceed 32 bits: 65536x65536 is
    // 2^32 pixels.
    const uint64_t count = static_cast<uint64_t>(w) * h;
    if (at + 1 < s->tail && block_at(s, at + 1)->type == TypeBinary) {
        const ValueCell* rgb = block_at(s, at + 1);
        Series* b = cell_series(rgb);
        const uint32_t bi = cell_index(rgb);
        const uint64_t n = bi < b->tail ? (b->tail - bi) / 3 : 0;
        // Three source bytes fill the first three of each four-byte pixel. Copying stops at
        // whichever ends first, so 7 bytes set two pixels, the odd byte is ignored and the
        // remaining pixels stay as make_image left them.
        for (uint64_t k = 0; k < n && k < count; ++k) std::memcpy(pixels->data + k * 4, b->data + bi + k * 3, 3);
        if (at + 2 < s->tail && block_at(s, at + 2)->type == TypeBinary) {
            const ValueCell* alpha = block_at(s, at + 2);
            Series* ab = cell_series(alpha);
            const uint32_t ai = cell_index(alpha);
            const uint64_t an = ai < ab->tail ? ab->tail - ai : 0;
            // One alpha byte goes to the fourth byte of each pixel, again stopping at the shorter
            // of the two.
            for (uint64_t k = 0; k < an && k < count; ++k) pixels->data[k * 4 + 3] = ab->data[ai + k];
            // The pixels were written directly, so the cached alpha state is set by hand to match.
            set_image_alpha_cache(&image, ImageHasAlpha);
        }
    }
    ValueCell* r = result_cell();
    *r = image;
    return r;
}

}  // namespace

// Tries the conversions in a fixed order and returns from the first that applies, so later cases
// rely on the earlier ones having taken their specs. make and to share all of them up to the test
// for ActTo; only what is left over differs between the two.
ValueCell* series_make(Frame frame, unsigned action) {
    const ValueCell* type_cell = frame_arg(frame, 0);
    // The first argument may be a datatype or an example value, whose own type then becomes the
    // target.
    const uint8_t target = type_cell->type == TypeDatatype ? static_cast<uint8_t>(type_cell->d1) : type_cell->type;
    // The spec is copied out of the frame and kept saved, since the branches below allocate while
    // still reading from it.
    const ValueCell spec = *frame_arg(frame, 1);
    ValueSave keep(&spec);
    // Later code subtracts the index from the tail without further tests, so a position past the
    // end must be raised here. A list is exempt from this check.
    if (is_series_kind(spec.type) && spec.type != TypeList) check_position(&spec);

    // 1. same datatype, or both block kinds: a shallow copy.
    const bool both_blocks = target >= TypeBlock && target <= TypeHash && spec.type >= TypeBlock && spec.type <= TypeHash;
    if (spec.type == target || both_blocks) {
        if (is_block_kind(target)) {
            Series* s = cell_series(&spec);
            const uint32_t at = cell_index(&spec);
            // A path must begin with a word, so an empty block or one that starts with another
            // kind of value is refused.
            if (target == TypePath && (at >= s->tail || !is_word_kind(block_at(s, at)->type))) {
                ValueCell bad = at < s->tail ? *block_at(s, at) : spec;
                raise1(ErrorCode::InvalidArg, &bad);
            }
            Series* c = copy_block(s, at, s->tail - at, false);
            ValueCell* r = new_series_value(plain_type(target), c);
            // The hash! index is built last, once the new block holds its cells.
            if (target == TypeHash) rehash_block(r);
            return r;
        }
        if (target == TypeImage) {
            check_image(&spec);
            uint32_t w, h;
            image_size(&spec, w, h);
            ValueCell out;
            // The whole pixel series is copied and the index reset to 0, whatever the spec's
            // position, so the old width and height still describe the result. series_copy differs
            // by starting at the position.
            set_series(&out, TypeImage, copy_series(cell_series(&spec)), 0);
            out.d3 = 0;
            ValueSave keep_out(&out);
            set_image_size(&out, w, h);
            ValueCell* r = result_cell();
            *r = out;
            return r;
        }
        return string_value(target, raw_bytes(&spec));
    }
    // 2. binary from a bitset or a tuple.
    if (target == TypeBinary && spec.type == TypeBitset) {
        Series* bits = cell_series(&spec);
        const uint32_t at = cell_index(&spec);
        return string_value(TypeBinary,
                            std::string(reinterpret_cast<const char*>(bits->data + at), bits->tail > at ? bits->tail - at : 0));
    }
    if (target == TypeBinary && spec.type == TypeTuple)
        return string_value(TypeBinary, std::string(reinterpret_cast<const char*>(tuple_bytes(&spec)), tuple_length(&spec)));
    // 3. a string kind from a word.
    if (is_string_kind(target) && target != TypeImage && spec.type == TypeWord)
        return string_value(target, word_spelling(&spec));
    // 4. from a string kind: scanned into values, or its bytes.
    if (is_string_kind(spec.type) && spec.type != TypeImage && target != TypeImage) {
        if (is_block_kind(target)) {
            Series* s = cell_series(&spec);
            const uint32_t at = cell_index(&spec);
            // Text converted to a block kind is scanned into values, not stored as characters.
            ValueCell scanned = *scan_text(reinterpret_cast<const char*>(s->data + at), s->tail - at);
            ValueSave k(&scanned);
            if (target == TypeList) {
                CellRun run;
                run.series = cell_series(&scanned);
                run.count = run.series->tail;
                ValueCell* r = result_cell();
                make_list_of(r, run);
                return r;
            }
            ValueCell* r = new_series_value(plain_type(target), cell_series(&scanned));
            // new_series_value reset the index to 0, so the position that scan_text returned is
            // put back.
            r->d2 = cell_index(&scanned);
            if (target == TypeHash) rehash_block(r);
            return r;
        }
        // Between string kinds the bytes are kept as they are and only the datatype changes.
        return string_value(target, raw_bytes(&spec));
    }
    // 5. a string from a char.
    if (target == TypeString && spec.type == TypeChar) return string_value(target, std::string(1, static_cast<char>(spec.d1)));
    // 6. images.
    if (target == TypeImage) {
        if (spec.type == TypePair) {
            // Both components are checked as signed numbers before make_image receives them as
            // unsigned.
            if (cell_int(&spec) < 0 || static_cast<int32_t>(spec.d2) < 0) raise1(ErrorCode::InvalidArg, &spec);
            ValueCell* r = result_cell();
            ValueCell image;
            make_image(&image, spec.d1, spec.d2);
            *r = image;
            return r;
        }
        if (spec.type == TypeBlock) return image_from_block(&spec);
        // An object is converted only when a hook has been installed; without one it falls to the
        // InvalidArg below. A hook that reports failure gives none, not an error.
        if (spec.type == TypeObject && face_to_image_hook()) {
            ValueCell image;
            set_none(&image);
            const bool made = face_to_image_hook()(&spec, &image);
            ValueCell* r = result_cell();
            if (made) *r = image;
            else set_none(r);
            return r;
        }
        raise1(ErrorCode::InvalidArg, &spec);
    }
    // 7.-9. string kinds from block kinds.
    if (is_string_kind(target) && is_block_kind(spec.type) && spec.type != TypeList) {
        if (target == TypeBinary) {
            Series* s = cell_series(&spec);
            std::string out;
            for (uint32_t i = cell_index(&spec); i < s->tail; ++i) {
                const ValueCell* e = block_at(s, i);
                if (e->type != TypeInteger) {
                    ValueCell bad = *e;
                    raise1(ErrorCode::InvalidArg, &bad);
                }
                // Only the low eight bits are kept, so 300 is stored as 44 and -1 as 255.
                out.push_back(static_cast<char>(cell_int(e) & 0xFF));
            }
            return string_value(TypeBinary, out);
        }
        if (target == TypeString) return string_value(TypeString, pattern_bytes(&spec, false));
        return join_block(target, &spec);
    }
    // 10. a block kind from a list.
    if (is_block_kind(target) && spec.type == TypeList) {
        // The list's values are first gathered into a block in list order, which then serves as
        // the new series.
        Series* b = list_to_block(&spec);
        if (target == TypeList) {
            SeriesGuard g(b);
            CellRun run;
            run.series = b;
            run.count = b->tail;
            ValueCell* r = result_cell();
            make_list_of(r, run);
            return r;
        }
        ValueCell* r = new_series_value(plain_type(target), b);
        if (target == TypeHash) rehash_block(r);
        return r;
    }
    // The split between the two actions: to block! of 5 gives a block holding 5, whereas make
    // block! of 5 falls through and gives an empty block with room for five.
    if (action == ActTo) {
        // 11. one-element blocks, or the formed value.
        if (is_block_kind(target)) {
            Series* b = make_block(1, &spec);
            ValueCell* r = new_series_value(plain_type(target), b);
            if (target == TypeHash) rehash_block(r);
            return r;
        }
        return string_value(target, pattern_bytes(&spec, false));
    }
    // 12. make with a size.
    int64_t n = 1;
    // none stands for the smallest size; a datatype that is neither a number nor none is refused.
    if (spec.type == TypeInteger || spec.type == TypeDecimal) n = number_arg(&spec);
    else if (spec.type != TypeNone) raise1(ErrorCode::InvalidArg, &spec);
    // Zero and negative sizes are raised to 1, which also keeps the conversion to an unsigned size
    // from producing a huge request.
    if (n < 1) n = 1;
    if (is_block_kind(target)) {
        Series* b = make_block(static_cast<size_t>(n));
        ValueCell* r = new_series_value(plain_type(target), b);
        if (target == TypeHash) rehash_block(r);
        return r;
    }
    // One byte beyond the requested size is reserved. The size is capacity only, and the new value
    // has no content yet.
    Series* s = make_series(static_cast<uint64_t>(n) + 1, 1);
    return new_series_value(target, s);
}

// --- random ---------------------------------------------------------------------------

ValueCell* series_random(Frame frame) {
    ValueCell* v = frame_arg(frame, 0);
    const bool secure = arg_given(frame, 2);
    const uint32_t n = remaining(v);
    if (arg_given(frame, 3)) {
        // An empty remainder must leave here, as the next line takes a modulo by n.
        if (n == 0) return none_cell();
        return read_element(v, cell_index(v) + series_random_number(secure) % n);
    }
    if (arg_given(frame, 1)) cannot_use(v->type, ActRandom);
    // With nothing to shuffle the argument itself is returned, not a copy.
    if (n == 0) return v;
    Series* s = cell_series(v);
    const uint32_t at = cell_index(v);
    const unsigned ub = unit_bytes(v);
    const bool block = is_block_kind(v->type);
    SeriesGuard guard(s);
    Series* c = block ? copy_block(s, at, n, false) : make_series(static_cast<uint64_t>(n) * ub + 1, 1);
    if (!block) {
        std::memcpy(c->data, s->data + static_cast<size_t>(at) * ub, static_cast<size_t>(n) * ub);
        c->tail = n * ub;
        terminate_series(c);
    }
    const unsigned w = block ? sizeof(ValueCell) : ub;
    // Large enough for the widest unit swapped, a whole cell; pixels and bytes use only its first
    // w bytes.
    uint8_t tmp[sizeof(ValueCell)];
    for (uint32_t i = 0; i < n; ++i) {
        // Each step picks j from i to n - 1, so every unit still unplaced can land at i and those
        // already placed stay put. With n = 4 and i = 1, the modulo by 3 gives 0 to 2 and j is 1
        // to 3. On the last step the divisor is 1, never 0.
        const uint32_t j = i + series_random_number(secure) % (n - i);
        if (i == j) continue;
        std::memcpy(tmp, c->data + static_cast<size_t>(i) * w, w);
        std::memcpy(c->data + static_cast<size_t>(i) * w, c->data + static_cast<size_t>(j) * w, w);
        std::memcpy(c->data + static_cast<size_t>(j) * w, tmp, w);
    }
    // An image stays an image (one row), so its size record stays true.
    const uint8_t type = block ? TypeBlock : (v->type == TypeImage ? TypeImage : TypeString);
    ValueCell* r = new_series_value(type, c);
    // The index is built after the shuffle, because it has to reflect the final order of the
    // cells.
    if (v->type == TypeHash) rehash_block(r);
    if (v->type == TypeImage) {
        ValueCell image = *r;
        ValueSave keep(&image);
        set_image_size(&image, n, 1);
        *r = image;
    }
    return r;
}

// --- and~ or~ xor~ ----------------------------------------------------------------------

namespace {

// Whatever is neither ActAnd nor ActOr is treated as exclusive or, so callers must pass only the
// three bitwise actions.
uint8_t combine(unsigned action, uint8_t a, uint8_t b) {
    return action == ActAnd ? (a & b) : action == ActOr ? (a | b) : (a ^ b);
}

}  // namespace

ValueCell* series_bitwise(Frame frame, unsigned action) {
    const ValueCell a = *frame_arg(frame, 0);
    const ValueCell b = *frame_arg(frame, 1);
    // Both operands must be of the same type, two binaries or two images; the branches below read
    // b in the layout of a.
    if ((a.type != TypeBinary && a.type != TypeImage) || b.type != a.type) cannot_use(a.type, action);
    check_position(&b);
    check_image(&b);
    ValueSave ka(&a), kb(&b);
    if (a.type == TypeBinary) {
        Series* sa = cell_series(&a);
        Series* sb = cell_series(&b);
        const uint32_t na = remaining(&a), nb = remaining(&b);
        const uint8_t* pa = sa->data + cell_index(&a);
        const uint8_t* pb = sb->data + cell_index(&b);
        // The output begins as a copy of the longer operand, and only the common prefix is then
        // combined. Operands of 3 and 5 bytes give 5 bytes, the last two taken unchanged from the
        // longer one.
        std::string out(na > nb ? reinterpret_cast<const char*>(pa) : reinterpret_cast<const char*>(pb), na > nb ? na : nb);
        const uint32_t common = na < nb ? na : nb;
        for (uint32_t i = 0; i < common; ++i) out[i] = static_cast<char>(combine(action, pa[i], pb[i]));
        return string_value(TypeBinary, out);
    }
    uint32_t wa, ha, wb, hb;
    image_size(&a, wa, ha);
    image_size(&b, wb, hb);
    // The result is large enough to cover both images: 4x2 with 2x3 gives 4x3.
    const uint32_t w = wa > wb ? wa : wb, h = ha > hb ? ha : hb;
    ValueCell out;
    make_image(&out, w, h);
    Series* po = cell_series(&out);
    Series* pa = cell_series(&a);
    Series* pb = cell_series(&b);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Images are aligned at their top left corner and each is addressed with its own
            // width. Where both cover a pixel all four bytes are combined, where one does its
            // pixel is copied, and where neither does, such as x = 3, y = 2 in the 4x3 case, the
            // pixel is zero.
            const bool in_a = x < wa && y < ha, in_b = x < wb && y < hb;
            uint8_t* dst = po->data + (static_cast<size_t>(y) * w + x) * 4;
            const uint8_t* s1 = in_a ? pa->data + (static_cast<size_t>(y) * wa + x) * 4 : nullptr;
            const uint8_t* s2 = in_b ? pb->data + (static_cast<size_t>(y) * wb + x) * 4 : nullptr;
            for (int k = 0; k < 4; ++k)
                dst[k] = s1 && s2 ? combine(action, s1[k], s2[k]) : (s1 ? s1[k] : (s2 ? s2[k] : 0));
        }
    ValueCell* r = result_cell();
    *r = out;
    return r;
}

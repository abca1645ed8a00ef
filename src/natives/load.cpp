// load, save and script?: values from and to source text.

#include <cstring>

#include "eval/error.h"
#include "natives/image_codec_hooks.h"
#include "natives/natives.h"
#include "text/loader.h"
#include "text/mold.h"
#include "types/wave.h"
#include "values/context.h"

namespace {

// Each enumerator is the frame slot of an argument or refinement, so the order here must stay that
// of the native's own definition.
enum LoadArg : uint32_t { LoadSource, LoadHeader, LoadNext, LoadLibrary, LoadMarkup, LoadAll };
// SaveHeaderData is the argument of SaveHeader and so takes the slot right after it.
enum SaveArg : uint32_t { SaveWhere, SaveValue, SaveHeader, SaveHeaderData, SaveBmp, SavePng, SaveAll };

// The length is tested before the bytes are compared, so a short series answers false. For "WAVE"
// at 8 the series needs at least 12 bytes from [index].
bool starts_with(Series* s, uint32_t index, const char* bytes, size_t n, size_t at = 0) {
    return s->tail >= index + at + n && std::memcmp(s->data + index + at, bytes, n) == 0;
}

// Null means no codecs. The pointer is stored as given, so the struct must outlive its use here.
const ImageCodecHooks* g_image_codecs = nullptr;

// A null hook table answers false, which is why native_load can call read without testing again.
bool is_image(Series* s, uint32_t i) {
    return g_image_codecs && i <= s->tail && g_image_codecs->is_image(s->data + i, s->tail - i);
}

// Sound data is recognised by its first bytes too.
bool is_sound(Series* s, uint32_t i) { return starts_with(s, i, "RIFF", 4) && starts_with(s, i, "WAVE", 4, 8); }

// Text read from a file: CR LF, LF CR and a lone CR become LF, in place.
void normalise_line_ends(Series* s) {
    // Reading and writing share one buffer: w cannot pass r, so no byte is overwritten before it
    // is read. "a CR LF LF b" (5 bytes) becomes "a LF LF b" (4 bytes).
    uint8_t* d = s->data;
    uint32_t w = 0;
    for (uint32_t r = 0; r < s->tail; ++r) {
        const uint8_t c = d[r];
        if (c == '\r') {
            d[w++] = '\n';
            // The second half of a pair is skipped here. Otherwise CR LF would count as two line
            // ends.
            if (r + 1 < s->tail && d[r + 1] == '\n') ++r;
        } else if (c == '\n') {
            d[w++] = '\n';
            if (r + 1 < s->tail && d[r + 1] == '\r') ++r;
        } else {
            d[w++] = c;
        }
    }
    s->tail = w;
    terminate_series(s);
}

// Words are bound to the global context, directly or through the block that holds them; other
// values pass unchanged.
void bind_result(ValueCell* v) {
    const uint8_t t = v->type;
    if (t == TypeBlock || t == TypeParen || t == TypePath || t == TypeSetPath || t == TypeLitPath || t == TypeHash) {
        Series* s = cell_series(v);
        bind_block(global_context(), block_at(s, 0), true);
    } else if (is_word_kind(t)) {
        bind_word(global_context(), v, true);
    }
}

// Loads the text from the source's index on. A syntax error comes back as an error! value in the
// result cell, which the caller must test for.
ValueCell* load_string(Frame frame, ValueCell* source, LoadMode mode) {
    Series* s = cell_series(source);
    SeriesGuard guard(s);
    const uint32_t index = cell_index(source);
    const bool with_header = arg_given(frame, LoadHeader);
    const bool all = arg_given(frame, LoadAll);
    int64_t offset = 0;
    ValueCell header;
    set_none(&header);
    ValueSave keep_header(&header);
    ValueCell result;
    load_script_text(s->data + index, s->tail - index, keep_header.get(), with_header, mode, &offset, &result);
    if (result.type == TypeError) return set_result(&result);
    ValueSave keep(&result);
    Series* block = cell_series(&result);
    // The header object goes in front of the loaded values, and counts as one of them in the
    // single-value test below.
    if (with_header && keep_header.get()->type == TypeObject) {
        const ValueCell h = *keep_header.get();
        insert_units(block, 0, &h, 1);
    }
    // [offset] counts from where the loader began, so the index is added back: index 3 and offset
    // 5 give a rest at position 8. The rest becomes the last value of the block and shares the
    // source series.
    if ((mode == LoadMode::Next || mode == LoadMode::NextHeader) && offset > 0) {
        ValueCell rest;
        set_series(&rest, source->type, s, index + static_cast<uint32_t>(offset));
        *append_value(block) = rest;
    }
    ValueCell out = *keep.get();
    // A lone value is given without its block unless /all is set: "1" loads as 1, "1 2" as a
    // block.
    if (!all && block->tail == 1) out = *block_at(block, 0);
    return set_result(&out);
}

}  // namespace

void set_image_codec_hooks(const ImageCodecHooks* hooks) { g_image_codecs = hooks; }

// Works in stages: a file or URL is read to a binary, image and sound data are answered at once,
// and what remains is loaded as text or bound as a value.
ValueCell* native_load(Frame frame, EvalPos*) {
    ValueCell source = *frame_arg(frame, LoadSource);
    ValueSave keep(&source);
    LoadMode mode = LoadMode::Normal;
    // /next outranks /all in choosing the mode. With /header, /all leaves the mode normal and
    // merely keeps the block around a single value.
    if (arg_given(frame, LoadNext)) mode = arg_given(frame, LoadHeader) ? LoadMode::NextHeader : LoadMode::Next;
    else if (!arg_given(frame, LoadHeader) && arg_given(frame, LoadAll)) mode = LoadMode::All;
    const bool markup = arg_given(frame, LoadMarkup);

    bool from_resource = false;
    if (source.type == TypeFile || source.type == TypeUrl) {
        ValueCell data;
        read_resource(&source, false, &data);
        // Anything but a binary, an error for instance, is the answer itself.
        if (data.type != TypeBinary) return set_result(&data);
        source = data;
        *keep.get() = source;
        from_resource = true;
    }
    // The sizes below are unsigned differences of tail and index, which would wrap for an index
    // past the tail.
    if (is_series_kind(source.type) && cell_index(&source) > cell_series(&source)->tail) raise(ErrorCode::PastEnd);
    if (source.type == TypeBinary) {
        Series* s = cell_series(&source);
        // Media must be recognised before line ends are changed, since that would damage its
        // bytes.
        if (is_image(s, cell_index(&source))) {
            ValueCell image;
            g_image_codecs->read(s->data + cell_index(&source), s->tail - cell_index(&source), &image);
            return set_result(&image);
        }
        if (is_sound(s, cell_index(&source))) {
            ValueCell sound;
            read_wave(s->data + cell_index(&source), s->tail - cell_index(&source), &sound);
            return set_result(&sound);
        }
        // A binary passed in directly is answered as is; one that was read from a resource is
        // taken for text.
        if (!from_resource) return set_result(&source);
        normalise_line_ends(s);
        source.type = TypeString;
        *keep.get() = source;
    }
    if (source.type == TypeString) {
        if (markup) {
            Series* s = cell_series(&source);
            ValueCell out;
            split_markup(s->data + cell_index(&source), s->tail - cell_index(&source), &out);
            return set_result(&out);
        }
        ValueCell* r = load_string(frame, keep.get(), mode);
        ValueCell out = *r;
        if (out.type != TypeError) bind_result(&out);
        return set_result(&out);
    }
    if (source.type == TypeBlock) {
        // The copy starts at the source's index, so its own position is 0. Binding then leaves the
        // caller's block alone.
        Series* copy = copy_block(cell_series(&source), cell_index(&source), 0, true);
        ValueCell out;
        set_series(&out, TypeBlock, copy, 0);
        bind_result(&out);
        return set_result(&out);
    }
    bind_result(&source);
    return set_result(&source);
}

ValueCell* native_save(Frame frame, EvalPos*) {
    const ValueCell where = *frame_arg(frame, SaveWhere);
    ValueCell value = *frame_arg(frame, SaveValue);
    ValueSave keep(&value);
    clear_mold_stack();
    if (arg_given(frame, SaveBmp) || arg_given(frame, SavePng)) {
        // The type is tested before the codecs, so a value that is no image raises invalid-arg
        // even when none are installed.
        if (value.type != TypeImage) raise1(ErrorCode::InvalidArg, &value);
        if (!g_image_codecs) raise1(ErrorCode::FeatureNa, &value);
        ValueCell file;
        if (arg_given(frame, SaveBmp)) g_image_codecs->write_bmp(keep.get(), &file);
        else g_image_codecs->write_png(keep.get(), &file);
        ValueSave keep_file(&file);
        Series* bytes = cell_series(&file);
        if (where.type == TypeBinary) append_units(cell_series(&where), bytes->data, bytes->tail);
        else write_resource(&where, bytes->data, bytes->tail, true);
        return unset_cell();
    }
    Series* out = make_string(nullptr, 0);
    SeriesGuard guard(out);
    if (arg_given(frame, SaveHeader)) {
        const ValueCell header = *frame_arg(frame, SaveHeaderData);
        append_units(out, "KESTO ", 6);
        mold_value(&header, out);
        append_units(out, "\n", 1);
    }
    const MoldOptions* options = arg_given(frame, SaveAll) ? &MoldSerialized : nullptr;
    const ValueCell v = *keep.get();
    // Two or more values are written without brackets, as load puts them back in a block. A block
    // of one keeps its brackets: [5] written as 5 would load as an integer.
    if (v.type == TypeBlock && cell_series(&v)->tail > cell_index(&v) + 1) mold_block_contents(&v, out, nullptr, options);
    else mold_value(&v, out, options);
    if (where.type == TypeBinary) {
        Series* target = cell_series(&where);
        append_units(target, out->data, out->tail);
    } else {
        write_resource(&where, out->data, out->tail, false);
    }
    return unset_cell();
}

// Answers the text at its script header, or none. For a file or URL the answer is a position in
// the text read.
ValueCell* native_script_q(Frame frame, EvalPos*) {
    ValueCell value = *frame_arg(frame, 0);
    ValueSave keep(&value);
    if (value.type == TypeFile || value.type == TypeUrl) {
        ValueCell text;
        read_resource(&value, true, &text);
        if (text.type != TypeString) return none_cell();
        value = text;
        *keep.get() = value;
    }
    Series* s = cell_series(&value);
    const uint32_t i = cell_index(&value);
    if (i > s->tail) return none_cell();
    const int64_t offset = script_header_offset(s->data + i, s->tail - i);
    if (offset < 0) return none_cell();
    ValueCell out = value;
    // The offset is relative to i: index 2 and offset 4 give position 6.
    out.d2 = i + static_cast<uint32_t>(offset);
    return set_result(&out);
}

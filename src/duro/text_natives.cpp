/*
 * Measures and hit-tests the text of a face, and asks for files through the zenity dialog. The
 * text natives start with lay_out, which gathers font, text, window and line layout into a
 * LaidOut; when it fails they return none. Those that look up a window turn script pairs into
 * device pixels with dev_x and dev_y, and results back with log_x and log_y. The file requester
 * reads a block of eight values, runs the program, and writes the chosen directory and names back
 * into that same block.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "base/raise.h"
#include "duro/face.h"
#include "duro/text.h"
#include "duro/text_layout.h"
#include "eval/frame.h"
#include "platform/run_program.h"
#include "values/context.h"
#include "values/series.h"

namespace {

// Without a window record there is no scale to apply, so these four return the value unchanged.
int32_t log_x(WindowRecord* rec, int32_t v) { return rec ? to_logical_x(rec, v) : v; }
int32_t log_y(WindowRecord* rec, int32_t v) { return rec ? to_logical_y(rec, v) : v; }
int32_t dev_x(WindowRecord* rec, int32_t v) { return rec ? to_device_x(rec, v) : v; }
int32_t dev_y(WindowRecord* rec, int32_t v) { return rec ? to_device_y(rec, v) : v; }

// A face with a font and a text, laid out; false for anything else.
struct LaidOut {
    Context* face = nullptr;
    // Null when no window was asked for or none holds the face.
    WindowRecord* rec = nullptr;
    ValueCell string;  // the text string at the text's start
    TextLayout layout;
};

// Fails when the value is no face, or the face has no font object or no text.
bool lay_out(const ValueCell* face_value, bool with_window, LaidOut& out) {
    out.face = face_context(face_value);
    if (!out.face) return false;
    Context* font = obj_object(out.face, FaceFont);
    if (!font) return false;
    std::string text;
    set_none(&out.string);
    if (!face_text(out.face, text, &out.string)) return false;
    // Holds the text's series while the font and layout calls run. The guard ends with this
    // function.
    ValueSave keep(&out.string);
    if (with_window) out.rec = find_face_window(out.face);
    FontRecord* f = get_font(out.rec, font);
    layout_face_text(out.rec, out.face, f, text, out.layout);
    return true;
}

// The text index of a string argument: its index less the text's.
uint32_t text_index(const LaidOut& ft, const ValueCell* at) {
    // The difference can be negative, hence 64 bits: for a text that starts at index 3, an
    // argument at 5 gives 2, and one at 1 gives -2, which is clamped to 0. Positions past the end
    // become the text's length.
    const int64_t i = int64_t{cell_index(at)} - cell_index(&ft.string);
    return static_cast<uint32_t>(std::clamp<int64_t>(i, 0, ft.layout.text.size()));
}

ValueCell* string_at(const LaidOut& ft, uint32_t index) {
    ValueCell* out = result_cell();
    // Adds the text's own start back, so the result is a position in the script's string and not
    // in the laid-out copy.
    set_series(out, TypeString, cell_series(&ft.string), cell_index(&ft.string) + index);
    return out;
}

// --- the file requester ---------------------------------------------------------

std::string cell_text(const ValueCell* v) {
    if (!is_string_kind(v->type)) return {};
    Series* s = cell_series(v);
    // An index beyond the tail is pulled back to it, which gives an empty text instead of a
    // wrapped length.
    const uint32_t at = std::min(cell_index(v), s->tail);
    return std::string(reinterpret_cast<const char*>(s->data) + at, s->tail - at);
}

// The patterns of one filter (a block of them, or one) as texts.
std::vector<std::string> patterns_of(const ValueCell* v) {
    std::vector<std::string> out;
    if (v->type == TypeBlock) {
        Series* b = cell_series(v);
        // Starts at the block's position and skips values that are no strings. An empty result
        // makes the requester drop the filter.
        for (uint32_t i = cell_index(v); i < b->tail; ++i)
            if (is_string_kind(block_at(b, i)->type)) out.push_back(cell_text(block_at(b, i)));
    } else if (is_string_kind(v->type)) {
        out.push_back(cell_text(v));
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, const char* between) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i ? between : "") + parts[i];
    return s;
}

void set_file(ValueCell* cell, const std::string& path) {
    // Only the cell refers to the new series, so the caller has to guard the cell before its next
    // allocation.
    Series* s = make_string(path.data(), path.size());
    set_series(cell, TypeFile, s);
}

}  // namespace

ValueCell* native_size_text(Frame frame, EvalPos*) {
    LaidOut ft;
    // Laid out without a window, so the size goes out as the layout gives it, with no conversion
    // to logical pixels.
    if (!lay_out(frame_arg(frame, 0), false, ft)) return none_cell();
    ValueCell* out = result_cell();
    set_pair(out, ft.layout.width, ft.layout.height);
    return out;
}

ValueCell* native_textinfo(Frame frame, EvalPos*) {
    const ValueCell info_value = *frame_arg(frame, 1);
    const ValueCell line_arg = *frame_arg(frame, 2);
    LaidOut ft;
    if (!lay_out(frame_arg(frame, 0), true, ft)) return none_cell();
    ValueSave keep(&ft.string);
    const TextLayout& t = ft.layout;
    size_t n;
    if (line_arg.type == TypeInteger) {
        // An integer is a line number counted from 0.
        const int32_t i = static_cast<int32_t>(line_arg.d1);
        if (i < 0 || static_cast<size_t>(i) >= t.lines.size()) return none_cell();
        n = static_cast<size_t>(i);
    } else {
        // Unlike text_index this does not clamp: a position before the text or beyond its end
        // gives none, while the end itself is accepted.
        const int64_t i = int64_t{cell_index(&line_arg)} - cell_index(&ft.string);
        if (i < 0 || i > static_cast<int64_t>(t.text.size())) return none_cell();
        n = t.line_of(static_cast<uint32_t>(i));
    }
    if (n >= t.lines.size()) return none_cell();
    const TextLine& line = t.lines[n];
    // Fills the caller's object in place and returns that same object. The early returns above
    // leave it untouched.
    Context* info = cell_context(&info_value);
    set_series(obj_field(info, LineInfoStart), TypeString, cell_series(&ft.string), cell_index(&ft.string) + line.start);
    set_integer(obj_field(info, LineInfoNumChars), static_cast<int32_t>(line.count));
    // Line positions are relative to the text's origin, which is added before scaling.
    set_pair(obj_field(info, LineInfoOffset), log_x(ft.rec, t.ox + line.x), log_y(ft.rec, t.oy + line.y));
    set_pair(obj_field(info, LineInfoSize), log_x(ft.rec, line.w), log_y(ft.rec, t.font->line_height));
    ValueCell* out = result_cell();
    *out = info_value;
    return out;
}

ValueCell* native_offset_to_caret(Frame frame, EvalPos*) {
    const ValueCell at = *frame_arg(frame, 1);
    LaidOut ft;
    if (!lay_out(frame_arg(frame, 0), true, ft)) return none_cell();
    const TextLayout& t = ft.layout;
    // Any pair a script gives stays within what the sums below can hold.
    auto bound = [](uint32_t d) { return std::clamp(static_cast<int32_t>(d), -FaceCoordLimit, FaceCoordLimit); };
    // Scales first and then removes the text's origin, so that x and y compare directly with the
    // lines' own coordinates.
    const int32_t x = dev_x(ft.rec, bound(at.d1)) - t.ox;
    const int32_t y = dev_y(ft.rec, bound(at.d2)) - t.oy;
    if (t.lines.empty() || y < t.lines.front().y) return string_at(ft, 0);
    // Starts from the last line, so that a point below the text picks it; otherwise the first line
    // whose bottom lies below the point wins.
    size_t n = t.lines.size() - 1;
    for (size_t i = 0; i < t.lines.size(); ++i)
        if (y < t.lines[i].y + t.font->line_height) {
            n = i;
            break;
        }
    const TextLine& line = t.lines[n];
    const int32_t rx = x - line.x;
    int32_t pen = t.font->left_overhang;
    for (uint32_t i = 0; i < line.shown; ++i) {
        // The advance depends on the pen position as well as on the character, so the line has to
        // be walked from its start.
        const int32_t adv = t.advance(static_cast<uint8_t>(t.text[line.start + i]), pen);
        // The half of the character that was hit decides the side. With pen 10 and an advance of 8
        // the middle is 14: rx 13 gives the position before the character, rx 14 the one after it.
        if (pen + adv > rx) return string_at(ft, line.start + i + (pen + adv / 2 > rx ? 0 : 1));
        pen += adv;
    }
    // Past the end: before the line's trailing blanks.
    uint32_t end = line.start + line.shown;
    while (end > line.start && (t.text[end - 1] == ' ' || t.text[end - 1] == '\t')) --end;
    return string_at(ft, end);
}

ValueCell* native_caret_to_offset(Frame frame, EvalPos*) {
    const ValueCell at = *frame_arg(frame, 1);
    LaidOut ft;
    if (!lay_out(frame_arg(frame, 0), true, ft)) return none_cell();
    const TextLayout& t = ft.layout;
    // Clamped, so a position outside the text gives the caret at the nearer end.
    const uint32_t index = text_index(ft, &at);
    ValueCell* out = result_cell();
    if (t.lines.empty()) {
        set_pair(out, log_x(ft.rec, t.ox), log_y(ft.rec, t.oy));
        return out;
    }
    const TextLine& line = t.lines[t.line_of(index)];
    // The parts are summed in device pixels and converted once, so rounding does not add up.
    const int32_t x = t.ox + line.x + t.pen_after(line, index - line.start);
    set_pair(out, log_x(ft.rec, x), log_y(ft.rec, t.oy + line.y));
    return out;
}

ValueCell* native_local_request_file(Frame frame, EvalPos*) {
    const ValueCell parms = *frame_arg(frame, 0);
    ValueSave keep_parms(&parms);
    Series* b = cell_series(&parms);
    const uint32_t at = cell_index(&parms);
    static const uint8_t k_types[8] = {TypeString, TypeString, TypeFile,  TypeBlock,
                                       TypeBlock,  TypeBlock,  TypeLogic, TypeLogic};
    // The first test keeps tail - at from wrapping when the position lies beyond the tail.
    if (at > b->tail || b->tail - at < 8) raise1(ErrorCode::InvalidArg, &parms);
    for (uint32_t i = 0; i < 8; ++i)
        if (block_at(b, at + i)->type != k_types[i]) raise1(ErrorCode::InvalidArg, block_at(b, at + i));
    // Finds the cell anew at each call, so the write-back after the dialog does not depend on
    // pointers taken before it.
    auto field = [&](uint32_t i) { return block_at(cell_series(&parms), at + i); };
    const bool single = field(6)->d1 != 0, save = field(7)->d1 != 0;

    std::vector<std::string> argv{"zenity", "--file-selection", "--title=" + cell_text(field(0))};
    if (save) argv.push_back("--save");
    if (!single) {
        argv.push_back("--multiple");
        // The loop that reads the output splits at this same newline.
        argv.push_back("--separator=\n");
    }
    std::string start = cell_text(field(2));
    const ValueCell* picked = field(3);
    if (!start.empty() && start.back() != '/') start += '/';
    // Only the first picked name is offered: "/tmp/docs" and "a.txt" start the dialog at
    // "/tmp/docs/a.txt".
    if (cell_index(picked) < cell_series(picked)->tail) {
        const ValueCell* first = block_at(cell_series(picked), cell_index(picked));
        start += cell_text(first);
    }
    if (!start.empty()) argv.push_back("--filename=" + start);
    // The filter at the names' position is offered first: the dialog starts
    // with its first filter.
    const ValueCell* names = field(4);
    const ValueCell* patterns = field(5);
    Series* nb = cell_series(names);
    Series* pb = cell_series(patterns);
    std::vector<std::string> filters;
    // Runs from the head of the names, whatever their position. A name with no patterns at the
    // same index is left out.
    for (uint32_t i = 0; i < nb->tail; ++i) {
        const std::vector<std::string> pats = i < pb->tail ? patterns_of(block_at(pb, i)) : std::vector<std::string>{};
        if (pats.empty()) continue;
        std::string name = cell_text(block_at(nb, i));
        // zenity separates a filter's name from its patterns with '|', so the name may not contain
        // one.
        std::replace(name.begin(), name.end(), '|', '/');
        // The name "Images" with "*.png" and "*.jpg" gives "Images (*.png; *.jpg) | *.png *.jpg".
        std::string f = "--file-filter=" + name + " (" + joined(pats, "; ") + ") | " + joined(pats, " ");
        if (i == cell_index(names)) filters.insert(filters.begin(), f);
        else filters.push_back(f);
    }
    argv.insert(argv.end(), filters.begin(), filters.end());

    std::string output;
    int status = 0;
    // zenity ends with a nonzero status when cancelled. That and a failed run give false before
    // the block is changed.
    if (!plat_run_program(argv, output, status) || status != 0) return false_cell();
    std::vector<std::string> paths;
    size_t p = 0;
    while (p < output.size()) {
        size_t e = output.find('\n', p);
        if (e == std::string::npos) e = output.size();
        // Empty lines are dropped, and the last path needs no newline after it.
        if (e > p) paths.push_back(output.substr(p, e - p));
        p = e + 1;
    }
    if (paths.empty()) return false_cell();
    const size_t slash = paths.front().rfind('/');
    // The directory keeps its trailing slash, and is empty when the first path has none.
    const std::string dir = slash == std::string::npos ? std::string() : paths.front().substr(0, slash + 1);

    ValueCell dir_cell;
    set_file(&dir_cell, dir);
    ValueSave keep_dir(&dir_cell);
    *field(2) = dir_cell;
    const ValueCell picked_block = *field(3);
    Series* pbk = cell_series(&picked_block);
    // Clears the names from the block's position on; values before it stay.
    remove_units(pbk, cell_index(&picked_block), int64_t{pbk->tail} - cell_index(&picked_block));
    for (const std::string& path : paths) {
        ValueCell name;
        // With the directory "/tmp/", "/tmp/b.txt" becomes "b.txt"; a path outside that directory
        // is stored whole.
        set_file(&name, path.compare(0, dir.size(), dir) == 0 ? path.substr(dir.size()) : path);
        ValueSave keep_name(&name);
        *append_value(pbk) = name;
    }
    return true_cell();
}

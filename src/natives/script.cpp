// Running script files: each run gets its own system/script object, chained
// to the one that was running through `parent`.

#include <cstring>
#include <string>

#include "base/console_sink.h"
#include "eval/error.h"
#include "natives/natives.h"
#include "text/loader.h"
#include "values/context.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

// Runs a script from a file or URL: the source is read as text, a new script object is made, the
// text is loaded into a header and a code block, and the code is bound to the global context and
// evaluated. These numbers index the values of the script object, so they have to agree with its
// field order. The new object becomes system/script just before evaluation, and its parent slot is
// what puts the caller's object back afterwards.
enum ScriptSlot : uint32_t { ScriptTitleSlot = 1, ScriptHeaderSlot, ScriptParentSlot, ScriptPathSlot, ScriptArgsSlot };

// The directory a file! script came from, made absolute against the
// running script's directory: a file! ending in "/".
void script_directory(const ValueCell* file, ValueCell* out) {
    Series* s = cell_series(file);
    const uint32_t i = cell_index(file);
    const char* text = reinterpret_cast<const char*>(s->data) + i;
    const size_t n = s->tail > i ? s->tail - i : 0;
    // Ends just after the last slash. With a current path of "/home/app", "lib/a.r" gives "lib/"
    // and then "/home/app/lib/"; a bare "a.r" gives "/home/app/".
    size_t cut = n;
    while (cut > 0 && text[cut - 1] != '/') --cut;
    std::string dir(text, cut);
    if (dir.empty() || dir[0] != '/') {
        const ValueCell* current = system_field(SysScript, "path");
        std::string base;
        if (current && is_string_kind(current->type)) {
            Series* c = cell_series(current);
            base.assign(reinterpret_cast<const char*>(c->data) + cell_index(current), c->tail - cell_index(current));
        }
        if (!base.empty() && base.back() != '/') base += '/';
        dir = base + dir;
    }
    Series* d = make_string(dir.data(), dir.size());
    set_series(out, TypeFile, d, 0);
}

}  // namespace

ValueCell* run_script(const ValueCell* source_cell, const ValueCell* args, bool next) {
    ValueCell source = *source_cell;
    ValueSave keep_source(&source);
    ValueCell args_value;
    if (args) args_value = *args;
    else set_none(&args_value);
    ValueSave keep_args(&args_value);

    ValueCell text;
    read_resource(keep_source.get(), true, &text);
    // A failed read comes back as a non-string value and is handed to the caller as the result,
    // not raised.
    if (text.type != TypeString) return set_result(&text);
    ValueSave keep_text(&text);

    // A fresh script object: the current one's body evaluated again.
    ValueCell* current = system_slot(SysScript);
    if (!current || current->type != TypeObject) raise1(ErrorCode::InvalidArg, keep_source.get());
    const ValueCell parent = *current;
    ValueSave keep_parent(&parent);
    // An object value carries the handle of its body block in d2. Evaluating that block again
    // gives an object with fields of its own, so writing to them leaves the parent alone.
    Series* body = series_from_handle(parent.d2);
    Context* script = make_object(body, 0, nullptr, ObjectMode::Evaluate);
    ValueCell script_value;
    set_object(&script_value, script, body);
    ValueSave keep_script(&script_value);
    Series* fields = context_values(script);

    ValueCell dir;
    // Only a file has a directory to derive; another source, such as a URL, inherits the path of
    // the script that was running.
    if (keep_source.get()->type == TypeFile) {
        script_directory(keep_source.get(), &dir);
    } else {
        const ValueCell* p = system_field(SysScript, "path");
        if (p) dir = *p;
        else set_none(&dir);
    }
    *block_at(context_values(script), ScriptPathSlot) = dir;

    Series* t = cell_series(keep_text.get());
    const uint32_t ti = cell_index(keep_text.get());
    ValueCell loaded;
    ValueCell header;
    set_none(&header);
    load_script_text(t->data + ti, t->tail - ti, &header, true, LoadMode::Normal, nullptr, &loaded);
    // Both are held only here: onto the save stack before anything allocates.
    ValueSave keep_header(&header);
    // system/script has not been replaced yet, so a failed load returns with the caller's object
    // still current.
    if (loaded.type == TypeError) return set_result(&loaded);
    ValueSave keep_loaded(&loaded);
    fields = context_values(script);
    *block_at(fields, ScriptHeaderSlot) = *keep_header.get();

    // Taken before the push, so that unwinding to this depth also drops the frame of this script.
    const uint32_t depth = object_frame_depth();
    push_object_frame(script);
    *block_at(fields, ScriptArgsSlot) = *keep_args.get();
    const ValueCell* quiet = system_field(SysOptions, "quiet");
    const ValueCell* title = header.type == TypeObject ? block_at(context_values(cell_context(&header)), ScriptTitle) : none_cell();
    const ValueCell* date = header.type == TypeObject ? block_at(context_values(cell_context(&header)), ScriptDate) : none_cell();
    // The banner is left out only when quiet is a true logic value; a missing field or another
    // type still prints it.
    if (!(quiet && quiet->type == TypeLogic && quiet->d1)) print_formatted("Script: %r (%r)", title, date);
    *block_at(fields, ScriptParentSlot) = *keep_parent.get();
    *block_at(fields, ScriptTitleSlot) = *title;
    *system_slot(SysScript) = *keep_script.get();

    Series* code = cell_series(keep_loaded.get());
    bind_block(global_context(), block_at(code, 0), true);
    // Signals such as break and return arrive here as plain values, so they too pass through the
    // restore below.
    ValueCell result = next ? *do_next(code, 0) : *do_block(code, 0);
    // Back to the caller's script object on any normal completion; an error
    // leaves this one in place for the report.
    *system_slot(SysScript) = *block_at(context_values(script), ScriptParentSlot);
    unwind_object_frames(depth);
    return set_result(&result);
}

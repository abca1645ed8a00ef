// Natives that turn values into text: print, prin, mold, form.

#include "base/console_sink.h"
#include "natives/natives.h"
#include "text/mold.h"

namespace {

// A block prints its values reduced, spaced; anything else prints as formed.
ValueCell* print_arg(Frame frame, bool line_end) {
    ValueCell value = *frame_arg(frame, 0);
    ValueSave keep(&value);
    if (value.type == TypeBlock) {
        ValueCell reduced = *reduce_block(cell_series(&value), cell_index(&value));
        if (reduced.type == TypeError) return result_cell();  // a signal stops it
        value = reduced;
        *keep.get() = value;
    }
    print_value(&value);
    if (line_end) console_write("\n", 1);
    return unset_cell();
}

}  // namespace

ValueCell* native_print(Frame frame, EvalPos*) { return print_arg(frame, true); }
ValueCell* native_prin(Frame frame, EvalPos*) { return print_arg(frame, false); }

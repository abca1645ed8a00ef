// The parse native: rules or split mode.

#include "eval/error.h"
#include "natives/native_util.h"
#include "natives/natives.h"
#include "text/parse.h"
#include "types/dispatch.h"

ValueCell* native_parse(Frame frame, EvalPos*) {
    ValueCell input = *frame_arg(frame, 0);
    const ValueCell rules = *frame_arg(frame, 1);
    unsigned flags = 0;
    if (arg_given(frame, 2)) flags |= ParseAll;
    if (arg_given(frame, 3)) flags |= ParseCase;
    // A list's position is a node, not an offset: rules match a block of its
    // values (positions the rules capture are in that block).
    if (input.type == TypeList) list_values(frame_arg(frame, 0), &input);
    ValueSave keep_input(&input);

    if (rules.type != TypeBlock) {
        if (!is_string_kind(input.type) || input.type == TypeImage) expect_types(TypeString, input.type);
        Series* out;
        if (rules.type == TypeNone) {
            out = split_text(&input, reinterpret_cast<const uint8_t*>(",;"), 2, flags);
        } else {
            Series* d = cell_series(&rules);
            const uint32_t at = cell_index(&rules) < d->tail ? cell_index(&rules) : d->tail;
            out = split_text(&input, series_unit(d, at), d->tail - at, flags);
        }
        ValueCell* r = result_cell();
        set_series(r, TypeBlock, out, 0);
        return r;
    }
    if (input.type == TypeImage) raise1(ErrorCode::InvalidArg, &input);
    ValueCell signal;
    const uint32_t end = parse_series(&input, cell_series(&rules), cell_index(&rules), flags, &signal);
    if (signal.type != TypeEnd) return return_value(signal);
    return logic_cell(end != ParseFailed && end >= cell_series(&input)->tail);
}

// The clipboard scheme: the clipboard's text, read with copy and replaced
// with insert.

#include <string>

#include "eval/error.h"
#include "eval/function.h"
#include "platform/clipboard.h"
#include "ports/port.h"
#include "ports/port_internal.h"
#include "values/series.h"

namespace {

ValueCell* clipboard_scheme(Frame frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit: return unset_cell();
    case PortOpen:
        set_state_flags(state, state_flags(state) | PfDirect | PfPassThru);
        set_integer(state_field(state, StTail), 0);
        return unset_cell();
    case PortClose: return unset_cell();
    case ActCopy: {
        // Line ends come back as LF alone, whoever wrote them.
        std::string text = plat_clipboard_text();
        std::string out;
        out.reserve(text.size());
        for (char c : text)
            if (c != '\r') out += c;
        return make_string_value(nullptr, out.data(), out.size());
    }
    case ActInsert: {
        // Stored with this system's own line ends, as other programs here
        // expect them.
        const ValueCell* value = frame_arg(frame, 1);
        if (is_string_kind(value->type)) plat_set_clipboard_text(value_text(value));
        return unset_cell();
    }
    default: cannot_use(TypePort, action);
    }
}

}  // namespace

void register_clipboard_scheme() { register_scheme("clipboard", clipboard_scheme, nullptr); }

/*
 * Builds port values from specs and routes commands to the code of their scheme. make_port turns a
 * URL, file, block, word or object into a port object, gives it a fresh state object and records
 * there the index of its scheme in g_schemes. Later commands read that index back through
 * scheme_handler and scheme_wait, so entries must keep their places once ports exist.
 * init_port_system has to run first: it creates the state prototype that make_port clones, the
 * scheme table and the list of open ports. Ports are collector-managed values, so code here guards
 * its local copies while it allocates.
 */
#include "ports/port.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/format.h"
#include "eval/error.h"
#include "eval/error_value.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "ports/port_internal.h"
#include "text/scanner.h"
#include "types/series_internal.h"  // part_length and the series actions on buffers
#include "values/action_list.h"
#include "values/collector.h"
#include "values/context.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

// One scheme. Its index in g_schemes is what a port's StFunc field stores, so reordering or
// erasing entries would send existing ports to the wrong handler.
struct SchemeEntry {
    uint32_t canonical;
    SchemeHandler handler;
    WaitFunction wait;
};

// Set as the last step of init_port_system, so an initialisation that raised midway does not count
// as done.
bool g_ready = false;
ValueCell* g_state_proto = nullptr;  // root cell: the state prototype object
ValueCell* g_open_list = nullptr;    // root cell: block of open ports
std::vector<SchemeEntry> g_schemes;

// Width of a command's frame. run_command fills slots 0 to 3; the others start as unset.
constexpr uint32_t FrameSlots = 15;

// Adapter for the collector's hook, whose pointer type takes a non-const cell while port_close
// takes a const one.
void port_close_for_collector(ValueCell* port) { port_close(port); }

}  // namespace

// --- fields --------------------------------------------------------------------

Context* port_object(const ValueCell* port) {
    // Slot 0 is self and the fields are 1 to 45, so the value block needs at least 46 cells.
    // Passing this test is what lets port_field index by PortSlot without a bounds check of its
    // own.
    Context* ctx = cell_context(port);
    if (!ctx || !ctx->values || context_values(ctx)->tail <= PortFieldCount) raise1(ErrorCode::InvalidSpec, port);
    return ctx;
}

ValueCell* port_field(const ValueCell* port, uint32_t slot) {
    return block_at(context_values(port_object(port)), slot);
}

// Returns the state object after checking that the field still holds an object with at least 12
// cells, self included. Accessors taking a Context* rely on this check, since state_field itself
// tests nothing.
Context* port_state(const ValueCell* port) {
    ValueCell* st = port_field(port, PortState);
    if (st->type != TypeObject) raise1(ErrorCode::InvalidSpec, st);
    Context* state = cell_context(st);
    if (!state || !state->values || context_values(state)->tail <= StateFieldCount) raise1(ErrorCode::InvalidSpec, st);
    return state;
}

ValueCell* state_field(Context* state, uint32_t slot) { return block_at(context_values(state), slot); }

int32_t state_int(Context* state, uint32_t slot) {
    ValueCell* v = state_field(state, slot);
    if (v->type != TypeInteger) raise1(ErrorCode::InvalidSpec, v);
    return cell_int(v);
}

// Takes 64 bits so that a caller's sum beyond the 32-bit range arrives intact and is refused:
// 2147483648 raises Overflow instead of wrapping to a negative number.
void set_state_int(Context* state, uint32_t slot, int64_t value) {
    if (value > INT32_MAX || value < INT32_MIN) raise(ErrorCode::Overflow);
    set_integer(state_field(state, slot), static_cast<int32_t>(value));
}

uint32_t state_flags(Context* state) { return static_cast<uint32_t>(state_int(state, StFlags)); }
void set_state_flags(Context* state, uint32_t flags) { set_integer(state_field(state, StFlags), static_cast<int32_t>(flags)); }

// StFunc lies in an ordinary object field, so its type and range are checked at each use before it
// indexes the table.
SchemeHandler scheme_handler(Context* state) {
    ValueCell* f = state_field(state, StFunc);
    if (f->type != TypeInteger || cell_int(f) < 0 || static_cast<size_t>(cell_int(f)) >= g_schemes.size())
        raise1(ErrorCode::InvalidSpec, f);
    return g_schemes[static_cast<size_t>(cell_int(f))].handler;
}

// The result is null for schemes registered without a wait function, such as file and directory,
// so callers must test it before calling.
WaitFunction scheme_wait(Context* state) {
    ValueCell* f = state_field(state, StFunc);
    if (f->type != TypeInteger || cell_int(f) < 0 || static_cast<size_t>(cell_int(f)) >= g_schemes.size())
        raise1(ErrorCode::InvalidSpec, f);
    return g_schemes[static_cast<size_t>(cell_int(f))].wait;
}

void make_text_value(ValueCell* out, uint8_t type, const char* bytes, size_t length) {
    Series* s = make_string(bytes, length);
    set_series(out, type, s, 0);
}

std::string value_text(const ValueCell* v) {
    if (!is_string_kind(v->type)) return std::string();
    Series* s = cell_series(v);
    // An index past the end is clamped to the tail. With index 5 and tail 3 the text is empty;
    // unclamped, the unsigned subtraction below would wrap to a huge length.
    const uint32_t at = cell_index(v) < s->tail ? cell_index(v) : s->tail;
    return std::string(reinterpret_cast<const char*>(s->data + at), s->tail - at);
}

// The error names the port's target rather than the port itself. The target is copied and guarded,
// so raising does not depend on the port's own cell.
[[noreturn]] void raise_port_error(ErrorCode code, const ValueCell* port) {
    ValueCell target = *port_field(port, PortTarget);
    ValueSave keep(&target);
    raise1(code, &target);
}

[[noreturn]] void raise_not_open(const ValueCell* port) {
    ValueCell target = *port_field(port, PortTarget);
    ValueSave keep(&target);
    ValueCell word;
    make_text_value(&word, TypeString, "Port", 4);
    ValueSave keep_word(&word);
    raise2(ErrorCode::NotOpen, &word, &target);
}

// --- the open-port list ------------------------------------------------------

void open_list_add(const ValueCell* port) {
    if (!g_open_list) return;
    ValueCell p = *port;
    // The stored copy has d2 cleared, and open_list_remove matches on d1 alone, so a port value
    // with another d2 still finds its entry.
    p.d2 = 0;
    ValueSave keep(&p);
    *append_value(cell_series(g_open_list)) = p;
}

void open_list_remove(const ValueCell* port) {
    if (!g_open_list) return;
    Series* list = cell_series(g_open_list);
    // Searches from the newest entry and removes one match. A port that is not listed leaves the
    // list unchanged, so removing it twice does no harm.
    for (uint32_t i = list->tail; i-- > 0;) {
        if (block_at(list, i)->d1 == port->d1) {
            remove_units(list, i, 1);
            return;
        }
    }
}

void close_all_ports() {
    if (!g_open_list) return;
    if (system_ready()) {
        if (ValueCell* v = system_field(SysPorts, "input")) set_unset(v);
        if (ValueCell* v = system_field(SysPorts, "output")) set_unset(v);
        if (ValueCell* v = system_field(SysPorts, "echo")) set_unset(v);
    }
    // The list is read again on each pass because closing a port can change it. The last entry is
    // copied and guarded first, as its cell may be gone once port_close has run.
    for (;;) {
        Series* list = cell_series(g_open_list);
        if (list->tail == 0) break;
        ValueCell port = *block_at(list, list->tail - 1);
        ValueSave keep(&port);
        // Taken before the close so that the handler can bring the evaluator back to this point.
        // Other exception types than RaisedError leave the loop.
        const CatchPoint cp;
        try {
            port_close(&port);
        } catch (const RaisedError&) {
            cp.restore();
        }
        open_list_remove(&port);  // a close that failed still leaves the list
    }
}

// --- command frames ----------------------------------------------------------

namespace {

// Runs one command in a temporary frame with the port in slot 0 and the arguments in 1 to 3, null
// ones as unset. [to_handler] picks the scheme's own handler; otherwise the command enters the
// generic layer.
ValueCell run_command(const ValueCell* port, unsigned command, const ValueCell* a1, const ValueCell* a2,
                      const ValueCell* a3, bool to_handler) {
    ValueCell args[4];
    args[0] = *port;
    set_unset(&args[1]);
    set_unset(&args[2]);
    set_unset(&args[3]);
    if (a1) args[1] = *a1;
    if (a2) args[2] = *a2;
    if (a3) args[3] = *a3;
    // Taking the window allocates nothing, so the copies need no guard.
    ArgumentWindow window(FrameSlots, TypeUnset);
    Frame frame = window.cells();
    for (uint32_t i = 0; i < 4; ++i) frame[i] = args[i];
    // The result is dereferenced here, while the window still exists, because a handler may return
    // a pointer into its frame.
    return to_handler ? *scheme_handler(port_state(&frame[0]))(frame, command) : *port_action(frame, command);
}

}  // namespace

ValueCell port_command(const ValueCell* port, unsigned command, const ValueCell* a1, const ValueCell* a2,
                       const ValueCell* a3) {
    return run_command(port, command, a1, a2, a3, false);
}

// Goes straight to the scheme's handler, past port_action. This is the way for the generic layer
// to pass a command on without re-entering itself.
ValueCell handler_command(const ValueCell* port, unsigned command, const ValueCell* a1, const ValueCell* a2,
                          const ValueCell* a3) {
    return run_command(port, command, a1, a2, a3, true);
}

// --- scheme table --------------------------------------------------------------

uint32_t register_scheme(const char* word, SchemeHandler handler, WaitFunction wait) {
    g_schemes.push_back({canonical(intern(word)), handler, wait});
    return static_cast<uint32_t>(g_schemes.size() - 1);
}

int32_t find_scheme(uint32_t symbol) {
    const uint32_t c = canonical(symbol);
    for (size_t i = 0; i < g_schemes.size(); ++i)
        if (g_schemes[i].canonical == c) return static_cast<int32_t>(i);
    return -1;
}

bool port_system_ready() { return g_ready; }

void init_port_system() {
    if (g_ready) return;
    g_state_proto = root_cell();
    // The chained set-words all receive none. Their order fixes the slot numbers in StateSlot,
    // from flags as 1 to outBuffer as 11, so the two must change together.
    const char* text =
        "make object! [ flags: misc: tail: num: with: custom: index: func: fpos: inBuffer: outBuffer: none ]";
    ValueCell block = *scan_text(text, std::strlen(text));
    ValueSave keep(&block);
    // The words are bound to the global context first, so that make, object! and none have values
    // when the block is evaluated.
    bind_block(global_context(), block_at(cell_series(&block), 0), true);
    *g_state_proto = *do_block(cell_series(&block), 0);
    g_open_list = root_cell();
    set_series(g_open_list, TypeBlock, make_block(8), 0);
    // Emptied so that a call repeated after a failed one numbers the schemes from 0 again.
    g_schemes.clear();
    // Must stay the first registration: make_port gives index 0 to a port whose handler field is
    // an object, which leads its commands to script_bridge.
    register_scheme("object", script_bridge, bridge_wait);
    register_scheme("file", file_scheme, nullptr);
    register_scheme("directory", directory_scheme, nullptr);
    register_network_schemes();
    register_serial_scheme();
    register_clipboard_scheme();
    register_scheme("console", console_scheme, console_wait_function);
    // Writes the C++ bit values over the words in the script-visible object, so both sides use the
    // same flags. Words missing from that object are skipped.
    if (ValueCell* pf = system_field(SysStandard, "port-flags"); pf && pf->type == TypeObject) {
        const struct {
            const char* word;
            uint32_t bit;
        } flags[] = {{"direct", PfDirect}, {"pass-thru", PfPassThru}, {"open-append", PfAppend}, {"open-new", PfNew}};
        for (const auto& f : flags) {
            ValueCell w;
            set_unbound_word(&w, TypeWord, intern(f.word));
            if (ValueCell* slot = find_value(cell_context(system_field(SysStandard, "port-flags")), &w))
                set_integer(slot, static_cast<int32_t>(f.bit));
        }
    }
    set_action_handler(TypePort, port_action);
    set_open_port_list(g_open_list);
    set_port_close_action(port_close_for_collector);
    g_ready = true;
}

// --- make_port ------------------------------------------------------------------

namespace {

// True when both objects have the same words in the same order. Order matters because port fields
// are reached by slot number, not by name. Slot 0, self, is left out.
bool same_word_list(Context* a, Context* b) {
    Series* wa = context_words(a);
    Series* wb = context_words(b);
    if (wa == wb) return true;
    if (wa->tail != wb->tail) return false;
    for (uint32_t i = 1; i < wa->tail; ++i)
        if (block_at(wa, i)->d3 != block_at(wb, i)->d3) return false;
    return true;
}

Context* standard_port() {
    ValueCell* proto = system_field(SysStandard, "port");
    if (!proto || proto->type != TypeObject) raise(ErrorCode::InvalidSpec);
    return cell_context(proto);
}

// Copies the fields of [from] that are not none into [to] where [to] has
// them; a logic false copies as none.
void merge_fields(Context* to, Context* from) {
    Series* words = context_words(from);
    for (uint32_t i = 1; i < words->tail; ++i) {
        // None means "not given" and keeps what [to] has. A scheme entry that wants to clear an
        // inherited field therefore has to say false.
        ValueCell v = *block_at(context_values(from), i);
        if (v.type == TypeNone || v.type == TypeUnset) continue;
        ValueCell* slot = find_value(to, block_at(words, i));
        if (!slot) continue;
        if (v.type == TypeLogic && !v.d1) set_none(slot);
        else *slot = v;
    }
}

}  // namespace

// Works in three stages: the kind of spec decides where the port object comes from, then a new
// state object is attached and its scheme index set, and last the generic layer runs PortInit. The
// port is not open at the end.
ValueCell* make_port(const ValueCell* spec_in, uint32_t scheme, ValueCell* out) {
    ValueCell spec = *spec_in;
    ValueSave keep_spec(&spec);
    Context* port = nullptr;
    if (spec.type == TypeUrl) {
        std::string text = value_text(&spec);
        const size_t colon = text.find(':');
        if (colon == std::string::npos) raise1(ErrorCode::InvalidSpec, &spec);
        // A scheme passed by the caller wins over the one in the URL, though the URL must contain
        // a colon either way.
        if (!scheme) scheme = intern(text.data(), colon);
        if (canonical(scheme) == canonical(intern("file"))) {
            std::string path = text.substr(colon + 1);
            // file:///srv/x and file://localhost/srv/x name the absolute path
            // /srv/x, as everywhere file URLs are written: the empty or local
            // host goes, rather than "//" reading as a path form of its own.
            if (path.rfind("///", 0) == 0) path.erase(0, 2);
            else if (path.size() > 12 && path.compare(0, 12, "//localhost/") == 0) path.erase(0, 11);
            make_text_value(&spec, TypeFile, path.data(), path.size());
            *keep_spec.get() = spec;
            // Cleared so that the scheme branch below is passed over and the file branch decides
            // between file and directory.
            scheme = 0;
        }
    } else if (spec.type == TypeBlock && !scheme) {
        Series* b = cell_series(&spec);
        const uint32_t want = canonical(intern("scheme"));
        // Looks for a set-word scheme followed directly by a word, without evaluating the block.
        // The scheme must be known early because it selects the defaults that the block's own
        // fields are then laid over.
        for (uint32_t i = cell_index(&spec); i + 1 < b->tail; ++i) {
            const ValueCell* c = block_at(b, i);
            if (c->type == TypeSetWord && canonical(c->d1) == want && is_word_kind(block_at(b, i + 1)->type)) {
                scheme = block_at(b, i + 1)->d1;
                break;
            }
        }
        if (!scheme) raise1(ErrorCode::InvalidSpec, &spec);
    }

    ValueCell port_value;
    set_none(&port_value);
    // Each branch below writes its new port through get(), since the init command and the final
    // result are both taken from the guarded cell.
    ValueSave keep_port(&port_value);
    // File and object specs do not enter here even when the caller passed a scheme; it has no
    // effect on them.
    if (scheme && (spec.type == TypeUrl || spec.type == TypeBlock || spec.type == TypeWord || spec.type == TypeLitWord)) {
        ValueCell word;
        set_unbound_word(&word, TypeWord, scheme);
        ValueCell* schemes = system_slot(SysSchemes);
        ValueCell* entry = schemes && schemes->type == TypeObject ? find_value(cell_context(schemes), &word) : nullptr;
        if (entry && entry->type == TypeObject) {
            ValueCell entry_value = *entry;
            ValueSave keep_entry(&entry_value);
            ValueCell deflt_word;
            set_unbound_word(&deflt_word, TypeWord, intern("default"));
            ValueCell* deflt = find_value(cell_context(schemes), &deflt_word);
            // Defaults are layered: the default entry or the standard port first, then the
            // scheme's entry, then the fields of a block spec. Later layers override earlier ones.
            Context* base = deflt && deflt->type == TypeObject ? cell_context(deflt) : standard_port();
            port = clone_context(base, false);
            set_port(&port_value, port);
            *keep_port.get() = port_value;
            ValueCell* proxy = block_at(context_values(port), PortProxy);
            if (proxy->type == TypeObject) {
                // The port gets a proxy object of its own, so that merging the scheme's proxy
                // settings does not write into the prototype's.
                Context* copy = clone_context(cell_context(proxy), false);
                set_object(block_at(context_values(port), PortProxy), copy);
            }
            Context* sc = cell_context(&entry_value);
            ValueCell proxy_word;
            set_unbound_word(&proxy_word, TypeWord, intern("proxy"));
            ValueCell* sproxy = find_value(sc, &proxy_word);
            // merge_fields replaces the proxy field as a whole. The port's own proxy is therefore
            // put back afterwards and the scheme's proxy merged into it field by field, which
            // keeps defaults that the scheme leaves as none.
            ValueCell saved_proxy = *block_at(context_values(port), PortProxy);
            merge_fields(port, sc);
            if (sproxy && sproxy->type == TypeObject && saved_proxy.type == TypeObject) {
                *block_at(context_values(port), PortProxy) = saved_proxy;
                merge_fields(cell_context(&saved_proxy), cell_context(sproxy));
            }
            if (spec.type == TypeBlock) {
                // A copy is bound and run, so the caller's block keeps its bindings. Its set-words
                // then assign directly to the port's fields.
                Series* body = copy_block(cell_series(&spec), cell_index(&spec), 0, true);
                SeriesGuard g(body);
                bind_block(port, block_at(body, 0), false);
                do_block(body, 0);
            }
        } else {
            // No entry in system/schemes: the port starts from the standard port alone. An unknown
            // scheme is not refused here but at find_scheme below, unless the handler field holds
            // an object.
            if (spec.type == TypeBlock) {
                Series* body = copy_block(cell_series(&spec), cell_index(&spec), 0, true);
                SeriesGuard g(body);
                port = make_object(body, 0, standard_port(), ObjectMode::Evaluate);
            } else {
                port = make_object(nullptr, 0, standard_port(), ObjectMode::Evaluate);
            }
            set_port(&port_value, port);
            *keep_port.get() = port_value;
        }
        // Written after the block was evaluated, so the scheme that chose the defaults is also the
        // one looked up for the handler.
        set_unbound_word(block_at(context_values(port), PortScheme), TypeWord, scheme);
        if (spec.type == TypeUrl) *block_at(context_values(port), PortUrl) = spec;
    } else if (spec.type == TypeFile) {
        port = make_object(nullptr, 0, standard_port(), ObjectMode::Evaluate);
        set_port(&port_value, port);
        *keep_port.get() = port_value;
        const std::string text = value_text(&spec);
        auto ends = [&](const char* tail) {
            const size_t n = std::strlen(tail);
            return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
        };
        // Decided from the text alone, without asking the file system: "src/", ".." and "src/."
        // are directories, while "src" and "a.." are files.
        const bool dir = ends("/") || text == "." || text == ".." || ends("/.") || ends("/..");
        set_unbound_word(block_at(context_values(port), PortScheme), TypeWord, intern(dir ? "directory" : "file"));
        ValueCell target;
        make_text_value(&target, TypeFile, text.data(), text.size());
        *block_at(context_values(port), PortTarget) = target;
        set_none(block_at(context_values(port), PortPath));
    } else if (spec.type == TypeObject) {
        // The caller's object itself becomes the port, not a copy, so its state field is replaced
        // in place. Its words must match the standard port's because of the fixed slot numbers.
        port = cell_context(&spec);
        if (!same_word_list(port, standard_port())) raise1(ErrorCode::InvalidSpec, &spec);
        set_port(&port_value, port);
        *keep_port.get() = port_value;
    } else {
        raise1(ErrorCode::InvalidSpec, &spec);
    }

    // A fresh state object.
    Context* state = clone_context(cell_context(g_state_proto), false);
    {
        // Guards the state until it hangs in the port object, which keep_port holds from then on.
        ContextGuard guard(state);
        set_object(block_at(context_values(port), PortState), state);
    }
    // These fields start as none in the prototype, and state_int raises on anything but an
    // integer.
    for (uint32_t slot : {StFlags, StTail, StNum, StIndex, StFpos}) set_integer(state_field(state, slot), 0);
    const ValueCell* handler = block_at(context_values(port), PortHandler);
    // Index 0 is the object scheme, used when the handler field holds an object. Other ports need
    // a registered scheme word.
    int32_t func = 0;
    if (handler->type != TypeObject) {
        const ValueCell* sw = block_at(context_values(port), PortScheme);
        if (!is_word_kind(sw->type)) raise1(ErrorCode::InvalidSpec, &spec);
        func = find_scheme(sw->d1);
        if (func < 0) raise1(ErrorCode::InvalidSpec, sw);
    }
    // Has to precede the init command, because scheme_handler reads this field to find where the
    // command goes.
    set_integer(state_field(state, StFunc), func);

    // Passes the guarded spec, which for a file URL is the rewritten file value. An error that
    // init returns as a value is handed to the caller in [out] in place of the port, not raised.
    ValueCell result = port_command(keep_port.get(), PortInit, keep_spec.get());
    if (result.type == TypeError) {
        *out = result;
        return out;
    }
    *out = *keep_port.get();
    return out;
}

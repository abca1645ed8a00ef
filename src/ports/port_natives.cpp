// The port natives: open, close, read, write, read-io, write-io, update,
// query, get-modes, set-modes, wait and input?.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "values/system.h"
#include <memory>
#include "base/console_sink.h"
#include "eval/error.h"
#include "natives/native_util.h"
#include "natives/natives.h"
#include "platform/file.h"
#include "platform/net.h"
#include "platform/wait_loop.h"
#include "ports/port.h"
#include "ports/port_internal.h"
#include "types/calendar.h"
#include "values/action_list.h"
#include "values/collector.h"
#include "values/context.h"
#include "values/symbols.h"

namespace {

// True when an open file port turned out to name a directory.
bool names_directory(const ValueCell* port) {
    // A port already on the directory scheme has nothing to retry, so native_read passes its open
    // error on instead of adding a slash.
    if (scheme_handler(port_state(port)) == directory_scheme) return false;
    const ValueCell* status = port_field(port, PortStatus);
    return status->type == TypeWord && status->d1 == intern("directory");
}

// The open refinements, in the order they are processed. [arg] names the
// state field the refinement's argument goes to (0: none).
struct OpenRefinement {
    // The name serves twice: as the word looked up in the running native's spec and as the text of
    // the incompatibility message.
    const char* name;
    // Bits to add to the port's flags. 0 adds nothing, so "string" exists only for its clash
    // check.
    uint32_t bit;
    uint32_t arg;
    // Mask of the flags that may not already be set when this row is processed.
    uint32_t incompatible;
};
// The order matters. "string" leaves no bit behind, so its clash with "binary" is found only
// because "binary" comes earlier and has set PfBinary by then. The leading rows are also the words
// a /mode block accepts, counted by ModeWordCount.
const OpenRefinement k_refinements[] = {
    {"binary", PfBinary, 0, PfLines | PfWith},
    {"string", 0, 0, PfBinary},
    {"direct", PfDirect, 0, 0},
    {"new", PfNew, 0, 0},
    {"read", PfRead, 0, PfAppend},
    {"write", PfWrite, 0, 0},
    {"append", PfAppend, 0, PfRead},
    {"no-wait", PfNoWait, 0, 0},
    {"lines", PfLines, 0, PfBinary},
    {"part", PfPart, StNum, 0},
    {"with", PfWith, StWith, PfBinary},
    {"allow", PfAllow, 0, 0},
    {"mode", PfMode, 0, 0},
    {"custom", PfCustom, StCustom, 0},
    {"skip", PfSkip, StIndex, 0},
};
// These leading rows take no argument. Moving a row across this boundary, or inserting one before
// it, changes what /mode accepts unless the count follows.
constexpr size_t ModeWordCount = 9;  // binary ... lines may appear in a /mode block

// The slot of refinement [name] in the spec of the native running with
// [frame] (open, read and write each have their own).
int32_t frame_slot(Frame frame, const char* name) {
    // The lookup goes by word, so one table serves natives whose refinements sit in different
    // slots. A negative result means the running native has no such refinement: apply_refinements
    // skips it, and a /mode block naming it is refused.
    ValueCell w;
    set_unbound_word(&w, TypeWord, intern(name));
    Context* spec = frame_function_context(frame);
    return spec ? find_slot(spec, &w) : -1;
}

// Checks a row against the flags gathered so far, whether they came from a refinement, a /mode
// word or the calling native. With /binary/lines, the "binary" row sets PfBinary, then the "lines"
// row finds it in its mask and reports lines against binary. The report does not return, so just
// the first clash is named.
void add_bit(uint32_t& flags, const OpenRefinement& r) {
    flags |= r.bit;
    const uint32_t clash = flags & r.incompatible;
    if (!clash) return;
    for (const OpenRefinement& other : k_refinements)
        if (other.bit & clash) report_incompatible(r.name, other.name);
}

int64_t number_value(const ValueCell* v) {
    if (v->type == TypeInteger) return cell_int(v);
    if (v->type == TypeDecimal) {
        const double d = cell_decimal(v);
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too. The cast below is then within range.
        if (!(d > -2147483648.0 && d < 2147483648.0)) raise1(ErrorCode::InvalidArg, v);
        return static_cast<int64_t>(d);
    }
    raise1(ErrorCode::InvalidArg, v);
}

// Adds the bits of the refinements given in [frame] to the port's state.
void apply_refinements(Frame frame, const ValueCell* port) {
    // Starts from the flags the port already has, so the direction that native_read or
    // native_write sets beforehand is kept and takes part in the clash checks.
    Context* state = port_state(port);
    uint32_t flags = state_flags(state);
    for (const OpenRefinement& r : k_refinements) {
        const int32_t slot = frame_slot(frame, r.name);
        if (slot < 0 || !is_true(frame_arg(frame, static_cast<uint32_t>(slot)))) continue;
        add_bit(flags, r);
        // The argument sits in the slot right after its refinement. The cell matters only to the
        // branches below that use it.
        const ValueCell* arg = frame_arg(frame, static_cast<uint32_t>(slot) + 1);
        if (r.arg == StNum || r.arg == StIndex) {
            set_state_int(state, r.arg, number_value(arg));
        } else if (r.arg == StWith) {
            // StWith ends up as a string whichever form was given: a char becomes a one-byte
            // string, another value goes through value_text, which is empty for anything but a
            // string kind.
            if (arg->type == TypeChar) {
                const char c = static_cast<char>(arg->d1);
                make_text_value(state_field(state, StWith), TypeString, &c, 1);
            } else {
                const std::string t = value_text(arg);
                make_text_value(state_field(state, StWith), TypeString, t.data(), t.size());
            }
        } else if (r.arg == StCustom) {
            *state_field(state, StCustom) = *arg;
        } else if (r.bit == PfAllow) {
            // PfAllow itself is already set, so an empty block still counts as /allow but grants
            // none of the three rights. Words are compared by canonical symbol. A cell that is no
            // word gets 0 and falls through to the error.
            Series* b = cell_series(arg);
            for (uint32_t i = cell_index(arg); i < b->tail; ++i) {
                const ValueCell* w = block_at(b, i);
                const uint32_t c = is_word_kind(w->type) ? canonical(w->d1) : 0;
                if (c && c == canonical(intern("read"))) flags |= PfAllowRead;
                else if (c && c == canonical(intern("write"))) flags |= PfAllowWrite;
                else if (c && c == canonical(intern("execute"))) flags |= PfAllowExecute;
                else raise1(ErrorCode::InvalidArg, w);
            }
        } else if (r.bit == PfMode) {
            // Each word acts as if its refinement had been given, including the clash check, so
            // /mode [binary lines] is refused like /binary/lines. A word whose refinement the
            // running native lacks is an error even though the table knows it.
            Series* b = cell_series(arg);
            for (uint32_t i = cell_index(arg); i < b->tail; ++i) {
                const ValueCell* w = block_at(b, i);
                if (!is_word_kind(w->type)) raise1(ErrorCode::InvalidArg, w);
                size_t k = 0;
                for (; k < ModeWordCount; ++k)
                    if (canonical(intern(k_refinements[k].name)) == canonical(w->d1)) break;
                if (k == ModeWordCount || frame_slot(frame, k_refinements[k].name) < 0) raise1(ErrorCode::InvalidArg, w);
                add_bit(flags, k_refinements[k]);
            }
        }
    }
    // The flags are stored once, after the whole table has been processed, so an invalid argument
    // leaves the port's flags as they were. State fields written by earlier rows stay changed.
    set_state_flags(state, flags);
}

// Lets the natives take either a port or a spec to build one from. make_port hands a failure back
// as an error value, which is raised here so that callers get a port or nothing.
ValueCell to_port(const ValueCell* spec) {
    if (spec->type == TypePort) return *spec;
    ValueCell port;
    make_port(spec, 0, &port);
    if (port.type == TypeError) raise_error(&port);
    return port;
}

// Closes [port] after an error, keeping the error.
[[noreturn]] void close_and_reraise(const ValueCell* port) {
    // Copied first, because closing the port can raise an error of its own and replace the last
    // one.
    ValueCell err = *last_error_cell();
    ValueSave keep(&err);
    {
        const CatchPoint cp;
        try {
            Context* state = port_state(port);
            if (state_flags(state) & PfOpen) {
                // Set before the close so that the close runs with the flag already in place. A
                // port that never got as far as PfOpen is not closed at all.
                set_state_flags(state, state_flags(state) | PfAbandon);
                port_close(port);
            }
        } catch (const RaisedError&) {
            // An error from the close is dropped; the one that led here is what the caller must
            // see.
            cp.restore();
        }
    }
    raise_error(keep.get());
}

}  // namespace

[[noreturn]] void report_incompatible(const char* a, const char* b) {
    // Ends in halt_program and not in an error code raised for the script.
    print_formatted("refinements %s and %s are incompatible", a, b);
    halt_program();
}

ValueCell* native_open(Frame frame, EvalPos*) {
    ValueCell spec = *frame_arg(frame, 0);
    ValueSave keep_spec(&spec);
    if (g_eval.trace) print_formatted("opening: %r", &spec);
    ValueCell port = to_port(&spec);
    ValueSave keep(&port);
    apply_refinements(frame, &port);
    Context* state = port_state(&port);
    // With no direction given, the port is opened for both. The bits are set directly and not
    // through add_bit, so /append alone gains PfRead here without tripping its clash with "read".
    if (!(state_flags(state) & (PfRead | PfWrite))) set_state_flags(state, state_flags(state) | PfRead | PfWrite);
    port_open(&port);
    return return_value(port);
}

ValueCell* native_close(Frame frame, EvalPos*) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    port_close(&port);
    return unset_cell();
}

ValueCell* native_read(Frame frame, EvalPos*) {
    ValueCell spec = *frame_arg(frame, 0);
    ValueSave keep_spec(&spec);
    ValueCell port = to_port(&spec);
    ValueSave keep(&port);
    // Replaces the flags instead of adding to them, so it must come before apply_refinements.
    set_state_flags(port_state(&port), PfRead);
    apply_refinements(frame, &port);
    // -1 stands for no /part. A negative part becomes 0 below so that it cannot be taken for that.
    int64_t count = -1;
    if (is_true(frame_arg(frame, 6))) {
        count = number_value(frame_arg(frame, 7));
        if (count < 0) count = 0;
        // Part of a device or a pipe is read as that much of it, not all
        // of it first: a device such as /dev/urandom never ends.
        if (scheme_handler(port_state(&port)) == file_scheme) {
            // value_text is empty for a field that holds no string, so a missing path leaves the
            // target alone. If the file information cannot be had, the flags stay as they are.
            const std::string path = value_text(port_field(&port, PortPath)) + value_text(port_field(&port, PortTarget));
            FileInfo info{};
            if (plat_file_info(path.c_str(), &info) && !info.regular && !info.directory)
                set_state_flags(port_state(&port), state_flags(port_state(&port)) | PfDirect);
        }
    }
    bool directory = false;
    {
        // A directory named without its trailing slash reads as one: its
        // listing. The file open finds it and reading it as a file fails.
        const CatchPoint cp;
        try {
            port_open(&port);
        } catch (const RaisedError&) {
            cp.restore();
            // The retry is for a file value alone, since it rebuilds the name from that value's
            // text. Another spec, such as a port or a block, gets the open error.
            if (spec.type != TypeFile || !names_directory(&port)) close_and_reraise(&port);
            directory = true;
        }
    }
    if (directory) {
        // The failed open may still have left the port marked open, and its cell is about to be
        // replaced.
        if (state_flags(port_state(&port)) & PfOpen) port_close(&port);
        // Builds the name with its slash and makes a new port from it. The saved cells are updated
        // along with the locals, so that the new values are protected while the second open runs.
        std::string text = value_text(&spec);
        text.push_back('/');
        make_text_value(&spec, TypeFile, text.data(), text.size());
        *keep_spec.get() = spec;
        port = to_port(&spec);
        *keep.get() = port;
        set_state_flags(port_state(&port), PfRead);
        port_open(&port);
    }
    ValueCell result;
    const CatchPoint cp;
    try {
        result = port_take(&port, count);
    } catch (const RaisedError&) {
        cp.restore();
        close_and_reraise(&port);
    }
    // The result is saved across the close, which can run a handler written in the language.
    ValueSave keep_result(&result);
    port_close(&port);
    return return_value(result);
}

ValueCell* native_write(Frame frame, EvalPos*) {
    ValueCell spec = *frame_arg(frame, 0);
    ValueSave keep_spec(&spec);
    ValueCell value = *frame_arg(frame, 1);
    ValueSave keep_value(&value);
    ValueCell port = to_port(&spec);
    ValueSave keep(&port);
    // A directory takes no data; refuse before its open could make it.
    if (scheme_handler(port_state(&port)) == directory_scheme) cannot_use(TypePort, ActInsert);
    // Replaces the flags, so it too must precede apply_refinements.
    set_state_flags(port_state(&port), PfWrite);
    apply_refinements(frame, &port);
    Context* state = port_state(&port);
    uint32_t flags = state_flags(state);
    // Without /append a write asks for a new file. PfDirect is set in either case, whatever
    // refinements were given.
    if (!(flags & PfAppend)) flags |= PfNew;
    set_state_flags(state, flags | PfDirect);
    int64_t part = -1;
    if (is_true(frame_arg(frame, 8))) {
        part = number_value(frame_arg(frame, 9));
        if (part < 0) part = 0;
    }
    port_open(&port);
    const CatchPoint cp;
    try {
        // Tested after the open and from the port's current state, not from the flags computed
        // above, since the open may have changed them. A pass-through port is handed the value
        // itself by an insert action.
        if (state_flags(port_state(&port)) & PfPassThru) {
            port_command(&port, ActInsert, &value);
        } else {
            port_insert_direct(&port, &value, part);
        }
    } catch (const RaisedError&) {
        cp.restore();
        close_and_reraise(&port);
    }
    port_close(&port);
    return unset_cell();
}

ValueCell* native_read_io(Frame frame, EvalPos*) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    const ValueCell buffer = *frame_arg(frame, 1);
    ValueSave keep_buffer(&buffer);
    int64_t length = cell_int(frame_arg(frame, 2));
    if (length < 0) length = 0;
    // Never more than the buffer can take without growing.
    Series* s = cell_series(&buffer);
    // One byte is held back for the terminator written after the data. With a capacity of 16 and a
    // tail of 5, at most 10 bytes are asked for. A full buffer gives a negative room and so a
    // length of 0.
    const int64_t room = static_cast<int64_t>(series_capacity(s)) - s->tail - 1;
    if (length > room) length = room < 0 ? 0 : room;
    // The handler takes the length from the state, not as an argument, so it must be stored before
    // the command.
    set_state_int(port_state(&port), StNum, length);
    ValueCell r = port_command(&port, PortRead, &buffer);
    return return_value(r);
}

ValueCell* native_write_io(Frame frame, EvalPos*) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    const ValueCell buffer = *frame_arg(frame, 1);
    ValueSave keep_buffer(&buffer);
    int64_t length = cell_int(frame_arg(frame, 2));
    Series* s = cell_series(&buffer);
    // Counts from the buffer's position: at index 3 with a tail of 10, a request for 20 bytes is
    // cut to 7. A position past the tail leaves 0, where the unsigned subtraction would wrap.
    const int64_t avail = cell_index(&buffer) < s->tail ? s->tail - cell_index(&buffer) : 0;
    if (length < 0) length = 0;
    if (length > avail) length = avail;
    Context* state = port_state(&port);
    if (!(state_flags(state) & PfOpen)) raise_not_open(&port);
    set_state_int(state, StNum, length);
    ValueCell r = port_command(&port, PortWrite, &buffer);
    return return_value(r);
}

ValueCell* native_update(Frame frame, EvalPos*) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    port_command(&port, PortUpdate);
    return unset_cell();
}

ValueCell* native_query(Frame frame, EvalPos*) {
    ValueCell target = *frame_arg(frame, 0);
    ValueSave keep(&target);
    if (target.type == TypeObject) return query_object(&target, is_true(frame_arg(frame, 1)));
    // Other kinds of value give none and not an error.
    if (target.type != TypePort && target.type != TypeFile && target.type != TypeUrl && target.type != TypeBlock)
        return none_cell();
    // A file, URL or block becomes a port here but is not opened; the query command goes to it as
    // it is.
    ValueCell port = to_port(&target);
    ValueSave keep_port(&port);
    ValueCell r = port_command(&port, PortQuery);
    return return_value(r);
}

ValueCell* native_get_modes(Frame frame, EvalPos*) {
    ValueCell target = *frame_arg(frame, 0);
    ValueSave keep(&target);
    ValueCell modes = *frame_arg(frame, 1);
    ValueSave keep_modes(&modes);
    ValueCell port = to_port(&target);
    ValueSave keep_port(&port);
    // The last argument is the one difference from native_set_modes.
    return port_modes(&port, &modes, false);
}

ValueCell* native_set_modes(Frame frame, EvalPos*) {
    ValueCell target = *frame_arg(frame, 0);
    ValueSave keep(&target);
    ValueCell modes = *frame_arg(frame, 1);
    ValueSave keep_modes(&modes);
    ValueCell port = to_port(&target);
    ValueSave keep_port(&port);
    return port_modes(&port, &modes, true);
}

// --- wait ------------------------------------------------------------------

namespace {

// Milliseconds of a duration value, in 64 bits.
int64_t duration_ms(const ValueCell* v) {
    // Widened before multiplying: 3000000 seconds is 3000000000 ms, more than 32 bits hold.
    if (v->type == TypeInteger) return static_cast<int64_t>(cell_int(v)) * 1000;
    if (v->type == TypeDecimal) {
        const double d = cell_decimal(v) * 1000.0;
        // Keeps the cast inside 64 bits, whose limit is about 9.22e18, and refuses NaN as well.
        if (!(d < 9.2e18) || !(d > -9.2e18)) raise1(ErrorCode::InvalidArg, v);
        return static_cast<int64_t>(d);
    }
    const int64_t nanos = time_nanos(v);
    // Cuts off the part below a millisecond, so a time of 0.0009 seconds becomes 0.
    return nanos / 1000000;
}

// Null until the system is ready, so callers must test the result.
const ValueCell* system_ready_wait_list() {
    return system_ready() ? system_field(SysPorts, "wait-list") : nullptr;
}

// What mark_hit needs for one request: its own flag and the hit counter shared by all requests of
// a wait.
struct HitFlag {
    char* hit;
    size_t* count;
};

void mark_hit(int, unsigned, void* data) {
    auto* flag = static_cast<HitFlag*>(data);
    // Counts a request once, however often its descriptor is signalled.
    if (!*flag->hit) ++*flag->count;
    *flag->hit = 1;
}

// Runs the wait loop until one of [requests] is signalled (its flag in
// [hit] set) or [timeout_ms] passes (negative: no limit). False when Ctrl-C
// ended the wait. Returns at once when nothing could ever become ready.
bool host_wait(const std::vector<WaitRequest>& requests, std::vector<char>& hit, int64_t timeout_ms) {
    size_t hits = 0;
    // Sized up front because the wait loop is given pointers to its elements; growing it later
    // would leave them dangling.
    std::vector<HitFlag> flags(requests.size());
    std::vector<int> handles;
    bool any_source = false;
    // Removes the registrations on every way out, Ctrl-C included. It is declared after the flags
    // and the counter, so it is destroyed before them and no callback can reach them once they are
    // gone.
    struct Unregister {
        std::vector<int>& handles;
        ~Unregister() {
            for (int h : handles) plat_wait_remove(h);
        }
    } unregister{handles};
    for (size_t i = 0; i < requests.size(); ++i) {
        flags[i] = {&hit[i], &hits};
        if (requests[i].fd >= 0) {
            // A request that names no events waits for its descriptor to become readable.
            const unsigned events = requests[i].events ? requests[i].events : WaitReadable;
            handles.push_back(plat_wait_add(requests[i].fd, events, mark_hit, &flags[i]));
            any_source = true;
        }
        if (requests[i].signalled) any_source = true;
    }
    if (!any_source && timeout_ms < 0) return true;  // nothing could ever become ready
    // A fixed end time, so that wakeups without a hit do not stretch the wait.
    const int64_t deadline = timeout_ms < 0 ? -1 : plat_ticks_ms() + timeout_ms;
    for (;;) {
        // Never below 0, which would read as no limit. A timeout of 0 therefore still looks at the
        // sources once.
        const int64_t left = deadline < 0 ? -1 : std::max<int64_t>(0, deadline - plat_ticks_ms());
        if (plat_wait_once(left) == WaitOutcome::Interrupted) return false;
        // Requests with a signalled function are polled after each wakeup, since no descriptor
        // callback need report them.
        for (size_t i = 0; i < requests.size(); ++i) {
            if (!hit[i] && requests[i].signalled && requests[i].signalled(requests[i].id)) {
                hit[i] = 1;
                ++hits;
            }
        }
        if (hits > 0 || (deadline >= 0 && plat_ticks_ms() >= deadline)) return true;
    }
}

bool is_duration(const ValueCell* v) {
    return v->type == TypeInteger || v->type == TypeDecimal || v->type == TypeTime;
}

}  // namespace

ValueCell* native_wait(Frame frame, EvalPos*) {
    close_flagged_ports();
    const ValueCell value = *frame_arg(frame, 0);
    ValueSave keep_value(&value);
    const bool all = is_true(frame_arg(frame, 1));
    // Taken once, so that the duration covers all passes of the loop together.
    const int64_t start = plat_ticks_ms();
    bool first_pass = true;
    // Each pass gathers the ports afresh, because the awake handlers run at its end may have
    // changed the wait list. Another pass follows when no port agreed to wake.
    for (;;) {
        // 1. The wait list.
        Series* list = make_block(8);
        ValueCell lv;
        set_series(&lv, TypeBlock, list, 0);
        ValueSave keep_list(&lv);
        if (value.type == TypeBlock) {
            // The block is reduced again on every pass, so expressions in it are evaluated each
            // time.
            ValueCell reduced = *reduce_block(cell_series(&value), cell_index(&value));
            *keep_list.get() = reduced;
        } else if (value.type != TypeNone) {
            *append_value(cell_series(keep_list.get())) = value;
        }
        if (const ValueCell* wl = system_ready_wait_list()) {
            ValueCell extra = *wl;
            ValueSave keep_extra(&extra);
            if (extra.type == TypePort) *append_value(cell_series(keep_list.get())) = extra;
            else if (extra.type == TypeBlock) {
                for (uint32_t i = cell_index(&extra); i < cell_series(&extra)->tail; ++i) {
                    ValueCell p = *block_at(cell_series(&extra), i);
                    *append_value(cell_series(keep_list.get())) = p;
                }
            }
        }
        Series* items = cell_series(keep_list.get());
        // With nothing to wait for the answer is none at once, not an endless wait.
        if (items->tail == 0) return none_cell();

        // 2. Requests.
        int64_t timeout = -1;
        bool have_duration = false;
        std::vector<ValueCell> ready;
        std::vector<ValueCell> pending;
        std::vector<WaitRequest> requests;
        for (uint32_t i = cell_index(keep_list.get()); i < cell_series(keep_list.get())->tail; ++i) {
            ValueCell item = *block_at(cell_series(keep_list.get()), i);
            if (is_duration(&item)) {
                // One duration at most, counting those that came from the system wait list.
                if (have_duration) raise1(ErrorCode::InvalidArg, &item);
                have_duration = true;
                int64_t ms = duration_ms(&item);
                // Later passes get what is left: after 2000 ms, a wait of 5 seconds goes on with
                // 3000. The first pass is exempt so that a duration of 0 still polls the ports.
                if (!first_pass) {
                    ms -= plat_ticks_ms() - start;
                    if (ms <= 0) return none_cell();
                }
                timeout = ms < 0 ? 0 : ms;
                continue;
            }
            if (item.type != TypePort) raise1(ErrorCode::InvalidArg, &item);
            ValueCell asked = item;
            // Follows sub-ports until one can say what to wait for. The depth limit turns a chain
            // that loops back on itself into an error.
            for (int depth = 0;; ++depth) {
                if (depth > 64) raise1(ErrorCode::InvalidArg, &item);
                WaitFunction wf = scheme_wait(port_state(&asked));
                if (!wf) raise1(ErrorCode::InvalidArg, &asked);
                WaitRequest req;
                const int answer = wf(&req, &asked);
                // 0 means that the request was filled in and must be waited on, 1 that the port is
                // ready now. Another answer, such as the 2 of bridge_wait, means that the port
                // itself must be asked for its sub-port.
                if (answer == 0) {
                    // The port recorded is the one from the list, not the sub-port that was asked,
                    // so the awake command and the result concern the caller's port. pending and
                    // requests grow together, which lets hit[i] speak for pending[i].
                    pending.push_back(item);
                    requests.push_back(req);
                } else if (answer == 1) {
                    ready.push_back(item);
                } else {
                    ValueSave keep_asked(&asked);
                    ValueCell sub = port_command(&asked, PortGetSubPort);
                    if (sub.type == TypePort) {
                        asked = sub;
                        continue;
                    }
                    // Logic true means ready now. A port giving any other answer that is no port
                    // is left out of this pass.
                    if (sub.type == TypeLogic && sub.d1) ready.push_back(item);
                }
                break;
            }
        }
        first_pass = false;
        for (const ValueCell& v : ready) save_push(&v);
        for (const ValueCell& v : pending) save_push(&v);
        // Undoes the saves however the pass ends. The count is fixed now because ready grows after
        // the host wait with ports already saved as pending.
        struct Pop {
            size_t n;
            ~Pop() {
                for (size_t i = 0; i < n; ++i) save_pop();
            }
        } pop{ready.size() + pending.size()};

        // 3. The host wait.
        const int64_t wait_ms = ready.empty() ? timeout : 0;
        // Also entered with no pending port when time remains; this is how a bare duration sleeps.
        if (!pending.empty() || wait_ms > 0) {
            // char and not bool, because host_wait needs the address of each element.
            std::vector<char> hit(pending.size(), 0);
            if (!host_wait(requests, hit, wait_ms)) halt_program();  // Ctrl-C stops the wait as it stops evaluation
            for (size_t i = 0; i < pending.size(); ++i)
                if (hit[i]) ready.push_back(pending[i]);
        }
        // 5. No ready port: the time ran out.
        if (ready.empty()) return none_cell();
        std::vector<ValueCell> kept;
        for (const ValueCell& p : ready) {
            // Every ready port is sent awake, even when only the first will be returned. Logic
            // false means to go on waiting; other answers, such as the console's none, let the
            // port count.
            ValueCell r = port_command(&p, PortAwake);
            // A signal raised in an awake handler goes to the caller at once, and the remaining
            // ports are not woken.
            if (is_signal(&r)) return return_value(r);
            if (r.type == TypeLogic && !r.d1) continue;
            kept.push_back(p);
        }
        if (!kept.empty()) {
            // Ports that were ready without waiting come ahead of those the host wait found.
            if (!all) return return_value(kept.front());
            Series* out = make_block(kept.size());
            ValueCell ov;
            set_series(&ov, TypeBlock, out, 0);
            ValueSave keep_out(&ov);
            for (const ValueCell& p : kept) *append_value(out) = p;
            return return_value(ov);
        }
        // No port woke, no duration is running and nothing is pending, so another pass would have
        // nothing to wait for.
        if (!have_duration && pending.empty()) return none_cell();
    }
}

ValueCell* native_input_q(Frame, EvalPos*) {
    const int fd = 0;
    bool ready = false;
    // The timeout of 0 makes this a poll of standard input that does not block.
    return logic_cell(plat_wait_readable(&fd, 1, 0, &ready) > 0 && ready);
}

// True when some network beyond this machine may be reached: an interface
// other than the loopback one is up, or the list cannot be read at all.
ValueCell* native_connected_q(Frame, EvalPos*) {
    std::vector<NetInterface> list;
    if (!plat_net_interfaces(&list)) return logic_cell(true);
    for (const NetInterface& n : list)
        if (n.up && !n.loopback) return logic_cell(true);
    return logic_cell(false);
}

// The serial scheme: spec parsing and validation, the device slot table,
// line set-up, and reads that wait for data in the wait loop, never inside
// the device.

#include <array>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "eval/error.h"
#include "eval/function.h"
#include "natives/native_util.h"
#include "platform/file.h"  // plat_ticks_ms
#include "platform/serial.h"
#include "platform/wait_loop.h"
#include "ports/port.h"
#include "ports/port_internal.h"
#include "security/security.h"
#include "values/context.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

// One slot per open serial port: its descriptor, -1 when free.
constexpr int SerialSlots = 4;
// A slot's index is what an open port keeps in PortPortId, and any value of 0 or more counts as
// taken, since 0 is a valid descriptor. Each slot therefore needs its own -1 here: if SerialSlots
// grew without a longer list, the extra slots would start at 0 and look open.
std::array<int, SerialSlots> g_slots = {-1, -1, -1, -1};

// Compares canonical symbols, not the spelling, so this is the test for parity words; device names
// go through spelling() because their digits have to be read.
bool word_is(const ValueCell* v, const char* word) {
    return is_word_kind(v->type) && canonical(v->d1) == canonical(intern(word));
}

std::string spelling(const ValueCell* word) { return symbol_name(word->d1); }

// Only [text] is folded, so [prefix] has to be given in lower case. A text shorter than the prefix
// never matches.
bool starts_with_nocase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// A text of decimal digits (with an optional sign) as a number; false for
// anything else, or a number too large for a line setting.
bool whole_integer(const std::string& text, int64_t* out) {
    size_t i = 0;
    bool negative = false;
    // A sign with nothing after it fails on the next line, as does an empty text.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        n = n * 10 + (text[i] - '0');
        // Tested after each digit, so n is at most INT32_MAX before the next step and n * 10 + 9
        // cannot overflow 64 bits, however long the text is.
        if (n > INT32_MAX) return false;
    }
    *out = negative ? -n : n;
    return true;
}

void set_word_field(const ValueCell* port, uint32_t slot, const std::string& text) {
    set_unbound_word(port_field(port, slot), TypeWord, intern(text.data(), text.size()));
}

void parse_url(const ValueCell* port, const ValueCell* spec) {
    const std::string text = value_text(spec);
    if (text.find('\0') != std::string::npos) raise1(ErrorCode::InvalidSpec, spec);
    // Device and port id are emptied first, so a URL without a device gets the default one and the
    // port does not count as open.
    set_none(port_field(port, PortDevice));
    set_none(port_field(port, PortPortId));
    size_t at = text.find(':');
    // Without a colon the scan starts at the end: no part is read and the defaults decide.
    at = at == std::string::npos ? text.size() : at + 1;
    while (at < text.size() && text[at] == '/') ++at;
    while (at < text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        // Doubled or trailing slashes give empty parts, which are skipped.
        if (part.empty()) continue;
        int64_t n;
        if (whole_integer(part, &n)) {
            uint32_t slot;
            // The ranges tell the settings apart: below 3 is stop bits, 7 or 8 data bits, 21 and
            // up a speed. So 3 to 6 and 9 to 20 fit nothing and are refused. A 0 or a negative
            // number lands in stop bits here and is refused later by validate.
            if (n < 3) slot = PortStopBits;
            else if (n == 7 || n == 8) slot = PortDataBits;
            else if (n >= 21) slot = PortSpeed;
            else raise1(ErrorCode::InvalidSpec, spec);
            set_integer(port_field(port, slot), static_cast<int32_t>(n));
        } else if (starts_with_nocase(part, "port")) {
            set_word_field(port, PortDevice, part);
        } else if (starts_with_nocase(part, "none") || starts_with_nocase(part, "odd") ||
                   starts_with_nocase(part, "even")) {
            // Only the start of the word was matched, so a part such as "evenly" is stored too;
            // validate then refuses it, because it compares the whole word.
            set_word_field(port, PortParity, part);
        } else {
            raise1(ErrorCode::InvalidSpec, spec);
        }
    }
}

// Fills only fields that are still none, so it has to run after parse_url and before validate,
// which accepts no none in these fields.
void set_defaults(const ValueCell* port) {
    if (port_field(port, PortDevice)->type == TypeNone) set_word_field(port, PortDevice, "port1");
    if (port_field(port, PortSpeed)->type == TypeNone) set_integer(port_field(port, PortSpeed), 9600);
    if (port_field(port, PortDataBits)->type == TypeNone) set_integer(port_field(port, PortDataBits), 8);
    if (port_field(port, PortParity)->type == TypeNone) set_word_field(port, PortParity, "none");
    if (port_field(port, PortStopBits)->type == TypeNone) set_integer(port_field(port, PortStopBits), 1);
}

// Raises on the first field that does not fit, with that field as the error's argument. It checks
// only the start of the device word; open_serial reads the number behind it. The speed only has to
// be an integer, and whether the line can run at it shows in configure.
void validate(const ValueCell* port) {
    const ValueCell* device = port_field(port, PortDevice);
    if (!is_word_kind(device->type) || spelling(device).compare(0, 4, "port") != 0)
        raise1(ErrorCode::InvalidSpec, device);
    const ValueCell* speed = port_field(port, PortSpeed);
    if (speed->type != TypeInteger) raise1(ErrorCode::InvalidSpec, speed);
    const ValueCell* bits = port_field(port, PortDataBits);
    if (bits->type != TypeInteger || (cell_int(bits) != 7 && cell_int(bits) != 8)) raise1(ErrorCode::InvalidSpec, bits);
    const ValueCell* parity = port_field(port, PortParity);
    if (!(word_is(parity, "none") || word_is(parity, "odd") || word_is(parity, "even")))
        raise1(ErrorCode::InvalidSpec, parity);
    const ValueCell* stop = port_field(port, PortStopBits);
    if (stop->type != TypeInteger || (cell_int(stop) != 1 && cell_int(stop) != 2)) raise1(ErrorCode::InvalidSpec, stop);
}

// The slot of an open port, or -1.
int slot_of(const ValueCell* port) {
    // PortPortId holds a word while open_serial is at work and a slot number once the port is
    // open, so the type test comes first. The range test keeps a changed field from indexing
    // outside the table, and a slot that holds -1 does not count as open.
    const ValueCell* id = port_field(port, PortPortId);
    if (id->type != TypeInteger || cell_int(id) < 0 || cell_int(id) >= SerialSlots) return -1;
    return g_slots[static_cast<size_t>(cell_int(id))] >= 0 ? cell_int(id) : -1;
}

// For actions that need an open line: raises instead of returning -1, so callers can use the
// result without a test.
int open_fd(const ValueCell* port) {
    const int slot = slot_of(port);
    if (slot < 0) raise_not_open(port);
    return g_slots[static_cast<size_t>(slot)];
}

// Reads the port's fields afresh on each call, which lets PortUpdate apply changed settings to a
// line that is already open. False means the platform refused them, and the caller decides what to
// do with [fd].
bool configure(const ValueCell* port, int fd) {
    SerialLine line;
    line.speed = cell_int(port_field(port, PortSpeed));
    line.data_bits = cell_int(port_field(port, PortDataBits));
    const ValueCell* parity = port_field(port, PortParity);
    // Anything but odd or even becomes 'n', so validate has to refuse unknown words beforehand.
    line.parity = word_is(parity, "odd") ? 'o' : word_is(parity, "even") ? 'e' : 'n';
    line.stop_bits = cell_int(port_field(port, PortStopBits));
    line.rts_cts = port_field(port, PortRtsCts)->type == TypeLogic && port_field(port, PortRtsCts)->d1;
    return plat_serial_configure(fd, line);
}

// Works in stages: device word to list entry, entry to path, path to descriptor, then line set-up.
// The slot is written last, so a failure at any stage leaves the table as it was.
void open_serial(const ValueCell* port, Context* state) {
    // The device word names the N-th entry of system/ports/serial.
    const ValueCell device = *port_field(port, PortDevice);
    if (!is_word_kind(device.type)) raise1(ErrorCode::InvalidSpec, &device);
    int64_t n = 0;
    const std::string spelled = spelling(&device);
    // The prefix test comes first because substr(4) needs at least four characters. "port2" gives
    // 2; "port" alone, "port0" and "portx" are refused.
    if (spelled.compare(0, 4, "port") != 0 || !whole_integer(spelled.substr(4), &n) || n < 1)
        raise1(ErrorCode::InvalidSpec, &device);
    const ValueCell* list = system_field(SysPorts, "serial");
    if (!list || list->type != TypeBlock) raise1(ErrorCode::InvalidSpec, &device);
    Series* names = cell_series(list);
    const uint32_t at = cell_index(list);
    // Entries count from the list's own position. With tail 5 and position 2 there are three
    // entries, and "port3" takes index 2 + 3 - 1 = 4. The difference is taken in 64 bits, so a
    // position past the tail gives a negative number and is refused instead of wrapping.
    if (static_cast<int64_t>(names->tail) - at < n) raise1(ErrorCode::InvalidSpec, &device);
    const ValueCell id = *block_at(names, at + static_cast<uint32_t>(n) - 1);
    if (!is_word_kind(id.type)) raise1(ErrorCode::InvalidSpec, &device);
    set_word_field(port, PortPortId, spelling(&id));  // a plain word, whatever kind the list held

    set_state_flags(state, state_flags(state) | PfDirect);
    set_integer(state_field(state, StTail), 0);

    const ValueCell port_id = *port_field(port, PortPortId);
    int slot = -1;
    // Takes the lowest free slot before the device is touched, so a full table fails without
    // opening anything.
    for (int i = 0; i < SerialSlots && slot < 0; ++i)
        if (g_slots[static_cast<size_t>(i)] < 0) slot = i;
    if (slot < 0) raise1(ErrorCode::CannotOpen, &port_id);
    // An empty path means the list entry is not a name that serial_device_path accepts.
    const std::string path = serial_device_path(spelling(&port_id));
    if (path.empty()) raise1(ErrorCode::CannotOpen, &port_id);
    // The line is a device file: the file policy decides on it.
    security_check(SecurityAccess::ReadWrite, SecurityCategory::File, path.c_str());
    const int fd = plat_serial_open(path.c_str());
    if (fd < 0) raise1(ErrorCode::CannotOpen, &port_id);
    if (!configure(port, fd)) {
        // Nothing stays taken by a port that did not open.
        plat_serial_close(fd);
        raise1(ErrorCode::CannotOpen, &device);
    }
    // From here on the port counts as open: the descriptor goes into the table and the slot number
    // replaces the device name in PortPortId, which is what slot_of looks for.
    g_slots[static_cast<size_t>(slot)] = fd;
    set_integer(port_field(port, PortPortId), slot);
}

// Closing a port that is not open does nothing. Afterwards the slot is free and the id is none, so
// a second close returns early.
void close_serial(const ValueCell* port) {
    const int slot = slot_of(port);
    if (slot < 0) return;
    plat_serial_close(g_slots[static_cast<size_t>(slot)]);
    g_slots[static_cast<size_t>(slot)] = -1;
    set_none(port_field(port, PortPortId));
}

// Written by the callbacks below and read by wait_for_data, which keeps it on its stack. Both the
// watch and the timer hold a pointer to it, so neither may outlive that call.
struct SerialWait {
    bool ready = false;
    bool hung_up = false;
    bool timed_out = false;
};

// A hang-up also sets ready, so that the wait ends; the reader then asks the device what is left.
void mark_readable(int, unsigned events, void* data) {
    auto* w = static_cast<SerialWait*>(data);
    w->ready = true;
    if (events & WaitHangup) w->hung_up = true;
}
void mark_timeout(void* data) { static_cast<SerialWait*>(data)->timed_out = true; }

// Waits until [fd] has data or hangs up; false when the port's timeout ran
// out. A user break halts. [hung_up] tells that the other end went.
bool wait_for_data(const ValueCell* port, int fd, bool* hung_up) {
    SerialWait w;
    const int handle = plat_wait_add(fd, WaitReadable, mark_readable, &w);
    const ValueCell* t = port_field(port, PortTimeout);
    // 0 stands for no timer. One is set only for an integer timeout of at least one second; with
    // none, zero or a negative value the wait has no limit. The seconds are widened to 64 bits
    // before the multiplication, as 3000000 seconds in milliseconds would not fit 32.
    int timer = 0;
    if (t->type == TypeInteger && cell_int(t) >= 1)
        timer = plat_timer_add(plat_ticks_ms() + int64_t{cell_int(t)} * 1000, mark_timeout, &w);
    // One turn of the wait loop may serve some other event, so the flags decide when to stop, not
    // the return of the call.
    while (!w.ready && !w.timed_out) {
        if (plat_wait_once(-1) == WaitOutcome::Interrupted) {
            // The watch and the timer point into this stack frame, so they go before the program
            // is halted.
            plat_wait_remove(handle);
            if (timer) plat_timer_remove(timer);
            halt_program();
        }
    }
    plat_wait_remove(handle);
    // A timer that has fired is not removed again.
    if (timer && !w.timed_out) plat_timer_remove(timer);
    *hung_up = w.hung_up;
    // If data and the timeout came in the same turn, the data wins.
    return w.ready;
}

ValueCell* count_result(int64_t n) {
    ValueCell r;
    set_integer(&r, static_cast<int32_t>(n));
    return return_value(r);
}

// Appends at the buffer's tail, whatever position the argument has, and never enlarges the buffer.
// The result is the number of bytes added, 0 for a failed or empty read, or -4 when the port must
// not wait and nothing is there.
ValueCell* serial_read(Frame frame, const ValueCell* port, Context* state) {
    ValueCell* buffer = frame_arg(frame, 1);
    if (buffer->type != TypeString && buffer->type != TypeBinary) raise1(ErrorCode::InvalidArg, buffer);
    const int fd = open_fd(port);
    Series* s = cell_series(buffer);
    int64_t want = state_int(state, StNum);
    // One byte stays reserved for the terminator: with capacity 64 and tail 60 there is room for
    // 3.
    const int64_t room = static_cast<int64_t>(series_capacity(s)) - s->tail - 1;
    if (want > room) want = room;
    // Left by break only when bytes are pending. After a hang-up with bytes still pending the loop
    // goes round once more and they are read.
    for (;;) {
        const int64_t waiting = plat_serial_pending(fd);
        if (waiting < 0) return count_result(0);
        if (waiting > 0) break;
        if (state_flags(state) & PfNoWait) return count_result(-4);
        bool hung_up = false;
        if (!wait_for_data(port, fd, &hung_up)) raise(ErrorCode::SerialTimeout);
        // A line whose other end went gives nothing more: the read fails.
        if (hung_up && plat_serial_pending(fd) <= 0) return count_result(0);
    }
    // Tested after the loop, so a full buffer or a count of 0 still waits for data before it gives
    // 0.
    if (want <= 0) return count_result(0);
    // Asked anew, since more may have come in. The request never exceeds what is pending, which
    // keeps the read from waiting inside the device: with 5 pending and 100 wanted, 5 are asked
    // for.
    const int64_t waiting = plat_serial_pending(fd);
    const int64_t ask = waiting < want ? waiting : want;
    const int64_t n = plat_serial_read(fd, s->data + s->tail, static_cast<size_t>(ask));
    if (n <= 0) return count_result(0);
    // The tail moves by what was really read, and the terminator is then put behind it.
    s->tail += static_cast<uint32_t>(n);
    terminate_series(s);
    return count_result(n);
}

void mark_writable(int, unsigned, void* data) { *static_cast<bool*>(data) = true; }

// Sends from the argument's position and returns only when all of [count] is written, the write
// fails or the user breaks. The port's timeout plays no part here, unlike in serial_read.
ValueCell* serial_write(Frame frame, const ValueCell* port, Context* state) {
    const ValueCell* data = frame_arg(frame, 1);
    if (!is_string_kind(data->type)) raise1(ErrorCode::InvalidArg, data);
    const int fd = open_fd(port);
    Series* s = cell_series(data);
    // A position past the tail is pulled back to it, so the unsigned difference below cannot wrap.
    // With tail 10, position 4 and a request for 20, count becomes 6.
    const uint32_t at = cell_index(data) < s->tail ? cell_index(data) : s->tail;
    int64_t count = state_int(state, StNum);
    if (count > s->tail - at) count = s->tail - at;
    if (count < 0) count = 0;
    int64_t sent = 0;
    while (sent < count) {
        const int64_t n = plat_serial_write(fd, s->data + at + sent, static_cast<size_t>(count - sent));
        // A failure gives 0 even when earlier turns of the loop have sent something.
        if (n < 0) return count_result(0);
        if (n > 0) {
            // The device may take only part of the data, and the next turn goes on behind it.
            sent += n;
            continue;
        }
        // The line is full: wait, without a limit, until it takes more.
        bool ready = false;
        const int handle = plat_wait_add(fd, WaitWritable, mark_writable, &ready);
        while (!ready) {
            if (plat_wait_once(-1) == WaitOutcome::Interrupted) {
                // The callback points at [ready] on this stack, so the watch goes before the halt.
                plat_wait_remove(handle);
                halt_program();
            }
        }
        plat_wait_remove(handle);
    }
    return count_result(sent);
}

ValueCell* serial_scheme(Frame frame, unsigned action) {
    const ValueCell port = *frame_arg(frame, 0);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    switch (action) {
    case PortInit: {
        const ValueCell* spec = frame_arg(frame, 1);
        // The order matters: the URL fills fields, the defaults fill the gaps, and validate sees
        // the finished set. A spec of another type is not parsed here.
        if (spec->type == TypeUrl) parse_url(&port, spec);
        set_defaults(&port);
        validate(&port);
        return unset_cell();
    }
    case PortOpen: open_serial(&port, state); return unset_cell();
    case PortRead: return serial_read(frame, &port, state);
    case PortWrite: return serial_write(frame, &port, state);
    case PortUpdate:
        // The fields may have changed since the port was opened, so they are checked again. The
        // settings go to the descriptor already open; a changed device word does not move the port
        // to another line.
        validate(&port);
        if (!configure(&port, open_fd(&port))) raise1(ErrorCode::CannotOpen, port_field(&port, PortDevice));
        return unset_cell();
    case PortClose: close_serial(&port); return unset_cell();
    case PortAwake: return none_cell();
    default: cannot_use(TypePort, action);
    }
}

// Returns 1 when data is already there. Otherwise it returns 0 and leaves the descriptor and
// events in [request] to be waited on; for a port that is not open only the type is set.
int serial_wait_function(WaitRequest* request, const ValueCell* port) {
    request->type = WaitSerialSlot;
    const int slot = slot_of(port);
    if (slot < 0) return 0;
    const int fd = g_slots[static_cast<size_t>(slot)];
    request->id = slot;
    if (plat_serial_pending(fd) > 0) return 1;
    request->fd = fd;
    request->events = WaitReadable;
    return 0;
}

// Accepts "ttyUSB0" but not "tty" alone. Only letters and digits may follow, so no slash or dot
// can carry the path out of /dev.
bool tty_word(const std::string& word) {
    if (word.size() <= 3 || word.compare(0, 3, "tty") != 0) return false;
    for (size_t i = 3; i < word.size(); ++i) {
        const char c = word[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

// Turns a list entry into a device path, or an empty string when it fits neither form. COM names
// count from 1 and ttyS names from 0, so "com1" becomes "/dev/ttyS0"; "com0" has no counterpart.
std::string serial_device_path(const std::string& word) {
    if (starts_with_nocase(word, "com") && word.size() > 3) {
        int64_t n = 0;
        const std::string digits = word.substr(3);
        // The digit test is needed besides whole_integer, which would also take a sign, as in
        // "com+1".
        if (digits.find_first_not_of("0123456789") == std::string::npos && whole_integer(digits, &n) && n >= 1)
            return "/dev/ttyS" + std::to_string(n - 1);
        return std::string();
    }
    if (tty_word(word)) return "/dev/" + word;
    return std::string();
}

void register_serial_scheme() { register_scheme("serial", serial_scheme, serial_wait_function); }

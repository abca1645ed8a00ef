#pragma once
// Ports: the port object and its state record, the scheme table, the
// commands between the generic layer and the scheme handlers, and the
// open-port list.

#include <cstdint>
#include <string>

#include "types/dispatch.h"
#include "values/action_list.h"
#include "values/value.h"

// Slots of a port object (0 is self), in the order of system/standard/port.
enum PortSlot : uint32_t {
    PortScheme = 1,
    PortHost,
    PortPortId,
    PortUser,
    PortPass,
    PortTarget,
    PortPath,
    PortProxy,
    PortAccess,
    PortAllow,
    PortBufferSize,
    PortLimit,
    PortHandler,
    PortStatus,
    PortSize,
    PortDate,
    PortUrl,
    PortSubPort,
    PortLocals,
    PortState,
    PortTimeout,
    PortLocalIp,
    PortLocalService,
    PortRemoteService,
    PortLastRemoteService,
    PortDirection,
    PortKey,
    PortStrength,
    PortAlgorithm,
    PortAsyncModes = 33,
    PortRemoteIp,
    PortLocalPort,
    PortRemotePort,
    PortBacklog,
    PortDevice,
    PortSpeed,
    PortDataBits,
    PortParity,
    PortStopBits,
    PortRtsCts,
    PortUserData = 44,
    PortAwakeSlot = 45,
};
constexpr uint32_t PortFieldCount = 45;

// Slots of a state object (0 is self).
enum StateSlot : uint32_t {
    StFlags = 1,
    StMisc,
    StTail,
    StNum,
    StWith,
    StCustom,
    StIndex,
    StFunc,
    StFpos,
    StInBuffer,
    StOutBuffer,
};
constexpr uint32_t StateFieldCount = 11;

// State flag bits.
constexpr uint32_t PfRead = 0x1;
constexpr uint32_t PfWrite = 0x2;
constexpr uint32_t PfAppend = 0x4;
constexpr uint32_t PfNew = 0x8;
constexpr uint32_t PfClearToHandler = 0x10;
constexpr uint32_t PfBinary = 0x20;
constexpr uint32_t PfLines = 0x40;
constexpr uint32_t PfPart = 0x80;
constexpr uint32_t PfWith = 0x100;
constexpr uint32_t PfOpen = 0x200;
constexpr uint32_t PfClosed = 0x400;
constexpr uint32_t PfNoWait = 0x800;
constexpr uint32_t PfEndedOnCr = 0x1000;
constexpr uint32_t PfAtEnd = 0x2000;
constexpr uint32_t PfAllow = 0x8000;
constexpr uint32_t PfMode = 0x10000;
constexpr uint32_t PfModified = 0x20000;
constexpr uint32_t PfWritten = 0x40000;
constexpr uint32_t PfDirect = 0x80000;
constexpr uint32_t PfCustom = 0x100000;
constexpr uint32_t PfPassThru = 0x400000;
constexpr uint32_t PfProcessHandle = 0x4000000;  // the handle belongs to the process
// Closing after an error: a whole file being written is dropped, the old
// one kept.
constexpr uint32_t PfAbandon = 0x1000000;
constexpr uint32_t PfSkip = 0x2000000;
constexpr uint32_t PfAllowRead = 0x10000000;
constexpr uint32_t PfAllowWrite = 0x20000000;
constexpr uint32_t PfAllowExecute = 0x40000000;

// --- waiting ---------------------------------------------------------------
enum WaitType : int {
    WaitNone = 0,
    WaitTimer = 1,
    WaitConsoleInput = 5,
    WaitUserBreak = 10,
    WaitSocketSlot = 13,
    WaitSerialSlot = 20,
    WaitSoundDrained = 24,
    WaitSystemQueue = 26,
    WaitLookupDone = 22,
};

struct WaitRequest {
    int type = WaitNone;  // WaitType
    int fd = -1;          // descriptor waited on, or -1
    unsigned events = 0;  // the wait loop's events wanted on [fd]; 0 is readable
    int64_t timeout = 0;  // milliseconds
    // For a request signalled without a descriptor of its own (a finished
    // name lookup posts a wake-up): asked after every round of the wait
    // loop with [id]; true once the request is ready.
    bool (*signalled)(int id) = nullptr;
    int id = 0;
};

// A scheme's wait function: 0 when it filled [request] to be waited on,
// 1 when the port is ready now, 2 to ask the port's sub-port instead.
using WaitFunction = int (*)(WaitRequest* request, const ValueCell* port);

// A scheme handler answers the port commands and the actions the generic
// layer passes on; the frame holds the port in slot 0.
using SchemeHandler = ActionHandler;

// --- the port system ---------------------------------------------------------
// Builds the state prototype, the scheme table (object, file, directory),
// the command frames and the open-port list, and installs the port! action
// handler. Idempotent.
void init_port_system();
bool port_system_ready();

// Appends one entry to the scheme table; returns its index.
uint32_t register_scheme(const char* word, SchemeHandler handler, WaitFunction wait);

// A new unopened port for [spec] into [out]; [scheme] is a symbol or 0.
// Returns [out], which may instead hold the error value that the scheme's
// init returned. Raises invalid-spec for specs it cannot use.
ValueCell* make_port(const ValueCell* spec, uint32_t scheme, ValueCell* out);

// Runs [command] (or an action number) on [port] with up to three
// arguments (null = unset) through a reusable frame; returns a copy of the
// result.
ValueCell port_command(const ValueCell* port, unsigned command, const ValueCell* a1 = nullptr,
                       const ValueCell* a2 = nullptr, const ValueCell* a3 = nullptr);

// The port! action handler: the generic layer.
ValueCell* port_action(Frame frame, unsigned action);

// --- fields --------------------------------------------------------------------
// The port object of a port value, its state object (checked: 505 when a
// script broke it), and typed views of state fields.
Context* port_object(const ValueCell* port);
Context* port_state(const ValueCell* port);
ValueCell* port_field(const ValueCell* port, uint32_t slot);
ValueCell* state_field(Context* state, uint32_t slot);
// An integer state field; raises invalid-spec when it is not an integer.
int32_t state_int(Context* state, uint32_t slot);
void set_state_int(Context* state, uint32_t slot, int64_t value);
uint32_t state_flags(Context* state);
void set_state_flags(Context* state, uint32_t flags);

// --- the open-port list ------------------------------------------------------
void open_list_add(const ValueCell* port);
void open_list_remove(const ValueCell* port);
// Sets the standard ports to unset and closes every open port, last opened
// first; an error while closing drops that port and the closing goes on.
void close_all_ports();

// Opens [port] (the open action) and its refinement bits [flags] already
// in its state; for the natives.
void port_open(const ValueCell* port);
void port_close(const ValueCell* port);
// copy of a port from its position; [count] < 0 is all.
ValueCell port_copy(const ValueCell* port, int64_t count);
// As port_copy, handing over the whole buffer of a buffered port that is
// about to close instead of copying it.
ValueCell port_take(const ValueCell* port, int64_t count);
// get-modes ([set] false) or set-modes with a word or block of modes.
ValueCell* port_modes(const ValueCell* port, const ValueCell* modes, bool set);
// Writes [value] to a direct port as insert does; [part] < 0 is all.
void port_insert_direct(const ValueCell* port, const ValueCell* value, int64_t part);

// The "refinements %s and %s are incompatible" report; halts.
[[noreturn]] void report_incompatible(const char* a, const char* b);

// --- schemes of other files ------------------------------------------------------
ValueCell* file_scheme(Frame frame, unsigned action);
ValueCell* directory_scheme(Frame frame, unsigned action);
ValueCell* console_scheme(Frame frame, unsigned action);
int console_wait_function(WaitRequest* request, const ValueCell* port);

// Reads one line (without its line end) typed at the terminal; [hidden]
// shows a "*" for each key instead of the text. False at the end of input.
// Installed by the console; until then, and when standard input or output
// is no terminal, the console port reads standard input as it comes.
using ConsoleLineReader = bool (*)(std::string& line, bool hidden);
void set_console_line_reader(ConsoleLineReader reader);
// The tcp, udp, icmp, listen and dns schemes, in table order.
void register_network_schemes();
// The serial and clipboard schemes.
void register_serial_scheme();
void register_clipboard_scheme();
// The sound component's host set-up: registers the sound scheme.
bool register_sound_scheme();
// The sysport component's host set-up: the message queue, the tray list,
// the window-message list and the system scheme.
bool register_system_scheme();
// Queues [signal] on the system port and wakes a wait on it. Allocates
// nothing: safe inside the wait loop and the evaluator's interrupt check.
void system_queue_signal();
// True once `set-modes system/ports/system [prompt: false]` asked the
// console loop to end after its current input.
bool console_loop_stopped();
// The device name a serial port-id word stands for: com<N> is
// /dev/ttyS<N-1>, a word tty<letters and digits> is /dev/<word>; "" for
// anything else.
std::string serial_device_path(const std::string& word);

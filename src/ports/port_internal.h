#pragma once
// Helpers shared by the files of the port layer.

#include <string>

#include "base/error_codes.h"
#include "ports/port.h"

SchemeHandler scheme_handler(Context* state);
// As port_command, straight to the port's scheme handler.
ValueCell handler_command(const ValueCell* port, unsigned command, const ValueCell* a1 = nullptr,
                          const ValueCell* a2 = nullptr, const ValueCell* a3 = nullptr);
WaitFunction scheme_wait(Context* state);
int32_t find_scheme(uint32_t symbol);

// A new byte series of [type] holding [bytes] into [out].
void make_text_value(ValueCell* out, uint8_t type, const char* bytes, size_t length);
// The bytes of a string kind from its position (empty for other values).
std::string value_text(const ValueCell* v);

// Raises [code] with the port's target.
[[noreturn]] void raise_port_error(ErrorCode code, const ValueCell* port);
// not-open with "Port" and the target.
[[noreturn]] void raise_not_open(const ValueCell* port);

// The script scheme bridge and its wait function.
ValueCell* script_bridge(Frame frame, unsigned action);
int bridge_wait(WaitRequest* request, const ValueCell* port);

// Turns CR LF, LF CR and lone CR into LF in [s] from [from], in place.
// [ended_cr] tells that the previous chunk ended on CR (an LF at [from] is
// dropped) and on return whether this one did.
void normalize_line_ends(Series* s, uint32_t from, bool* ended_cr);
// Replaces every occurrence of [with] in [s] from [from] by LF, in place.
void replace_with_lf(Series* s, uint32_t from, const std::string& with);
// The line terminator of a port (its state's `with`, "\n" when not a string).
std::string port_with(Context* state);
// The bytes a direct write sends for [value] in the port's mode.
std::string encode_for_write(Context* state, const ValueCell* value, int64_t part);

// The handler's read command into [buffer] for at most [max] bytes;
// raises read-error on failure. Returns the count (below 1: nothing).
int64_t handler_read(const ValueCell* port, Context* state, ValueCell* buffer, int64_t max);
// Writes [bytes] through the handler's write command, in chunks.
void handler_write_bytes(const ValueCell* port, Context* state, const std::string& bytes);

// Gives the file port whose state is [state] the process's own descriptor
// [fd] with the open flags [flags] (the standard streams), recorded as the
// descriptor the port holds.
void file_port_adopt_descriptor(Context* state, int fd, uint32_t flags);

#pragma once
// The compress scheme: a filter port. Bytes written to it are deflated (or
// inflated) and the result is read back; after `update` the output of a
// compressing port is in the compressed-data format of crypto/compress.h.

#include "values/value.h"

struct Context;

// The scheme handler.
ValueCell* compress_scheme(Frame frame, unsigned action);
// Registers the scheme and builds the prototype of its locals object.
// Called by the start sequence right after init_port_system.
void register_compress_scheme();

#pragma once
// The crypt scheme: a filter port. Bytes written to it are enciphered (or
// deciphered) with a block cipher (crypto/cipher.h) and read back; `update`
// finishes the last partial block, adding or removing the count-byte
// padding when the port asks for it.

#include "values/value.h"

struct Context;

// The scheme handler.
ValueCell* crypt_scheme(Frame frame, unsigned action);
// Builds the prototype of the port's locals object and registers the
// scheme. The init hook of the encryption component; idempotent.
bool register_crypt_scheme();

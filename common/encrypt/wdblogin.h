// What both ends of a login agree on besides the scrambler: the fixed key
// text of fixed-key mode (the client's notice 0x01), used as the private key
// of the password blocks when no LOGINKEY setting names another.
//
// The text is assembled at run time from parts, so no binary holds it whole;
// the caller wipes the buffer (explicit_bzero) once the blocks are done.
#pragma once

#include <cstddef>

constexpr size_t WDB_FIXED_KEY_LEN = 64;

// Writes the 64-character key and its NUL into pcKey (at least 65 bytes).
// bReversed: the parts in reverse order (the key of the QEL server type).
void WdbFixedLoginKey(char* pcKey, bool bReversed = false);
